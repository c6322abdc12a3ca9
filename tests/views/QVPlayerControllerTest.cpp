/*
 * Tests for the player controller. The PlayerClock fixture gives it a fake data source, two
 * ManualQueues timed by the test's own now, a clock that returns now, and a fake sound output, so
 * a frame step runs only when the test runs a queue. start() plays and runs each queue once, and
 * advanceTo() sets the clock, runs both queues and pumps main-thread events. Parameter tables
 * check drift handling and how many sample bytes get copied. Other tests cover end of stream,
 * pause and play, annotation editing, seeking, a controller destroyed with steps still queued, the
 * playback format, and live playback with and without a sound server.
 */
#include "PlayerFixtures.h"
#include "tests/TNAudioControl/PulseDaemon.h"
#include "tests/support/LogCapture.h"
#include "model/QVAnnotationAttribute.h"
#include "views/QVPlayerView.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace playertest;

namespace {

// The frame period of the fake source. Pending delays are in nanoseconds, so one frame is kFrame *
// 1000.
constexpr int64_t kFrame = 33333;

// Five passes also run events that are posted while earlier events are handled.
void pumpMain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A controller on a fake clock, with both queues run by the test and a fake sound output.
class PlayerClock : public testing::Test {
protected:
    void SetUp() override
    {
        controller = std::make_unique<QVPlayerController>();
        controller->setDataSource(&source);
        playQueue = std::make_shared<ManualQueue>(&now);
        flushQueue = std::make_shared<ManualQueue>(&now);
        controller->setQueues(playQueue, flushQueue);
        controller->setClock([this] { return now; });
        auto fake = std::make_unique<FakeAudioOutput>();
        audio = fake.get();
        controller->setAudioPlayer(std::move(fake));
    }
    void TearDown() override
    {
        // Pausing and pumping before the fixture goes away ends the chain and runs its main-thread
        // callbacks while the source still exists.
        controller->pause();
        pumpMain();
    }
    // Starts playing and runs the first frame step at the current clock.
    void start()
    {
        controller->play();
        playQueue->run();
        flushQueue->run();
    }
    // Sets the clock first, so every step run here sees the new time.
    void advanceTo(int64_t t)
    {
        now = t;
        playQueue->run();
        flushQueue->run();
        pumpMain();
    }

    int64_t now = 0;
    FakeDataSource source;
    std::shared_ptr<ManualQueue> playQueue, flushQueue;
    FakeAudioOutput* audio = nullptr;
    std::unique_ptr<QVPlayerController> controller;
};

// late is how far past its due time the second step runs. delayNanoseconds is the delay that step
// then gives the next step. nextFrame is the timestamp the next step asks for.
struct DriftCase {
    int64_t late;
    int64_t delayNanoseconds;
    int64_t nextFrame;
};

class PlayerDrift : public PlayerClock, public testing::WithParamInterface<DriftCase> { };

TEST_P(PlayerDrift, LateStepsWaitShortenOrSkipToTheClock)
{
    source.length = 10 * 1000000;
    start();
    ASSERT_EQ(flushQueue->pending().size(), 1u);
    EXPECT_EQ(flushQueue->pending()[0].delayNanoseconds, kFrame * 1000);

    const DriftCase c = GetParam();
    // The clock is moved and only the frame queue is run, so just the second step runs and queues
    // the third.
    now = kFrame + c.late; // the second step runs this late
    flushQueue->run();
    ASSERT_EQ(flushQueue->pending().size(), 1u);
    EXPECT_EQ(flushQueue->pending()[0].delayNanoseconds, c.delayNanoseconds);
    advanceTo(flushQueue->pending()[0].due);
    EXPECT_EQ(source.framesAsked(), (std::vector<int64_t> { 0, kFrame, c.nextFrame }));
}

// The thresholds are syncTimeInterval 20000 and outOfSyncTimeInterval 50000. Late 30000 gives a
// delay of (33333 - 30000) * 1000 = 3333000 ns. Late 60000 keeps a full delay, but the next frame
// is the clock position 93333 plus one frame, 126666.
INSTANTIATE_TEST_SUITE_P(Table, PlayerDrift,
    testing::Values(DriftCase { 10000, kFrame * 1000, 2 * kFrame }, // within 20 ms: a full frame
        DriftCase { 30000, (kFrame - 30000) * 1000, 2 * kFrame }, // 20..50 ms: shortened
        DriftCase { 60000, kFrame * 1000, (kFrame + 60000) + kFrame } // beyond 50 ms: jump to the clock
        ));

// Play starts with the cursor already at the end. One frame is shown at 100000, no step is queued,
// the first audio packet holds 0 frames, and the completion fires once, even after the clock moves
// on.
TEST_F(PlayerClock, PlayAtTheEndShowsOneFrameAndCompletesOnce)
{
    source.length = 100000;
    source.current = 100000;
    source.soundFrames = 4800; // the sound ends where the pictures end
    start();
    pumpMain();
    EXPECT_EQ(source.framesAsked(), std::vector<int64_t> { 100000 });
    EXPECT_TRUE(flushQueue->pending().empty());
    EXPECT_EQ(source.completions.load(), 1);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(audio->packets.front(), 0u);
    advanceTo(1000000);
    EXPECT_EQ(source.completions.load(), 1);
}

// Pause followed by play at 10000 starts a second chain, which asks for frame 0 again. Over five
// periods exactly one step stays pending, so 2 + 5 = 7 frames are asked.
TEST_F(PlayerClock, PauseAndPlayWithinOneFrameLeavesOneChain)
{
    source.length = 10 * 1000000;
    start();
    now = 10000;
    controller->pause();
    controller->play();
    playQueue->run();
    flushQueue->run();
    // The new chain showed the last frame again; the old chain's step is still queued.
    EXPECT_EQ(source.framesAsked(), (std::vector<int64_t> { 0, 0 }));
    for (int i = 1; i <= 5; ++i) {
        advanceTo(now + kFrame);
        EXPECT_EQ(flushQueue->pending().size(), 1u) << "period " << i;
    }
    EXPECT_EQ(source.framesAsked().size(), 7u); // one frame a period, not two
}

// Pause stops the sound once and the stop screen shows bounds again. The step already queued still
// shows kFrame and then queues nothing more, with no completion.
TEST_F(PlayerClock, PauseLetsTheScheduledStepShowItsFrameThenEndsWithoutCompletion)
{
    source.length = 10 * 1000000;
    start();
    controller->pause();
    EXPECT_EQ(audio->stops, 1);
    EXPECT_TRUE(controller->playerViewShowBounds(controller->view()));
    advanceTo(kFrame);
    EXPECT_EQ(source.framesAsked(), (std::vector<int64_t> { 0, kFrame }));
    EXPECT_TRUE(flushQueue->pending().empty());
    EXPECT_EQ(source.completions.load(), 0);
    EXPECT_EQ(source.current.load(), kFrame); // a new play resumes where the picture stopped
}

// While playing, the request is logged, the view doesn't start editing and the handler isn't
// called. Once paused, editing starts, and cancelling calls the handler with true.
TEST_F(PlayerClock, AnnotationDrawingIsRefusedWhilePlayingAndForwardedWhenStopped)
{
    const auto shape = QVAnnotationAttribute::rectAnnotationWithRect(QRectF(), 4);
    QList<bool> results;
    auto handler = [&results](bool cancelled) { results << cancelled; };
    source.length = 10 * 1000000;
    start();
    {
        mv::test::LogCapture log;
        controller->startEditAnnotions(shape, handler);
        EXPECT_TRUE(log.contains("Stop play first."));
    }
    EXPECT_FALSE(controller->view()->isEditing());
    EXPECT_TRUE(results.isEmpty());

    controller->pause();
    controller->startEditAnnotions(shape, handler);
    EXPECT_TRUE(controller->view()->isEditing());
    controller->cancelEditAnnotation();
    EXPECT_FALSE(controller->view()->isEditing());
    EXPECT_EQ(results, QList<bool> { true });
}

// The output refuses the format, which is logged. The pictures alone then decide completion, which
// comes only at the frame for 2 * kFrame, the length.
TEST_F(PlayerClock, RefusedSoundCountsAsFinishedSoThePicturesComplete)
{
    mv::test::LogCapture log;
    audio->refuse = true;
    source.length = 2 * kFrame;
    start();
    EXPECT_TRUE(log.contains("Warning: can't play with such format"));
    advanceTo(kFrame);
    EXPECT_EQ(source.completions.load(), 0);
    advanceTo(2 * kFrame);
    EXPECT_EQ(source.framesAsked(), (std::vector<int64_t> { 0, kFrame, 2 * kFrame }));
    EXPECT_EQ(source.completions.load(), 1);
    EXPECT_FALSE(controller->isPlaying());
}

// With hasAudio false the output is never played, and the picture at kFrame, equal to the length,
// completes playback.
TEST_F(PlayerClock, AProjectWithoutSoundCompletesOnItsPictures)
{
    source.hasAudio = false;
    source.length = kFrame;
    start();
    advanceTo(kFrame);
    EXPECT_EQ(audio->plays, 0);
    EXPECT_EQ(source.completions.load(), 1);
}

// For durations 0 and -5 the step must not be re-run at once: run(50) reports no step run, the one
// pending step has a positive delay, and the next frame asked is later than the last. Pausing and
// then moving the clock on by 1000000 clears the chain before the next duration is tried.
TEST_F(PlayerClock, AFrameDurationOfZeroOrLessDoesNotSpin)
{
    for (int64_t duration : { int64_t(0), int64_t(-5) }) {
        source.durationPerFrame = duration;
        source.length = 10 * 1000000;
        source.current = 0;
        start();
        const int ran = flushQueue->run(50);
        EXPECT_EQ(ran, 0) << duration;
        ASSERT_EQ(flushQueue->pending().size(), 1u) << duration;
        EXPECT_GT(flushQueue->pending()[0].delayNanoseconds, 0) << duration;
        advanceTo(flushQueue->pending()[0].due);
        const auto frames = source.framesAsked();
        EXPECT_GT(frames.back(), frames[frames.size() - 2]) << duration;
        controller->pause();
        advanceTo(now + 1000000);
        now += 1000000;
    }
}

// A seek while stopped records no cursor change. A seek while playing is applied at the next step,
// and the sound then reads from 500000 * 48000 / 1000000 = 24000 frames.
TEST_F(PlayerClock, SeekWhilePlayingMovesPictureAndSoundSeekWhileStoppedDoesNothing)
{
    controller->seekTo(500000);
    source.length = 10 * 1000000;
    start();
    EXPECT_TRUE(source.setCurrents.empty());
    controller->seekTo(500000);
    advanceTo(kFrame);
    EXPECT_EQ(source.setCurrents, std::vector<int64_t> { 500000 });
    EXPECT_EQ(source.framesAsked().back(), 500000);
    audio->fill();
    EXPECT_EQ(source.sampleRanges.back().location, 24000);
    // The clock anchor moved with the seek: the next frame is one frame after the target.
    advanceTo(now + kFrame);
    EXPECT_EQ(source.framesAsked().back(), 500000 + kFrame);
}

// The source answers 1000 frames to a 2400-frame request. The packet holds 1000 frames, the next
// request starts at 1000, and bytes 0 to 3999 (4 per frame) are written while byte 4000 keeps the
// 0xEE fill.
TEST_F(PlayerClock, ShortSampleAnswerShortensTheBuffer)
{
    source.answerFrames = 1000;
    source.length = 10 * 1000000;
    start();
    ASSERT_GE(audio->packets.size(), 2u);
    EXPECT_EQ(audio->packets[0], 1000u);
    EXPECT_EQ(source.sampleRanges[0], (QVRange { 0, 2400 }));
    EXPECT_EQ(source.sampleRanges[1], (QVRange { 1000, 2400 }));
    EXPECT_NE(audio->buffers[0][3999], 0xEE); // frame 999 written
    EXPECT_EQ(audio->buffers[0][4000], 0xEE); // nothing after it
}

// rangeFrames is the length the source claims in its answer. bytesFrames is how many frames its
// bytes really hold. packets is the frame count expected in the first packet.
struct FillCase {
    int64_t rangeFrames;
    int64_t bytesFrames;
    uint32_t packets;
};

class PlayerFill : public PlayerClock, public testing::WithParamInterface<FillCase> { };

// No byte past packets * 4 may change from 0xEE. When something was copied, the next request
// starts at the number of frames copied.
TEST_P(PlayerFill, CopiesNoMoreThanTheBufferHoldsAndTheDataHas)
{
    source.answerFrames = GetParam().rangeFrames;
    source.answerBytesFrames = GetParam().bytesFrames;
    source.length = 10 * 1000000;
    start();
    ASSERT_FALSE(audio->buffers.empty());
    const uint32_t packets = GetParam().packets;
    EXPECT_EQ(audio->packets[0], packets);
    const auto& buffer = audio->buffers[0];
    for (size_t i = packets * 4; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " overwritten";
    if (packets > 0) {
        EXPECT_EQ(source.sampleRanges[1].location, packets);
    }
}

// The copy is the smallest of the 2400-frame buffer, the claimed range and the bytes present. For
// {5000, 100} that is 100.
INSTANTIATE_TEST_SUITE_P(Table, PlayerFill,
    testing::Values(FillCase { 2400, 2400, 2400 }, // as asked
        FillCase { 5000, 5000, 2400 }, // a range longer than the buffer
        FillCase { 2400, 800, 800 }, // bytes shorter than the range says
        FillCase { 5000, 100, 100 }));

// Bounds are shown while stopped and hidden once play has started.
TEST_F(PlayerClock, ShowBoundsIsNoWhilePlaying)
{
    source.length = 10 * 1000000;
    EXPECT_TRUE(controller->playerViewShowBounds(controller->view()));
    start();
    EXPECT_FALSE(controller->playerViewShowBounds(controller->view()));
}

// A controller destroyed with its next frame step still queued: the queues it was given must not
// be kept alive by that step, and a step that does run later ends without touching anything.
class PlayerTeardown : public testing::Test {
protected:
    // Returns a controller that is playing and has run its first step, so a frame step is left
    // pending on the frame queue.
    std::unique_ptr<QVPlayerController> playingController()
    {
        auto controller = std::make_unique<QVPlayerController>();
        controller->setDataSource(&source);
        controller->setQueues(playQueue, flushQueue);
        controller->setClock([this] { return now; });
        controller->setAudioPlayer(std::make_unique<FakeAudioOutput>());
        source.length = 10 * 1000000;
        controller->play();
        playQueue->run();
        flushQueue->run();
        return controller;
    }

    int64_t now = 0;
    FakeDataSource source;
    std::shared_ptr<ManualQueue> playQueue = std::make_shared<ManualQueue>(&now);
    std::shared_ptr<ManualQueue> flushQueue = std::make_shared<ManualQueue>(&now);
};

// The controller is paused, played again and paused inside the block, so both queues still hold a
// step when it is destroyed. Once the test drops its own pointers, both weak pointers expire, so
// those steps held no owning reference to their queues.
TEST_F(PlayerTeardown, QueuedStepsDoNotKeepTheQueuesAlive)
{
    {
        auto controller = playingController();
        controller->pause();
        controller->play(); // a second chain: a start waits on the play queue, a step on the frame queue
        ASSERT_EQ(playQueue->pending().size(), 1u);
        ASSERT_EQ(flushQueue->pending().size(), 1u);
        controller->pause();
    }
    const std::weak_ptr<ManualQueue> play = playQueue, flush = flushQueue;
    playQueue.reset();
    flushQueue.reset();
    EXPECT_TRUE(play.expired());
    EXPECT_TRUE(flush.expired());
}

// The controller is destroyed while still playing. Each queue then runs its one leftover step,
// which asks for no frame, queues nothing and doesn't complete.
TEST_F(PlayerTeardown, StepsRunAfterTheControllerIsGoneDoNothing)
{
    {
        auto controller = playingController();
        controller->pause();
        controller->play();
    }
    const size_t asked = source.framesAsked().size();
    now = 10 * 1000000;
    EXPECT_EQ(playQueue->run(), 1);
    EXPECT_EQ(flushQueue->run(), 1);
    pumpMain();
    EXPECT_EQ(source.framesAsked().size(), asked);
    EXPECT_TRUE(playQueue->pending().empty());
    EXPECT_TRUE(flushQueue->pending().empty());
    EXPECT_EQ(source.completions.load(), 0);
}

// Two 16-bit channels make the 4 bytes per frame. The two sync intervals are the 20000 and 50000
// thresholds behind the drift table.
TEST(PlayerFormat, PlaybackFormatIs48kStereo16Bit)
{
    const AudioStreamBasicDescription f = QVPlayerController::supportAudioStreamBasicDescription();
    EXPECT_EQ(f.mSampleRate, 48000.0);
    EXPECT_EQ(f.mFormatFlags, 12u);
    EXPECT_EQ(f.mBytesPerFrame, 4u);
    auto d = QVPlayerController::sampleDescriptionWithAudioStreamBasicDescription(f);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->samplerate(), 48000u);
    EXPECT_EQ(d->numberOfChannel(), 2u);
    EXPECT_EQ(d->format(), 1);
    EXPECT_EQ(QVPlayerController::syncTimeInterval(), 20000);
    EXPECT_EQ(QVPlayerController::outOfSyncTimeInterval(), 50000);
}

// With no sound server, the pictures alone carry playback to the end. The last frame asked reaches
// the length, and no second completion follows within 100 ms.
TEST(PlayerLive, WithoutASoundServerThePicturesStillPlayAndComplete)
{
    testaudio::NoServer noServer;
    FakeDataSource source;
    source.length = 6 * kFrame;
    QVPlayerController controller;
    controller.setDataSource(&source);
    controller.play();
    EXPECT_TRUE(testaudio::pumpUntil([&] { return source.completions.load() == 1; }, 10000));
    EXPECT_FALSE(controller.isPlaying());
    const auto frames = source.framesAsked();
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(frames.back(), source.length.load());
    testaudio::pumpFor(100);
    EXPECT_EQ(source.completions.load(), 1);
}

// The test is skipped without the test daemon. Non-silent output is recorded before play, so only
// the bytes added afterwards are compared.
TEST(PlayerLive, TheSoundServerReceivesTheProjectsMix)
{
    auto& daemon = testaudio::PulseDaemon::instance();
    if (!daemon.running())
        GTEST_SKIP() << "no test sound daemon";
    const QByteArray before = testaudio::nonSilentFrames(daemon.sinkBytes());
    FakeDataSource source;
    source.length = 700000; // the pictures outlast the sound, whose tail is not cut by the pause
    source.soundFrames = 9600; // 200 ms
    QVPlayerController controller;
    controller.setDataSource(&source);
    controller.play();
    ASSERT_TRUE(testaudio::pumpUntil([&] { return source.completions.load() == 1; }, 10000));
    // 9600 stereo frames of 4 bytes. Both channels of frame i hold i % 30000 + 1.
    QByteArray expected(9600 * 4, '\0');
    auto* s = reinterpret_cast<int16_t*>(expected.data());
    for (int i = 0; i < 9600; ++i)
        s[2 * i] = s[2 * i + 1] = int16_t(i % 30000 + 1);
    EXPECT_TRUE(testaudio::pumpUntil(
        [&] {
            return testaudio::nonSilentFrames(daemon.sinkBytes()).size() >= before.size() + expected.size();
        },
        5000));
    const QByteArray played = testaudio::nonSilentFrames(daemon.sinkBytes()).mid(before.size());
    EXPECT_EQ(played.left(expected.size()), expected);
}

// Stops the shared test daemon once, after every test has run.
class DaemonEnvironment : public testing::Environment {
public:
    void TearDown() override { testaudio::PulseDaemon::stopInstance(); }
};
// Registered during static initialisation. GoogleTest takes ownership of the environment object.
[[maybe_unused]] testing::Environment* const g_daemon
    = testing::AddGlobalTestEnvironment(new DaemonEnvironment);

} // namespace
