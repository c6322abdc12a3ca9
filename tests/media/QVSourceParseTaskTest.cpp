/*
 * Drives the source parse task with a scripted demuxer instead of a real media file. The demuxer
 * factory hands back a FakeDemuxer whose queues of time stamps decide which frames exist. A
 * Recorder, set as both data source and delegate, logs every frame, progress value and completion.
 * The tests check how sound and picture frames are interleaved, how progress is computed, and the
 * return codes seen: 0 for a full parse, 1 for a file that cannot be parsed or a failing data
 * source, and 2 after cancelling. The asynchronous form must report its start and end on the main
 * thread.
 */
#include "media/QVSourceParseTask.h"

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNVideoFrame2.h"
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <deque>
#include <gtest/gtest.h>

namespace {

// Hands out frames at the given time stamps (TNTimebase units).
class FakeDemuxer : public QVSourceParseDemuxer {
public:
    // Each vector becomes a queue consumed from the front. The lengths are in the same units as
    // the stamps, and the flags say which streams exist.
    FakeDemuxer(std::vector<int64_t> audio, std::vector<int64_t> video, int64_t audioLength,
        int64_t videoLength, bool hasAudio = true, bool hasVideo = true)
        : audio(audio.begin(), audio.end())
        , video(video.begin(), video.end())
        , audioLength(audioLength)
        , videoLength(videoLength)
        , hasAudio(hasAudio)
        , hasVideo(hasVideo)
    {
    }
    bool audioStreamExist() const override { return hasAudio; }
    bool videoStreamExist() const override { return hasVideo; }
    int64_t audioStreamLength() const override { return audioLength; }
    int64_t videoStreamLength() const override { return videoLength; }
    std::shared_ptr<TNAudioFrame2> decodeNextAudioFrame() override
    {
        if (audio.empty())
            return nullptr;
        // A tiny frame of 2 zero bytes; only its stamp matters to these tests.
        auto frame = TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 1, 1000, 1, QByteArray(2, 0));
        frame->setTimeStamp(audio.front());
        audio.pop_front();
        // Each frame handed out counts as one byte read, so bytePosition over size is frames read
        // over size.
        ++bytesRead;
        return frame;
    }
    std::shared_ptr<TNVideoFrame2> decodeNextVideoFrame() override
    {
        if (video.empty())
            return nullptr;
        QImage image(2, 2, QImage::Format_RGB32);
        auto frame = TNVideoFrame2::initWithCGImage(image);
        frame->setTimeStamp(video.front());
        video.pop_front();
        ++bytesRead;
        return frame;
    }
    int64_t bytePosition() const override { return bytesRead; }
    int64_t fileSize() const override { return size; }

    std::deque<int64_t> audio, video;
    int64_t audioLength, videoLength;
    bool hasAudio, hasVideo;
    int64_t bytesRead = 0;
    // 0 unless a test sets it.
    int64_t size = 0;
};

// Serves as data source and delegate at once and records what the task hands it.
struct Recorder : QVSourceParseTaskDataSource, QVSourceParseTaskDelegate {
    QStringList calls; // "a<stamp>" and "v<stamp>"
    std::vector<double> progress;
    int completes = 0;
    // -1 means never cancel; otherwise the task is cancelled once this many frames have been
    // recorded.
    int cancelAfterFrames = -1;
    // When set, the task is told it has failed as soon as one frame has been stored.
    bool failAfterFirst = false;

    void sourceParseTaskDecodeAudioFrame(
        QVSourceParseTask& task, const std::shared_ptr<TNAudioFrame2>& f) override
    {
        calls << QStringLiteral("a%1").arg(f->timeStamp());
        maybeCancel(task);
    }
    void sourceParseTaskDecodeVideoFrame(
        QVSourceParseTask& task, const std::shared_ptr<TNVideoFrame2>& f) override
    {
        calls << QStringLiteral("v%1").arg(f->timeStamp());
        maybeCancel(task);
    }
    void sourceParseTaskComplete(QVSourceParseTask&) override { ++completes; }
    bool sourceParseTaskHasFailed(QVSourceParseTask&) override { return failAfterFirst && !calls.isEmpty(); }
    void sourceParseTaskPercentOfProgress(QVSourceParseTask&, double percent) override
    {
        progress.push_back(percent);
    }
    void maybeCancel(QVSourceParseTask& task)
    {
        // Checked after recording, so the frame that reaches the count is still delivered.
        if (cancelAfterFrames >= 0 && calls.size() >= cancelAfterFrames)
            task.setIsCancelled(true);
    }
};

struct Run {
    int code;
    std::shared_ptr<Recorder> recorder;
};

// The factory ignores the path and always returns the given demuxer. cancelFirst marks the task
// cancelled before parsing starts.
Run parse(std::shared_ptr<FakeDemuxer> demuxer,
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(), bool cancelFirst = false)
{
    auto task = QVSourceParseTask::init();
    task->setDataSource(recorder);
    task->setDelegate(recorder);
    task->setDemuxerFactory([demuxer](const QString&) { return demuxer; });
    task->setIsCancelled(cancelFirst);
    const int code = task->startParseSourceUntilComplete(QUrl::fromLocalFile(QStringLiteral("/fake.mov")));
    // The task must remember the URL it was started with.
    EXPECT_EQ(task->parserURL(), QUrl::fromLocalFile(QStringLiteral("/fake.mov")));
    return { code, recorder };
}

TEST(QVSourceParseTaskTest, FramesComeInTimeOrderWithThePictureFirstOnEqualStamps)
{
    // The expected order picks the stream with the lower last handed-out stamp, the picture on a
    // tie. v0 and v40 come at 0 against 0. Sound is then chosen while its last stamp is below 40
    // (a0, a30, a60). v80 follows once sound has reached 60, then a90.
    const auto run = parse(std::make_shared<FakeDemuxer>(
        std::vector<int64_t> { 0, 30, 60, 90 }, std::vector<int64_t> { 0, 40, 80 }, 120, 120));
    EXPECT_EQ(run.code, 0);
    // Both last stamps start at 0, so the picture goes twice before the first sound frame.
    EXPECT_EQ(run.recorder->calls, QStringList({ "v0", "v40", "a0", "a30", "a60", "v80", "a90" }));
    EXPECT_EQ(run.recorder->completes, 1);
}

TEST(QVSourceParseTaskTest, WhenOneStreamEndsTheOtherRunsToItsEnd)
{
    const auto pictureFirst = parse(std::make_shared<FakeDemuxer>(
        std::vector<int64_t> { 0, 10, 20, 30, 40 }, std::vector<int64_t> { 0 }, 50, 10));
    // After the single picture, sound runs alone to 40.
    EXPECT_EQ(pictureFirst.recorder->calls, QStringList({ "v0", "a0", "a10", "a20", "a30", "a40" }));
    const auto soundFirst = parse(std::make_shared<FakeDemuxer>(
        std::vector<int64_t> { 0 }, std::vector<int64_t> { 0, 10, 20, 30 }, 10, 40));
    // v0 and v10 both come on ties at 0 while no sound has been read. a0 then goes because 0 is
    // below 10, and with sound used up the pictures finish.
    EXPECT_EQ(soundFirst.recorder->calls, QStringList({ "v0", "v10", "a0", "v20", "v30" }));
}

TEST(QVSourceParseTaskTest, ProgressFollowsPicturesInAMovieAndEverySoundFrameOtherwise)
{
    const auto movie = parse(std::make_shared<FakeDemuxer>(
        std::vector<int64_t> { 0, 25, 50, 75 }, std::vector<int64_t> { 0, 50 }, 100, 100));
    // With pictures present, progress is picture stamp over picture length, 0/100 and 50/100, and
    // sound frames add nothing.
    EXPECT_EQ(movie.recorder->progress, (std::vector<double> { 0, 50 }));
    const auto sound = parse(std::make_shared<FakeDemuxer>(
        std::vector<int64_t> { 0, 25, 50, 75 }, std::vector<int64_t> {}, 100, 0, true, false));
    // Sound only: each stamp over the length of 100.
    EXPECT_EQ(sound.recorder->progress, (std::vector<double> { 0, 25, 50, 75 }));
}

TEST(QVSourceParseTaskTest, ProgressStaysWithinZeroToHundredForUnknownOrShortLengths)
{
    // Unknown length: how far into the file decoding has read.
    auto unknown = std::make_shared<FakeDemuxer>(
        std::vector<int64_t> { 0, 10, 20, 30 }, std::vector<int64_t> {}, 0, 0, true, false);
    unknown->size = 4;
    // Length 0 falls back to bytes read over size: 1/4 up to 4/4 of 4.
    EXPECT_EQ(parse(unknown).recorder->progress, (std::vector<double> { 25, 50, 75, 100 }));
    // Frames beyond the announced length.
    const auto overlong = parse(std::make_shared<FakeDemuxer>(
        std::vector<int64_t> { 0, 200 }, std::vector<int64_t> {}, 100, 0, true, false));
    // Stamp 200 of a length of 100 is capped at 100.
    EXPECT_EQ(overlong.recorder->progress, (std::vector<double> { 0, 100 }));
}

TEST(QVSourceParseTaskTest, CancellingStopsAfterTheCurrentFrameAndStillCompletes)
{
    const auto before = parse(
        std::make_shared<FakeDemuxer>(std::vector<int64_t> { 0, 10 }, std::vector<int64_t> { 0 }, 20, 20),
        std::make_shared<Recorder>(), true);
    // Cancelled before the start: code 2 and no frames, yet completion is still reported once.
    EXPECT_EQ(before.code, 2);
    EXPECT_TRUE(before.recorder->calls.isEmpty());
    EXPECT_EQ(before.recorder->completes, 1);

    auto recorder = std::make_shared<Recorder>();
    // Cancels on the second recorded frame. No further frame is delivered, and the code is 2.
    recorder->cancelAfterFrames = 2;
    const auto during = parse(std::make_shared<FakeDemuxer>(std::vector<int64_t> { 0, 10, 20, 30 },
                                  std::vector<int64_t> { 0, 10, 20 }, 40, 40),
        recorder);
    EXPECT_EQ(during.code, 2);
    EXPECT_EQ(during.recorder->calls.size(), 2);
    EXPECT_EQ(during.recorder->completes, 1);
}

TEST(QVSourceParseTaskTest, AFileThatCannotBeOpenedOrHasNoStreamAnswersOneAndSendsNothing)
{
    auto recorder = std::make_shared<Recorder>();
    auto task = QVSourceParseTask::init();
    task->setDataSource(recorder);
    // With no demuxer factory set, a path to no file answers 1 and reports no completion.
    EXPECT_EQ(
        task->startParseSourceUntilComplete(QUrl::fromLocalFile(QStringLiteral("/no/such/file.mov"))), 1);
    EXPECT_EQ(recorder->completes, 0);
    const auto empty = parse(
        std::make_shared<FakeDemuxer>(std::vector<int64_t> {}, std::vector<int64_t> {}, 0, 0, false, false));
    // Neither stream is present: also 1, without completion.
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.recorder->completes, 0);
}

TEST(QVSourceParseTaskTest, ADataSourceThatCannotStoreFramesFailsTheParseEarly)
{
    auto recorder = std::make_shared<Recorder>();
    recorder->failAfterFirst = true;
    const auto run = parse(std::make_shared<FakeDemuxer>(
                               std::vector<int64_t> { 0, 10, 20 }, std::vector<int64_t> { 0, 10 }, 30, 30),
        recorder);
    // The failure is seen after the first frame: code 1 and one frame. Unlike a file that cannot
    // be opened, completion is still reported.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.recorder->calls.size(), 1);
    EXPECT_EQ(run.recorder->completes, 1);
}

TEST(QVSourceParseTaskTest, SingleStreamDecodingHandsOnEveryFrameOfThatStream)
{
    FakeDemuxer demuxer({ 0, 10, 20 }, { 0, 5 }, 30, 10);
    auto recorder = std::make_shared<Recorder>();
    auto task = QVSourceParseTask::init();
    task->setDataSource(recorder);
    task->setDelegate(recorder);
    // Called directly with a demuxer reference, each call runs its own stream to the end and
    // returns 0.
    EXPECT_EQ(task->decodeAudioWithContext(demuxer), 0);
    EXPECT_EQ(task->decodeVideoWithContext(demuxer), 0);
    EXPECT_EQ(recorder->calls, QStringList({ "a0", "a10", "a20", "v0", "v5" }));
    EXPECT_EQ(recorder->progress, (std::vector<double> { 0, 50 })); // pictures only: the file has both
}

// Atomic because the test loop reads them while the task runs. onMain stays true only if every
// report arrives on the main thread.
struct MainThreadReports : QVSourceParseTaskDelegate {
    std::atomic<int> started { 0 }, code { -1 };
    std::atomic<bool> onMain { true };
    void sourceParseTaskStart(QVSourceParseTask&) override
    {
        onMain = onMain && mv::DispatchQueue::isMainThread();
        ++started;
    }
    void sourceParseTaskCompleteWithCode(QVSourceParseTask&, int result) override
    {
        onMain = onMain && mv::DispatchQueue::isMainThread();
        code = result;
    }
};

TEST(QVSourceParseTaskTest, TheAsynchronousFormReportsStartAndEndOnTheMainQueue)
{
    // The main queue needs a QCoreApplication. One is made only if none exists, with static
    // arguments that outlive it.
    std::unique_ptr<QCoreApplication> app;
    static int argc = 1;
    static char name[] = "media_tests";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    auto reports = std::make_shared<MainThreadReports>();
    auto recorder = std::make_shared<Recorder>();
    auto task = QVSourceParseTask::init();
    task->setDelegate(reports);
    task->setDataSource(recorder);
    auto demuxer
        = std::make_shared<FakeDemuxer>(std::vector<int64_t> { 0, 10 }, std::vector<int64_t> { 0 }, 20, 20);
    task->setDemuxerFactory([demuxer](const QString&) { return demuxer; });
    // Returns at once; the start and end reports arrive through the main event loop.
    task->startParseSource(QUrl::fromLocalFile(QStringLiteral("/fake.mov")));
    task.reset(); // the queued work keeps the task alive
    QElapsedTimer timer;
    timer.start();
    // Events are pumped for up to 10 seconds, until the end code arrives.
    while (reports->code < 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(reports->started, 1);
    EXPECT_EQ(reports->code, 0);
    EXPECT_TRUE(reports->onMain);
    // a0, a10 and v0 were all stored.
    EXPECT_EQ(recorder->calls.size(), 3);
}

} // namespace
