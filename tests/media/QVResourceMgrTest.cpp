/*
 * Drives the resource library through its public import, lookup, removal, save and reload calls,
 * and through slides and an export that draw from it. Each test gets a fresh temporary folder that
 * the XDG data and config variables point at, a defaults file inside it, a library built from
 * those defaults, a fake delegate that records starts, progress, failures and completions, and a
 * recording alert presenter. Imports run asynchronously: runBatch starts one and pumps the Qt
 * event loop until the completion handler has run, so every check after it sees the finished
 * batch. Reload checks build a second library from the same defaults, after waitForPendingSaves
 * where a save must land first, and one test starts this same test program as a child process to
 * read those defaults from outside.
 */
#include "media/QVResourceMgr.h"

#include "media/QVFeatureSample.h"
#include "media/QVExportControl.h"
#include "media/QVExportOptions.h"
#include "media/QVHashUtility.h"
#include "media/QVProjectExportSource.h"
#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "media/QVSlideSource.h"
#include "media/QVVideoSource.h"
#include "model/QVBaseFunction.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVTrack.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imaging/ImageIO.h"
#include "tests/imaging/ImageFixtures.h"
#include "tests/media/ExportFixtures.h"
#include "tests/media/FakeResourceMgrDelegate.h"
#include "tests/media/VideoSourceFixtures.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/GuiApplicationEnvironment.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

using test_support::RecordingAlerts;

// gtest builds a new fixture for every test, so identifiers, copied files and delegate counters
// never carry over from one test to the next.
class QVResourceMgrTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with paths
        // outside a valid temporary folder.
        ASSERT_TRUE(m_dir.isValid());
        // Saved in this order, data then config, because TearDown restores them by position.
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME" })
            m_savedEnv.append(qgetenv(name));
        // The variables change before the defaults and the library are made, so any folder derived
        // from them during construction lands inside the temporary folder.
        qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
        // The in folder holds the files tests import; config is made ahead of the defaults file
        // that lives in it.
        QDir().mkpath(m_dir.filePath("in"));
        QDir().mkpath(m_dir.filePath("config"));
        m_defaults = std::make_unique<mv::UserDefaults>(defaultsPath());
        // The defaults file is new, so the library starts with empty lists.
        m_library = QVResourceMgr::initWithUserDefaults(*m_defaults);
        m_delegate = std::make_shared<FakeResourceMgrDelegate>();
        m_library->setDelegate(m_delegate);
        // Alerts are recorded rather than shown, so the low-disk test can read the request the
        // library made.
        mv::setAlertPresenter(&m_alerts);
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp: the presenter first, then the library before the
        // defaults it was built from, and the environment last.
        mv::setAlertPresenter(nullptr);
        m_library.reset();
        m_defaults.reset();
        qputenv("XDG_DATA_HOME", m_savedEnv[0]);
        qputenv("XDG_CONFIG_HOME", m_savedEnv[1]);
    }

    // The file a restarted library and the child process read the stored lists from.
    QString defaultsPath() const { return m_dir.filePath("config/defaults.plist"); }
    // The library's own photo folder, not the test's in folder; its listing is how tests see which
    // copies were kept.
    QString photoFolder() const { return QVSlideSource::pathForSlideSource(); }
    // Files only, sorted by name, so listings compare in a fixed order: a space sorts before a
    // dot, so "beach 1.jpg" comes before "beach.jpg".
    QStringList photoFiles() const { return QDir(photoFolder()).entryList(QDir::Files, QDir::Name); }

    // A picture with a colour per quadrant so that turns and scales can be told apart.
    static QImage picture(int width, int height, QColor a = Qt::red, QColor b = Qt::blue)
    {
        // Despite the comment above, the picture has two halves: the left in a, the right in b.
        // The right half takes width - width/2 columns, so a width of 9 gives 4 columns of a then
        // 5 of b.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(a);
        QPainter painter(&image);
        painter.fillRect(width / 2, 0, width - width / 2, height, b);
        return image;
    }
    QString writePhoto(const QString& relative, const QImage& image, const char* type = mv::kUTTypePNG,
        const QVariantMap& properties = {})
    {
        // Subfolders are made first so that names such as a/beach.jpg work; a failed write is
        // recorded as a test failure but the path is still returned.
        const QString path = m_dir.filePath("in/" + relative);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(mv::writeImage(image, path, QString::fromLatin1(type), properties));
        return path;
    }
    QString writeBytes(const QString& relative, const QByteArray& bytes)
    {
        // No subfolder is made here, so relative must be a plain file name; used for bytes that
        // must not form a valid picture.
        const QString path = m_dir.filePath("in/" + relative);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Runs a batch and pumps the main queue until its completion handler ran.
    QStringList runBatch(bool photos, const QVariantList& items)
    {
        // The handler's list becomes the answer; the photos flag picks the slide import, otherwise
        // the movie import. The loop gives up after 60 s of 5 ms event-processing slices, fails
        // the test, and returns whatever result holds then.
        bool done = false;
        QStringList result;
        auto handler = [&](const QStringList& success) {
            done = true;
            result = success;
        };
        if (photos)
            m_library->importSlidesWithPathFiles(items, handler);
        else
            m_library->importVideoPathFiles(items, handler);
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(done) << "the batch did not finish";
        return result;
    }

    QTemporaryDir m_dir;
    QList<QByteArray> m_savedEnv;
    std::unique_ptr<mv::UserDefaults> m_defaults;
    std::shared_ptr<QVResourceMgr> m_library;
    std::shared_ptr<FakeResourceMgrDelegate> m_delegate;
    RecordingAlerts m_alerts;
};

QByteArray contentsOf(const QString& path)
{
    // Answers an empty array when the file can't be opened; tests only compare kept copies against
    // files they just wrote.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- Photos ------------------------------------------------------------------------------------------

TEST_F(QVResourceMgrTest, ImportingTheSamePhotoTwiceKeepsOneCopyAndTheSameIdentifiers)
{
    const QString path = writePhoto("beach.png", picture(64, 48));
    // The identifier is the content hash of the file, so the same path imported twice maps to one
    // entry.
    const QString identity = QVHashUtility::hashStringWithContentOfFile(path);

    // Both items of one batch answer the same identifier, and only one copy is stored.
    const QStringList first = runBatch(true, { path, path });
    EXPECT_EQ(first, QStringList({ identity, identity }));
    const QStringList second = runBatch(true, { path });
    EXPECT_EQ(second, QStringList({ identity }));
    EXPECT_EQ(photoFiles(), QStringList({ "beach.png" }));
    EXPECT_EQ(m_library->numberOfSlideSource(), 1);
    // The note is the file name without its extension.
    EXPECT_EQ(m_library->slideSourceAtIndex(0)->note(), "beach");

    // Each batch: one start, progress for every item, ending at 100, then one completion.
    EXPECT_EQ(m_delegate->starts, 2);
    // Three progress reports over two batches: the first batch of two items reports 50 after item
    // 1 of 2 and 100 after item 2 of 2; the second batch of one item reports 100 once.
    EXPECT_EQ(m_delegate->completions, 2);
    ASSERT_EQ(m_delegate->progress.size(), 3u);
    EXPECT_EQ(m_delegate->progress[0], std::make_pair(QString("beach.png"), 50.0));
    EXPECT_EQ(m_delegate->progress[1].second, 100.0);
    EXPECT_EQ(m_delegate->progress[2].second, 100.0);
    // The fake delegate also records whether each call came on the main thread and whether any
    // progress arrived after a completion.
    EXPECT_TRUE(m_delegate->allOnMainThread);
    EXPECT_FALSE(m_delegate->progressAfterCompletion);
    EXPECT_TRUE(m_delegate->failures.isEmpty());
}

TEST_F(QVResourceMgrTest, ItemsOfAnotherKindAreSkippedWithoutAReport)
{
    const QString path = writePhoto("one.png", picture(32, 32));
    // The integer is neither a path, a URL nor a map, so it gives no failure and no progress; the
    // single photo then reaches 100 at once rather than 50.
    const QStringList success = runBatch(true, { QVariant(42), path });
    EXPECT_EQ(success.size(), 1);
    ASSERT_EQ(m_delegate->progress.size(), 1u);
    EXPECT_EQ(m_delegate->progress[0].second, 100.0);
    EXPECT_TRUE(m_delegate->failures.isEmpty());
}

TEST_F(QVResourceMgrTest, NameCollisionsTakeTheNextFreeNumber)
{
    // Three different pictures, so three different hashes, all named beach.jpg in separate
    // folders.
    const QString a = writePhoto("a/beach.jpg", picture(40, 30, Qt::green), mv::kUTTypeJPEG);
    const QString b = writePhoto("b/beach.jpg", picture(40, 30, Qt::yellow), mv::kUTTypeJPEG);
    const QString c = writePhoto("c/beach.jpg", picture(40, 30, Qt::cyan), mv::kUTTypeJPEG);
    const QStringList success = runBatch(true, { a, b, c });
    EXPECT_EQ(success.size(), 3);
    // The first keeps its name and the next two take numbers 1 and 2 in import order.
    EXPECT_EQ(photoFiles(), QStringList({ "beach 1.jpg", "beach 2.jpg", "beach.jpg" }));
    // c, imported third, got number 2.
    EXPECT_EQ(contentsOf(photoFolder() + "/beach 2.jpg"), contentsOf(c));

    // With beach, beach 1 and beach 2 taken, the next free path is beach 3; an empty extension
    // gives a name without a dot.
    EXPECT_EQ(m_library->uniformPathfileWithfilename("beach", "jpg"), photoFolder() + "/beach 3.jpg");
    EXPECT_EQ(m_library->uniformPathfileWithfilename("notes", ""), photoFolder() + "/notes");
    // Once a file called notes exists, the same request answers notes 1.
    QFile(photoFolder() + "/notes").open(QIODevice::WriteOnly);
    EXPECT_EQ(m_library->uniformPathfileWithfilename("notes", ""), photoFolder() + "/notes 1");
}

TEST_F(QVResourceMgrTest, WidePhotosAreStoredAt2000PixelsWhileNarrowOnesAreCopiedByteForByte)
{
    // 4000 wide is stored re-encoded at 2000 by 1500, keeping the 4:3 shape.
    const QString wide = writePhoto("wide.jpg", picture(4000, 3000), mv::kUTTypeJPEG);
    // 2000 wide is not over the limit, so its bytes are copied unchanged even though it is 3000
    // tall.
    const QString tall = writePhoto("tall.jpg", picture(2000, 3000), mv::kUTTypeJPEG);
    const QStringList success = runBatch(true, { wide, tall });
    ASSERT_EQ(success.size(), 2);

    const auto wideSource = m_library->slideSourceWithIdentifier(success[0]);
    ASSERT_TRUE(wideSource);
    const QImage stored(wideSource->url().toLocalFile());
    EXPECT_EQ(stored.size(), QSize(2000, 1500));
    EXPECT_EQ(wideSource->width(), 2000);
    EXPECT_EQ(wideSource->height(), 1500);
    // The identifier still hashes the original file, not the smaller copy, so importing the
    // original again finds this entry.
    EXPECT_EQ(wideSource->sourceIdentifier(), QVHashUtility::hashStringWithContentOfFile(wide));

    const auto tallSource = m_library->slideSourceWithIdentifier(success[1]);
    ASSERT_TRUE(tallSource);
    EXPECT_EQ(contentsOf(tallSource->url().toLocalFile()), contentsOf(tall));
    // An empty answer from resizeImageToResource means the file needs no resized copy.
    EXPECT_TRUE(m_library->resizeImageToResource(tall).isEmpty());
}

TEST_F(QVResourceMgrTest, AReencodedPhotoCarriesItsOrientationInThePixels)
{
    // Stored sideways: the left half (red) is the top once turned upright.
    const QString path = writePhoto("turned.jpg", picture(4000, 2000), mv::kUTTypeJPEG,
        { { QString::fromLatin1(mv::kImagePropertyOrientation), 6 } });
    // Stored 4000 by 2000 with orientation 6, the photo stands 2000 by 4000 once upright; the kept
    // copy is expected at 1000 by 2000 with orientation 0, so the turn is in the pixels and the
    // red half is on top.
    const QStringList success = runBatch(true, { path });
    ASSERT_EQ(success.size(), 1);
    const auto source = m_library->slideSourceWithIdentifier(success[0]);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->imageOrientation(), 0);
    EXPECT_EQ(source->width(), 1000);
    EXPECT_EQ(source->height(), 2000);
    const QString copy = source->url().toLocalFile();
    EXPECT_EQ(QVSlideSource::imageOrientationWithURL(source->url()), 0);
    const QImage stored = QVSlideSource::CGImageFromContentOfFile(QUrl::fromLocalFile(copy));
    ASSERT_EQ(stored.size(), QSize(1000, 2000));
    // Upper and lower points of the turned copy: red near the top, blue near the bottom.
    EXPECT_GT(qRed(stored.pixel(500, 200)), 200);
    EXPECT_GT(qBlue(stored.pixel(500, 1800)), 200);
}

TEST_F(QVResourceMgrTest, AWideFourFrameGifGivesFourSourcesEachFoundByItsOwnIdentifier)
{
    // 3000 by 60 at four pictures a second for one second, capped at four pictures, so each page
    // is too wide to keep as is.
    const QString gif = avfixtures::make(QStringLiteral("wide.gif"),
        { "-f", "lavfi", "-i", "testsrc2=s=3000x60:r=4:d=1", "-frames:v", "4", "-f", "gif" });
    ASSERT_FALSE(gif.isEmpty());
    // Checks that the fixture really has four pages before any import result is read.
    ASSERT_EQ(QVSlideSource::numberOfImagesWithFile(QUrl::fromLocalFile(gif)), 4u);
    const QString identity = QVHashUtility::hashStringWithContentOfFile(gif);
    const QStringList success = runBatch(true, { gif });
    ASSERT_EQ(success.size(), 4);
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        // Each page's identifier is built from the file hash and its page index, and each page is
        // stored as its own copy 2000 wide.
        EXPECT_EQ(success[i], QVSlideSource::identifierOfPage(identity, uint64_t(i)));
        const auto source = m_library->slideSourceWithIdentifier(success[i]);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->identifier(), success[i]);
        EXPECT_EQ(source->width(), 2000);
        EXPECT_EQ(QVSlideSource::numberOfImagesWithFile(source->url()), 1u);
        files.append(source->url().toLocalFile());
    }
    // Four distinct files after dropping duplicates shows no two pages share a copy.
    files.removeDuplicates();
    EXPECT_EQ(files.size(), 4);
    // A lookup by the file hash lists all four page identifiers in page order.
    EXPECT_EQ(m_library->slideSourceWithSourceIdentifier(identity), success);
    // Importing it again finds all four pages.
    EXPECT_EQ(runBatch(true, { gif }), success);
}

// Per-page progress of one file: strictly rising, ending at 100.
void expectRisingProgressOf(
    const std::vector<std::pair<QString, double>>& progress, const QString& name, size_t atLeast)
{
    // Keeps only the reports for name, in arrival order; at least atLeast must exist, each higher
    // than the one before, and the last exactly 100.
    std::vector<double> values;
    for (const auto& [file, percent] : progress)
        if (file == name)
            values.push_back(percent);
    ASSERT_GE(values.size(), atLeast);
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_LT(values[i - 1], values[i]);
    EXPECT_EQ(values.back(), 100.0);
}

TEST_F(QVResourceMgrTest, EveryPageOfATiffOrGifIsImportedWithItsOwnProgressAndOrientation)
{
    // Twelve pages 8 + i by 6 whose red rises by 20 per page so no two share content; pages 1, 4,
    // 7 and 10 carry orientation 6.
    std::vector<QImage> pages;
    std::vector<int> orientations;
    for (int i = 0; i < 12; ++i) {
        pages.push_back(picture(8 + i, 6, QColor(20 * i, 0, 0), Qt::blue));
        orientations.push_back(i % 3 == 1 ? 6 : 0);
    }
    const QString tiff = m_dir.filePath("in/pages.tiff");
    ASSERT_TRUE(image_fixtures::writeMultiPageTiff(tiff, pages, orientations));
    const QStringList fromTiff = runBatch(true, { tiff });
    ASSERT_EQ(fromTiff.size(), 12);
    for (int i = 0; i < 12; ++i) {
        // A page with orientation 6 swaps its sides: page 1, stored 9 by 6, reads 6 by 9.
        SCOPED_TRACE(i);
        const auto source = m_library->slideSourceWithIdentifier(fromTiff[i]);
        ASSERT_TRUE(source);
        // A turned page stands upright; a page without the tag keeps its stored shape.
        EXPECT_EQ(QSizeF(source->width(), source->height()),
            orientations[size_t(i)] ? QSizeF(6, 8 + i) : QSizeF(8 + i, 6));
    }
    expectRisingProgressOf(m_delegate->progress, "pages.tiff", 12);

    // Nine pictures of 16 by 12; progress is cleared first so only this file's reports are
    // checked.
    const QString gif = avfixtures::make(QStringLiteral("frames.gif"),
        { "-f", "lavfi", "-i", "testsrc2=s=16x12:r=10", "-frames:v", "9", "-f", "gif" });
    ASSERT_FALSE(gif.isEmpty());
    m_delegate->progress.clear();
    EXPECT_EQ(runBatch(true, { gif }).size(), 9);
    expectRisingProgressOf(m_delegate->progress, QFileInfo(gif).fileName(), 9);
}

TEST_F(QVResourceMgrTest, CancellingDuringAManyPageFileStopsWithinItAndKeepsNothingOfIt)
{
    // Each round imports a photo that completes, the many-page file the delegate is set to cancel
    // on, and a photo after it that must never be reached.
    const QString first = writePhoto("first.png", picture(16, 16));
    std::vector<QImage> pages(400, picture(8, 8));
    const QString tiff = m_dir.filePath("in/long.tiff");
    ASSERT_TRUE(image_fixtures::writeMultiPageTiff(tiff, pages));
    // Also when the pages are too wide and are stored resized, one file per page.
    const QString wide = m_dir.filePath("in/wide.tiff");
    // Pages 2100 wide are over the 2000 limit, so this file leaves stored copies the cancel has to
    // take back.
    ASSERT_TRUE(image_fixtures::writeMultiPageTiff(wide, std::vector<QImage>(60, picture(2100, 4))));
    for (const QString& file : { tiff, wide }) {
        SCOPED_TRACE(file.toStdString());
        m_delegate->progress.clear();
        m_delegate->cancelOnFile = QFileInfo(file).fileName();
        // first.png is imported again in the second round; being known, it is still the one
        // success and the one stored copy.
        const QStringList success = runBatch(true, { first, file, writePhoto("after.png", picture(8, 8)) });
        EXPECT_EQ(success.size(), 1); // the first photo only
        EXPECT_EQ(m_library->numberOfSlideSource(), 1);
        EXPECT_EQ(photoFiles(), QStringList({ "first.png" }));
        // Stopped within the file: far fewer reports than its pages.
        size_t reports = 0;
        for (const auto& [name, percent] : m_delegate->progress)
            reports += name == m_delegate->cancelOnFile;
        EXPECT_GE(reports, 1u);
        // Fewer than 300 reports for the 400-page file counts as stopping within it.
        EXPECT_LT(reports, file == tiff ? 300u : 100u);
    }
}

TEST_F(QVResourceMgrTest, APhotoThatBecameAFifoIsNeitherDrawnNorKeptAndNeverBlocks)
{
    // The stored copy is replaced below by a FIFO at the same path; a plain open of a FIFO for
    // reading waits until a writer appears, which never happens here.
    const QStringList ids = runBatch(true, { writePhoto("soon-a-pipe.png", picture(16, 16)) });
    ASSERT_EQ(ids.size(), 1);
    const auto source = m_library->slideSourceWithIdentifier(ids[0]);
    ASSERT_TRUE(source);
    const QString copy = source->url().toLocalFile();
    ASSERT_TRUE(QFile::remove(copy));
    ASSERT_TRUE(mv::test::makeFifo(copy));
    // Clearing the cache as of an hour ahead drops any picture the source holds, so the next draw
    // has to go to the file.
    source->clearCacheAt(QVSlideSource::Clock::now() + std::chrono::hours(1));
    mv::ImageRef drawn;
    // The draw must return while the FIFO has no writer, and must give no picture.
    EXPECT_TRUE(mv::test::finishesWithoutBlockingOn(copy, [&] { drawn = source->ciimageSource(); }));
    EXPECT_FALSE(drawn);
    QImage thumbnail;
    EXPECT_TRUE(mv::test::finishesWithoutBlockingOn(
        copy, [&] { thumbnail = QVSlideSource::CGImageThumbnailFromContentOfFile(source->url(), 0); }));
    EXPECT_TRUE(thumbnail.isNull());
    // A restart drops the record without opening the FIFO (and leaves it where it is).
    std::shared_ptr<QVResourceMgr> restarted;
    // A new library reading the same defaults drops the record without opening the FIFO, yet
    // leaves the FIFO file in place.
    EXPECT_TRUE(mv::test::finishesWithoutBlockingOn(
        copy, [&] { restarted = QVResourceMgr::initWithUserDefaults(*m_defaults); }));
    EXPECT_EQ(restarted->numberOfSlideSource(), 0);
    EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST_F(QVResourceMgrTest, AFileThatYieldsNoSourceFailsAndLeavesNoCopy)
{
    // One file named like a JPEG holding text and one plain text file: both fail, are reported in
    // input order, and leave no copy.
    const QString fake = writeBytes("fake.jpg", QByteArray("not a picture at all"));
    const QString text = writeBytes("notes.txt", QByteArray("plain text"));
    EXPECT_TRUE(runBatch(true, { fake, text }).isEmpty());
    EXPECT_EQ(m_delegate->failures, QStringList({ fake, text }));
    EXPECT_TRUE(photoFiles().isEmpty());
    EXPECT_EQ(m_library->numberOfSlideSource(), 0);
}

TEST_F(QVResourceMgrTest, LowDiskShowsTheAlertAndStopsTheBatchEvenForAKnownPhoto)
{
    const QString known = writePhoto("known.png", picture(64, 64));
    const QString other = writePhoto("other.png", picture(80, 64));
    // known is imported first, so the next batch holds one known and one new photo.
    ASSERT_EQ(runBatch(true, { known }).size(), 1);
    m_delegate->progress.clear();

    const int64_t size = QFileInfo(known).size();
    QString askedPath;
    // The query answers one byte less than eight times known's size, and the expected alert names
    // eight times that size; with that shortfall the batch stops before any item reports progress,
    // even the known one.
    m_library->setFreeSpaceQuery([&](const QString& path) {
        askedPath = path;
        return size * 8 - 1;
    });
    EXPECT_TRUE(runBatch(true, { known, other }).isEmpty());
    ASSERT_EQ(m_alerts.requests.size(), 1);
    EXPECT_EQ(m_alerts.requests[0].informativeText, QVBaseFunction::lackOfSpaceInformativeText(size * 8));
    // Free space is asked for the resource folder, not the photo folder.
    EXPECT_EQ(askedPath, QVBaseFunction::pathForResource());
    EXPECT_TRUE(m_delegate->progress.empty());
    EXPECT_TRUE(m_delegate->failures.isEmpty());
    // Two completions: the first batch and the stopped one both finish through the handler.
    EXPECT_EQ(m_delegate->completions, 2);
    EXPECT_EQ(m_library->numberOfSlideSource(), 1);
}

TEST_F(QVResourceMgrTest, AFifoADeviceAndAFolderNamedLikeMediaAreNotReadAndNeverBlock)
{
    const QString fifo = m_dir.filePath("in/pipe.jpg");
    // A FIFO named like a JPEG, a folder named like a PNG and a device file: names alone would
    // pass, so each must be rejected by what the path is, without reading it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir.filePath("in/album.png");
    QDir().mkpath(folder);
    const QString good = writePhoto("good.png", picture(16, 16));
    const QString device = QStringLiteral("/dev/zero");

    EXPECT_EQ(runBatch(true, { fifo, folder, device, good }).size(), 1);
    // Only good.png succeeds; the three others fail in input order.
    EXPECT_EQ(m_delegate->failures, QStringList({ fifo, folder, device }));

    const QString movieFifo = m_dir.filePath("in/clip.mp4");
    ASSERT_EQ(::mkfifo(QFile::encodeName(movieFifo).constData(), 0600), 0);
    // The movie import gets a FIFO named like an MP4 and the folder as a URL; the expectation
    // holds only this batch's two failures.
    EXPECT_TRUE(runBatch(false, { movieFifo, QUrl::fromLocalFile(folder) }).isEmpty());
    EXPECT_EQ(m_delegate->failures, QStringList({ movieFifo, folder }));
}

TEST_F(QVResourceMgrTest, MediaLibraryItemsGoToTheirOwnListAndAreFoundOnlyByIdentifier)
{
    const QString path = writePhoto("library.png", picture(24, 24));
    // A map with an identifier, a URL and the security-scoped flag is a media-library item; its
    // own identifier is kept as given rather than a content hash.
    const QVariantMap item { { QString::fromLatin1(kQVResourceIDs), QStringLiteral("MEDIA-ITEM-7") },
        { QString::fromLatin1(kQVResourceURL), QUrl::fromLocalFile(path) },
        { QString::fromLatin1(kQVSecurityScopedResource), true } };
    EXPECT_EQ(runBatch(true, { item }), QStringList({ "MEDIA-ITEM-7" }));
    // It goes to appleSources(), not the photo list, so index 0 of the photo list answers null.
    EXPECT_EQ(m_library->numberOfSlideSource(), 0);
    EXPECT_FALSE(m_library->slideSourceAtIndex(0));
    ASSERT_EQ(m_library->appleSources().size(), 1);
    EXPECT_EQ(m_library->slideSourceWithIdentifier("MEDIA-ITEM-7"), m_library->appleSources()[0]);
    EXPECT_EQ(m_library->slideSourceWithSourceIdentifier("MEDIA-ITEM-7"), QStringList({ "MEDIA-ITEM-7" }));
    // An empty identifier finds nothing, even with a media-library entry present.
    EXPECT_FALSE(m_library->slideSourceWithIdentifier(QString()));
    EXPECT_TRUE(m_library->slideSourceWithSourceIdentifier("NOBODY").isEmpty());
}

// --- Movies ----------------------------------------------------------------------------------------

QString shortMovie(int index)
{
    // Half a second at 10 pictures a second, 64 by 48, in mpeg4; the hue turns by 40 per index so
    // each clip has different bytes and so a different content-hash identifier.
    return avfixtures::make(QStringLiteral("clip%1.mp4").arg(index),
        { "-f", "lavfi", "-i", QStringLiteral("testsrc2=s=64x48:r=10:d=0.5,hue=h=%1").arg(index * 40), "-c:v",
            "mpeg4" });
}

TEST_F(QVResourceMgrTest, CancellingDuringTheThirdOfFiveMoviesKeepsTheFirstTwoAndNothingOfTheThird)
{
    QVariantList items;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        // The third is long enough for the cancel to reach it while it decodes.
        const QString path = i == 2 ? avfixtures::make(QStringLiteral("long.mp4"),
                                 { "-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=40", "-c:v", "mpeg4" })
                                    : shortMovie(i);
        ASSERT_FALSE(path.isEmpty());
        paths.append(path);
        items.append(path);
    }
    // The delegate cancels on the third clip's name.
    m_delegate->cancelOnFile = QFileInfo(paths[2]).fileName();
    const QStringList success = runBatch(false, items);
    const QStringList expected { QVHashUtility::hashStringWithContentOfFile(paths[0]),
        QVHashUtility::hashStringWithContentOfFile(paths[1]) };
    // Only the first two identifiers, in order, both from the handler and in the delegate's
    // success list.
    EXPECT_EQ(success, expected);
    EXPECT_EQ(m_delegate->success, expected);
    EXPECT_TRUE(m_delegate->failures.isEmpty());
    EXPECT_EQ(m_library->numberOfVideoSource(), 2);
    // Nothing of the third remains under its hash.
    EXPECT_FALSE(m_library->videoSourceWithIdentifier(QVHashUtility::hashStringWithContentOfFile(paths[2])));
    // Only the two imported movies' picture caches remain.
    const QStringList caches = QDir(QVVideoSource::pathForCacheSource()).entryList(QDir::Files);
    // The cache folder holds two files after the cancel.
    EXPECT_EQ(caches.size(), 2);
    EXPECT_FALSE(m_delegate->progressAfterCompletion);
}

TEST_F(QVResourceMgrTest, AMovieAlreadyInTheLibraryReportsItsIdentifierAndFullProgress)
{
    const QString path = shortMovie(0);
    const QString identity = QVHashUtility::hashStringWithContentOfFile(path);
    // The first import passes a URL and the second a plain path to the same file; both resolve to
    // one entry.
    ASSERT_EQ(runBatch(false, { QUrl::fromLocalFile(path) }), QStringList({ identity }));
    m_delegate->progress.clear();
    EXPECT_EQ(runBatch(false, { path }), QStringList({ identity }));
    ASSERT_EQ(m_delegate->progress.size(), 1u);
    // A movie already in the library reports a single progress of 100 rather than decoding again.
    EXPECT_EQ(m_delegate->progress[0], std::make_pair(QFileInfo(path).fileName(), 100.0));
    EXPECT_EQ(m_library->numberOfVideoSource(), 1);
}

TEST_F(QVResourceMgrTest, ASoundFileWithoutFramesFailsAndLeavesNoCacheFiles)
{
    // A WAV header with no frames at 48 kHz stereo; the process id in the name keeps parallel runs
    // of the test program apart.
    const QString empty
        = avfixtures::writeWav(QStringLiteral("empty-%1.wav").arg(getpid()), QByteArray(), 48000, 2);
    EXPECT_TRUE(runBatch(false, { empty }).isEmpty());
    EXPECT_EQ(m_delegate->failures, QStringList({ empty }));
    // The failed import leaves no cache file behind.
    EXPECT_TRUE(QDir(QVVideoSource::pathForCacheSource()).entryList(QDir::Files).isEmpty());
    QFile::remove(empty);
}

// --- Library ------------------------------------------------------------------------------------------

TEST_F(QVResourceMgrTest, AFreshAccountHasEmptyListsAndEveryLookupAnswersNothing)
{
    EXPECT_EQ(m_library->numberOfSlideSource(), 0);
    EXPECT_EQ(m_library->numberOfVideoSource(), 0);
    EXPECT_FALSE(m_library->slideSourceWithIdentifier("X"));
    EXPECT_FALSE(m_library->videoSourceWithIdentifier("X"));
    EXPECT_FALSE(m_library->slideSourceAtIndex(0));
    // A negative index also answers null.
    EXPECT_FALSE(m_library->videoSourceAtIndex(-1));
    // Saving absent lists leaves their keys alone.
    m_library->saveResourceInfoToUserDefault();
    m_library->waitForPendingSaves();
    EXPECT_FALSE(m_defaults->objectForKey(kQVSlideResourceInfo).isValid());
    EXPECT_FALSE(m_defaults->objectForKey(kQVVideoResourceInfo).isValid());
}

TEST_F(QVResourceMgrTest, RemovalPostsOnceWithTheIdentifiersInListOrderAndDeletesUnsharedFiles)
{
    QStringList ids;
    for (const char* name : { "a.png", "b.png", "c.png" })
        ids.append(runBatch(true, { writePhoto(name, picture(20 + ids.size(), 20)) }));
    ASSERT_EQ(ids.size(), 3);

    QList<QStringList> posted;
    // The observer listens only to notifications sent by this library.
    mv::ObserverToken token = mv::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQVResourceRemovedNotification), m_library.get(),
        [&](const mv::Notification& note) {
            posted.append(note.userInfo.value(QString::fromLatin1(kQVResourceIDs)).toStringList());
        });
    // Asks for c, a and an unknown id; one notification lists the known ones in the library's
    // order, a before c, with the unknown id dropped.
    m_library->removeSlidesourceWithIdentifiers({ ids[2], ids[0], "UNKNOWN" });
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0], QStringList({ ids[0], ids[2] }));
    EXPECT_EQ(photoFiles(), QStringList({ "b.png" }));
    EXPECT_EQ(m_library->numberOfSlideSource(), 1);

    // Removing only unknown videos still posts once, with an empty list.
    m_library->removeVideoSourceWithIdentifiers({ "UNKNOWN" });
    ASSERT_EQ(posted.size(), 2);
    EXPECT_TRUE(posted[1].isEmpty());

    // The save reaches the defaults: a new library sees only b.
    m_library->waitForPendingSaves();
    // A library built afresh from the defaults after the save sees only b.
    auto reloaded = QVResourceMgr::initWithUserDefaults(*m_defaults);
    ASSERT_EQ(reloaded->numberOfSlideSource(), 1);
    EXPECT_EQ(reloaded->slideSourceAtIndex(0)->identifier(), ids[1]);
}

TEST_F(QVResourceMgrTest, RemovingOnePageOfAMultiPageFileKeepsTheFileForTheOthers)
{
    // Three pages of 100 by 60: under the width limit, so all pages share one stored copy.
    const QString gif = avfixtures::make(QStringLiteral("pages.gif"),
        { "-f", "lavfi", "-i", "testsrc2=s=100x60:r=3:d=1", "-frames:v", "3", "-f", "gif" });
    ASSERT_FALSE(gif.isEmpty());
    const QStringList ids = runBatch(true, { gif });
    ASSERT_EQ(ids.size(), 3);
    ASSERT_EQ(photoFiles().size(), 1);
    // Removing the middle page keeps the shared file for the other two.
    m_library->removeSlidesourceWithIdentifiers({ ids[1] });
    EXPECT_EQ(photoFiles().size(), 1);
    m_library->waitForPendingSaves();
    auto reloaded = QVResourceMgr::initWithUserDefaults(*m_defaults);
    EXPECT_EQ(reloaded->numberOfSlideSource(), 2);
    // Removing the two remaining pages by index deletes the shared file.
    m_library->removeSlidesourceAtIndexes({ 0, 1 });
    EXPECT_TRUE(photoFiles().isEmpty());
}

TEST_F(QVResourceMgrTest, ASaveWritesAChangedNoteEvenWhenTheListsKeepTheirMembers)
{
    const QStringList ids = runBatch(true, { writePhoto("named.png", picture(10, 10)) });
    ASSERT_EQ(ids.size(), 1);
    // Only the note changes; the save must still write it, as the reloaded library shows.
    m_library->slideSourceWithIdentifier(ids[0])->setNote("renamed");
    m_library->saveResourceInfoToUserDefault();
    m_library->waitForPendingSaves();
    auto reloaded = QVResourceMgr::initWithUserDefaults(*m_defaults);
    ASSERT_TRUE(reloaded->slideSourceWithIdentifier(ids[0]));
    EXPECT_EQ(reloaded->slideSourceWithIdentifier(ids[0])->note(), "renamed");
}

TEST_F(QVResourceMgrTest, ARemovalNeverLosesAnAdditionMadeAtTheSameTime)
{
    // Sources to add from another thread while the main thread removes others one by one.
    const QString path = writePhoto("tiny.png", picture(4, 4));
    // All 300 sources point at the same tiny file but carry their own identifiers, OLD-i and
    // NEW-i.
    const QUrl url = QUrl::fromLocalFile(path);
    QList<QVResourceMgr::SlideSourcePtr> toRemove;
    QList<QVResourceMgr::SlideSourcePtr> toAdd;
    for (int i = 0; i < 150; ++i) {
        toRemove.append(QVSlideSource::initWithPathFileIdentifier(url, QStringLiteral("OLD-%1").arg(i)));
        toAdd.append(QVSlideSource::initWithPathFileIdentifier(url, QStringLiteral("NEW-%1").arg(i)));
    }
    for (const auto& source : toRemove)
        m_library->addSlideSource(source);
    // go holds the adder thread until the main thread starts removing, so additions and removals
    // overlap.
    std::atomic<bool> go { false };
    std::thread adder([&] {
        while (!go)
            std::this_thread::yield();
        for (const auto& source : toAdd)
            m_library->addSlideSource(source);
    });
    go = true;
    // One removal per identifier, so the list is changed 150 times while the other thread adds.
    for (int i = 0; i < 150; ++i)
        m_library->removeSlidesourceWithIdentifiers({ QStringLiteral("OLD-%1").arg(i) });
    adder.join();
    // Exactly 150 left, each a NEW source, so no addition was lost and no OLD source survived.
    EXPECT_EQ(m_library->numberOfSlideSource(), 150);
    for (int i = 0; i < 150; ++i)
        EXPECT_TRUE(m_library->slideSourceWithIdentifier(QStringLiteral("NEW-%1").arg(i)));
}

TEST_F(QVResourceMgrTest, StartDropsASourceMissingACacheFileDeletesItsOtherFileAndSweepsStrayCaches)
{
    const QString movie = avfixtures::movie();
    ASSERT_EQ(runBatch(false, { movie }).size(), 1);
    const auto source = m_library->videoSourceAtIndex(0);
    // The fixture movie yields both a sound cache and a picture cache.
    ASSERT_TRUE(source && source->audioValidate() && source->videoValidate());
    const QString folder = QVVideoSource::pathForCacheSource();
    // Two extra files in the cache folder: the expectations below require the first to be removed
    // at start and keep-me.ares to survive.
    const QString stray = folder + "/0A1B2C3D-0000-4000-8000-00000000ABCD.ares";
    const QString foreign = folder + "/keep-me.ares";
    for (const QString& path : { stray, foreign }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Untouched, a restart keeps the source and its files but not the stray cache.
    auto same = QVResourceMgr::initWithUserDefaults(*m_defaults);
    EXPECT_EQ(same->numberOfVideoSource(), 1);
    EXPECT_TRUE(QFile::exists(source->cacheAudioPathfile()));
    EXPECT_FALSE(QFile::exists(stray));
    EXPECT_TRUE(QFile::exists(foreign));

    // With the picture cache gone, the next start drops the source and deletes its sound cache.
    ASSERT_TRUE(QFile::remove(source->cacheVideoPathfile()));
    auto restarted = QVResourceMgr::initWithUserDefaults(*m_defaults);
    EXPECT_EQ(restarted->numberOfVideoSource(), 0);
    EXPECT_FALSE(QFile::exists(source->cacheAudioPathfile()));
    // The stored archive keeps the dropped source until the next save.
    EXPECT_FALSE(m_defaults->dataForKey(kQVVideoResourceInfo).isEmpty());
}

TEST_F(QVResourceMgrTest, ARecordNamingACacheFileOutsideTheCacheFolderIsDroppedAndTheFileKept)
{
    ASSERT_EQ(runBatch(false, { avfixtures::movie() }).size(), 1);
    const auto source = m_library->videoSourceAtIndex(0);
    ASSERT_TRUE(source && source->audioValidate() && source->videoValidate());
    // The wait makes the stored archive hold the sound cache path before it is edited.
    m_library->waitForPendingSaves();
    // The stored sound cache path is made to name a file of the same name in another folder
    // (same length, so the archive stays well formed); the picture cache goes missing.
    const QString cache = source->cacheAudioPathfile();
    QString elsewhere = cache;
    elsewhere.replace("/movie/", "/movix/");
    ASSERT_NE(elsewhere, cache);
    QDir().mkpath(QFileInfo(elsewhere).path());
    ASSERT_TRUE(QFile::copy(cache, elsewhere));
    QByteArray stored = m_defaults->dataForKey(kQVVideoResourceInfo);
    ASSERT_TRUE(stored.contains(cache.toUtf8()));
    // Byte replacement inside the stored archive; the path keeps its length.
    stored.replace(cache.toUtf8(), elsewhere.toUtf8());
    m_defaults->setObject(stored, kQVVideoResourceInfo);
    // The missing picture cache makes the record invalid at the next start.
    ASSERT_TRUE(QFile::remove(source->cacheVideoPathfile()));

    // The log is captured so the check can see a message naming the outside path.
    mv::test::LogCapture log;
    auto restarted = QVResourceMgr::initWithUserDefaults(*m_defaults);
    EXPECT_EQ(restarted->numberOfVideoSource(), 0);
    // The file outside the cache folder is left in place although its record is dropped.
    EXPECT_TRUE(QFile::exists(elsewhere));
    EXPECT_FALSE(log.lines().filter(elsewhere).isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(QVResourceMgrTest, AnUnreadableStoredListLeavesItsListEmptyAndItsCachesAlone)
{
    const QString folder = QVVideoSource::pathForCacheSource();
    const QString cache = folder + "/0A1B2C3D-0000-4000-8000-00000000ABCD.vres";
    QFile(cache).open(QIODevice::WriteOnly);
    // The video list is unreadable bytes and the photo list an empty value.
    m_defaults->setObject(QByteArray("garbage that is no archive"), kQVVideoResourceInfo);
    m_defaults->setObject(QByteArray(), kQVSlideResourceInfo);
    auto library = QVResourceMgr::initWithUserDefaults(*m_defaults);
    EXPECT_EQ(library->numberOfVideoSource(), 0);
    EXPECT_EQ(library->numberOfSlideSource(), 0);
    // An unreadable list does not sweep the cache folder: the cache file is kept.
    EXPECT_TRUE(QFile::exists(cache));
}

// The child half of the reload test: lists the library found in the defaults file it is given.
TEST(QVResourceMgrChild, DISABLED_ListTheLibraryOfTheGivenDefaults)
{
    // Run only by the parent test, which passes --gtest_also_run_disabled_tests; without the
    // variable it fails.
    const QString path = qEnvironmentVariable("MV_LIBRARY_CHILD_DEFAULTS");
    ASSERT_FALSE(path.isEmpty());
    // The parent's data folder (the program's own test environment chose another one): the
    // library keeps only cache files in its own cache folder.
    qputenv("XDG_DATA_HOME", qgetenv("MV_LIBRARY_CHILD_DATA"));
    // The defaults are read straight from the parent's file.
    mv::UserDefaults defaults(path);
    auto library = QVResourceMgr::initWithUserDefaults(defaults);
    QStringList lines;
    // One line per entry: photos, then media-library items, then videos with their block count.
    for (const auto& source : library->slideSources())
        lines.append("photo " + source->identifier());
    for (const auto& source : library->appleSources())
        lines.append("apple " + source->identifier());
    for (const auto& source : library->videoSources())
        lines.append(
            "video " + source->identifier() + " " + QString::number(source->videoBlockInfos().size()));
    // The markers let the parent cut the listing out of gtest's own output.
    std::printf("LIBRARY-BEGIN\n%s\nLIBRARY-END\n", qPrintable(lines.join('\n')));
}

TEST_F(QVResourceMgrTest, ANewProcessFindsEveryEntryRightAfterTheImportsFinished)
{
    // One photo, one media-library item and one movie, each in its own batch.
    const QStringList photos = runBatch(true, { writePhoto("p1.png", picture(30, 20)) });
    const QVariantMap item { { QString::fromLatin1(kQVResourceIDs), QStringLiteral("ITEM-1") },
        { QString::fromLatin1(kQVResourceURL), QUrl::fromLocalFile(writePhoto("p2.png", picture(20, 30))) } };
    runBatch(true, { item });
    const QStringList movies = runBatch(false, { avfixtures::movie() });
    ASSERT_EQ(photos.size(), 1);
    ASSERT_EQ(movies.size(), 1);
    const auto movie = m_library->videoSourceAtIndex(0);

    // No wait for a save: the batch has flushed the defaults before its handler ran.
    QProcess child;
    // The child reads the parent's defaults and data folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MV_LIBRARY_CHILD_DEFAULTS", defaultsPath());
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    env.insert("MV_LIBRARY_CHILD_DATA", m_dir.filePath("data"));
    child.setProcessEnvironment(env);
    // The child is this same test program, found through /proc/self/exe and filtered to the
    // disabled child test.
    child.start(QFile::symLinkTarget("/proc/self/exe"),
        { "--gtest_also_run_disabled_tests", "--gtest_filter=QVResourceMgrChild.*" });
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // section cuts out the text between the two markers.
    const QString listing = out.section("LIBRARY-BEGIN\n", 1).section("\nLIBRARY-END", 0, 0);
    // Expected in the child's order: photo, media-library item, then the movie with as many blocks
    // as this process sees.
    EXPECT_EQ(listing.split('\n'),
        QStringList({ "photo " + photos[0], "apple ITEM-1",
            "video " + movies[0] + " " + QString::number(movie->videoBlockInfos().size()) }))
        << out.toStdString();
}

} // namespace

// --- Slides through the real library -------------------------------------------------------------

namespace {

class QVResourceMgrSlideTest : public QVResourceMgrTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so m_library exists before its provider is shared.
        QVResourceMgrTest::SetUp();
        QVResourceProvider::setShareResourceMgr(m_library->resourceProvider());
    }
    void TearDown() override
    {
        // The shared provider is cleared before the base TearDown drops the library it came from.
        QVResourceProvider::setShareResourceMgr(nullptr);
        QVResourceMgrTest::TearDown();
    }
};

TEST_F(QVResourceMgrSlideTest, PhotoAndMovieSlidesDrawFromTheLibrarysSources)
{
    const QStringList photo = runBatch(true, { writePhoto("half.png", picture(40, 20)) });
    const QStringList movie = runBatch(false, { avfixtures::movie() });
    ASSERT_EQ(photo.size(), 1);
    ASSERT_EQ(movie.size(), 1);

    const auto photoSlide = QVSlide::initWithResourceID(photo[0]);
    ASSERT_TRUE(photoSlide);
    // A photo slide has pictures but no sound.
    ASSERT_TRUE(photoSlide->videoIsExist());
    EXPECT_FALSE(photoSlide->audioIsExist());
    const mv::ImageRef picture = photoSlide->imageOfSourceAtTimestamp(photoSlide->timestamp());
    ASSERT_TRUE(picture);
    // The picture keeps the photo's 40 by 20 size.
    EXPECT_EQ(picture->extent().size(), QSizeF(40, 20));

    const auto source = m_library->videoSourceWithIdentifier(movie[0]);
    const auto movieSlide = QVSlide::initWithResourceID(movie[0]);
    ASSERT_TRUE(movieSlide);
    // A movie slide lasts as long as its source.
    EXPECT_EQ(movieSlide->duration(), source->duration());
    EXPECT_TRUE(movieSlide->audioIsExist());
    EXPECT_TRUE(movieSlide->videoIsExist());
    // A picture half a second in, at the fixture movie's 160 by 120.
    const mv::ImageRef frame = movieSlide->imageOfSourceAtTimestamp(movieSlide->timestamp() + 500000);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->extent().size(), QSizeF(160, 120));

    // A removed resource is gone for its slides at once.
    m_library->removeSlidesourceWithIdentifiers(photo);
    // After removal the existing slide gets no picture and no new slide can be made for the
    // identifier.
    EXPECT_FALSE(photoSlide->imageOfSourceAtTimestamp(photoSlide->timestamp()));
    EXPECT_FALSE(QVSlide::initWithResourceID(photo[0]));
}

TEST_F(QVResourceMgrSlideTest, ASoundSlidePlaysTheLibrarysDecodedSoundInSequence)
{
    // Two seconds of 48 kHz stereo: frame n holds n % 3000 on the left and its negative on the right.
    QByteArray pcm(48000 * 2 * 2 * 2, Qt::Uninitialized);
    // 48000 frames a second × 2 channels × 2 bytes × 2 s = 384000 bytes, written as 96000 frames.
    auto* samples = reinterpret_cast<int16_t*>(pcm.data());
    for (int n = 0; n < 96000; ++n) {
        samples[2 * n] = int16_t(n % 3000);
        samples[2 * n + 1] = int16_t(-(n % 3000));
    }
    const QStringList sound = runBatch(
        false, { avfixtures::writeWav(QStringLiteral("ramp-%1.wav").arg(getpid()), pcm, 48000, 2) });
    ASSERT_EQ(sound.size(), 1);
    const auto slide = QVSlide::initWithResourceID(sound[0]);
    ASSERT_TRUE(slide);
    ASSERT_TRUE(slide->audioIsExist());
    // The slide starts at 1 s, so timeline frame 48000 is source frame 0.
    slide->setTimestamp(QVBaseFunction::unitsPerSecond()); // at 1 s on the timeline

    // 48 kHz stereo, so ranges below count frames.
    const auto description = QVSampleDescription::initWithSampleRate(48000, 2, 1);
    // A range entirely before the slide's start gives nothing.
    EXPECT_FALSE(slide->samplesWithDescription(description, { 0, 2400 }));
    for (int64_t block = 0; block < 4; ++block) {
        // Four blocks of 2400 frames, 50 ms each, from the slide's start.
        const QVRange range { 48000 + block * 2400, 2400 };
        const auto data = slide->samplesWithDescription(description, range);
        ASSERT_TRUE(data) << block;
        ASSERT_EQ(data->range(), range);
        const auto* got = reinterpret_cast<const int16_t*>(data->data().constData());
        // Checks frames 0, 599, 1198, 1797 and 2396 of each block; in block 3, frame 2396 is
        // source frame 9596, whose left value is 9596 % 3000 = 596.
        for (int64_t f = 0; f < 2400; f += 599) {
            EXPECT_EQ(got[2 * f], int16_t((block * 2400 + f) % 3000)) << block << " " << f;
            EXPECT_EQ(got[2 * f + 1], int16_t(-((block * 2400 + f) % 3000)));
        }
    }
    // Past the source's end the answer stops where the sound does.
    const auto tail = slide->samplesWithDescription(description, { 48000 + 95000, 2400 });
    // The request starts at source frame 95000, 1000 before the end at 96000, so the answer is
    // trimmed to 1000 frames.
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->range(), (QVRange { 48000 + 95000, 1000 }));
}

TEST_F(QVResourceMgrSlideTest, AWaveformOfASlideWithAnInPointIsItsSourcesOwnAtTheSourceTime)
{
    // One second of 48 kHz stereo whose left sample rises with the frame: every point is distinct.
    QByteArray pcm(48000 * 2 * 2, Qt::Uninitialized);
    // Left values run from 0 to 23999, right values are zero, so the waveform points rise with
    // time.
    auto* samples = reinterpret_cast<int16_t*>(pcm.data());
    for (int n = 0; n < 48000; ++n) {
        samples[2 * n] = int16_t(n / 2);
        samples[2 * n + 1] = 0;
    }
    const QStringList sound = runBatch(
        false, { avfixtures::writeWav(QStringLiteral("rise-%1.wav").arg(getpid()), pcm, 48000, 2) });
    ASSERT_EQ(sound.size(), 1);
    const auto source = m_library->videoSourceWithIdentifier(sound[0]);
    const auto slide = QVSlide::initWithResourceID(sound[0]);
    ASSERT_TRUE(source);
    ASSERT_TRUE(slide);
    // Timestamps are in microseconds, so kMs is one millisecond.
    constexpr int64_t kMs = 1000;
    slide->setTimestampOfSource(300 * kMs);
    slide->setDuration(500 * kMs);
    slide->setTimestamp(2000 * kMs); // timeline 2.0 s plays source 0.3 s

    int finished = 0;
    const auto handler = [&finished](bool done, uint64_t) { finished += done ? 1 : 0; };
    // The first request starts the work; the handler counts finished reports and the loop waits up
    // to 10 s for one.
    slide->featureSamplesWithTimestamp(2100 * kMs, 50 * kMs, kMs, handler);
    QElapsedTimer timer;
    timer.start();
    while (finished == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(finished, 1);

    // The second request, with no handler, answers the points already made.
    const auto fromSlide = slide->featureSamplesWithTimestamp(2100 * kMs, 50 * kMs, kMs, {});
    // Timeline 2.1 s is source 0.4 s: 2.1 - 2.0 + 0.3.
    const auto fromSource = source->featureSamplesWithTimestamp(400 * kMs, 50 * kMs, kMs, {});
    ASSERT_FALSE(fromSlide.isEmpty());
    ASSERT_EQ(fromSlide.size(), fromSource.size());
    for (qsizetype i = 0; i < fromSlide.size(); ++i)
        EXPECT_EQ(*fromSlide[i], *fromSource[i]) << i;
    // At one point per millisecond, the first point is source index 400.
    EXPECT_EQ(fromSlide.first()->indexOfSource(), 400u);
    // The last point's maximum is above the first's, since the left values rise.
    EXPECT_GT(fromSlide.last()->maxValue(), fromSlide.first()->maxValue());

    // Point indexes map back through the in-point; those before it belong to the slide's start.
    EXPECT_EQ(slide->timestampWithIndexOfFeatureSamples(400), 2100 * kMs);
    // Index 301 maps to 2000 + (301 - 300) = 2001 ms.
    EXPECT_EQ(slide->timestampWithIndexOfFeatureSamples(301), 2001 * kMs);
    // Index 10 lies before the in-point at 300, so it maps to the slide's start at 2000 ms.
    EXPECT_EQ(slide->timestampWithIndexOfFeatureSamples(10), 2000 * kMs);

    // Without sound there is nothing to draw.
    const auto photo = runBatch(true, { writePhoto("still.png", picture(8, 8)) });
    ASSERT_EQ(photo.size(), 1);
    const auto still = QVSlide::initWithResourceID(photo[0]);
    ASSERT_TRUE(still);
    // A photo slide has no points, and any index maps to 0.
    EXPECT_TRUE(still->featureSamplesWithTimestamp(0, kMs * 100, kMs, handler).isEmpty());
    EXPECT_EQ(still->timestampWithIndexOfFeatureSamples(3), 0);
}

} // namespace

namespace {

// Every exported picture of a clip is the clip's own picture at that time: a 30 fps clip whose
// pictures step through the greys exports to the same steps (not each one a picture late).
TEST_F(QVResourceMgrSlideTest, AnExportedClipShowsEachPictureAtItsOwnTime)
{
    // Thirty pictures of 64 by 48 whose luma is 16 + 7 × the picture number, 16 to 219, encoded
    // with -qp 0 so each picture keeps its own grey.
    const QString clip = avfixtures::make(QStringLiteral("grey-steps.mp4"),
        { "-f", "lavfi", "-i", "nullsrc=s=64x48:r=30:d=1,geq=lum='16+7*N':cb=128:cr=128", "-c:v", "libx264",
            "-qp", "0", "-pix_fmt", "yuv420p" });
    ASSERT_FALSE(clip.isEmpty());
    const QStringList ids = runBatch(false, { clip });
    ASSERT_EQ(ids.size(), 1);

    auto project = QVProject::init();
    project->setResolution(QSizeF(64, 48));
    project->setFrameRate(30);
    auto slide = QVSlide::initWithResourceID(ids[0]);
    ASSERT_TRUE(slide);
    project->trackAtIndex(0)->addSlidesObject(slide);
    slide->setProject(project);
    // The clip fills the whole 64 by 48 project picture.
    slide->imageAttributes()->setFrame(QRectF(0, 0, 64, 48));

    exportfixtures::RecordingAlerts alerts;
    exportfixtures::RecordingSheet sheet;
    mv::setAlertPresenter(&alerts);
    mv::setProgressSheet(&sheet);
    QVExportOptions::shareExportOptions().setCurrentFormat("MP4 Video");
    const QString out = m_dir.filePath("steps.mp4");
    auto control = QVExportControl::initWithProject(QVProjectExportSource::withProject(project));
    ASSERT_TRUE(control->saveToLocalFileWithURL(out, nullptr));
    // The export runs asynchronously; the sheet's end marks that it finished.
    const bool ended = exportfixtures::runUntil([&] { return sheet.ended > 0; });
    // The fixture's presenter is put back rather than cleared, so TearDown finds the state SetUp
    // left.
    mv::setAlertPresenter(&m_alerts);
    mv::setProgressSheet(nullptr);
    ASSERT_TRUE(ended);

    // Each picture's mean grey, of the clip and of the export, through the same decoder.
    auto means = [](const QByteArray& grey) {
        // Each picture's thumbnail is 48 grey bytes; their mean stands for the picture.
        std::vector<double> result;
        for (qsizetype at = 0; at + 48 <= grey.size(); at += 48) {
            int sum = 0;
            for (qsizetype i = at; i < at + 48; ++i)
                sum += uchar(grey[i]);
            result.push_back(sum / 48.0);
        }
        return result;
    };
    const std::vector<double> source = means(exportfixtures::greyThumbnails(clip));
    const std::vector<double> exported = means(exportfixtures::greyThumbnails(out));
    // The clip gives 30 pictures; the export may give more, such as a closing picture.
    ASSERT_EQ(source.size(), 30u);
    ASSERT_GE(exported.size(), 30u);
    for (size_t n = 0; n < 30; ++n) {
        // The source picture with the nearest grey must be picture n itself; a one-picture lag
        // would match exported picture n to source n - 1.
        size_t nearest = 0;
        for (size_t k = 1; k < source.size(); ++k)
            if (std::fabs(source[k] - exported[n]) < std::fabs(source[nearest] - exported[n]))
                nearest = k;
        EXPECT_EQ(nearest, n) << "exported picture " << n << " shows the clip's picture " << nearest;
    }
}

} // namespace
