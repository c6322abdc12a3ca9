/*
 * Exercises the waveform manager, which turns a sound source into one max/min point per zoom step.
 * A fake source serves a computed stereo pattern and records every frame range it is asked for.
 * The tests use it to check which gaps a request queues, how queued ranges merge, how raw blocks
 * of each sample format become a point, how cancelling stops work, and how long runs are split
 * into chunks. Progress arrives through a handler on the main thread. Each test therefore pumps
 * the Qt event loop until the expected finish calls arrive, then keeps pumping a little longer to
 * catch extra ones.
 */
#include "media/QVFeatureSampleMgr.h"

#include "VideoSourceFixtures.h"
#include "media/QVSampleBuffer.h"
#include "media/QVSampleDescription.h"
#include "media/QVVideoSource.h"
#include "platform/foundation/Dispatch.h"
#include "tests/support/GuiApplicationEnvironment.h"
#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using mv::test::LogCapture;

// Index that every finish call (done == true) must carry; it is INT64_MAX converted to unsigned.
constexpr uint64_t kFinished = uint64_t(INT64_MAX);

// Stereo signed 16-bit sound whose frame n holds (n % 1000, -(n % 700)) on its two channels, served
// exactly for the range asked. Records each range asked; can hold the first request until released.
class FakeSource : public QVFeatureSampleSource {
public:
    // The description is stereo with format code 1, the signed 16-bit code used in the format
    // cases below, which matches the four bytes per frame built in sampleBufferWithRange.
    FakeSource(int64_t duration, int64_t rate, bool audio = true)
        : m_duration(duration)
        , m_rate(rate)
        , m_audio(audio)
        , m_description(QVSampleDescription::initWithSampleRate(uint64_t(rate), 2, 1))
    {
    }
    // Returning false here makes the manager refuse the source at creation.
    bool audioValidate() const override { return m_audio; }
    int64_t duration() const override { return m_duration; }
    int64_t sampleRate() const override { return m_rate; }
    std::shared_ptr<QVSampleBuffer> sampleBufferWithRange(QVRange range) override
    {
        // The range is recorded and waiters are woken before the hold check, so waitUntilAsked
        // returns while this call is still blocked.
        std::unique_lock lock(m_mutex);
        m_asked.push_back(range);
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return !m_hold; });
        // The lock is dropped before the fill, so asked() and release() are not blocked while data
        // is built.
        lock.unlock();
        // Four bytes per frame, two int16 channels. Example: frame 1234 gives 1234 % 1000 = 234
        // and -(1234 % 700) = -534.
        QByteArray bytes(range.length * 4, Qt::Uninitialized);
        auto* s = reinterpret_cast<int16_t*>(bytes.data());
        for (int64_t i = 0; i < range.length; ++i) {
            const int64_t n = range.location + i;
            s[2 * i] = int16_t(n % 1000);
            s[2 * i + 1] = int16_t(-(n % 700));
        }
        return QVSampleBuffer::initWithSampleDescriptionDataWithRange(m_description, bytes, range);
    }

    std::vector<QVRange> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    // Makes this and every later sampleBufferWithRange call block until release().
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void waitUntilAsked()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_asked.empty(); });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_cv.notify_all();
    }

    // The point the fake's sound gives for frames {first, count}.
    static QVFeatureSample expected(int64_t first, int64_t count, uint64_t index)
    {
        // Both extremes start at zero, so a run with no negative value keeps min 0, as the
        // manager's points do; both are divided by 32767.
        int lo = 0, hi = 0;
        for (int64_t n = first; n < first + count; ++n) {
            hi = std::max<int>(hi, int(n % 1000));
            lo = std::min<int>(lo, int(-(n % 700)));
        }
        return { float(hi / 32767.0), float(lo / 32767.0), index };
    }

private:
    const int64_t m_duration;
    const int64_t m_rate;
    const bool m_audio;
    const std::shared_ptr<QVSampleDescription> m_description;
    // Guards m_asked and m_hold; it is mutable so the const asked() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<QVRange> m_asked;
    bool m_hold = false;
};

// Collects one request's progress: stored point indexes in arrival order and the number of finish
// calls.
struct Calls {
    std::vector<uint64_t> stored;
    int finished = 0;
    QVFeatureSampleMgr::ProgressHandler handler()
    {
        return [this](bool done, uint64_t index) {
            // Every call, whether it stores a point or finishes, must come on the main thread.
            EXPECT_TRUE(mv::DispatchQueue::isMainThread());
            if (done) {
                EXPECT_EQ(index, kFinished);
                ++finished;
            } else {
                stored.push_back(index);
            }
        };
    }
};

// Runs the main queue until the predicate holds (or 10 s pass).
bool runMainUntil(const std::function<bool()>& done)
{
    // Capped at 10 s so a lost finish call fails the test instead of hanging; returns the
    // predicate's last value.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Pumps for a fixed time after the expected calls, so late unwanted calls still show up in the
// counts.
void runMainFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// 1 ms per point at 48 kHz: 48 frames per point; 1 s of sound gives 1000 points.
constexpr uint64_t kUnits = 1000;
// 48000 frames per second times 1 ms gives 48 frames per point.
constexpr int64_t kFrames = 48;

TEST(QVFeatureSampleMgrTest, ManagerNeedsASourceWithSoundAndAZoom)
{
    LogCapture log;
    // Three refusals, one each for no source, zoom 0 and a source without sound; each logs a line,
    // checked in order below.
    EXPECT_FALSE(QVFeatureSampleMgr::init());
    EXPECT_FALSE(QVFeatureSampleMgr::initWithVideoSource(std::make_shared<FakeSource>(1000000, 48000), 0));
    EXPECT_FALSE(
        QVFeatureSampleMgr::initWithVideoSource(std::make_shared<FakeSource>(1000000, 48000, false), 10));
    EXPECT_EQ(log.lines(),
        (QStringList { "Error parameter for feature samples manager.",
            "Error parameter for feature samples manager.", "No audio data exist in source." }));
    auto mgr = QVFeatureSampleMgr::initWithVideoSource(std::make_shared<FakeSource>(1000001, 48000), kUnits);
    ASSERT_TRUE(mgr);
    EXPECT_EQ(mgr->unitsPerPixel(), kUnits);
    // 1000001 µs at 1000 per point is 1000.001 points; the partial last point still counts, giving
    // 1001.
    EXPECT_EQ(mgr->numberOfFeatureSamples(), 1001u); // rounded up
}

// Known indexes are inserted before the request, answered is what the request returns at once, and
// runs are the gaps it queues.
struct PlanCase {
    const char* what;
    std::vector<uint64_t> known;
    std::vector<uint64_t> answered;
    std::vector<std::pair<uint64_t, uint64_t>> runs; // queued runs, both ends included
};

TEST(QVFeatureSampleMgrTest, RequestAnswersTheKnownRunAndQueuesTheGaps)
{
    // Answered is the first unbroken stretch of known points in the window. Runs are the stretch
    // before it and the stretch after it up to index 20. A later known point, like 15 in the
    // fourth case, stays inside its run and is only skipped when computing.
    const PlanCase cases[] = {
        { "nothing known", {}, {}, { { 10, 20 } } },
        { "12 to 14 known", { 12, 13, 14 }, { 12, 13, 14 }, { { 10, 11 }, { 15, 20 } } },
        { "only 11 known", { 11 }, { 11 }, { { 10, 10 }, { 12, 20 } } },
        { "a gap ends the run", { 10, 11, 15 }, { 10, 11 }, { { 12, 20 } } },
        { "everything known", { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 },
            { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }, {} },
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh source and manager per case keep the asked ranges and stored points of the cases
        // apart.
        auto source = std::make_shared<FakeSource>(1000000, 48000);
        auto mgr = QVFeatureSampleMgr::initWithVideoSource(source, kUnits);
        ASSERT_TRUE(mgr);
        for (uint64_t i : c.known)
            mgr->insertFeatureSample({ 0.5f, -0.5f, i });
        Calls calls;
        // Indexes 10 … 19: 10 ms on, 8 ms long (two points beyond the stretch).
        const auto answer = mgr->featureSampleAtTimestamp(10 * kUnits, 8 * kUnits, calls.handler());
        std::vector<uint64_t> answered;
        for (const auto& s : answer)
            answered.push_back(s->indexOfSource());
        EXPECT_EQ(answered, c.answered);
        // One finish call is expected per queued run.
        ASSERT_TRUE(runMainUntil([&] { return calls.finished == int(c.runs.size()); }));
        runMainFor(20);
        EXPECT_EQ(calls.finished, int(c.runs.size()));
        std::vector<QVRange> expected;
        std::vector<uint64_t> computed;
        for (auto [a, b] : c.runs) {
            // Run {15, 20} becomes frames {720, 288}, that is 15 × 48 and 6 × 48.
            expected.push_back({ int64_t(a) * kFrames, int64_t(b - a + 1) * kFrames });
            for (uint64_t i = a; i <= b; ++i) {
                if (std::find(c.known.begin(), c.known.end(), i) == c.known.end()) // known points are skipped
                    computed.push_back(i);
            }
        }
        EXPECT_EQ(source->asked(), expected);
        EXPECT_EQ(calls.stored, computed);
        // Each computed point must match the fake's pattern over its own 48 frames.
        for (uint64_t i : computed)
            EXPECT_EQ(mgr->featureSampleWithIndexOfSource(i),
                FakeSource::expected(int64_t(i) * kFrames, kFrames, i));
    }
}

TEST(QVFeatureSampleMgrTest, RequestInsideAListedLoadRangeQueuesNothing)
{
    auto source = std::make_shared<FakeSource>(1000000, 48000);
    auto mgr = QVFeatureSampleMgr::initWithVideoSource(source, kUnits);
    ASSERT_TRUE(mgr);
    source->hold(); // the first run stays under way
    Calls first, second;
    EXPECT_TRUE(mgr->featureSampleAtTimestamp(10 * kUnits, 30 * kUnits, first.handler()).isEmpty());
    // 15 ms for 5 ms lies inside the held first run's range, so it is neither queued nor answered,
    // and its handler is never called.
    EXPECT_TRUE(mgr->featureSampleAtTimestamp(15 * kUnits, 5 * kUnits, second.handler()).isEmpty());
    source->release();
    ASSERT_TRUE(runMainUntil([&] { return first.finished == 1; }));
    runMainFor(20);
    // Only the first run reached the source.
    EXPECT_EQ(source->asked().size(), 1u);
    EXPECT_TRUE(second.stored.empty());
    EXPECT_EQ(second.finished, 0);
    // Past the end of the sound: nothing to want.
    EXPECT_TRUE(mgr->featureSampleAtTimestamp(1000 * kUnits, kUnits, second.handler()).isEmpty());
    // The finished first range is still listed, and the request past the end added none.
    EXPECT_EQ(mgr->loadQueueRanges().size(), 1u);
}

TEST(QVFeatureSampleMgrTest, LoadRangesMergeWhenTheyTouchOrOverlap)
{
    auto mgr = QVFeatureSampleMgr::initWithVideoSource(std::make_shared<FakeSource>(1000000, 48000), kUnits);
    ASSERT_TRUE(mgr);
    mgr->addRangeToLoadQueue({ 0, 10 });
    // {0,10} ends at 10, where {10,5} begins, so the touching ranges join into {0,15}.
    mgr->addRangeToLoadQueue({ 10, 5 });
    EXPECT_EQ(mgr->loadQueueRanges(), (std::vector<QVRange> { { 0, 15 } }));
    mgr->addRangeToLoadQueue({ 30, 5 });
    mgr->addRangeToLoadQueue({ 20, 12 }); // overlaps {30, 5}
    EXPECT_EQ(mgr->loadQueueRanges(), (std::vector<QVRange> { { 0, 15 }, { 20, 15 } }));
    // {14,7} spans 14 to 21, overlapping both {0,15} and {20,15}, so all three become {0,35}.
    mgr->addRangeToLoadQueue({ 14, 7 }); // joins both
    EXPECT_EQ(mgr->loadQueueRanges(), (std::vector<QVRange> { { 0, 35 } }));
    // {3,32} ends at 35, the list's end, so it fits; {3,33} ends at 36 and does not.
    EXPECT_TRUE(mgr->rangeInLoadQueue({ 3, 32 }));
    EXPECT_FALSE(mgr->rangeInLoadQueue({ 3, 33 }));
}

TEST(QVFeatureSampleMgrTest, StoredPointsStaySortedWithOnePerIndex)
{
    auto mgr = QVFeatureSampleMgr::initWithVideoSource(std::make_shared<FakeSource>(1000000, 48000), kUnits);
    ASSERT_TRUE(mgr);
    for (uint64_t i : { 5, 1, 9, 3 })
        mgr->insertFeatureSample({ 0.1f, 0.0f, i });
    // A second insert at index 3 replaces the first value rather than adding another point.
    mgr->insertFeatureSample({ 0.9f, -0.9f, 3 });
    // Index 11 was never stored and is left out, giving four results in index order.
    const auto all = mgr->featureSamplesWithIndexesOfSource({ 1, 3, 5, 9, 11 });
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].indexOfSource(), 1u);
    EXPECT_EQ(all[1], QVFeatureSample(0.9f, -0.9f, 3));
    EXPECT_EQ(all[3].indexOfSource(), 9u);
    EXPECT_FALSE(mgr->featureSampleWithIndexOfSource(4));
}

// Wraps raw samples as data whose range starts at frame 0 and counts whole frames, that is samples
// divided by channels.
template <class T> QVSampleData block(std::vector<T> samples, int channels)
{
    QByteArray bytes(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(T)));
    return QVSampleData(bytes, { 0, int64_t(samples.size()) / channels });
}

TEST(QVFeatureSampleMgrTest, OnePointIsTheNormalisedExtremesAroundTheZeroLine)
{
    // The third argument picks the sample format; the case names give 1 for signed 16-bit, 0 for
    // unsigned 8-bit, 2 for signed 32-bit, 3 for float and 4 for double.
    const auto s16 = QVSampleDescription::initWithSampleRate(48000, 2, 1);
    const auto u8 = QVSampleDescription::initWithSampleRate(48000, 1, 0);
    const auto s32 = QVSampleDescription::initWithSampleRate(48000, 1, 2);
    const auto f32 = QVSampleDescription::initWithSampleRate(48000, 1, 3);
    const auto f64 = QVSampleDescription::initWithSampleRate(48000, 1, 4);
    struct Case {
        const char* what;
        QVSampleData data;
        const QVSampleDescription& description;
        float max, min;
        bool overlay;
    };
    // Values are divided by full scale. Unsigned 8-bit is centred on 127, so 127 is silence and 0
    // and 254 map to -1 and 1. Anything past full scale, like -32768 / 32767 or 1.5, is clamped to
    // ±1 and logs "Overlay sample.". -2147483647 is exactly full scale and logs nothing.
    const Case cases[] = {
        { "s16 positive only", block<int16_t>({ 1000, 1000, 3000, 3000 }, 2), *s16, 3000 / 32767.0f, 0,
            false },
        { "s16 full negative", block<int16_t>({ -32768, 5 }, 2), *s16, 5 / 32767.0f, -1.0f, true },
        { "u8 silence", block<uint8_t>({ 127, 127, 127 }, 1), *u8, 0, 0, false },
        { "u8 extremes", block<uint8_t>({ 0, 254 }, 1), *u8, 1.0f, -1.0f, false },
        { "s32", block<int32_t>({ -2147483647, 1073741824 }, 1), *s32, float(1073741824 / 2147483647.0),
            -1.0f, false },
        { "f32 over full scale", block<float>({ 1.5f, -0.25f }, 1), *f32, 1.0f, -0.25f, true },
        { "f64", block<double>({ 0.5, -0.75 }, 1), *f64, 0.5f, -0.75f, false },
        { "empty block", QVSampleData(QByteArray(), { 0, 0 }), *s16, 0, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created per case, so each case checks only its own log lines.
        LogCapture log;
        const auto point = QVFeatureSampleMgr::calcFeatureSampleFromData(c.data, c.description, 7);
        // Even the empty block yields a point, with both values 0.
        ASSERT_TRUE(point);
        EXPECT_FLOAT_EQ(point->maxValue(), c.max);
        EXPECT_FLOAT_EQ(point->minValue(), c.min);
        EXPECT_EQ(point->indexOfSource(), 7u);
        EXPECT_EQ(log.lines().contains("Overlay sample."), c.overlay);
    }
    // A range claiming more frames than the bytes hold reads only the bytes.
    const auto point
        = QVFeatureSampleMgr::calcFeatureSampleFromData(QVSampleData(QByteArray("\x10\x00", 2), { 0, 1000 }),
            *QVSampleDescription::initWithSampleRate(48000, 1, 1), 0);
    ASSERT_TRUE(point);
    // The two bytes hold one mono 16-bit sample, 16, so max is 16 / 32767 even though the range
    // claims 1000 frames.
    EXPECT_FLOAT_EQ(point->maxValue(), 16 / 32767.0f);
}

TEST(QVFeatureSampleMgrTest, CancellingStopsRunsUnderWayWithoutFurtherCalls)
{
    auto source = std::make_shared<FakeSource>(1000000, 48000);
    auto mgr = QVFeatureSampleMgr::initWithVideoSource(source, kUnits);
    ASSERT_TRUE(mgr);
    source->hold();
    Calls cancelled, later;
    mgr->featureSampleAtTimestamp(100 * kUnits, 100 * kUnits, cancelled.handler());
    // Waits until the run is inside the source, so the cancel hits work under way rather than work
    // still queued.
    source->waitUntilAsked();
    mgr->cancelCalcFeatureSamples();
    // Released only after cancelling; the held call then returns data that must be neither stored
    // nor reported.
    source->release();
    // Work queued after the cancel runs normally.
    mgr->featureSampleAtTimestamp(500 * kUnits, 5 * kUnits, later.handler());
    ASSERT_TRUE(runMainUntil([&] { return later.finished == 1; }));
    runMainFor(50);
    EXPECT_TRUE(cancelled.stored.empty());
    EXPECT_EQ(cancelled.finished, 0);
    // Index 100 was in the cancelled run and is not stored.
    EXPECT_FALSE(mgr->featureSampleWithIndexOfSource(100));
    EXPECT_EQ(later.stored.size(), 8u); // 500 … 507
    // The cancelled range stays listed: this manager does not queue it again.
    Calls again;
    mgr->featureSampleAtTimestamp(120 * kUnits, 10 * kUnits, again.handler());
    runMainFor(50);
    EXPECT_EQ(again.finished, 0);
}

TEST(QVFeatureSampleMgrTest, LongRunsFetchTheirSoundInBoundedChunks)
{
    // 1 s per point: 48000 frames each, so one chunk holds at most 21 points.
    auto source = std::make_shared<FakeSource>(120 * 1000000ll, 48000);
    auto mgr = QVFeatureSampleMgr::initWithVideoSource(source, 1000000);
    ASSERT_TRUE(mgr);
    Calls calls;
    // 60 s from 0 queues 63 points, which is 63 × 48000 = 3024000 frames; at 21 points per chunk
    // that makes three chunks.
    mgr->featureSampleAtTimestamp(0, 60 * 1000000ull, calls.handler());
    ASSERT_TRUE(runMainUntil([&] { return calls.finished == 1; }));
    EXPECT_EQ(calls.stored.size(), 63u); // 0 … 61 and one beyond
    const auto asked = source->asked();
    EXPECT_EQ(asked.size(), 3u);
    int64_t next = 0;
    // Chunks follow on from each other with no gap or overlap, and each is no longer than
    // kMaxFramesPerChunk.
    for (const QVRange& r : asked) {
        EXPECT_EQ(r.location, next);
        EXPECT_LE(r.length, QVFeatureSampleMgr::kMaxFramesPerChunk);
        next = r.location + r.length;
    }
    EXPECT_EQ(next, 63 * 48000);
    EXPECT_EQ(mgr->featureSampleWithIndexOfSource(61), FakeSource::expected(61 * 48000, 48000, 61));
}

TEST(QVFeatureSampleMgrTest, AnAudioVideoSourceServesItsWaveformWithoutBeingKeptAliveByIt)
{
    auto source = avfixtures::rampSource(48000); // 1 s of ramp-coded stereo
    Calls calls;
    // The source answers at this zoom; nothing is known yet, so the first call returns empty and
    // queues the work.
    EXPECT_TRUE(source->featureSamplesWithTimestamp(0, 100 * kUnits, kUnits, calls.handler()).isEmpty());
    ASSERT_TRUE(runMainUntil([&] { return calls.finished == 1; }));
    EXPECT_EQ(calls.stored.size(), 103u); // 0 … 101 and one beyond
    // Now the 102 points 0 to 101 are stored and returned at once; the stored point beyond them is
    // not part of the answer.
    const auto known = source->featureSamplesWithTimestamp(0, 100 * kUnits, kUnits, calls.handler());
    ASSERT_EQ(known.size(), 102);
    for (const auto& point : known) {
        // Each point covers 48 frames. Its expected max is the largest channel value over them,
        // with both channel values worked out as the loop does; no value is negative, so min stays
        // 0.
        const int64_t first = int64_t(point->indexOfSource()) * kFrames;
        int hi = 0;
        for (int64_t n = first; n < first + kFrames; ++n)
            hi = std::max({ hi, int(n & 0x7FFF), int((n >> 15) & 0x7FFF) });
        EXPECT_FLOAT_EQ(point->maxValue(), hi / 32767.0f);
        EXPECT_EQ(point->minValue(), 0.0f);
    }
    // At 1000 per point, index 5 starts at 5000, i.e. 5 ms.
    EXPECT_EQ(source->timestampWithIndexOfFeatureSample(5), 5 * kUnits);
    source->featureSamplesWithTimestamp(0, kUnits, 2 * kUnits, {}); // a new zoom replaces the manager
    // At 2000 per point, index 5 sits at 10000, which shows the new zoom took effect.
    EXPECT_EQ(source->timestampWithIndexOfFeatureSample(5), 10 * kUnits);

    // The source must be freed once pending main-queue work has run; the waveform work must not
    // keep it alive.
    const std::weak_ptr<QVVideoSource> weak = source;
    source.reset();
    EXPECT_TRUE(runMainUntil([&] { return weak.expired(); }));
}

} // namespace
