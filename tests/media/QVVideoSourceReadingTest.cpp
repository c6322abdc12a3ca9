/*
 * Tests QVVideoSource's read paths: picture lookup by timestamp against a linear reference rule,
 * sound filling through a reusable buffer and QVSampleContext, frame-index conversion between
 * rates, and waveform values. SlideReader reproduces how a caller keeps one buffer and context,
 * extends them for requests that stay close and starts over otherwise. The rest of each fill,
 * resampling included, is left to fillSamplesRange, whose context carries the converter and
 * end-of-source state from one call to the next. Waveform tests need a QCoreApplication, because
 * results arrive asynchronously through its event loop.
 */
#include "TNCodec3/TNResampleContext2.h"
#include "VideoSourceFixtures.h"
#include "media/QVFeatureSample.h"
#include "media/QVMutableSampleBuffer.h"
#include "media/QVSampleContext.h"
#include "media/QVVideoSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

// --- Picture lookup ----------------------------------------------------------------------------

struct Record {
    int64_t timestamp, duration;
};

std::shared_ptr<QVVideoSource> sourceWithRecords(const std::vector<Record>& records)
{
    // No sample description is given, since only picture records are used; the records are added
    // in the order passed.
    auto source = QVVideoSource::initWithSampleDescriptionVideoSizeFrameRate(nullptr, { 16, 16 }, 10);
    for (const Record& r : records)
        source->addVideoBlockInfo(QVVideoBlockInfo::initWithTimestamp(r.timestamp, r.duration, 0, 0));
    return source;
}

// The walk the lookup must agree with: a containing record first, else the nearer neighbour of
// the gap (the later one on a tie), unsigned throughout.
int linearAnswer(const std::vector<Record>& records, uint64_t t)
{
    // A record containing t wins outright; the earliest such record is chosen when records
    // overlap.
    for (size_t i = 0; i < records.size(); ++i) {
        const uint64_t start = uint64_t(records[i].timestamp);
        if (start <= t && t < start + uint64_t(records[i].duration))
            return int(i);
    }
    // Otherwise the first record starting after t is located. Its predecessor cannot contain t, so
    // t is at or past that record's end, and the unsigned subtraction cannot wrap.
    for (size_t i = 0; i < records.size(); ++i) {
        if (uint64_t(records[i].timestamp) <= t)
            continue;
        if (i == 0)
            return 0;
        // For t = 250 between {100,100} and {300,50}: after = 250 − 200 = 50 and before = 300 −
        // 250 = 50. The tie goes to the later record, index 2.
        const uint64_t after = t - uint64_t(records[i - 1].timestamp + records[i - 1].duration);
        const uint64_t before = uint64_t(records[i].timestamp) - t;
        return after < before ? int(i - 1) : int(i);
    }
    // t is past every start and inside no record, so no record matches.
    return -1;
}

int indexOf(const std::vector<Record>& records, const QVVideoBlockInfoPtr& info)
{
    if (!info)
        return -1;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].timestamp == info->timestamp() && records[i].duration == info->duration())
            return int(i);
    }
    // -2 separates "returned a record the list does not hold" from -1, "returned nothing".
    return -2;
}

TEST(QVVideoSourceLookupTest, PictureRecordsAnswerInsideGapsTiesAndEnds)
{
    const std::vector<Record> records = { { 50, 50 }, { 100, 100 }, { 300, 50 }, { 400, 100 } };
    const auto source = sourceWithRecords(records);
    const struct {
        uint64_t t;
        int expected;
    } cases[] = {
        { 0, 0 }, // before the first frame: the first frame
        { 50, 0 },
        { 98, 0 },
        { 99, 1 }, // a microsecond before a frame's start: that frame (starts are rounded)
        { 100, 1 },
        { 199, 1 },
        { 240, 1 }, // gap 200..300: nearer to the end of the earlier frame
        { 250, 2 }, // equal distance: the later frame
        { 260, 2 },
        { 360, 2 },
        { 375, 3 }, // tie in the gap 350..400
        { 499, 3 },
        { 500, -1 }, // at the last frame's end: none
        { 100000, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(indexOf(records, source->videoBlockInfoWithTimestamp(c.t)), c.expected) << "t = " << c.t;
}

TEST(QVVideoSourceLookupTest, BinarySearchAgreesWithTheLinearRuleOnRandomRecords)
{
    // The fixed seed makes every round the same on each run.
    std::mt19937_64 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<Record> records;
        int64_t t = int64_t(random() % 50);
        const int count = 1 + int(random() % 40);
        for (int i = 0; i < count; ++i) {
            // Durations may leave gaps or overlap the next frames.
            const int64_t duration = int64_t(random() % 120);
            records.push_back({ t, duration });
            t += 1 + int64_t(random() % 80);
        }
        const auto source = sourceWithRecords(records);
        // Query steps of 1 to 7 µs, running 150 µs past the last start, cover gaps, overlaps and
        // the region beyond the end.
        for (uint64_t q = 0; q < uint64_t(t + 150); q += 1 + random() % 7)
            ASSERT_EQ(indexOf(records, source->videoBlockInfoWithTimestamp(q)),
                linearAnswer(records, q + 1) >= 0 ? linearAnswer(records, q + 1) : linearAnswer(records, q))
                << "round " << round << " t = " << q;
    }
    // A source with no records finds nothing, even at 0.
    EXPECT_FALSE(sourceWithRecords({})->videoBlockInfoWithTimestamp(0));
}

// --- Sound -------------------------------------------------------------------------------------

// Drives a source the way a slide does: one buffer and context, continued while requests stay
// within reach, made fresh otherwise.
struct SlideReader {
    std::shared_ptr<const QVSampleDescription> description;
    std::shared_ptr<QVMutableSampleBuffer> buffer;
    std::shared_ptr<QVSampleContext> context;

    std::shared_ptr<QVSampleData> request(const QVVideoSource& source, QVRange s)
    {
        // A request already covered by the buffer is answered without decoding.
        if (buffer && buffer->validateRange(s))
            return buffer->sampleDataWithRange(s);
        QVRange fill;
        const QVRange c = buffer ? buffer->lastDataRange() : QVRange {};
        // A request starting within the buffer, at most 96000 frames past its end, extends the
        // buffer to the request's end, keeping the converter state continuous. For example, with
        // the buffer at {0,4800} and s = {4800,2400}, fill is {4800,2400}.
        if (buffer && s.location >= c.location && s.location <= QVMaxRange(c) + 96000) {
            fill = QVMakeRange(QVMaxRange(c), QVMaxRange(s) - QVMaxRange(c));
        } else {
            buffer = QVMutableSampleBuffer::initWithSampleDescription(description);
            context = QVSampleContext::init();
            // A fresh decode starts at frame 0 when the request begins in the first 96000 frames.
            // Otherwise it starts at the request itself.
            fill = s.location < 96000 ? QVRange { 0, QVMaxRange(s) } : s;
        }
        source.fillSamplesRange(fill, buffer, *context);
        if (buffer->validateRange(s))
            return buffer->sampleDataWithRange(s);
        // Near the end the source may hold fewer frames than asked. The overlap is returned if
        // there is one, otherwise null.
        if (context->endOfSource()) {
            const QVRange part = QVIntersectionRange(buffer->lastDataRange(), s);
            return part.length > 0 ? buffer->sampleDataWithRange(part) : nullptr;
        }
        return nullptr;
    }
};

TEST(QVVideoSourceFillTest, ConsecutiveBlocksGetExactlyTheirFramesAcrossBlockAndWindowBorders)
{
    // 144777 frames: 60 requests of 2400 reach 144000, and the last request gets only 777 frames.
    const int64_t total = 3 * 48000 + 777; // not a whole number of 2400-frame requests
    const auto source = avfixtures::rampSource(total, 48000, 1000);
    ASSERT_EQ(source->numberOfSamples(), uint64_t(total));
    SlideReader reader { QVSampleDescription::initWithSampleRate(48000, 2, 1), nullptr, nullptr };
    for (int64_t at = 0; at < total; at += 2400) {
        const auto data = reader.request(*source, { at, 2400 });
        ASSERT_TRUE(data) << "at " << at;
        const int64_t expected = std::min<int64_t>(2400, total - at);
        ASSERT_EQ(data->range(), (QVRange { at, expected }));
        ASSERT_EQ(data->data(), avfixtures::rampFrames(at, expected)) << "at " << at;
    }
    EXPECT_TRUE(reader.context->endOfSource());

    // A jump beyond the reuse window starts a fresh decode at its own frame.
    SlideReader jumper { reader.description, nullptr, nullptr };
    const auto data = jumper.request(*source, { 100000, 2400 });
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(), avfixtures::rampFrames(100000, 2400));
    // Even for a fresh start at 100000, the buffer begins at or before frame 53000, at least 47000
    // frames before the requested frame.
    EXPECT_LE(jumper.buffer->lastDataRange().location, 100000 - 48000 + 1000);
}

TEST(QVVideoSourceFillTest, ARequestPastTheEndSetsEndOfSourceAndLeavesTheBufferAlone)
{
    const auto source = avfixtures::rampSource(48000);
    auto buffer = QVMutableSampleBuffer::initWithSampleDescription(
        QVSampleDescription::initWithSampleRate(48000, 2, 1));
    QVSampleContext context;
    // A fill starting beyond the last frame sets end of source and adds nothing.
    source->fillSamplesRange({ 200000, 2400 }, buffer, context);
    EXPECT_TRUE(context.endOfSource());
    EXPECT_EQ(buffer->lastDataRange(), (QVRange { 0, 0 }));

    // A one-second sound is read whole from its first block by the first fill.
    QVSampleContext fresh;
    source->fillSamplesRange({ 0, 2400 }, buffer, fresh);
    EXPECT_TRUE(fresh.endOfSource());
    EXPECT_EQ(buffer->lastDataRange(), (QVRange { 0, 48000 }));
}

TEST(QVVideoSourceFillTest, TheConverterIsKeptForEqualFormatsOnlyWhenNeededAndReplacedOnAChange)
{
    const auto source = avfixtures::rampSource(10000);
    QVSampleContext context;
    // clearUserInfo before each fill keeps only the converter in the context between calls.
    const auto fill = [&](uint64_t rate, int format) {
        context.clearUserInfo();
        auto buffer = QVMutableSampleBuffer::initWithSampleDescription(
            QVSampleDescription::initWithSampleRate(rate, 2, format));
        source->fillSamplesRange({ 0, 2400 }, buffer, context);
        return buffer;
    };
    // Same rate and format as the source: no converter is created.
    fill(48000, 1);
    EXPECT_FALSE(context.resampleContext());
    fill(44100, 1);
    const auto first = context.resampleContext();
    ASSERT_TRUE(first);
    // An equal output format reuses the converter already held.
    fill(44100, 1);
    EXPECT_EQ(context.resampleContext(), first);
    // Changing both rate and sample format makes the context build a new converter.
    const auto floats = fill(32000, 3);
    EXPECT_NE(context.resampleContext(), first);
    // 10000 source frames at 32 kHz, with what the converter held back flushed at the end.
    EXPECT_NEAR(double(floats->lastDataRange().length), 10000.0 * 32000 / 48000, 2.0);
}

TEST(QVVideoSourceFillTest, SoundAtAnotherRateIsResampledInPlaceAcrossRequests)
{
    // 2 s of a 1 kHz sine at 44.1 kHz, read back at 48 kHz in 2400-frame requests.
    const int rate = 44100;
    // 88200 frames, appended in chunks of 1152, so block borders fall off the 2400-frame request
    // grid.
    const int64_t frames = 2 * rate;
    auto description = QVSampleDescription::initWithSampleRate(rate, 2, 1);
    auto source = QVVideoSource::initWithSampleDescription(description);
    QByteArray pcm(qsizetype(frames * 4), Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    for (int64_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = int16_t(std::lround(10000 * std::sin(2 * M_PI * 1000 * double(i) / rate)));
    for (int64_t i = 0; i < frames; i += 1152)
        source->appendSampleData(
            pcm.mid(qsizetype(i * 4), qsizetype(std::min<int64_t>(1152, frames - i) * 4)));
    source->endLiveStream();

    SlideReader reader { QVSampleDescription::initWithSampleRate(48000, 2, 1), nullptr, nullptr };
    // 88200 × 48000 / 44100 = 96000 output frames.
    const int64_t outFrames = frames * 48000 / rate;
    double worst = 0;
    int64_t got = 0;
    // The last 100 output frames are left out, since the converter's tail is not compared.
    for (int64_t at = 0; at + 2400 <= outFrames - 100; at += 2400) {
        const auto data = reader.request(*source, { at, 2400 });
        ASSERT_TRUE(data) << "at " << at;
        const auto* out = reinterpret_cast<const int16_t*>(data->data().constData());
        for (int64_t i = 0; i < data->range().length; ++i) {
            const double expected = 10000 * std::sin(2 * M_PI * 1000 * double(at + i) / 48000);
            worst = std::max(worst, std::abs(out[2 * i] - expected));
        }
        got += data->range().length;
    }
    // The requests must deliver nearly all of the 96000 frames: more than 93500.
    EXPECT_GT(got, outFrames - 2500);
    // In phase with the source, with no gap or repeat at any block or request border.
    EXPECT_LT(worst, 300.0);
}

TEST(QVVideoSourceFillTest, RawSoundOfARangeIsTheWholeOfEveryOverlappingBlock)
{
    const auto source = avfixtures::rampSource(5000, 48000, 1000);
    // A raw range is widened to whole blocks: frames 1500 to 1509 return block 1, which holds
    // frames 1000 to 1999.
    const auto middle = source->sampleBufferWithRange({ 1500, 10 });
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->rangeOfData(), (QVRange { 1000, 1000 }));
    EXPECT_EQ(middle->cacheBuffer(), avfixtures::rampFrames(1000, 1000));
    const auto across = source->sampleBufferWithRange({ 1999, 2 });
    ASSERT_TRUE(across);
    EXPECT_EQ(across->rangeOfData(), (QVRange { 1000, 2000 }));
    // A range starting at the end overlaps no block, so no buffer is returned.
    EXPECT_FALSE(source->sampleBufferWithRange({ 5000, 100 }));
}

TEST(QVVideoSourceFillTest, FrameIndexConversionsTruncate)
{
    const auto source = avfixtures::rampSource(10, 44100);
    const auto out = QVSampleDescription::initWithSampleRate(48000, 2, 1);
    EXPECT_EQ(source->sourceIndexToOutIndex(44100, *out), 48000);
    // 1 × 48000 / 44100 ≈ 1.09, which truncates to 1.
    EXPECT_EQ(source->sourceIndexToOutIndex(1, *out), 1);
    EXPECT_EQ(source->sourceIndexFromOutIndex(48000, *out), 44100);
    // 2400 × 44100 / 48000 = 2205, and 48000 maps back to 44100.
    EXPECT_EQ(source->sourceRangeFromeOutRange({ 48000, 2400 }, *out), (QVRange { 44100, 2205 }));
    // A range with no location, or with zero length, converts to an empty range with no location.
    EXPECT_EQ(source->sourceRangeFromeOutRange({ NSNotFound, 5 }, *out), (QVRange { NSNotFound, 0 }));
    EXPECT_EQ(source->sourceRangeFromeOutRange({ 5, 0 }, *out), (QVRange { NSNotFound, 0 }));
}

// --- Waveform ------------------------------------------------------------------------------------

TEST(QVVideoSourceWaveformTest, OneManagerServesTheZoomAskedLastAndIsReplacedOnAChange)
{
    std::unique_ptr<QCoreApplication> app;
    static int argc = 1;
    static char name[] = "media_tests";
    static char* argv[] = { name, nullptr };
    // Waveform results are delivered through the event loop, so an application object is created
    // if none exists.
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    const auto source = avfixtures::rampSource(48000);
    EXPECT_EQ(source->timestampWithIndexOfFeatureSample(5), 0u); // no manager yet

    int finished = 0;
    // The handler counts only calls that report completion.
    const auto handler = [&](bool done, uint64_t) { finished += done ? 1 : 0; };
    const auto waitFinished = [&](int count) {
        QElapsedTimer timer;
        timer.start();
        while (finished < count && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return finished >= count;
    };
    // 10 ms per value: values 0 ... 11 for the first 100 ms (two beyond the stretch).
    EXPECT_TRUE(source->featureSamplesWithTimestamp(0, 100000, 10000, handler).isEmpty());
    ASSERT_TRUE(waitFinished(1));
    const auto known = source->featureSamplesWithTimestamp(0, 100000, 10000, handler);
    ASSERT_EQ(known.size(), 12);
    EXPECT_EQ(known[3]->indexOfSource(), 3u);
    // Ramp frames 1440 ... 1919 of the left channel: the loudest is 1919 of full scale 32767.
    EXPECT_NEAR(known[3]->maxValue(), 1919 / 32767.0, 1e-6);
    EXPECT_EQ(source->timestampWithIndexOfFeatureSample(5), 50000u);

    // Another zoom: a fresh manager with nothing known yet.
    EXPECT_TRUE(source->featureSamplesWithTimestamp(0, 100000, 20000, handler).isEmpty());
    // At 20000 µs per value, index 5 falls at 100000 µs, which shows the manager was replaced by
    // one for the new zoom.
    EXPECT_EQ(source->timestampWithIndexOfFeatureSample(5), 100000u);
    ASSERT_TRUE(waitFinished(2));
}

} // namespace
