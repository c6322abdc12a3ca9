/*
 * Exercises slide sources built from image files: which files are accepted, how identity, size and
 * orientation are derived, how each page of a multi-page file becomes its own source, how decoded
 * pages leave the cache, and how sources survive archiving without their file. The fixture
 * registers the archive class once for the whole suite. For each test it points XDG_DATA_HOME at a
 * folder inside its temporary directory, so the folder where pasted images are saved lives there
 * and the setting is undone afterwards. The helpers write either real encoded images or raw bytes,
 * so a file's extension and content can disagree on purpose.
 */
#include "media/QVSlideSource.h"

#include "media/QVHashUtility.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ImageContext.h"
#include "platform/imaging/ImageIO.h"
#include "tests/imaging/ImageFixtures.h"
#include "tests/support/GuiApplicationEnvironment.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace image_fixtures;

namespace {

using mv::test::LogCapture;

// The colour at a pixel (x, y from the top) of an engine image rendered over its extent.
QRgb pixelOf(const mv::ImageRef& image, int x, int y)
{
    mv::ImageContext context(1);
    return context.render(image).pixel(x, y);
}

class QVSlideSourceTest : public testing::Test {
protected:
    // Registered once for the suite, before any test archives or unarchives a source.
    static void SetUpTestSuite() { QVSlideSource::registerArchiveClass(); }
    // The pasted-image tests show the photo folder is derived from this variable. TearDown removes
    // it so it doesn't carry over outside the test.
    void SetUp() override { qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8()); }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    QUrl write(const QString& name, const QImage& image, const char* type = mv::kUTTypePNG,
        const QVariantMap& properties = {})
    {
        const QString path = m_dir.filePath(name);
        // A failed write is reported, but the URL is still returned, so the test carries on and
        // fails on its own checks.
        EXPECT_TRUE(mv::writeImage(image, path, type, properties));
        return QUrl::fromLocalFile(path);
    }
    QUrl writeBytes(const QString& name, const QByteArray& bytes)
    {
        // Writes raw bytes whatever the name, for files whose extension promises an image the
        // content is not.
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }

    QTemporaryDir m_dir;
};

TEST_F(QVSlideSourceTest, CreationRefusesWhatIsNotAReadablePhoto)
{
    const QByteArray png = mv::encodeImage(quadrants(8, 8), mv::kUTTypePNG);
    // The first 200 bytes of a 200x100 PNG: the header is present, but the pixel data is cut off.
    const QByteArray cutPng = mv::encodeImage(gradient(200, 100), mv::kUTTypePNG).left(200);
    struct Case {
        const char* what;
        QUrl url;
    };
    // Each case must give no source: no URL, a missing file, PNG content under .heic, text under
    // .png, and a truncated PNG.
    const Case cases[] = {
        { "no URL", QUrl() },
        { "no file", QUrl::fromLocalFile(m_dir.filePath("missing.png")) },
        { "not a photo extension", writeBytes("picture.heic", png) },
        { "not an image", writeBytes("text.png", "plain words") },
        { "pixels cut off", writeBytes("cut.png", cutPng) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(QVSlideSource::initWithPathFile(c.url));
    }
    // With no file at all there is nothing to build a source from.
    EXPECT_FALSE(QVSlideSource::init());
    // A page past the last one.
    EXPECT_FALSE(QVSlideSource::initWithPathFileIdentifierIndexOfSource(writeBytes("one.png", png), "ID", 1));
}

TEST_F(QVSlideSourceTest, UpperCaseExtensionIsAcceptedAndIdentityIsTheFileHash)
{
    // Upper-case .PNG is accepted, and the name drops the extension.
    const QUrl url = write("Beach.PNG", quadrants(40, 30));
    auto source = QVSlideSource::initWithPathFile(url);
    ASSERT_TRUE(source);
    // Identity is the hash of the file's content. For a single-page source, sourceIdentifier and
    // identifier coincide, and the note defaults to the name.
    EXPECT_EQ(source->identifier(), QVHashUtility::hashStringWithContentOfFile(url.toLocalFile()));
    EXPECT_EQ(source->sourceIdentifier(), source->identifier());
    EXPECT_EQ(source->indexOfSource(), 0u);
    EXPECT_EQ(source->name(), "Beach");
    EXPECT_EQ(source->note(), "Beach");
    EXPECT_EQ(source->width(), 40);
    EXPECT_EQ(source->height(), 30);
    EXPECT_EQ(source->imageOrientation(), 0);
    EXPECT_EQ(
        source->description(), QStringLiteral("Name: Beach\nSize: 40x30\nPath: %1").arg(url.toLocalFile()));
    EXPECT_TRUE(source->validate());
    source->setNote("Holiday");
    EXPECT_EQ(source->note(), "Holiday");
}

TEST_F(QVSlideSourceTest, ThreePageFileGivesThreeSourcesEachWithItsOwnPage)
{
    const QString path = m_dir.filePath("pages.tif");
    // Page 1 carries orientation 6, so its stored 200x100 is reported as 100x200.
    ASSERT_TRUE(writeMultiPageTiff(path,
        { solid(30, 20, qRgb(255, 0, 0)), quadrants(200, 100), solid(10, 12, qRgb(0, 0, 255)) },
        { 0, 6, 0 }));
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_EQ(QVSlideSource::numberOfImagesWithFile(url), 3u);
    const QString identity = "ABC";
    // Page 0 keeps the given identity. A page i above 0 gets the MD5 of the identity, a space and
    // i, for example "ABC 1".
    const QString identifiers[] = { identity, QVHashUtility::md5StringWithString("ABC 1"),
        QVHashUtility::md5StringWithString("ABC 2") };
    const QSizeF sizes[] = { { 30, 20 }, { 100, 200 }, { 10, 12 } }; // page 1 turned upright
    for (uint64_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto source = QVSlideSource::initWithPathFileIdentifierIndexOfSource(url, identity, i);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->url(), url);
        EXPECT_EQ(source->identifier(), identifiers[i]);
        EXPECT_EQ(source->sourceIdentifier(), identity);
        EXPECT_EQ(QSizeF(source->width(), source->height()), sizes[i]);
        const mv::ImageRef image = source->ciimageSource();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->extent().size(), sizes[i]);
        const QImage thumbnail = source->thumbnailImage();
        // Thumbnails fit within 150 pixels and keep the landscape or portrait shape of the upright
        // page.
        EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 150);
        EXPECT_EQ(thumbnail.width() > thumbnail.height(), sizes[i].width() > sizes[i].height());
    }
    // The orientation reported is that of the chosen page, not page 0.
    EXPECT_EQ(
        QVSlideSource::initWithPathFileIdentifierIndexOfSource(url, identity, 1)->imageOrientation(), 6);
}

TEST_F(QVSlideSourceTest, ExifRotatedJpegIsShownUpright)
{
    const QUrl url = write(
        "rotated.jpg", quadrants(400, 200), mv::kUTTypeJPEG, { { mv::kImagePropertyOrientation, 6 } });
    // Orientation can be read from the URL alone, without making a source.
    EXPECT_EQ(QVSlideSource::imageOrientationWithURL(url), 6);
    auto source = QVSlideSource::initWithPathFile(url);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->imageOrientation(), 6);
    // Orientation 6 swaps the stored 400x200 into a reported 200x400.
    EXPECT_EQ(source->width(), 200);
    EXPECT_EQ(source->height(), 400);
    // Turned 90° clockwise: red (stored top left) shows at the top right, blue (bottom left) at
    // the top left.
    const mv::ImageRef image = source->ciimageSource();
    ASSERT_TRUE(image);
    // Both points lie in the upper quarter of the 200x400 upright image, one on each side of the
    // centre.
    const QRgb topRight = pixelOf(image, 150, 50), topLeft = pixelOf(image, 50, 50);
    EXPECT_GT(qRed(topRight), 200);
    EXPECT_LT(qBlue(topRight), 60);
    EXPECT_GT(qBlue(topLeft), 200);
    EXPECT_LT(qRed(topLeft), 60);
    // Scaling 200x400 so the longer side is 150 gives 75x150.
    EXPECT_EQ(source->thumbnailImage().size(), QSize(75, 150));
    // The stored page is what the class operation decodes.
    EXPECT_EQ(QVSlideSource::CGImageFromContentOfFile(url).size(), QSize(400, 200));
}

TEST_F(QVSlideSourceTest, DecodedPageIsKeptForTwentySecondsAfterItsLastUse)
{
    auto source = QVSlideSource::initWithPathFile(write("keep.png", quadrants(20, 20)));
    ASSERT_TRUE(source);
    const mv::ImageRef first = source->ciimageSource();
    ASSERT_TRUE(first);
    EXPECT_EQ(source->ciimageSource(), first); // cached, not decoded again
    const auto reader = source->imageSource();

    // Passing a moment 19 seconds ahead stands in for waiting, without sleeping. The decoded page
    // is still within its twenty seconds and stays, while the open reader is dropped anyway.
    source->clearCacheAt(QVSlideSource::Clock::now() + std::chrono::seconds(19));
    EXPECT_EQ(source->ciimageSource(), first);
    EXPECT_NE(source->imageSource(), reader); // the reader was closed and opened again
    EXPECT_TRUE(reader->imageAtIndex(0).size() == QSize(20, 20)); // the caller's reader still works

    // At 21 seconds ahead the page has expired, so the next request decodes a new image of the
    // same extent.
    source->clearCacheAt(QVSlideSource::Clock::now() + std::chrono::seconds(21));
    const mv::ImageRef again = source->ciimageSource();
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->extent(), first->extent());
}

TEST_F(QVSlideSourceTest, ArchivedSourceAnswersItsFactsWithoutItsFile)
{
    const QUrl url
        = write("archived.jpg", quadrants(60, 40), mv::kUTTypeJPEG, { { mv::kImagePropertyOrientation, 8 } });
    auto source = QVSlideSource::initWithPathFileIdentifier(url, "ID-1");
    ASSERT_TRUE(source);
    source->setNote("Named by the user");
    const QByteArray archive = mv::KeyedArchiver::archivedData(mv::CodingPtr(source));
    ASSERT_FALSE(archive.isEmpty());
    // With the file gone, every fact checked after unarchiving must come from the archive itself.
    ASSERT_TRUE(QFile::remove(url.toLocalFile()));

    QString error;
    auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVSlideSource>(archive, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->url(), url);
    EXPECT_EQ(back->identifier(), "ID-1");
    EXPECT_EQ(back->sourceIdentifier(), "ID-1");
    EXPECT_EQ(back->note(), "Named by the user");
    EXPECT_EQ(back->width(), 40);
    EXPECT_EQ(back->height(), 60);
    EXPECT_EQ(back->imageOrientation(), 8);
    // Once the file is missing, validate fails and no image or thumbnail can be made, even though
    // the facts were restored.
    EXPECT_FALSE(back->validate());
    EXPECT_FALSE(back->ciimageSource());
    EXPECT_TRUE(back->thumbnailImage().isNull());
}

// Writes the keys of a slide source with values no source could have.
class ForgedSlideSource : public mv::Coding {
public:
    // Claims the slide source's class name, so the unarchiver decodes these keys as a
    // QVSlideSource.
    QString archiveClassName() const override { return "QVSlideSource"; }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override
    {
        coder.encodeObject(QVariant(QUrl::fromLocalFile("/tmp/x.png")), "_url");
        coder.encodeObject(QString("ID"), "_identifier");
        coder.encodeSize(QSizeF(10, 10), "_imgSize");
        coder.encodeInteger(-1, "_indexOfSource");
    }
};

TEST_F(QVSlideSourceTest, ArchiveWithImpossibleValuesIsRefused)
{
    const QByteArray archive
        = mv::KeyedArchiver::archivedData(mv::CodingPtr(std::make_shared<ForgedSlideSource>()));
    ASSERT_FALSE(archive.isEmpty());
    // The forged archive must give no object at all.
    EXPECT_FALSE(mv::KeyedUnarchiver::unarchivedObjectOfClass<QVSlideSource>(archive));
}

TEST_F(QVSlideSourceTest, SavingPicksTheTypeFromTheExtensionOrPng)
{
    const QImage picture = quadrants(16, 16);
    struct Case {
        const char* name;
        const char* type; // given type, or null
        const char* written;
    };
    // The extension decides the type without regard to case (c.TIF). Unknown or near-miss
    // extensions fall back to PNG, and a type that is given overrides the extension.
    const Case cases[] = {
        { "a.jpg", nullptr, mv::kUTTypeJPEG }, { "b.j2", nullptr, mv::kUTTypeJPEG2000 },
        { "c.TIF", nullptr, mv::kUTTypeTIFF }, { "d.gif", nullptr, mv::kUTTypeGIF },
        { "e.bmp", nullptr, mv::kUTTypeBMP },
        { "f.xyz", nullptr, mv::kUTTypePNG }, // not a still-image extension
        { "g.giff", nullptr, mv::kUTTypePNG },
        { "h.png", mv::kUTTypeJPEG, mv::kUTTypeJPEG }, // a given type wins over the extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = QUrl::fromLocalFile(m_dir.filePath(c.name));
        ASSERT_TRUE(
            QVSlideSource::saveCGImageWithTypePropertiesToFile(picture, c.type ? c.type : "", {}, url));
        auto reader = mv::ImageSource::createWithPath(url.toLocalFile());
        ASSERT_TRUE(reader);
        // The type is read back from the written file, not taken from the save call.
        EXPECT_EQ(reader->type(), QLatin1String(c.written));
    }
    // A null image and an empty URL are both refused.
    EXPECT_FALSE(QVSlideSource::saveCGImageToFile(QImage(), QUrl::fromLocalFile(m_dir.filePath("null.png"))));
    EXPECT_FALSE(QVSlideSource::saveCGImageToFile(picture, QUrl()));
}

TEST_F(QVSlideSourceTest, PastedImageIsStoredAsPngInThePhotoFolder)
{
    // A pasted image is written to disk first, so the source has a file, a hash identity and a URL
    // like any other source.
    auto source = QVSlideSource::initWithCGImageRef(quadrants(24, 12));
    ASSERT_TRUE(source);
    const QFileInfo file(source->url().toLocalFile());
    EXPECT_EQ(file.absolutePath(), QVSlideSource::pathForSlideSource());
    EXPECT_EQ(file.suffix(), "png");
    EXPECT_EQ(file.completeBaseName().size(), 36); // a UUID string
    EXPECT_EQ(source->identifier(), QVHashUtility::hashStringWithContentOfFile(file.filePath()));
    EXPECT_EQ(source->width(), 24);
}

TEST_F(QVSlideSourceTest, PastedImageThatCannotBeStoredGivesNilAndALogLine)
{
    // The support folder cannot be made: its parent is a file.
    QFile blocker(m_dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Pointing the data folder at an existing file makes the save fail. TearDown still unsets the
    // variable afterwards.
    qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
    LogCapture log;
    EXPECT_FALSE(QVSlideSource::initWithCGImageRef(quadrants(4, 4)));
    // Uses contains rather than equality, since other lines may be logged along the way.
    EXPECT_TRUE(log.lines().contains("Failed to save image."));
}

TEST_F(QVSlideSourceTest, ClassOperationsLogUnreadableFilesAndPagesOutOfRange)
{
    const QString path = m_dir.filePath("two.tif");
    ASSERT_TRUE(writeMultiPageTiff(path, { solid(4, 4, qRgb(1, 1, 1)), solid(4, 4, qRgb(2, 2, 2)) }));
    const QUrl url = QUrl::fromLocalFile(path);
    const QUrl text = writeBytes("text.gif", "not an image");
    LogCapture log;
    // Page 2 of a two-page file is out of range and logs the index and the count. Garbage bytes
    // under .gif log that the file can't be decoded. Both calls give a null image.
    EXPECT_TRUE(QVSlideSource::CGImageFromContentOfFileAtIndex(url, 2).isNull());
    EXPECT_TRUE(QVSlideSource::CGImageThumbnailFromContentOfFile(text, 0).isNull());
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("Out of range(index:2, count: 2), in file(%1)").arg(path),
            QStringLiteral("Can't decode image file(%1)").arg(text.toLocalFile()) }));
    // An unreadable file answers 0 images and orientation 0, and a null source answers orientation
    // 0.
    EXPECT_EQ(QVSlideSource::numberOfImagesWithFile(text), 0u);
    EXPECT_EQ(QVSlideSource::imageOrientationWithURL(text), 0);
    EXPECT_EQ(QVSlideSource::imageOrientataionWithSource(nullptr, 0), 0);
    // Page 1 is the second solid colour, so page indexes count from 0.
    EXPECT_EQ(QVSlideSource::CGImageFromContentOfFileAtIndex(url, 1).pixel(0, 0), qRgb(2, 2, 2));
}

TEST_F(QVSlideSourceTest, PagesAreServedToSeveralThreadsWhileTheCacheIsTrimmed)
{
    auto source = QVSlideSource::initWithPathFile(write("busy.png", gradient(300, 200)));
    ASSERT_TRUE(source);
    // Counted atomically because five threads add to it.
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    // Thread 0 keeps clearing with a moment 60 seconds ahead, beyond the twenty-second hold, so
    // pages and readers are dropped while the other five threads keep asking for the full image
    // and a thumbnail.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                if (t == 0) {
                    source->clearCacheAt(QVSlideSource::Clock::now() + std::chrono::seconds(60));
                    continue;
                }
                const mv::ImageRef image = source->ciimageSource();
                if (!image || image->extent().size() != QSizeF(300, 200))
                    ++failures;
                if (source->thumbnailImage().isNull())
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
