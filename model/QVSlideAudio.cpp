// A slide's sound for a span of timeline frames: the matching span of its source's decoded PCM,
// moved to timeline frames and shaped by the volume and the fades. Requests mostly come in
// sequence (50 ms player buffers, 2400-frame export blocks), so the decode is kept and continued.

#include "media/QVMutableSampleBuffer.h"
#include "media/QVSampleContext.h"
#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "model/QVAudioAttribute.h"
#include "model/QVAudioFade.h"
#include "model/QVBaseFunction.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>

namespace {
// A request that starts this far behind the cached end still continues the decode; a fresh
// decode that would start this close to the source's start starts at its first frame.
constexpr int64_t kReuseWindow = 96000;
// Frames kept behind the start of the last request; older ones are dropped so a long slide
// played or exported does not hold all its sound.
constexpr int64_t kKeepBehind = kReuseWindow;

// Returned by sourceRangeFromSlide when the request is empty, not found or misses the slide;
// callers test its location against NSNotFound or its zero length.
const QVRange kNotFoundRange { NSNotFound, 0 };

// Gain a holder imposes: 1 with no holder, 0 when it mutes, otherwise its volume. Slide attributes
// and fades both pass through here, so a fade's level is read the same way as the slide's.
double levelOf(const QVAudioAttribute* holder)
{
    if (!holder)
        return 1.0;
    return holder->muteAudio() ? 0.0 : holder->volume();
}

// Levels within QVBaseFunction::expression() of 1 count as unchanged, and the callers below then
// skip the pass over the bytes.
bool isUnity(double level)
{
    return std::fabs(level - 1) <= QVBaseFunction::expression();
}
} // namespace

// The slide's place on the timeline in frames at the description's rate (truncated to an integer):
// start from timestamp(), length from duration().
QVRange QVSlide::samplesRangeWithDescription(const QVSampleDescription& description) const
{
    const int64_t rate = int64_t(description.samplerate());
    return { QVBaseFunction::indexOfSamplesWithTimestamp(timestamp(), rate),
        QVBaseFunction::numberOfSamplesWithDuration(duration(), rate) };
}

// Same length as the timeline range, only the start differs (taken from timestampOfSource()), so
// converting between the two is a constant shift.
QVRange QVSlide::sourceSamplesRangeWithDescription(const QVSampleDescription& description) const
{
    const int64_t rate = int64_t(description.samplerate());
    return { QVBaseFunction::indexOfSamplesWithTimestamp(timestampOfSource(), rate),
        QVBaseFunction::numberOfSamplesWithDuration(duration(), rate) };
}

// Clips the request to the slide's timeline span, then shifts it. Example: timeline starts at
// 48000, source at 96000, request {40000, 20000}: the clip gives {48000, 12000} (for a slide at
// least that long), and the shift of +48000 gives {96000, 12000}.
QVRange QVSlide::sourceRangeFromSlide(QVRange range, const QVSampleDescription& description) const
{
    if (range.length == 0 || range.location == NSNotFound)
        return kNotFoundRange;
    const QVRange timeline = samplesRangeWithDescription(description);
    const QVRange inside = QVIntersectionRange(range, timeline);
    if (inside.length <= 0)
        return kNotFoundRange;
    const QVRange source = sourceSamplesRangeWithDescription(description);
    return { inside.location + source.location - timeline.location, inside.length };
}

// Inverse of sourceRangeFromSlide, but its misses differ: an empty or not-found input comes back
// unchanged, and a range outside the source span gives {0, 0}. Callers therefore test the length,
// not the location.
QVRange QVSlide::sourceRangeToSlide(QVRange range, const QVSampleDescription& description) const
{
    if (range.length == 0 || range.location == NSNotFound)
        return range;
    const QVRange source = sourceSamplesRangeWithDescription(description);
    const QVRange inside = QVIntersectionRange(range, source);
    if (inside.length <= 0)
        return { 0, 0 };
    const QVRange timeline = samplesRangeWithDescription(description);
    return { inside.location + timeline.location - source.location, inside.length };
}

// Keeps list order, and only fades whose frame span is non-empty and meets the range; an empty or
// negative range finds none.
QVAudioFadeList QVSlide::audioFadesWithRanges(QVRange range, const QVSampleDescription& description) const
{
    QVAudioFadeList found;
    if (range.length <= 0)
        return found;
    for (const auto& fade : audioFades()) {
        const QVRange span = fade->filterSampleRangeWithDescription(description);
        if (span.length > 0 && QVRangesIntersect(span, range))
            found.append(fade);
    }
    return found;
}

// Read under m_audioLock because samplesWithDescription replaces the buffer under the same lock;
// an empty range before anything is decoded.
QVRange QVSlide::decodedAudioRange() const
{
    std::lock_guard lock(m_audioLock);
    return m_audioCache.buffer ? m_audioCache.buffer->lastDataRange() : QVRange {};
}

// Returns null for a missing or zero-size description, missing or muted attributes, a request that
// misses the slide, or a failed decode. Otherwise it takes source frames from the cache or the
// decoder, moves them to timeline frames, then applies volume and fades.
std::shared_ptr<QVSampleData> QVSlide::samplesWithDescription(
    const std::shared_ptr<const QVSampleDescription>& description, QVRange range) const
{
    if (!description || description->bytesPerSample() == 0)
        return nullptr;
    const auto attributes = audioAttributes();
    if (!attributes || attributes->muteAudio())
        return nullptr;
    const QVSampleDescription& d = *description;
    const QVRange timeline = samplesRangeWithDescription(d);
    if (QVIntersectionRange(range, timeline).length <= 0)
        return nullptr;
    const QVRange wanted = sourceRangeFromSlide(range, d);
    if (wanted.length <= 0 || wanted.location == NSNotFound) {
        mv::logError(QStringLiteral("No source data range."));
        return nullptr;
    }
    const int64_t h = wanted.location;
    const int64_t n = wanted.length;

    QVSampleDataPtr data;
    {
        // The whole decode runs under this lock, so concurrent requests queue up and continue one
        // decode instead of starting two.
        std::lock_guard lock(m_audioLock);
        auto& cache = m_audioCache;
        // Cached frames are reused only for an equal description; any other layout or rate starts
        // a new decode below.
        const bool sameDescription = cache.buffer && cache.buffer->sampleDescription()
            && cache.buffer->sampleDescription()->isEqualTo(&d);
        // Hit: every wanted frame is already held, so nothing is decoded.
        if (sameDescription && cache.buffer->validateRange(wanted)) {
            data = cache.buffer->sampleDataWithRange(wanted);
        } else {
            QVRange fill;
            const QVRange held = sameDescription ? cache.buffer->lastDataRange() : QVRange {};
            const int64_t heldEnd = held.location + held.length;
            // Continue the existing decode when the request starts no earlier than the held data
            // and no more than kReuseWindow past its end. The fill runs from the held end to the
            // request's end, so the decoder carries on without a seek. Example: held {0, 48000},
            // request h = 50400, n = 2400 gives fill {48000, 4800}.
            if (sameDescription && cache.context && h >= held.location
                && uint64_t(h) <= uint64_t(heldEnd) + kReuseWindow) {
                fill = QVMakeRange(heldEnd, h + n - heldEnd);
            } else {
                // Anything else discards the old buffer and decoding context and starts over.
                cache.buffer = QVMutableSampleBuffer::initWithSampleDescription(description);
                cache.context = QVSampleContext::init();
                if (!cache.buffer)
                    return nullptr;
                cache.context->setEndOfSource(false);
                // A fresh decode starting within kReuseWindow of frame 0 decodes from 0, so
                // slightly earlier later requests still hit. Example: h = 30000, n = 2400 gives
                // fill {0, 32400}; h = 200000 gives exactly {200000, 2400}.
                fill = uint64_t(h) < uint64_t(kReuseWindow) ? QVRange { 0, h + n } : QVRange { h, n };
            }
            const auto source = videoSource();
            if (!source) {
                mv::logError(QStringLiteral("Error resource id."));
                return nullptr;
            }
            // The fill length can be zero or negative when the request ends inside held data; no
            // decode is asked for then.
            if (fill.length > 0)
                source->fillSamplesRange(fill, cache.buffer, *cache.context);
            if (cache.buffer->validateRange(wanted)) {
                data = cache.buffer->sampleDataWithRange(wanted);
            } else if (cache.context->endOfSource()) {
                const QVRange available = QVIntersectionRange(cache.buffer->lastDataRange(), wanted);
                if (available.length > 0)
                    data = cache.buffer->sampleDataWithRange(available);
            } else {
                mv::logError(QStringLiteral("Failed to get sample data."));
                return nullptr;
            }
        }
        // Drop what lies well behind this request; a later jump back decodes it again.
        const QVRange held = cache.buffer->lastDataRange();
        // Trims only when the held data starts more than 2 * kKeepBehind behind h, then keeps from
        // h - kKeepBehind. Trimming therefore happens at most once per kKeepBehind frames of
        // progress. Example: held from 0, h = 200000: keep = 104000, and bytes are copied from
        // offset 104000 * frameBytes. If the trimmed buffer cannot be made, the old one stays.
        if (h - held.location > 2 * kKeepBehind) {
            const int64_t keep = h - kKeepBehind;
            const int64_t frameBytes = int64_t(d.bytesPerSample());
            const QVRange tail { keep, held.location + held.length - keep };
            const QByteArray bytes = cache.buffer->cacheBuffer().mid((keep - held.location) * frameBytes);
            if (auto trimmed
                = QVMutableSampleBuffer::initWithSampleDescriptionDataWithRange(description, bytes, tail))
                cache.buffer = std::move(trimmed);
        }
    }
    if (!data || data->range().length == 0 || data->range().length == NSNotFound)
        return nullptr;

    // Back to timeline frames. The lengths match when every returned frame lies inside the source
    // span; otherwise the bytes are cut down to the part inside it.
    const QVRange placed = sourceRangeToSlide(data->range(), d);
    std::shared_ptr<QVSampleData> moved;
    if (placed.length == data->range().length) {
        moved = std::make_shared<QVSampleData>(data->data(), placed);
    } else {
        if (placed.length <= 0)
            return nullptr;
        // Example: data {95000, 4000} with the source span starting at 96000 gives part {96000,
        // 3000}, taken from byte offset 1000 * frameBytes.
        const QVRange part = QVIntersectionRange(data->range(), sourceSamplesRangeWithDescription(d));
        const int64_t frameBytes = int64_t(d.bytesPerSample());
        moved = std::make_shared<QVSampleData>(
            data->data().mid((part.location - data->range().location) * frameBytes, part.length * frameBytes),
            placed);
    }
    // Volume and fades are applied to timeline frames, the same frames the fade spans are compared
    // against.
    return filterSampleData(moved, d);
}

// Three cases: no fades, fades that miss these frames, and fades that cross them. In the last case
// the frames are walked left to right in segments.
std::shared_ptr<QVSampleData> QVSlide::filterSampleData(
    const std::shared_ptr<QVSampleData>& data, const QVSampleDescription& description) const
{
    if (!data)
        return nullptr;
    const QVRange r = data->range();
    const auto attributes = audioAttributes();
    const auto fades = audioFades();
    // With no fades the slide's level is applied to the whole range, even when it is 1.
    if (fades.isEmpty())
        return QVAudioFade::adjustSampleData(data, r, levelOf(attributes.get()), description);

    const auto overlapping = audioFadesWithRanges(r, description);
    if (overlapping.isEmpty()) {
        // When no fade crosses these frames, the last fade that ended before them sets the level;
        // with none, the slide's own level does.
        double level = levelOf(attributes.get());
        const int64_t at
            = QVBaseFunction::timestampOfSampleAtIndex(r.location, int64_t(description.samplerate()));
        if (const auto before = audioFadeBeforeTimestamp(at))
            level = levelOf(before.get());
        return isUnity(level) ? data : QVAudioFade::adjustSampleData(data, r, level, description);
    }

    // The level in force entering the first crossing fade comes from the fade before it, or from
    // the slide when there is none.
    std::shared_ptr<QVAudioAttribute> holder = audioFadeBeforeAudioFade(overlapping.first().get());
    if (!holder)
        holder = attributes;
    int64_t cursor = r.location;
    auto result = data;
    // Each gap before a fade takes the holder's level, each fade shapes its own frames starting
    // from the holder, and then it becomes the holder. Example: r {0, 4800}, one fade over {1200,
    // 1200}, slide level 0.5: [0, 1200) is scaled by 0.5, [1200, 2400) is shaped by the fade, and
    // [2400, 4800) takes the fade's level.
    for (const auto& fade : overlapping) {
        const QVRange inside = QVIntersectionRange(r, fade->filterSampleRangeWithDescription(description));
        // A fade with no frames in r shapes nothing but still passes its level on to the next
        // segment.
        if (inside.length <= 0) {
            holder = fade;
            continue;
        }
        const double level = levelOf(holder.get());
        if (inside.location > cursor && !isUnity(level))
            result = QVAudioFade::adjustSampleData(
                result, { cursor, inside.location - cursor }, level, description);
        result = fade->filterSampleData(result, inside, description, holder.get());
        holder = fade;
        cursor = inside.location + inside.length;
    }
    const int64_t end = r.location + r.length;
    // The tail after the last fade keeps that fade's level.
    if (cursor < end) {
        const double level = levelOf(holder.get());
        if (!isUnity(level))
            result = QVAudioFade::adjustSampleData(result, { cursor, end - cursor }, level, description);
    }
    return result;
}

QList<std::shared_ptr<QVFeatureSample>> QVSlide::featureSamplesWithTimestamp(int64_t timestamp, int64_t duration,
    int64_t unitsPerPixel, const std::function<void(bool finished, uint64_t index)>& progressHandler) const
{
    // Empty when the slide has no audio, unitsPerPixel is not positive, or the source is missing
    // or has no valid audio. A negative source start or duration is clamped to 0 before the
    // unsigned call.
    if (!audioIsExist() || unitsPerPixel <= 0)
        return {};
    const auto source = videoSource();
    if (!source || !source->audioValidate())
        return {};
    const int64_t sourceTime = timestampToSourceTimestamp(timestamp);
    return source->featureSamplesWithTimestamp(uint64_t(std::max<int64_t>(sourceTime, 0)),
        uint64_t(std::max<int64_t>(duration, 0)), uint64_t(unitsPerPixel), progressHandler);
}

int64_t QVSlide::timestampWithIndexOfFeatureSamples(uint64_t index) const
{
    const auto source = videoSource();
    if (!source)
        return 0;
    // Points start before the in-point when it falls inside one; those belong to its start.
    uint64_t sourceTime = source->timestampWithIndexOfFeatureSample(index);
    const int64_t in = timestampOfSource();
    if (sourceTime < uint64_t(in))
        sourceTime = uint64_t(in);
    // Capped at INT64_MAX so a huge unsigned time does not turn negative when cast; with no source
    // the answer is 0.
    return timestampFromSourceTimestamp(int64_t(std::min<uint64_t>(sourceTime, INT64_MAX)));
}
