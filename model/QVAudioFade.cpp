/*
 * Places a fade on its slide and applies it to audio. The start is kept relative to a weakly held
 * container and made absolute on each read, so the setters can clamp it between neighbouring fades
 * and the slide's bounds. For audio, the fade becomes a frame range at the description's rate,
 * which is intersected with the block and with the caller's range. scaledCopy then rewrites those
 * frames in a copy, with a gain for each frame: constant in adjustSampleData and a straight ramp
 * in filterSampleData.
 */
#include "model/QVAudioFade.h"

#include "media/QVSampleDescription.h"
#include "model/QVBaseFunction.h"
#include "model/QVDecodedValuesPrivate.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int64_t endOf(const QVAudioFade& fade)
{
    return qvtime::add(fade.timestamp(), fade.duration());
}

// Bytes of one sample of the interleaved formats; 0 for any other code.
int sampleBytes(QVSampleFormat format)
{
    // The codes match scaleSample: 0 is unsigned 8-bit, 1 and 2 are signed 16- and 32-bit, 3 is
    // float and 4 is double.
    switch (format) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 0;
    }
}

// memcpy reads a sample at any byte offset without alignment or aliasing trouble.
template <class T> T load(const char* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T> void store(char* p, T value)
{
    std::memcpy(p, &value, sizeof value);
}

// Truncated toward zero and held inside [lo, hi]; a product that is not a number gives the
// format's silence rather than an undefined conversion.
int64_t truncatedAndClamped(double value, int64_t lo, int64_t hi, int64_t silence)
{
    // NaN is tested first because every comparison with it is false and int64_t(NaN) is undefined.
    // Example: a 16-bit sample of 30000 × 2.0 = 60000 returns 32767.
    if (std::isnan(value))
        return silence;
    if (value <= double(lo))
        return lo;
    if (value >= double(hi))
        return hi;
    return int64_t(value);
}

void scaleSample(QVSampleFormat format, char* p, double gain)
{
    switch (format) {
    case 0: // centred on 127, as silence is
        // Example: sample 200 at gain 0.5 gives (200 − 127) × 0.5 + 127 = 163.5, which is stored
        // as 163.
        store<uint8_t>(
            p, uint8_t(truncatedAndClamped((load<uint8_t>(p) - 127.0) * gain + 127.0, 0, 255, 127)));
        break;
    case 1:
        store<int16_t>(p, int16_t(truncatedAndClamped(load<int16_t>(p) * gain, INT16_MIN, INT16_MAX, 0)));
        break;
    case 2:
        store<int32_t>(p, int32_t(truncatedAndClamped(load<int32_t>(p) * gain, INT32_MIN, INT32_MAX, 0)));
        break;
    case 3:
        store<float>(p, float(double(load<float>(p)) * gain));
        break;
    case 4:
        store<double>(p, load<double>(p) * gain);
        break;
    }
}

// A copy of data whose frames in `frames` (absolute, inside data's range) are scaled by
// gainOf(frame index); data itself when the format is unknown or no byte is affected.
template <class GainOf>
QVSampleDataPtr scaledCopy(
    const QVSampleDataPtr& data, QVRange frames, const QVSampleDescription& description, GainOf gainOf)
{
    const QVSampleFormat format = description.format();
    const int bytes = sampleBytes(format);
    if (bytes == 0) {
        mv::logError(QStringLiteral("Can't support such format(%1)").arg(format));
        return data;
    }
    const uint64_t frameBytes = description.bytesPerSample();
    // The bytesPerSample value is used as the stride of one frame across all channels, so it must
    // be a whole number of samples. For 16-bit stereo it is 4, which gives 2 channels.
    if (frameBytes == 0 || frameBytes > uint64_t(INT32_MAX) || frameBytes % bytes != 0)
        return data;
    const int64_t stride = int64_t(frameBytes);
    const int64_t channels = stride / bytes;
    // The bytes may hold fewer frames than the range says; only frames that are there change.
    const int64_t first = frames.location - data->range().location;
    // Example: data starts at frame 1000 and holds 600 frames, and frames starts at 1200 for 500.
    // Then first is 200 and end is min(700, 600) = 600, so only 400 frames change.
    const int64_t end = std::min(first + frames.length, int64_t(data->data().size()) / stride);
    if (first < 0 || first >= end)
        return data;
    // The QByteArray copy shares storage until data() is called for writing, which detaches it, so
    // the caller's block keeps its samples.
    QByteArray bytesOut = data->data();
    char* out = bytesOut.data();
    for (int64_t i = first; i < end; ++i) {
        const double gain = gainOf(data->range().location + i);
        char* frame = out + i * stride;
        for (int64_t c = 0; c < channels; ++c)
            scaleSample(format, frame + c * bytes, gain);
    }
    return std::make_shared<QVSampleData>(std::move(bytesOut), data->range());
}

// QVIntersectionRange for ranges whose lengths are not negative and whose ends fit; {0, 0}
// otherwise.
QVRange overlapOf(QVRange a, QVRange b)
{
    int64_t end = 0;
    // Negative lengths, or ends that overflow int64, count as no overlap instead of reaching
    // QVIntersectionRange.
    if (a.length < 0 || b.length < 0 || __builtin_add_overflow(a.location, a.length, &end)
        || __builtin_add_overflow(b.location, b.length, &end))
        return { 0, 0 };
    return QVIntersectionRange(a, b);
}

} // namespace

std::shared_ptr<QVAudioFade> QVAudioFade::initWithTimestamp(
    int64_t timestamp, int64_t duration, const std::shared_ptr<QVAudioFadeContainer>& container)
{
    auto fade = std::shared_ptr<QVAudioFade>(new QVAudioFade());
    // The container's start is subtracted so that the stored start is relative. Without a
    // container the given value is kept as it is.
    fade->m_timestamp = container ? qvtime::subtract(timestamp, container->timestamp()) : timestamp;
    fade->m_duration = duration;
    fade->m_container = container;
    fade->m_identifier = QVBaseFunction::stringFromUUID();
    return fade;
}

std::shared_ptr<QVAudioFade> QVAudioFade::init()
{
    return initWithTimestamp(0, QVBaseFunction::defaultFadeDuration(), nullptr);
}

std::shared_ptr<QVAudioFadeContainer> QVAudioFade::container() const
{
    std::lock_guard lock(m_containerLock);
    // Through the weak link this gives null once the slide is gone. The lock keeps a concurrent
    // setContainer from tearing the read.
    return m_container.lock();
}

void QVAudioFade::setContainer(const std::shared_ptr<QVAudioFadeContainer>& container)
{
    std::lock_guard lock(m_containerLock);
    m_container = container;
}

int64_t QVAudioFade::containerStart() const
{
    const auto slide = container();
    return slide ? slide->timestamp() : 0;
}

int64_t QVAudioFade::timestamp() const
{
    return qvtime::add(containerStart(), m_timestamp);
}

void QVAudioFade::restoreTimestamp(int64_t timestamp)
{
    const int64_t start = containerStart();
    ChangeScope change(*this, QStringLiteral("timestamp"));
    m_timestamp = qvtime::subtract(timestamp, start);
}

void QVAudioFade::setTimestamp(int64_t timestamp)
{
    const auto slide = container();
    // Without a slide there are no neighbours or bounds, so the value is stored as given.
    if (!slide) {
        ChangeScope change(*this, QStringLiteral("timestamp"));
        m_timestamp = timestamp;
        return;
    }
    int64_t t = timestamp;
    // The first fade is held at the slide's start, as a left-edge resize holds it.
    if (const auto previous = slide->audioFadeBeforeAudioFade(this))
        t = std::max(t, endOf(*previous));
    else
        t = std::max(t, slide->timestamp());
    // The upper limit wins over the lower one.
    if (const auto next = slide->audioFadeAfterAudioFade(this)) {
        if (next->timestamp() < qvtime::add(t, m_duration))
            t = qvtime::subtract(next->timestamp(), m_duration);
    } else {
        // Example: a slide at 1,000,000 lasting 5,000,000, with no other fades, and a fade
        // duration of 1,000,000 asked for 5,500,000. The lower bound passes, but slideEnd
        // 6,000,000 < 6,500,000, so t becomes 5,000,000 and 4,000,000 is stored.
        const int64_t slideEnd = qvtime::add(slide->timestamp(), slide->duration());
        if (slideEnd < qvtime::add(t, m_duration))
            t = qvtime::subtract(slideEnd, m_duration);
    }
    ChangeScope change(*this, QStringLiteral("timestamp"));
    // The start is stored relative to the slide. When the fade is longer than the room left, t can
    // end up before the lower bound.
    m_timestamp = qvtime::subtract(t, slide->timestamp());
}

void QVAudioFade::setDuration(int64_t duration)
{
    int64_t d = duration;
    if (const auto slide = container()) {
        // Only the end is clamped and the current start stays. Example: start 2,000,000, next fade
        // at 2,300,000, asked for 1,000,000: d becomes 300,000.
        const int64_t start = timestamp();
        if (const auto next = slide->audioFadeAfterAudioFade(this)) {
            if (next->timestamp() < qvtime::add(start, d))
                d = qvtime::subtract(next->timestamp(), start);
        } else {
            const int64_t slideEnd = qvtime::add(slide->timestamp(), slide->duration());
            if (slideEnd < qvtime::add(start, d))
                d = qvtime::subtract(slideEnd, start);
        }
    }
    ChangeScope change(*this, QStringLiteral("duration"));
    // The minimum is applied last, so it can push the end past the next fade or the slide's end.
    m_duration = std::max(d, QVBaseFunction::minDurationSupported());
}

QVariant QVAudioFade::valueForKey(const QString& key) const
{
    if (key == QLatin1String("timestamp"))
        return qint64(timestamp());
    if (key == QLatin1String("duration"))
        return qint64(duration());
    if (key == QLatin1String("identifier"))
        return identifier();
    return QVAudioAttribute::valueForKey(key);
}

bool QVAudioFade::setValueForKey(const QString& key, const QVariant& value)
{
    const bool isTimestamp = key == QLatin1String("timestamp");
    if (!isTimestamp && key != QLatin1String("duration"))
        return QVAudioAttribute::setValueForKey(key, value);
    if (isNil(value)) {
        setNilValueForKey(key);
        return true;
    }
    bool ok = false;
    // A value toLongLong cannot read is refused with false. Any readable value goes through the
    // clamping setter for its key.
    const qint64 time = value.toLongLong(&ok);
    if (!ok)
        return false;
    isTimestamp ? setTimestamp(time) : setDuration(time);
    return true;
}

void QVAudioFade::fixedEndTimestampToSetDuration(int64_t duration)
{
    // The minimum comes first, and the start limit can then shorten the duration further. Example:
    // end 3,000,000, previous fade ending at 2,500,000, asked for 1,000,000: d becomes 500,000 and
    // the start 2,500,000.
    int64_t d = std::max(duration, QVBaseFunction::minDurationSupported());
    const int64_t end = endOf(*this);
    if (const auto slide = container()) {
        const auto previous = slide->audioFadeBeforeAudioFade(this);
        const int64_t floor = previous ? endOf(*previous) : slide->timestamp();
        if (qvtime::subtract(end, d) < floor)
            d = qvtime::subtract(end, floor);
    }
    // The start moves first, under the duration still in force, so a fade pinned on its right
    // shortens at the right instead.
    setTimestamp(qvtime::subtract(end, d));
    // setDuration now measures from the moved start and holds the end at the next fade or at the
    // slide's end.
    setDuration(d);
}

QVRange QVAudioFade::filterSampleRangeWithDescription(const QVSampleDescription& description) const
{
    const int64_t rate = int64_t(std::min<uint64_t>(description.samplerate(), INT64_MAX));
    return { QVBaseFunction::indexOfSamplesWithTimestamp(timestamp(), rate),
        QVBaseFunction::numberOfSamplesWithDuration(m_duration, rate) };
}

QVSampleDataPtr QVAudioFade::adjustSampleData(
    const QVSampleDataPtr& data, QVRange range, double volume, const QVSampleDescription& description)
{
    // A gain within QVBaseFunction::expression() of 1 changes nothing, so the block is handed back
    // without a copy.
    if (!data || std::abs(volume - 1.0) < QVBaseFunction::expression())
        return data;
    const QVRange frames = overlapOf(range, data->range());
    if (frames.length == 0)
        return data;
    return scaledCopy(data, frames, description, [volume](int64_t) { return volume; });
}

QVSampleDataPtr QVAudioFade::filterSampleData(const QVSampleDataPtr& data, QVRange range,
    const QVSampleDescription& description, const QVAudioAttribute* stateBefore) const
{
    if (!data)
        return data;
    const QVRange fade = filterSampleRangeWithDescription(description);
    const QVRange frames = overlapOf(overlapOf(data->range(), range), fade);
    // A location of NSNotFound or a zero length means the ranges share no frame. A fade of zero
    // frames leaves no overlap, so the division by fade.length below is not reached.
    if (frames.location == NSNotFound || frames.length == 0)
        return data;
    const double before = stateBefore ? stateBefore->level() : 1.0;
    // A muted fade ramps to the silence it holds afterwards, so the sound does not jump there.
    const double after = level();
    const double first = double(fade.location);
    // The gain moves linearly from before at the fade's first frame and would reach after one
    // frame past its end. Example: before 1.0, muted so after is 0, fade at frame 96000 for 48000
    // frames: frame 120000 gets 1 − 24000/48000 = 0.5.
    const double step = (after - before) / double(fade.length);
    return scaledCopy(
        data, frames, description, [=](int64_t frame) { return (double(frame) - first) * step + before; });
}

std::shared_ptr<QVAudioAttribute> QVAudioFade::copyWithZone() const
{
    // Returns a fade rather than a plain attribute, so a copy made through the base keeps its
    // times and container.
    return copyFade();
}

std::shared_ptr<QVAudioFade> QVAudioFade::copyFade() const
{
    // The absolute start and the container are passed in, so the relative start is recomputed. The
    // setters copy the volume and mute flag, and the identifier is new.
    auto copy = initWithTimestamp(timestamp(), m_duration, container());
    copy->setVolume(volume());
    copy->setMuteAudio(muteAudio());
    return copy;
}

std::shared_ptr<QVAudioFade> QVAudioFade::snapshotFade() const
{
    auto copy = copyFade();
    // Only the identifier differs from copyFade, so undo can match the record to the live fade.
    copy->m_identifier = m_identifier;
    return copy;
}

QString QVAudioFade::archiveClassName() const
{
    return QStringLiteral("QVAudioFade");
}

void QVAudioFade::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    QVAudioAttribute::encodeWithCoder(coder);
    coder.encodeInt64(m_timestamp, QStringLiteral("_timestamp"));
    coder.encodeInt64(m_duration, QStringLiteral("_duration"));
    coder.encodeObject(m_identifier, QStringLiteral("_identifier"));
}

std::shared_ptr<QVAudioFade> QVAudioFade::initWithCoder(mv::KeyedUnarchiver& coder)
{
    auto fade = std::shared_ptr<QVAudioFade>(new QVAudioFade());
    if (!fade->decodeAttributeKeys(coder))
        return nullptr;
    // Until setContainer is called, timestamp() reports this stored relative value.
    fade->m_timestamp = qvdecode::time(coder, QStringLiteral("_timestamp"));
    fade->m_duration = qvdecode::time(coder, QStringLiteral("_duration"));
    const QString identifier = coder.decodeString(QStringLiteral("_identifier"));
    // This one check covers the time and identifier reads; any fault returns null.
    if (coder.failed())
        return nullptr;
    // Selections and undo find fades by identifier; a fade without one would match any other.
    fade->m_identifier = identifier.isEmpty() ? QVBaseFunction::stringFromUUID() : identifier;
    return fade;
}

bool QVAudioFade::registerArchiveClass()
{
    // This is computed before the &&, so the base class is registered even when the fade's own
    // registration fails. The result is true only when both succeed.
    const bool attribute = QVAudioAttribute::registerArchiveClass();
    return mv::registerArchiveClass<QVAudioFade>({ QStringLiteral("QVAudioFade"),
               QStringLiteral("QVAudioAttribute"), QStringLiteral("NSObject") })
        && attribute;
}
