/*
 * Checks the image reading and writing layer from the outside. Pictures made by the fixtures are
 * written with writeImage or encodeImage, then read back through ImageSource::createWithPath. They
 * are compared by type, page count, size, orientation and pixels. Each test gets its own temporary
 * folder, so file names repeat freely across tests. Coverage runs from round trips of every still
 * type, through multi-page TIFF and animated GIF paging and thumbnail orientation, to failures:
 * unreadable, cut and randomly damaged files, refused writes, and one source shared by eight
 * threads.
 */
#include "platform/imaging/ImageIO.h"

#include "platform/imaging/GifWriterPrivate.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageContext.h"
#include "tests/imaging/ImageFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace mv;
using namespace image_fixtures;

namespace {

// Gives each test a fresh temporary folder; path() places a file name inside it.
class ImageIOTest : public testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

struct TypeCase {
    const char* type;
    const char* extension;
    double tolerance; // mean difference allowed after a round trip
};

TEST_F(ImageIOTest, EachStillTypeIsWrittenAndReadBackWithItsTypeAndPixels)
{
    // JPEG alone is allowed a mean difference above zero, for its compression loss; every other
    // type must come back exactly.
    const TypeCase cases[] = {
        { kUTTypePNG, "png", 0.0 }, { kUTTypeJPEG, "jpeg", 6.0 }, { kUTTypeBMP, "bmp", 0.0 },
        { kUTTypeTIFF, "tiff", 0.0 },
        { kUTTypeGIF, "gif", 0.0 }, // four colours: the palette holds them exactly
        { kUTTypeJPEG2000, "jp2", 0.0 }, // lossless by default
    };
    // 64 × 48 is not square, so a reading with width and height swapped fails the size checks.
    const QImage picture = quadrants(64, 48);
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        const QString file = path(QStringLiteral("still.") + c.extension);
        ASSERT_TRUE(writeImage(picture, file, c.type));
        auto source = ImageSource::createWithPath(file);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->type(), QLatin1String(c.type));
        EXPECT_EQ(source->count(), 1u);
        EXPECT_EQ(source->propertiesAtIndex(0).value(kImagePropertyPixelWidth).toInt(), 64);
        EXPECT_EQ(source->propertiesAtIndex(0).value(kImagePropertyPixelHeight).toInt(), 48);
        const QImage back = source->imageAtIndex(0);
        EXPECT_LE(meanDifference(back, picture), c.tolerance);
    }
}

TEST_F(ImageIOTest, TinyPicturesOfEveryTypeRoundTrip)
{
    for (const char* type :
        { kUTTypePNG, kUTTypeJPEG, kUTTypeBMP, kUTTypeTIFF, kUTTypeGIF, kUTTypeJPEG2000 }) {
        for (const QSize size : { QSize(1, 1), QSize(3, 2) }) {
            SCOPED_TRACE(std::string(type) + " " + std::to_string(size.width()));
            // With no extension the reader can tell the type only from the bytes; the same file is
            // overwritten for every type and size.
            const QString file = path("tiny");
            ASSERT_TRUE(writeImage(solid(size.width(), size.height(), qRgb(10, 200, 30)), file, type));
            auto source = ImageSource::createWithPath(file);
            ASSERT_TRUE(source);
            const QImage back = source->imageAtIndex(0);
            ASSERT_EQ(back.size(), size);
            // A tolerance of 8 around green 200 lets the lossy types shift the colour slightly at
            // these smallest sizes.
            EXPECT_NEAR(qGreen(back.pixel(0, 0)), 200, 8);
        }
    }
}

TEST_F(ImageIOTest, TypeIsDecidedByContentNotByExtension)
{
    // The extension is not a PNG one, so reporting PNG shows the type came from the file's
    // content.
    const QString file = path("really-a-png.giff");
    ASSERT_TRUE(writeImage(quadrants(8, 8), file, kUTTypePNG));
    auto source = ImageSource::createWithPath(file);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), QLatin1String(kUTTypePNG));
}

TEST_F(ImageIOTest, GifOfManyColoursKeepsThePictureClose)
{
    const QImage picture = gradient(200, 120);
    // The gradient has far more than 256 colours, so a palette must be chosen; more than 200
    // entries shows most of the table is used rather than a few colours.
    const std::vector<QRgb> palette = gif::paletteForImage(picture, 256);
    EXPECT_LE(palette.size(), 256u);
    EXPECT_GT(palette.size(), 200u); // the colours are spread over the whole table
    const QString file = path("gradient.gif");
    ASSERT_TRUE(writeImage(picture, file, kUTTypeGIF));
    auto source = ImageSource::createWithPath(file);
    ASSERT_TRUE(source);
    EXPECT_LT(meanDifference(source->imageAtIndex(0), picture), 4.0);
}

TEST_F(ImageIOTest, GifAndJpeg2000KeepTransparency)
{
    // The left 10 columns become opaque red and the right 10 stay fully transparent.
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            picture.setPixel(x, y, qRgba(200, 30, 40, 255));
    for (const char* type : { kUTTypeGIF, kUTTypeJPEG2000 }) {
        SCOPED_TRACE(type);
        const QString file = path(QStringLiteral("alpha.") + (type == kUTTypeGIF ? "gif" : "jp2"));
        ASSERT_TRUE(writeImage(picture, file, type));
        auto source = ImageSource::createWithPath(file);
        ASSERT_TRUE(source);
        const QImage back = source->imageAtIndex(0).convertToFormat(QImage::Format_ARGB32);
        // (15, 5) lies in the transparent half and must stay transparent; (5, 5) must keep its
        // exact opaque colour.
        EXPECT_EQ(qAlpha(back.pixel(15, 5)), 0);
        EXPECT_EQ(back.pixel(5, 5), qRgba(200, 30, 40, 255));
    }
}

TEST_F(ImageIOTest, MultiPageTiffAnswersEachPageWithItsOwnSizeAndOrientation)
{
    const QString file = path("three.tiff");
    // Three solid pages of different sizes, with orientation 6 only on the middle one; 0 makes
    // writeMultiPageTiff write no orientation tag for that page.
    ASSERT_TRUE(writeMultiPageTiff(file,
        { solid(30, 20, qRgb(255, 0, 0)), solid(16, 40, qRgb(0, 255, 0)), solid(10, 10, qRgb(0, 0, 255)) },
        { 0, 6, 0 }));
    auto source = ImageSource::createWithPath(file);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 3u);
    const QSize sizes[] = { { 30, 20 }, { 16, 40 }, { 10, 10 } };
    const QRgb colours[] = { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255) };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QImage page = source->imageAtIndex(i);
        EXPECT_EQ(page.size(), sizes[i]);
        // (1, 1) lies inside even the smallest page, so one point identifies each page by its
        // colour.
        EXPECT_EQ(page.pixel(1, 1), colours[i]);
    }
    EXPECT_EQ(source->orientationAtIndex(0), 0);
    EXPECT_EQ(source->orientationAtIndex(1), 6);
    EXPECT_EQ(source->orientationAtIndex(2), 0); // a page without a tag has none, whatever came before
    // Index 3 is one past the last page and gives a null image and empty properties.
    EXPECT_TRUE(source->imageAtIndex(3).isNull());
    EXPECT_TRUE(source->propertiesAtIndex(3).isEmpty());
}

TEST_F(ImageIOTest, AnimatedGifAnswersEachFrameAsAPage)
{
    // Three red frames, then three blue ones (ffmpeg writes the animation).
    const QString file = path("anim.gif");
    // Needs an ffmpeg executable on the path; if it cannot run, the test fails at the wait or
    // exit-code check instead of being skipped.
    QProcess ffmpeg;
    // Two 0.3-second colour clips at 10 frames per second give 3 frames each, concatenated into 6:
    // frames 0 to 2 red, 3 to 5 blue.
    ffmpeg.start("ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x24:d=0.3:r=10",
            "-f", "lavfi", "-i", "color=c=blue:s=32x24:d=0.3:r=10", "-filter_complex", "[0][1]concat=n=2:v=1",
            file });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    auto source = ImageSource::createWithPath(file);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), QLatin1String(kUTTypeGIF));
    ASSERT_EQ(source->count(), 6u);
    EXPECT_GT(qRed(source->imageAtIndex(1).pixel(1, 1)), 200);
    EXPECT_GT(qBlue(source->imageAtIndex(4).pixel(1, 1)), 200); // frames the plug-in cannot seek to
    // Frame 5 is 32 × 24; fitting it within 16 halves both sides to 16 × 12.
    EXPECT_EQ(source->thumbnailAtIndex(5, 16, true).size(), QSize(16, 12));
    // Index 6 is one past the last frame.
    EXPECT_TRUE(source->imageAtIndex(6).isNull());
}

TEST_F(ImageIOTest, OrientationWrittenIntoJpegAndTiffIsReadBackAndAppliedToThumbnails)
{
    for (const auto& [type, ext] : { std::pair { kUTTypeJPEG, "jpg" }, std::pair { kUTTypeTIFF, "tif" } }) {
        SCOPED_TRACE(ext);
        const QString file = path(QStringLiteral("rotated.") + ext);
        // A 400 × 100 picture written with orientation 6 as metadata.
        ASSERT_TRUE(writeImage(quadrants(400, 100), file, type, { { kImagePropertyOrientation, 6 } }));
        auto source = ImageSource::createWithPath(file);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->orientationAtIndex(0), 6);
        EXPECT_EQ(source->imageAtIndex(0).size(), QSize(400, 100)); // as stored
        const QImage thumbnail = source->thumbnailAtIndex(0, 150, true);
        // Turned upright the picture is 100 × 400; fitting 150 scales by 150 / 400, so 100 becomes
        // 37.5, expected as 38.
        EXPECT_EQ(thumbnail.size(), QSize(38, 150));
        // Turned 90° clockwise: the red top-left quadrant is now at the top right.
        EXPECT_GT(qRed(thumbnail.pixel(30, 10)), 200);
        // High red with low green picks out the red quadrant alone, since white has high green as
        // well.
        EXPECT_LT(qGreen(thumbnail.pixel(30, 10)), 60);
        // Passing false leaves the stored orientation unapplied, so the thumbnail keeps the
        // landscape shape, 150 × 38.
        EXPECT_EQ(source->thumbnailAtIndex(0, 150, false).size(), QSize(150, 38));
    }
}

TEST_F(ImageIOTest, ThumbnailsAreNeverEnlarged)
{
    const QString file = path("small.png");
    ASSERT_TRUE(writeImage(quadrants(40, 30), file, kUTTypePNG));
    auto source = ImageSource::createWithPath(file);
    ASSERT_TRUE(source);
    // A 40 × 30 picture asked for at 150 comes back at its own size.
    EXPECT_EQ(source->thumbnailAtIndex(0, 150, true).size(), QSize(40, 30));
}

TEST_F(ImageIOTest, BitmapOrientationMatchesTheEngineForAllEightValues)
{
    // Both ways of turning a page upright (thumbnails in bitmaps, pages in the engine) must agree.
    const QImage picture = quadrants(6, 4);
    // The engine path turns the picture with Image::oriented; since 6 × 4 is not square, any value
    // that swaps width and height, such as 6, shows in the size check.
    ImageContext context(1);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const QImage bitmap = imageWithOrientation(picture, o);
        const QImage engine = context.render(Image::oriented(Image::withQImage(picture), o));
        ASSERT_EQ(bitmap.size(), engine.size());
        // A mean difference of up to 1 allows for rounding between the two paths.
        EXPECT_LE(meanDifference(bitmap, engine), 1.0);
    }
}

TEST_F(ImageIOTest, WritingWithAnOrientationAFormatCannotStoreTurnsThePixels)
{
    const QString file = path("turned.png");
    ASSERT_TRUE(writeImage(quadrants(40, 20), file, kUTTypePNG, { { kImagePropertyOrientation, 8 } }));
    auto source = ImageSource::createWithPath(file);
    ASSERT_TRUE(source);
    // The file reports no orientation, and the decoded page must equal exactly the bitmap turned
    // by value 8.
    EXPECT_EQ(source->orientationAtIndex(0), 0);
    EXPECT_EQ(source->imageAtIndex(0), imageWithOrientation(quadrants(40, 20), 8));
}

TEST_F(ImageIOTest, UnreadableFilesGiveNoSourceOrNoPicture)
{
    QFile text(path("note.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a picture");
    text.close();
    EXPECT_FALSE(ImageSource::createWithPath(text.fileName()));
    EXPECT_FALSE(ImageSource::createWithPath(path("missing.png")));
    // Text under an image extension, a missing file and an empty path all give no source.
    EXPECT_FALSE(ImageSource::createWithPath(QString()));

    // Headers intact, pixels cut off: the source opens but the page does not decode.
    for (const auto& [type, ext] :
        { std::pair { kUTTypePNG, "png" }, std::pair { kUTTypeJPEG2000, "jp2" } }) {
        SCOPED_TRACE(ext);
        const QByteArray whole = encodeImage(gradient(300, 200), type);
        ASSERT_FALSE(whole.isEmpty());
        QFile cut(path(QStringLiteral("cut.") + ext));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // Keeps only the first third of the encoding, so the header survives but most pixel data
        // does not.
        cut.write(whole.left(whole.size() / 3));
        cut.close();
        auto source = ImageSource::createWithPath(cut.fileName());
        // The reader may refuse the file outright; if it opens, a page is either null or
        // full-sized, never a picture of some other size.
        if (source) {
            const QImage page = source->imageAtIndex(0);
            EXPECT_TRUE(page.isNull() || page.size() == QSize(300, 200));
        }
    }
}

TEST_F(ImageIOTest, AFailedWriteLeavesTheExistingFileAlone)
{
    const QString file = path("keep.png");
    ASSERT_TRUE(writeImage(solid(4, 4, qRgb(1, 2, 3)), file, kUTTypePNG));
    const qint64 size = QFileInfo(file).size();
    // The type public.heic is refused here, as is a null image below; neither may touch the
    // existing file, which the unchanged size confirms.
    EXPECT_FALSE(writeImage(solid(4, 4, qRgb(9, 9, 9)), file, QStringLiteral("public.heic")));
    EXPECT_FALSE(writeImage(QImage(), file, kUTTypePNG));
    EXPECT_EQ(QFileInfo(file).size(), size);
    EXPECT_FALSE(writeImage(solid(4, 4, qRgb(9, 9, 9)), path("no/such/folder/x.png"), kUTTypePNG));
    // Only keep.png remains, so no failed write left a file behind in the folder.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(ImageIOTest, OneSourceDecodesFromSeveralThreadsAtOnce)
{
    const QString file = path("shared.tiff");
    ASSERT_TRUE(writeMultiPageTiff(file, { gradient(120, 80), quadrants(60, 40) }));
    auto source = ImageSource::createWithPath(file);
    ASSERT_TRUE(source);
    // Reference pages are decoded once on this thread before any threads share the source.
    const QImage expected[] = { source->imageAtIndex(0), source->imageAtIndex(1) };
    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // (t + i) % 2 alternates pages at each step and staggers the threads, so both
                // pages are decoded at the same time.
                const size_t page = size_t((t + i) % 2);
                // Mismatches go into an atomic counter so all eight threads can report; the single
                // check comes after the joins.
                if (source->imageAtIndex(page) != expected[page])
                    ++mismatches;
                if (source->thumbnailAtIndex(page, 20, true).isNull())
                    ++mismatches;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(ImageIOTest, DamagedFilesOfEveryTypeNeverCrashTheReader)
{
    // Whatever the bytes, the reader answers a picture or nothing.
    QRandomGenerator random(2026);
    // The generator's fixed seed damages the same bytes on every run, so a failure can be
    // repeated.
    const QImage picture = gradient(48, 32);
    for (const char* type :
        { kUTTypePNG, kUTTypeJPEG, kUTTypeBMP, kUTTypeTIFF, kUTTypeGIF, kUTTypeJPEG2000 }) {
        SCOPED_TRACE(type);
        const QByteArray whole = encodeImage(picture, type);
        ASSERT_FALSE(whole.isEmpty());
        for (int round = 0; round < 40; ++round) {
            QByteArray bytes = whole;
            // Every fourth round (0, 4, 8, …) truncates to a random length below the full size;
            // the others overwrite 1 + round % 5 bytes at random places, for example 4 bytes in
            // round 3.
            if (round % 4 == 0) {
                bytes.truncate(random.bounded(int(bytes.size())));
            } else {
                for (int k = 0; k < 1 + round % 5; ++k)
                    bytes[random.bounded(int(bytes.size()))] = char(random.generate());
            }
            QFile file(path("damaged"));
            // Truncate keeps a shorter damaged file from carrying the tail of an earlier, longer
            // one.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            file.close();
            auto source = ImageSource::createWithPath(file.fileName());
            if (!source)
                continue;
            // At most three pages are decoded, which bounds the time when damage makes the
            // reported count large.
            for (size_t i = 0; i < std::min<size_t>(source->count(), 3); ++i) {
                const QImage page = source->imageAtIndex(i);
                EXPECT_TRUE(page.isNull() || (page.width() > 0 && page.height() > 0));
                // The thumbnail is not checked; the call only has to return.
                source->thumbnailAtIndex(i, 16, true);
            }
        }
    }
}

} // namespace
