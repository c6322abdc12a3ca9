/*
 * Builds waveform points on demand, each holding the largest and smallest sample heard during one
 * stretch of unitsPerPixel microseconds of a source's sound. A request reads the sorted point list
 * through a serial queue and answers the contiguous known run. It records the wanted index range
 * among the load ranges and queues computation of the missing points on a second serial queue. The
 * computation fetches the sound a bounded chunk at a time, slices it per point, inserts each point
 * and reports progress on the main queue. Each job and report carries the cancel generation taken
 * when it was queued, and raising the generation silences them.
 */
#include "media/QVFeatureSampleMgr.h"

#include "media/QVSampleBuffer.h"
#include "media/QVVideoSource.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The index sent with the finished report: int64 max as unsigned, beyond any point index a signed
// duration can give.
constexpr uint64_t kFinishedIndex = uint64_t(std::numeric_limits<int64_t>::max());

// Clamps to the largest value instead of wrapping, so a request near the top of the range cannot
// turn into a small end index.
uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// memcpy lets values be read at any alignment. lo and hi start at the caller's centre value, so no
// data leaves both there.
template <class T> void measure(const char* bytes, uint64_t count, double* lo, double* hi)
{
    for (uint64_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, bytes + i * sizeof(T), sizeof(T));
        const double x = double(v);
        if (x < *lo)
            *lo = x;
        if (x > *hi)
            *hi = x;
    }
}

// Serves an audio/video source through a weak link: the source owns the manager.
class VideoSourceLink final : public QVFeatureSampleSource {
public:
    // Once the source is gone the link reports no sound, a duration and rate of 0 and null
    // buffers, so a queued calculation stops without computing anything.
    explicit VideoSourceLink(const std::shared_ptr<QVVideoSource>& source)
        : m_source(source)
    {
    }
    bool audioValidate() const override
    {
        const auto s = m_source.lock();
        return s && s->audioValidate();
    }
    int64_t duration() const override
    {
        const auto s = m_source.lock();
        return s ? s->duration() : 0;
    }
    int64_t sampleRate() const override
    {
        const auto s = m_source.lock();
        return s ? s->sampleRate() : 0;
    }
    std::shared_ptr<QVSampleBuffer> sampleBufferWithRange(QVRange range) override
    {
        const auto s = m_source.lock();
        return s ? s->sampleBufferWithRange(range) : nullptr;
    }

private:
    const std::weak_ptr<QVVideoSource> m_source;
};

} // namespace

QVFeatureSampleMgr::QVFeatureSampleMgr(
    const std::shared_ptr<QVFeatureSampleSource>& videoSource, uint64_t unitsPerPixel)
    : m_videoSource(videoSource)
    , m_unitsPerPixel(unitsPerPixel)
{
}

QVFeatureSampleMgr::~QVFeatureSampleMgr() = default;

std::shared_ptr<QVFeatureSampleMgr> QVFeatureSampleMgr::initWithVideoSource(
    const std::shared_ptr<QVFeatureSampleSource>& videoSource, uint64_t unitsPerPixel)
{
    // A zero units value would divide by zero in numberOfFeatureSamples; each rejection logs and
    // answers nullptr.
    if (!videoSource || unitsPerPixel == 0) {
        mv::logError(QStringLiteral("Error parameter for feature samples manager."));
        return nullptr;
    }
    if (!videoSource->audioValidate()) {
        mv::logError(QStringLiteral("No audio data exist in source."));
        return nullptr;
    }
    // Owned by a shared_ptr because calculations and notifications call shared_from_this.
    return std::shared_ptr<QVFeatureSampleMgr>(new QVFeatureSampleMgr(videoSource, unitsPerPixel));
}

std::shared_ptr<QVFeatureSampleMgr> QVFeatureSampleMgr::initWithVideoSource(
    const std::shared_ptr<QVVideoSource>& videoSource, uint64_t unitsPerPixel)
{
    return initWithVideoSource(videoSource ? std::make_shared<VideoSourceLink>(videoSource)
                                           : std::shared_ptr<QVFeatureSampleSource>(),
        unitsPerPixel);
}

std::shared_ptr<QVFeatureSampleMgr> QVFeatureSampleMgr::init()
{
    // Passes a null source, so this always answers nullptr.
    return initWithVideoSource(std::shared_ptr<QVFeatureSampleSource>(), 0);
}

uint64_t QVFeatureSampleMgr::numberOfFeatureSamples() const
{
    const uint64_t duration = uint64_t(std::max<int64_t>(m_videoSource->duration(), 0));
    // Rounds up: a duration of 25000 with 10000 units gives 2 + 1 = 3 points; a negative duration
    // counts as 0.
    return duration / m_unitsPerPixel + (duration % m_unitsPerPixel ? 1 : 0);
}

mv::DispatchQueue& QVFeatureSampleMgr::featureSamplesQueue() const
{
    // call_once creates the queue exactly once even when the first calls come from several
    // threads.
    std::call_once(m_samplesQueueOnce, [this] { m_samplesQueue = mv::DispatchQueue::createSerial(); });
    return *m_samplesQueue;
}

mv::DispatchQueue& QVFeatureSampleMgr::calcFeatureSamplesQueue() const
{
    std::call_once(m_calcQueueOnce, [this] { m_calcQueue = mv::DispatchQueue::createSerial(); });
    return *m_calcQueue;
}

// --- Requests ------------------------------------------------------------------------------------

QList<std::shared_ptr<QVFeatureSample>> QVFeatureSampleMgr::featureSampleAtTimestamp(
    uint64_t timestamp, uint64_t duration, const ProgressHandler& progressHandler)
{
    const uint64_t u = m_unitsPerPixel;
    const uint64_t first = timestamp / u;
    // last is exclusive. With u 10000, timestamp 25000 and duration 30000: first = 2, last =
    // min(55000/10000 + 2 = 7, point count).
    const uint64_t last
        = std::min(saturatingAdd(saturatingAdd(timestamp, duration) / u, 2), numberOfFeatureSamples());
    if (first >= last)
        return {};

    // The first contiguous stretch of known points among the wanted ones.
    std::vector<QVFeatureSample> run;
    // lower_bound relies on the list staying sorted by index, which insertFeatureSample maintains.
    featureSamplesQueue().sync([&] {
        auto it = std::lower_bound(m_featureSamples.begin(), m_featureSamples.end(), first,
            [](const QVFeatureSample& s, uint64_t index) { return s.indexOfSource() < index; });
        for (; it != m_featureSamples.end() && it->indexOfSource() < last; ++it) {
            // Stops at the first gap, so the run may start after first and may cover only part of
            // the wanted points.
            if (!run.empty() && it->indexOfSource() != run.back().indexOfSource() + 1)
                break;
            run.push_back(*it);
        }
    });
    QList<std::shared_ptr<QVFeatureSample>> answer;
    answer.reserve(qsizetype(run.size()));
    for (const QVFeatureSample& s : run)
        answer.append(std::make_shared<QVFeatureSample>(s));
    if (run.size() == last - first)
        return answer;
    const QVRange wanted { int64_t(first), int64_t(last - first) };
    // A range that lies inside one recorded range is taken as already queued, so it is not queued
    // again.
    if (rangeInLoadQueue(wanted))
        return answer;
    addRangeToLoadQueue(wanted);
    // Fills the gap between first and the start of the known run; both ends are inclusive.
    if (!run.empty() && run.front().indexOfSource() > first)
        calcFeatureSamplesFrom(first, run.front().indexOfSource() - 1, progressHandler);
    const uint64_t after = run.empty() ? first : run.back().indexOfSource() + 1;
    // One point beyond the wanted ones is computed too, when the source has it.
    if (after < last)
        calcFeatureSamplesFrom(after, std::min(last, numberOfFeatureSamples() - 1), progressHandler);
    return answer;
}

void QVFeatureSampleMgr::cancelCalcFeatureSamples()
{
    // Every job and report queued before this compares its stored generation through cancelled and
    // stops.
    ++m_cancelGeneration;
}

// --- Point list ----------------------------------------------------------------------------------

std::optional<QVFeatureSample> QVFeatureSampleMgr::featureSampleWithIndexOfSource(uint64_t index) const
{
    std::optional<QVFeatureSample> answer;
    // A linear scan under the list queue; the first point with the index is answered.
    featureSamplesQueue().sync([&] {
        for (const QVFeatureSample& s : m_featureSamples) {
            if (s.indexOfSource() == index) {
                answer = s;
                break;
            }
        }
    });
    return answer;
}

std::vector<QVFeatureSample> QVFeatureSampleMgr::featureSamplesWithIndexesOfSource(
    const std::set<uint64_t>& indexes) const
{
    std::vector<QVFeatureSample> answer;
    featureSamplesQueue().sync([&] {
        for (const QVFeatureSample& s : m_featureSamples) {
            if (indexes.count(s.indexOfSource()))
                answer.push_back(s);
        }
    });
    return answer;
}

void QVFeatureSampleMgr::insertFeatureSample(const QVFeatureSample& sample)
{
    featureSamplesQueue().sync([&] {
        auto it = std::lower_bound(m_featureSamples.begin(), m_featureSamples.end(), sample.indexOfSource(),
            [](const QVFeatureSample& s, uint64_t index) { return s.indexOfSource() < index; });
        // Replacing a point that has the same index keeps the indexes unique as well as sorted.
        if (it != m_featureSamples.end() && it->indexOfSource() == sample.indexOfSource())
            *it = sample;
        else
            m_featureSamples.insert(it, sample);
    });
}

// --- Load ranges ---------------------------------------------------------------------------------

bool QVFeatureSampleMgr::rangeInLoadQueue(QVRange range) const
{
    for (const QVRange& r : m_loadQueueRange) {
        // The range must fit inside a single recorded range; two neighbouring ranges that only
        // cover it together do not count.
        if (r.location <= range.location && range.location + range.length <= r.location + r.length)
            return true;
    }
    return false;
}

void QVFeatureSampleMgr::addRangeToLoadQueue(QVRange range)
{
    // Merges every recorded range that overlaps or touches the new one, so the stored ranges stay
    // disjoint: given {0,5} and {10,5}, adding {5,5} leaves one range, {0,15}.
    for (auto it = m_loadQueueRange.begin(); it != m_loadQueueRange.end();) {
        const int64_t end = range.location + range.length, rEnd = it->location + it->length;
        if (range.location <= rEnd && it->location <= end) { // touching or overlapping
            const int64_t lo = std::min(range.location, it->location);
            range = { lo, std::max(end, rEnd) - lo };
            it = m_loadQueueRange.erase(it);
        } else {
            ++it;
        }
    }
    m_loadQueueRange.push_back(range);
}

// --- Computing -----------------------------------------------------------------------------------

std::optional<QVFeatureSample> QVFeatureSampleMgr::calcFeatureSampleFromData(
    const QVSampleData& data, const QVSampleDescription& description, uint64_t index)
{
    const QVSampleFormat format = description.format();
    if (format < 0 || format > 4) {
        mv::logError(QStringLiteral("Can't support sample format."));
        return std::nullopt;
    }
    // Unsigned 8-bit sound has its silence at 127, so empty data still normalises to 0 and 0.
    const double zero = format == 0 ? 127.0 : 0.0;
    double lo = zero, hi = zero;
    const uint64_t frameBytes = description.bytesPerSample();
    uint64_t frames = uint64_t(std::max<int64_t>(data.range().length, 0));
    // Never read past the bytes held, whatever the range claims.
    if (frameBytes == 0)
        frames = 0;
    else
        frames = std::min<uint64_t>(frames, uint64_t(data.data().size()) / frameBytes);
    // All channels are measured together, so one point covers the loudest channel.
    const uint64_t count = frames * description.numberOfChannel();
    const char* bytes = data.data().constData();
    switch (format) {
    case 0:
        measure<uint8_t>(bytes, count, &lo, &hi);
        lo = (lo - 127.0) / 127.0;
        hi = (hi - 127.0) / 127.0;
        break;
    case 1:
        measure<int16_t>(bytes, count, &lo, &hi);
        lo /= 32767.0;
        hi /= 32767.0;
        break;
    case 2:
        measure<int32_t>(bytes, count, &lo, &hi);
        lo /= 2147483647.0;
        hi /= 2147483647.0;
        break;
    case 3:
        measure<float>(bytes, count, &lo, &hi);
        break;
    case 4:
        measure<double>(bytes, count, &lo, &hi);
        break;
    }
    // The positive range divides by the smaller magnitude: 8-bit 255 gives (255 − 127)/127 ≈
    // 1.008, and 16-bit −32768 gives about −1.00003, so both are clamped.
    if (hi > 1.0) {
        mv::logWarning(QStringLiteral("Overlay sample."));
        hi = 1.0;
    }
    if (lo < -1.0) {
        mv::logWarning(QStringLiteral("Overlay sample."));
        lo = -1.0;
    }
    // hi is passed first, as the maximum.
    return QVFeatureSample(float(hi), float(lo), index);
}

void QVFeatureSampleMgr::calcFeatureSamplesFrom(
    uint64_t from, uint64_t to, const ProgressHandler& progressHandler)
{
    const uint64_t generation = m_cancelGeneration.load();
    // The captured pointer keeps the manager alive until the job has run.
    auto self = shared_from_this();
    calcFeatureSamplesQueue().async([self, from, to, progressHandler, generation] {
        self->runCalculation(from, to, progressHandler, generation);
    });
}

void QVFeatureSampleMgr::runCalculation(
    uint64_t from, uint64_t to, const ProgressHandler& progressHandler, uint64_t generation)
{
    const std::shared_ptr<QVFeatureSampleSource>& source = m_videoSource;
    const uint64_t rate = source ? uint64_t(std::max<int64_t>(source->sampleRate(), 0)) : 0;
    // Frames per point: a rate of 48000 with 10000 units gives 480. When a point's stretch is
    // shorter than one frame, f is 0 and only the finished report is sent.
    const uint64_t f = rate * m_unitsPerPixel / 1000000; // frames per point
    if (source && f > 0 && from <= to) {
        // The sound of a long run is fetched a bounded chunk at a time, and sliced per point.
        const uint64_t perChunk = std::max<uint64_t>(1, uint64_t(kMaxFramesPerChunk) / f);
        for (uint64_t chunk = from; chunk <= to && !cancelled(generation);) {
            const uint64_t chunkEnd = std::min(to, chunk + perChunk - 1);
            const std::shared_ptr<QVSampleBuffer> buffer
                = source->sampleBufferWithRange({ int64_t(chunk * f), int64_t((chunkEnd - chunk + 1) * f) });
            // A missing buffer ends the whole run; the finished report still follows.
            if (!buffer)
                break;
            const QVRange held = buffer->rangeOfData();
            for (uint64_t i = chunk; i <= chunkEnd; ++i) {
                if (cancelled(generation))
                    break;
                if (featureSampleWithIndexOfSource(i))
                    continue;
                if (cancelled(generation))
                    break;
                const int64_t start = int64_t(i * f);
                // The point's frames must lie wholly inside what the buffer holds. For example,
                // with 480 frames per point and a buffer holding {0, 4800}, point 10 starts at
                // 4800 and is skipped.
                if (start < held.location || start + int64_t(f) > held.location + held.length) {
                    mv::logWarning(QStringLiteral("Out of featuresample range."));
                    continue;
                }
                const QVSampleDataPtr slice = buffer->sampleDataWithRange({ start, int64_t(f) });
                const std::optional<QVFeatureSample> sample = slice
                    ? calcFeatureSampleFromData(*slice, *buffer->sampleDescription(), i)
                    : std::nullopt;
                if (!sample) {
                    mv::logError(QStringLiteral("Failed to create feater samples."));
                    continue;
                }
                insertFeatureSample(*sample);
                notify(progressHandler, false, i, generation);
            }
            // Stopping here, rather than testing chunkEnd + 1, avoids a wrap to 0 when `to` is the
            // largest index.
            if (chunkEnd == to)
                break;
            chunk = chunkEnd + 1;
        }
    }
    // Sent after a break or when nothing was computed too, unless the run was cancelled.
    notify(progressHandler, true, kFinishedIndex, generation);
}

void QVFeatureSampleMgr::notify(
    const ProgressHandler& handler, bool finished, uint64_t index, uint64_t generation)
{
    // Nothing is posted without a handler or once the generation has moved on.
    if (!handler || cancelled(generation))
        return;
    auto self = shared_from_this();
    // Checked again on delivery: a cancel between posting and delivery silences the call.
    mv::DispatchQueue::main().async([self, handler, finished, index, generation] {
        if (!self->cancelled(generation))
            handler(finished, index);
    });
}
