/*
 * Tests the live stream, which records a screen area, sound, or both into a new video source in
 * the library. The fixture builds a library over its own defaults file, installs it as the shared
 * provider and restores the previous provider afterwards. Fake streams capture from a fake display
 * whose clock advances with each capture, so timestamps are exact. The second fixture runs the
 * same stream against a private X server and sound daemon, checking real pixels and real sound,
 * and that takes survive reopening the library.
 */
#include "media/QVLiveStream.h"

#include "TNAudioControl/TNAudioControl.h"
#include "media/QVBlockInfo.h"
#include "media/QVResourceMgr.h"
#include "media/QVVideoSource.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "platform/capture/DisplayCapture.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/TNAudioControl/PulseDaemon.h"
#include "tests/media/VideoSourceFixtures.h"
#include "tests/support/FakeScreenCapturer.h"
#include "tests/support/GuiApplicationEnvironment.h"
#include "tests/support/LogCapture.h"
#include "tests/support/XvfbServer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using test_support::FakeDisplay;
using FakeCapturer = test_support::FakeScreenCapturer;

// Counts length-changed messages, remembers the last stream, and notes whether any message came
// off the main thread.
class CountingDelegate : public QVLiveStreamDelegate {
public:
    void QVLiveStreamLengthChanged(QVLiveStream* stream) override
    {
        ++calls;
        // Once a single call comes from another thread, this stays false.
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        last = stream;
    }
    int calls = 0;
    bool onMainThread = true;
    QVLiveStream* last = nullptr;
};

class QVLiveStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Kept so TearDown can put back whatever provider was shared before this test.
        m_savedProvider = QVResourceProvider::shareResourceMgr();
        openLibrary();
    }
    void TearDown() override
    {
        QVResourceProvider::setShareResourceMgr(m_savedProvider);
        // The library goes before the defaults it was built on.
        m_library.reset();
        m_defaults.reset();
    }
    // A library over this test's defaults, as a new start of the application would load it.
    void openLibrary()
    {
        // What the last library queued is on disk first; takes may still hold it, so its
        // defaults stay alive.
        if (m_library)
            m_library->waitForPendingSaves();
        m_library.reset();
        if (m_defaults)
            m_oldDefaults.push_back(std::move(m_defaults));
        m_defaults = std::make_unique<mv::UserDefaults>(m_dir.filePath("defaults.plist"));
        m_library = QVResourceMgr::initWithUserDefaults(*m_defaults);
        QVResourceProvider::setShareResourceMgr(m_library->resourceProvider());
    }
    std::shared_ptr<QVLiveStream> fakeStream()
    {
        auto stream = QVLiveStream::init();
        // The lambdas copy the current m_display, so a test that replaces m_display must do so
        // before calling this.
        stream->setCapturerFactory([d = m_display] { return std::make_unique<FakeCapturer>(d); });
        stream->setClock([d = m_display] { return d->clock.load(); });
        stream->setResourceMgr(m_library);
        stream->setDelegate(&m_delegate);
        return stream;
    }
    bool waitForCaptures(int count)
    {
        // Pumps events for up to 10 s until the fake display has taken the given number of
        // captures.
        return testaudio::pumpUntil([&] { return m_display->captures.load() >= count; }, 10000);
    }

    QTemporaryDir m_dir;
    std::shared_ptr<QVResourceProvider> m_savedProvider;
    std::vector<std::unique_ptr<mv::UserDefaults>> m_oldDefaults;
    std::unique_ptr<mv::UserDefaults> m_defaults;
    std::shared_ptr<QVResourceMgr> m_library;
    // A fresh display per test, so the capture count and request list start empty.
    std::shared_ptr<FakeDisplay> m_display = std::make_shared<FakeDisplay>();
    CountingDelegate m_delegate;
};

} // namespace

TEST(QVLiveStreamFormat, TheRecordingFormatIs48kStereoSigned16)
{
    const AudioStreamBasicDescription f = QVLiveStream::supportAudioStreamBasicDescription();
    EXPECT_EQ(f.mSampleRate, 48000.0);
    EXPECT_EQ(f.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(f.mFormatFlags, 0xCu);
    EXPECT_EQ(f.mBytesPerPacket, 4u);
    EXPECT_EQ(f.mFramesPerPacket, 1u);
    // Two channels of two bytes each give four bytes per frame and per packet.
    EXPECT_EQ(f.mBytesPerFrame, 4u);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    EXPECT_EQ(f.mBitsPerChannel, 16u);
    EXPECT_EQ(f.mReserved, 0u);
}

TEST_F(QVLiveStreamTest, PicturesAreStampedByTheClockAndEachLastsOneFrame)
{
    auto stream = fakeStream();
    // A null rect asks for the whole display; false as the last argument records no sound, hence
    // audioValidate is false below.
    ASSERT_TRUE(stream->startRecordScreenWithRect(QRectF(), 0, false));
    ASSERT_TRUE(waitForCaptures(4));
    stream->stopRecord();

    const auto source = stream->videoSource();
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->audioValidate());
    EXPECT_EQ(source->width(), 1440u);
    EXPECT_EQ(source->height(), 900u);
    EXPECT_EQ(source->frameRate(), 25.0);
    const auto blocks = source->videoBlockInfos();
    ASSERT_GE(blocks.size(), 4);
    // Each capture takes 100 ms of the fake clock: pictures lie 100 ms apart and last 40 ms.
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        // With 100 ms of clock per capture, picture i lies at (i + 1) × 100000 µs, and 40000 µs is
        // one frame at 25 fps.
        EXPECT_EQ(blocks[i]->timestamp(), int64_t(i + 1) * 100000) << i;
        EXPECT_EQ(blocks[i]->duration(), 40000) << i;
    }
    // The take ends one frame after its last picture starts.
    EXPECT_EQ(source->duration(), blocks.last()->timestamp() + 40000);

    // The source is in the library and its slide covers the take.
    EXPECT_EQ(m_library->videoSourceWithIdentifier(source->identifier()), source);
    const auto slide = stream->slide();
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->resourceID(), source->identifier());
    EXPECT_EQ(slide->duration(), source->duration());

    // Length messages arrived on the main thread, one per picture.
    testaudio::pumpUntil([&] { return m_delegate.calls >= blocks.size(); }, 2000);
    EXPECT_EQ(m_delegate.calls, blocks.size());
    EXPECT_TRUE(m_delegate.onMainThread);
    EXPECT_EQ(m_delegate.last, stream.get());
}

TEST_F(QVLiveStreamTest, AreasAreClampedAndCapturedFromTheTopLeftOfTheDisplay)
{
    // For (1400, 880, 100, 50), x is cut at 1440 to width 40 and y at 900 to height 20, whose top
    // is the display's top, y = 0. For (-8, -8, 116, 66), the cut at 0 leaves 108 × 58, whose top
    // lies at 900 − 58 = 842.
    struct Case {
        QRectF rect; // y-up, origin at the bottom left
        QRect captured; // top-left origin; null: the whole display
        QSize pictureSize;
    } const cases[] = {
        { QRectF(), QRect(), QSize(1440, 900) },
        // y = 100 with height 300 on a display 900 high is captured from y = 500.
        { QRectF(10, 100, 200, 300), QRect(10, 500, 200, 300), QSize(200, 300) },
        { QRectF(0, 0, 1440, 900), QRect(0, 0, 1440, 900), QSize(1440, 900) },
        // Reaching past the right and the top edge: what lies on the display.
        { QRectF(1400, 880, 100, 50), QRect(1400, 0, 40, 20), QSize(40, 20) },
        { QRectF(-8, -8, 116, 66), QRect(0, 842, 108, 58), QSize(108, 58) },
    };
    for (const Case& c : cases) {
        // The new display is made before fakeStream() so the stream captures from it, and
        // requests.front() belongs to this case.
        m_display = std::make_shared<FakeDisplay>();
        auto stream = fakeStream();
        ASSERT_TRUE(stream->startRecordScreenWithRect(c.rect, 0, false));
        ASSERT_TRUE(waitForCaptures(1));
        stream->stopRecord();
        const auto source = stream->videoSource();
        EXPECT_EQ(QSize(int(source->width()), int(source->height())), c.pictureSize);
        // Locked because the display object is shared with the stream's capturer.
        std::lock_guard lock(m_display->mutex);
        ASSERT_FALSE(m_display->requests.empty());
        EXPECT_EQ(m_display->requests.front(), c.captured);
    }
}

TEST_F(QVLiveStreamTest, AnAreaOffTheDisplayOrNoDisplayStartsNothing)
{
    mv::test::LogCapture log;
    auto offScreen = fakeStream();
    // x = 2000 lies right of the 1440-wide display, so the clamped area is empty and no take is
    // made.
    EXPECT_FALSE(offScreen->startRecordScreenWithRect(QRectF(2000, 100, 50, 50), 0, false));
    EXPECT_FALSE(offScreen->videoSource());

    auto noDisplay = QVLiveStream::init();
    // A factory that returns no capturer acts as a machine without a display.
    noDisplay->setCapturerFactory([] { return std::unique_ptr<mv::ScreenCapturer>(); });
    noDisplay->setResourceMgr(m_library);
    EXPECT_FALSE(noDisplay->startRecordScreenWithRect(QRectF(), 0, true));
    EXPECT_FALSE(noDisplay->videoSource());
    EXPECT_TRUE(log.contains(QStringLiteral("Screen capture is not available.")));
    noDisplay->stopRecord(); // a stream that never started stops without harm
    // Neither failed start added a source to the library.
    EXPECT_TRUE(m_library->videoSources().isEmpty());
}

TEST_F(QVLiveStreamTest, AStopBeforeTheFirstStepEndsTheLoopWithoutAPictureAndDiscardsTheTake)
{
    // The loop's first look at the clock waits until the stop is under way.
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    // Counts clock reads so only the first one blocks; later reads return 5.0 at once.
    std::atomic<int> clockCalls { 0 };
    auto stream = fakeStream();
    stream->setClock([&] {
        if (clockCalls++ == 0) {
            std::unique_lock lock(gateMutex);
            gateOpened.wait(lock, [&] { return open; });
        }
        return 5.0;
    });
    ASSERT_TRUE(stream->startRecordScreenWithRect(QRectF(), 0, false));
    // Opens the gate after 150 ms, while the main thread is already inside stopRecord.
    std::thread opener([&] {
        QThread::msleep(150);
        std::lock_guard lock(gateMutex);
        open = true;
        gateOpened.notify_all();
    });
    // Created before the stop so the discard message is captured.
    mv::test::LogCapture log;
    stream->stopRecord(); // waits for the loop's end semaphore
    opener.join();

    // The loop saw the stop before its first capture, so the display never captured anything.
    EXPECT_EQ(m_display->captures.load(), 0);
    const auto source = stream->videoSource();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->videoBlockInfos().isEmpty());
    // Nothing was recorded: no source of nothing in the library, no slide, no files left.
    EXPECT_TRUE(stream->isDiscarded());
    EXPECT_FALSE(stream->slide());
    EXPECT_TRUE(m_library->videoSources().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(source->cacheVideoPathfile()));
    EXPECT_TRUE(log.contains(QStringLiteral("Nothing was recorded; the take is discarded.")));

    // A second stop does not wait for a loop that has already ended.
    stream->stopRecord();
}

TEST_F(QVLiveStreamTest, ATakeWhoseCacheCannotBeWrittenIsDiscardedNotKept)
{
    // The application's data folder is a plain file: no cache file can be made under it.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    QFile blocker(m_dir.filePath("blocked/com.quembrix.mirovantel"));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", m_dir.filePath("blocked").toUtf8());

    auto stream = fakeStream();
    ASSERT_TRUE(stream->startRecordScreenWithRect(QRectF(), 0, false));
    // The result is kept and asserted only after the environment is restored, so a failed wait
    // cannot leave XDG_DATA_HOME pointing at the blocker for later tests.
    const bool captured = waitForCaptures(2);
    mv::test::LogCapture log;
    stream->stopRecord();
    qputenv("XDG_DATA_HOME", saved);

    ASSERT_TRUE(captured);
    // Pictures were captured, yet the source reports a failed cache write, and the take is dropped
    // instead of kept.
    EXPECT_TRUE(stream->videoSource()->cacheWriteFailed());
    EXPECT_TRUE(stream->isDiscarded());
    EXPECT_FALSE(stream->slide());
    EXPECT_TRUE(m_library->videoSources().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("The recording could not be written; the take is discarded.")));
}

TEST_F(QVLiveStreamTest, AStartedTakeIsTheOnlyTake)
{
    auto stream = fakeStream();
    ASSERT_TRUE(stream->startRecordScreenWithRect(QRectF(), 0, false));
    const auto first = stream->videoSource();
    mv::test::LogCapture log;
    // While a take runs, a second screen start fails and a sound start is ignored, so the first
    // source stays in place.
    EXPECT_FALSE(stream->startRecordScreenWithRect(QRectF(0, 0, 10, 10), 0, false));
    stream->startRecordAudioAtTimestamp(0);
    EXPECT_EQ(stream->videoSource(), first);
    ASSERT_TRUE(waitForCaptures(1));
    stream->stopRecord();
    // The first take still ends normally with a slide.
    EXPECT_TRUE(stream->slide());
}

// --- With the private X server and sound daemon ---------------------------------------------------

namespace {

class QVLiveStreamLiveTest : public QVLiveStreamTest {
protected:
    void SetUp() override
    {
        QVLiveStreamTest::SetUp();
        // Skipped where Xvfb is missing, whereas the sound daemon must be running.
        if (!test_support::XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(testaudio::PulseDaemon::instance().running());
        // The pipe source is the daemon input that writeSource feeds; 0 means it was not found.
        m_pipeID = TNAudioControl::sharedAudioControl()->deviceIDFromName(testaudio::kPipeSourceDescription);
        ASSERT_NE(m_pipeID, 0u);
        m_server = test_support::XvfbServer::start(QSize(160, 120));
        ASSERT_TRUE(m_server);
        // Fills the whole 160 × 120 screen blue, then its top-left 80 × 60 red, which the area
        // tests below rely on.
        m_server->fill(QRect(0, 0, 160, 120), 0xFF0000FF);
        m_server->fill(QRect(0, 0, 80, 60), 0xFFFF0000);
    }
    std::shared_ptr<QVLiveStream> liveStream()
    {
        auto stream = QVLiveStream::init();
        const QString display = m_server->displayName();
        // Each stream opens a real display capture on the private server and records from the pipe
        // device.
        stream->setCapturerFactory([display] { return mv::DisplayCapture::open(display); });
        stream->setResourceMgr(m_library);
        stream->setDelegate(&m_delegate);
        stream->audioRecorder()->setDeviceID(m_pipeID);
        return stream;
    }

    uint32_t m_pipeID = 0;
    std::unique_ptr<test_support::XvfbServer> m_server;
};

} // namespace

TEST_F(QVLiveStreamLiveTest, AOneSecondScreenTakeWithSoundSurvivesALibraryReload)
{
    auto stream = liveStream();
    ASSERT_TRUE(stream->startRecordScreenWithRect(QRectF(), 0, true));
    // Writes one second of the pattern at 48 kHz from another thread while the main thread pumps
    // events for the take.
    std::thread feeder([] { testaudio::PulseDaemon::instance().writeSource(testaudio::patternPcm(48000)); });
    testaudio::pumpFor(1000);
    stream->pauseRecord(); // nothing for a screen take
    EXPECT_EQ(stream->audioRecorder()->state(), TNAudioRecorder::Recording);
    stream->stopRecord();
    feeder.join();

    const auto source = stream->videoSource();
    ASSERT_TRUE(source);
    const auto pictures = source->videoBlockInfos();
    ASSERT_GE(pictures.size(), 5);
    // Timestamps come from the real clock, so only their strict increase is checked.
    for (qsizetype i = 1; i < pictures.size(); ++i)
        EXPECT_GT(pictures[i]->timestamp(), pictures[i - 1]->timestamp()) << i;
    EXPECT_GT(source->numberOfSamples(), 0u);
    EXPECT_EQ(source->width(), 160u);
    EXPECT_EQ(source->height(), 120u);
    // The picture is the screen, top-left quadrant red.
    const QImage first = source->cgimageOfSourceAtTimestamp(pictures.first()->timestamp());
    ASSERT_FALSE(first.isNull());
    // (20, 15) lies in the red 80 × 60 corner and (140, 100) in the blue rest.
    EXPECT_GT(qRed(first.pixel(20, 15)), 200);
    EXPECT_GT(qBlue(first.pixel(140, 100)), 200);

    const auto slide = stream->slide();
    ASSERT_TRUE(slide);
    EXPECT_TRUE(slide->imageAttributes());
    EXPECT_TRUE(slide->audioAttributes());
    const QString identifier = source->identifier();

    openLibrary();
    // The reloaded source must match the take in pictures and sound samples, and a slide must be
    // creatable from the identifier alone.
    const auto reloaded = m_library->videoSourceWithIdentifier(identifier);
    ASSERT_TRUE(reloaded);
    EXPECT_TRUE(reloaded->validate());
    EXPECT_EQ(reloaded->videoBlockInfos().size(), pictures.size());
    EXPECT_EQ(reloaded->numberOfSamples(), source->numberOfSamples());
    EXPECT_TRUE(QVSlide::initWithResourceID(identifier));
}

TEST_F(QVLiveStreamLiveTest, AreasAreGivenFromTheBottomLeftAndCapturedFromTheTopLeft)
{
    // The display is 160 x 120, red in its top-left quarter and blue elsewhere.
    struct Case {
        QRectF area; // y-up
        bool red;
    } const cases[] = {
        { QRectF(10, 70, 40, 30), true }, // top-left y = 120 - 70 - 30 = 20
        { QRectF(10, 10, 40, 30), false }, // top-left y = 80
    };
    for (const Case& c : cases) {
        auto stream = liveStream();
        ASSERT_TRUE(stream->startRecordScreenWithRect(c.area, 0, false));
        testaudio::pumpFor(150);
        stream->stopRecord();
        const auto source = stream->videoSource();
        EXPECT_EQ(source->width(), 40u);
        EXPECT_EQ(source->height(), 30u);
        const auto pictures = source->videoBlockInfos();
        ASSERT_FALSE(pictures.isEmpty());
        const QImage picture = source->cgimageOfSourceAtTimestamp(pictures.first()->timestamp());
        ASSERT_EQ(picture.size(), QSize(40, 30));
        // Two opposite corners of each picture must both show the expected colour, so the whole 40
        // × 30 area lies on one side of the colour border.
        for (const QPoint p : { QPoint(2, 2), QPoint(37, 27) }) {
            const QRgb pixel = picture.pixel(p);
            EXPECT_EQ(qRed(pixel) > 200, c.red) << c.area.y();
            EXPECT_EQ(qBlue(pixel) > 200, !c.red) << c.area.y();
        }
    }
}

TEST_F(QVLiveStreamLiveTest, ASoundOnlyTakeReportsEachBufferAndPausesItsRecorder)
{
    auto stream = liveStream();
    stream->startRecordAudioAtTimestamp(0);
    // Half a second of sound at 48 kHz; the wait lasts until the first buffer is reported to the
    // delegate.
    ASSERT_TRUE(testaudio::PulseDaemon::instance().writeSource(testaudio::patternPcm(24000)));
    ASSERT_TRUE(testaudio::pumpUntil([&] { return m_delegate.calls >= 1; }));
    stream->pauseRecord();
    // For a sound-only take, pause and resume reach the recorder, unlike the screen take above.
    EXPECT_EQ(stream->audioRecorder()->state(), TNAudioRecorder::Paused);
    stream->resumeRecord();
    EXPECT_EQ(stream->audioRecorder()->state(), TNAudioRecorder::Recording);
    stream->stopRecord(); // returns at once: there is no capture loop to wait for

    const auto source = stream->videoSource();
    EXPECT_FALSE(source->videoValidate());
    EXPECT_GE(source->numberOfSamples(), 24000u);
    // Duration is the sample count converted to µs at 48 kHz; 24000 samples would give 500000.
    EXPECT_EQ(source->duration(), int64_t(source->numberOfSamples()) * 1000000 / 48000);
    ASSERT_TRUE(stream->slide());
    // With no pictures, the slide carries no image attributes.
    EXPECT_FALSE(stream->slide()->imageAttributes());

    openLibrary();
    EXPECT_TRUE(m_library->videoSourceWithIdentifier(source->identifier()));
}

TEST_F(QVLiveStreamLiveTest, AScreenTakeWhoseRecorderGotNoSoundKeepsItsEmptySoundFile)
{
    auto stream = liveStream();
    testaudio::NoServer none; // the recorder cannot start: the take goes on without sound
    ASSERT_TRUE(stream->startRecordScreenWithRect(QRectF(0, 0, 40, 30), 0, true));
    testaudio::pumpFor(200);
    stream->stopRecord();
    const auto source = stream->videoSource();
    ASSERT_TRUE(stream->slide());
    // No sound arrived, yet the take keeps its slide and an empty sound cache file.
    EXPECT_EQ(source->numberOfSamples(), 0u);
    EXPECT_TRUE(QFileInfo::exists(source->cacheAudioPathfile()));

    // The take without sound is still found after a reload.
    openLibrary();
    EXPECT_TRUE(m_library->videoSourceWithIdentifier(source->identifier()));
}
