/*
 * Checks the format manager's fixed tables. These cover the eight importable photo extensions, the
 * listed audio and movie extensions, and the four output formats with their labels and container
 * codes. They also cover the two-way mapping between still-image type identifiers, labels and
 * extensions, and the markers returned for anything unmatched.
 */
#include "media/QVFormatManager.h"

#include <gtest/gtest.h>

namespace {

TEST(QVFormatManagerTest, PhotoExtensionsAreTheFixedEightInOrder)
{
    const QStringList expected { "jpg", "jpeg", "png", "bmp", "tiff", "tif", "gif", "giff" };
    EXPECT_EQ(QVFormatManager::supportPhotoTypes(), expected);
    // Input formats are exactly the photo type list.
    EXPECT_EQ(QVFormatManager::supportInputFormats(), expected);
}

TEST(QVFormatManagerTest, AudioAndMovieExtensionsComeFromTheDemuxerInLowerCase)
{
    const QStringList audio = QVFormatManager::supportAudioTypes();
    const QStringList video = QVFormatManager::supportVideoTypes();
    // Only common entries are spot-checked, plus the rule that every entry is lower case.
    EXPECT_TRUE(audio.contains("mp3"));
    EXPECT_TRUE(audio.contains("wav"));
    EXPECT_TRUE(video.contains("mp4"));
    EXPECT_TRUE(video.contains("mov"));
    for (const QString& e : audio + video)
        EXPECT_EQ(e, e.toLower());
}

TEST(QVFormatManagerTest, OutputFormatsMapToLabelsAndContainerCodes)
{
    EXPECT_EQ(QVFormatManager::supportOutputFormats(), (QStringList { "mp4", "m4a", "mp3", "wav" }));
    struct Case {
        const char* extension;
        const char* label;
        int32_t code;
    };
    // Extension lookups ignore case, as "M4A" and "MP3" show; unknown and empty extensions get the
    // label "Unknown" but still the MP4 code 1.
    const Case cases[] = {
        { "mp4", "MP4 Video", 1 },
        { "M4A", "M4A Audio", 101 },
        { "MP3", "MP3 Audio", 100 },
        { "wav", "WAV Audio", 102 },
        { "avi", "Unknown", 1 }, // unknown extensions share the MP4 code
        { "", "Unknown", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(QVFormatManager::descriptionFromOutputFormat(c.extension), c.label);
        EXPECT_EQ(QVFormatManager::formatTypeFromOutputFormat(c.extension), c.code);
    }
    EXPECT_EQ(QVFormatManager::descriptionToOutputFormat("MP3 Audio"), "mp3");
    EXPECT_EQ(QVFormatManager::descriptionToOutputFormat("mp4 video"), "Unknown"); // exact match only
}

TEST(QVFormatManagerTest, StillImageTypesMapBothWays)
{
    struct Case {
        const char* type;
        const char* label;
        const char* written;
        QStringList read;
    };
    // Each row checks the label both ways, the single extension written for the type, and every
    // extension read back to it, some of them upper case.
    const Case cases[] = {
        { "public.png", "Portable Network Graphics(png)", "png", { "png", "PNG" } },
        { "public.jpeg", "JPEG", "jpeg", { "jpg", "JPG", "jpeg" } },
        { "public.jpeg-2000", "JPEG2000", "jp2", { "j2", "jp2" } },
        { "com.microsoft.bmp", "Windows Bitmap(bmp)", "bmp", { "bmp" } },
        { "com.compuserve.gif", "Graphics Interchange Format(GIF)", "gif", { "gif" } },
        { "public.tiff", "TIFF", "tiff", { "tif", "tiff" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(QVFormatManager::descriptionFromUTType(c.type), c.label);
        EXPECT_EQ(QVFormatManager::descriptionToUTType(c.label), c.type);
        EXPECT_EQ(QVFormatManager::extensionFromUTType(c.type), c.written);
        for (const QString& e : c.read)
            EXPECT_EQ(QVFormatManager::extensionToUTType(e), c.type) << e.toStdString();
    }
}

TEST(QVFormatManagerTest, UnknownStillTypesAnswerTheirOwnMarkers)
{
    EXPECT_EQ(QVFormatManager::extensionToUTType("giff"), "unknown.uttype"); // importable, not written
    EXPECT_EQ(QVFormatManager::extensionToUTType("j2k"), "unknown.uttype");
    // Unmatched extensions and labels give "unknown.uttype", while an unmatched type gives
    // "unknown" as both label and extension.
    EXPECT_EQ(QVFormatManager::extensionToUTType(""), "unknown.uttype");
    EXPECT_EQ(QVFormatManager::descriptionToUTType(""), "unknown.uttype");
    // Label lookup is exact, so "jpeg" does not match the label "JPEG".
    EXPECT_EQ(QVFormatManager::descriptionToUTType("jpeg"), "unknown.uttype");
    EXPECT_EQ(QVFormatManager::descriptionFromUTType("public.heic"), "unknown");
    EXPECT_EQ(QVFormatManager::extensionFromUTType("public.heic"), "unknown");
}

} // namespace
