/*
 * Checks the shared export options object: a null format falls back to MP4 video, each format
 * description maps to its extension and type code, and only supported sample rates replace the
 * stored one. Each test puts back what it changed, because later tests see the same object.
 */
#include "media/QVExportOptions.h"

#include <gtest/gtest.h>

TEST(QVExportOptions, DefaultsAndChoicesFollowTheFormatTable)
{
    QVExportOptions& options = QVExportOptions::shareExportOptions();
    options.setCurrentFormat(QString()); // as before any choice
    EXPECT_EQ(options.currentFormat(), "MP4 Video");
    EXPECT_EQ(options.currentFmtExt(), "mp4");
    EXPECT_EQ(options.formatType(), 1);
    EXPECT_EQ(QVExportOptions::supportFormats(),
        (QStringList { "MP4 Video", "M4A Audio", "MP3 Audio", "WAV Audio" }));

    // An unlisted description such as "Ogg Video" does not fail: it gets the extension "Unknown"
    // and the MP4 type code 1.
    const struct {
        const char* description;
        const char* ext;
        int32_t type;
    } cases[] = { { "M4A Audio", "m4a", 101 }, { "MP3 Audio", "mp3", 100 }, { "WAV Audio", "wav", 102 },
        { "Ogg Video", "Unknown", 1 } };
    for (const auto& c : cases) {
        options.setCurrentFormat(c.description);
        EXPECT_EQ(options.currentFmtExt(), c.ext) << c.description;
        EXPECT_EQ(options.formatType(), c.type) << c.description;
    }
    options.setCurrentFormat("MP4 Video");
}

TEST(QVExportOptions, OnlySupportedSampleRatesAreStored)
{
    QVExportOptions& options = QVExportOptions::shareExportOptions();
    options.setSampleRate(48000);
    EXPECT_EQ(options.sampleRate(), 48000);
    // 96000 is refused, so the earlier 48000 stays; 22050 is accepted and replaces it.
    options.setSampleRate(96000);
    EXPECT_EQ(options.sampleRate(), 48000);
    options.setSampleRate(22050);
    EXPECT_EQ(options.sampleRate(), 22050);
    EXPECT_TRUE(QVExportOptions::checkSamplerate(44100));
    EXPECT_FALSE(QVExportOptions::checkSamplerate(0));
    // Restores the rate the other tests expect from the shared object.
    options.setSampleRate(48000);
}
