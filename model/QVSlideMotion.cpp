/*
 * Keeps one timed motion of a slide's picture: its start, stored relative to the owning slide, its
 * duration, its pacing and an identifier. Bounds takes a snapshot of the slide and the motions on
 * either side, and each clamping setter reads it so that motions in one slide don't overlap and
 * don't run past the slide's end. The key-value setters pass through the same clamps. Snapshots,
 * restores and archives write the stored fields directly, so a saved state comes back exactly as
 * it was.
 */
#include "model/QVSlideMotion.h"

#include "model/QVBaseFunction.h"
#include "model/QVDecodedValuesPrivate.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "model/QVTransitionBase.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <cmath>

namespace {

// Absolute end, meaning absolute start plus duration, summed through qvtime::add like every other
// time sum in this file.
int64_t endOf(const QVSlideMotion& motion)
{
    return qvtime::add(motion.timestamp(), motion.duration());
}

struct Pacing {
    QVTimeFunction function;
    const char* name;
};
// The table behind both name lookups, each a linear scan over its four entries.
constexpr Pacing kPacings[] = {
    { QVTimeFunctionLinear, "Linear pacing" },
    { QVTimeFunctionEaseIn, "Ease-in pacing" },
    { QVTimeFunctionEaseOut, "Ease-out pacing" },
    { QVTimeFunctionEaseInEaseOut, "Ease-in-ease out pacing" },
};

} // namespace

// What the clamps read of the slide at the moment of a call.
struct QVSlideMotion::Bounds {
    std::shared_ptr<QVImageAttributeContainer> slide;
    std::shared_ptr<QVSlideMotion> previous;
    std::shared_ptr<QVSlideMotion> next;

    // A motion with no slide has no neighbours, and slideStart() is then 0, so relative and
    // absolute times are equal.
    explicit Bounds(const QVSlideMotion& motion)
        : slide(motion.container())
    {
        if (slide) {
            previous = slide->motionBeforeMotion(&motion);
            next = slide->motionAfterMotion(&motion);
        }
    }
    int64_t slideStart() const { return slide ? slide->timestamp() : 0; }
    int64_t slideEnd() const { return qvtime::add(slide->timestamp(), slide->duration()); }
};

QVSlideMotion::QVSlideMotion() = default;

QString QVSlideMotion::nameFromTimeFunction(QVTimeFunction function)
{
    for (const Pacing& pacing : kPacings) {
        if (pacing.function == function)
            return QString::fromLatin1(pacing.name);
    }
    return QString();
}

QVTimeFunction QVSlideMotion::nameToTimeFunction(const QString& name)
{
    for (const Pacing& pacing : kPacings) {
        if (name == QLatin1String(pacing.name))
            return pacing.function;
    }
    // This default differs from nameFromTimeFunction, which answers a null string for a value it
    // doesn't know.
    return QVTimeFunctionEaseIn;
}

std::shared_ptr<QVSlideMotion> QVSlideMotion::initWithTimestamp(int64_t timestamp, int64_t duration,
    QSizeF oriSize, const std::shared_ptr<QVImageAttributeContainer>& container)
{
    // Only a size where both sides are 0 is refused, so a size such as 0×100 still gets a motion.
    if (oriSize.width() == 0.0 && oriSize.height() == 0.0)
        return nullptr;
    std::shared_ptr<QVSlideMotion> motion(new QVSlideMotion());
    motion->initFields(oriSize, container);
    // The absolute start is stored relative to the slide. For example, a slide at 10,000,000 and a
    // start of 12,000,000 are stored as 2,000,000.
    motion->m_timestamp = qvtime::subtract(timestamp, container ? container->timestamp() : 0);
    motion->m_duration = duration;
    motion->m_timeFunction = QVTimeFunctionLinear;
    motion->m_identifier = QVBaseFunction::stringFromUUID();
    return motion;
}

std::shared_ptr<QVSlideMotion> QVSlideMotion::initWithSize(
    QSizeF size, const std::shared_ptr<QVImageAttributeContainer>& container)
{
    return initWithTimestamp(0, QVBaseFunction::defaultMotionDuration(), size, container);
}

int64_t QVSlideMotion::timestamp() const
{
    const std::shared_ptr<QVImageAttributeContainer> slide = container();
    return slide ? qvtime::add(slide->timestamp(), m_timestamp) : m_timestamp;
}

void QVSlideMotion::setTimestamp(int64_t timestamp)
{
    // The neighbours are read once, at the time of the call. The result is absolute, and only the
    // last step converts it back to relative.
    const Bounds bounds(*this);
    int64_t t = timestamp;
    if (bounds.previous) {
        const int64_t previousEnd = endOf(*bounds.previous);
        // For example, if the previous motion ends at 2,000,000, a request for 1,500,000 becomes
        // 2,000,000.
        if (t < previousEnd)
            t = previousEnd;
    }
    // The end bound wins over the previous motion's. A motion without a slide has no end bound.
    if (bounds.next) {
        const int64_t nextStart = bounds.next->timestamp();
        // With a 1,000,000 duration and the next motion at 5,000,000, a request for 4,500,000
        // would end at 5,500,000, so it becomes 4,000,000. This comes after the previous-end
        // clamp, so it can move the start back before that end.
        if (nextStart < qvtime::add(t, m_duration))
            t = qvtime::subtract(nextStart, m_duration);
    } else if (bounds.slide) {
        const int64_t slideEnd = bounds.slideEnd();
        if (slideEnd < qvtime::add(t, m_duration))
            t = qvtime::subtract(slideEnd, m_duration);
    }
    willChangeValueForKey("timestamp");
    // The observers see the change between these two calls. Observers reading "timestamp" get the
    // absolute value through timestamp().
    m_timestamp = qvtime::subtract(t, bounds.slideStart());
    didChangeValueForKey("timestamp");
}

void QVSlideMotion::restoreTimestamp(int64_t timestamp)
{
    const std::shared_ptr<QVImageAttributeContainer> slide = container();
    willChangeValueForKey("timestamp");
    // Only the relative conversion happens here, with no neighbour or slide-end checks.
    m_timestamp = qvtime::subtract(timestamp, slide ? slide->timestamp() : 0);
    didChangeValueForKey("timestamp");
}

void QVSlideMotion::setDuration(int64_t duration)
{
    const Bounds bounds(*this);
    const int64_t start = timestamp();
    int64_t d = duration;
    if (bounds.next) {
        const int64_t nextStart = bounds.next->timestamp();
        // For example, with a start of 2,000,000 and the next motion at 5,000,000, a request for
        // 4,000,000 becomes 3,000,000.
        if (nextStart < qvtime::add(start, d))
            d = qvtime::subtract(nextStart, start);
    } else if (bounds.slide) {
        const int64_t slideEnd = bounds.slideEnd();
        if (slideEnd < qvtime::add(start, d))
            d = qvtime::subtract(slideEnd, start);
    }
    // The floor is applied last, so it can push the end past the next motion or the slide end.
    if (d < QVBaseFunction::minDurationSupported())
        d = QVBaseFunction::minDurationSupported();
    willChangeValueForKey("duration");
    m_duration = d;
    didChangeValueForKey("duration");
}

void QVSlideMotion::fixedEndTimestampToSetDuration(int64_t duration)
{
    const Bounds bounds(*this);
    // The end is fixed before anything changes, because the two setter calls below move the start.
    const int64_t end = qvtime::add(timestamp(), m_duration);
    int64_t d = duration;
    // The floor comes first here, so the previous-end clamp below can bring d under it again.
    // setDuration then raises it back.
    if (d < QVBaseFunction::minDurationSupported())
        d = QVBaseFunction::minDurationSupported();
    if (bounds.previous) {
        const int64_t previousEnd = endOf(*bounds.previous);
        // For example, with the end at 6,000,000, the previous motion ending at 4,500,000 and a
        // request for 2,000,000, d becomes 1,500,000 and the start becomes 4,500,000.
        if (end < qvtime::add(d, previousEnd))
            d = qvtime::subtract(end, previousEnd);
    } else if (bounds.slide) {
        const int64_t slideStart = bounds.slide->timestamp();
        if (end < qvtime::add(d, slideStart))
            d = qvtime::subtract(end, slideStart);
    }
    // setTimestamp clamps with the duration still in force. setDuration then clamps against the
    // new start.
    setTimestamp(qvtime::subtract(end, d));
    setDuration(d);
}

void QVSlideMotion::setTimeFunction(QVTimeFunction function)
{
    willChangeValueForKey("timeFunction");
    m_timeFunction = function;
    didChangeValueForKey("timeFunction");
}

QString QVSlideMotion::identifier() const
{
    std::lock_guard lock(m_identifierLock);
    return m_identifier;
}

double QVSlideMotion::percentWithTimestamp(int64_t t) const
{
    const int64_t start = timestamp();
    // Before the start the progress is 0, and after the end it is 1. Both are returned unpaced.
    if (t < start)
        return 0.0;
    if (qvtime::add(start, m_duration) < t)
        return 1.0;
    // Only a motion of no length gets here with nothing to divide by: it is complete at once.
    if (m_duration <= 0)
        return QVTransitionBase::finalPercent(1.0, m_timeFunction);
    // For example, with a start of 1,000,000, a duration of 2,000,000 and t at 1,500,000, p is
    // 0.25 before pacing.
    const double p = (static_cast<double>(t) - static_cast<double>(start)) / static_cast<double>(m_duration);
    return QVTransitionBase::finalPercent(p, m_timeFunction);
}

void QVSlideMotion::copyAttributeFromOther(const QVImageAttribute* other)
{
    // Copying from itself is skipped, because the clamping setters would read its own bounds while
    // they change.
    if (!other || other == this)
        return;
    // The pacing is set before the times, and the start is set before the duration, so the
    // duration clamps against the start already copied.
    QVImageAttribute::copyAttributeFromOther(other);
    if (const auto* motion = dynamic_cast<const QVSlideMotion*>(other)) {
        setTimeFunction(motion->timeFunction());
        setTimestamp(motion->timestamp());
        setDuration(motion->duration());
    }
}

std::shared_ptr<QVImageAttribute> QVSlideMotion::copyWithZone() const
{
    // Made directly rather than through initWithTimestamp, which refuses the zero oriSize that
    // a motion read from an incomplete archive may carry.
    const std::shared_ptr<QVImageAttributeContainer> slide = container();
    std::shared_ptr<QVSlideMotion> copy(new QVSlideMotion());
    copy->initFields(oriSize(), slide);
    copy->m_timestamp = qvtime::subtract(timestamp(), slide ? slide->timestamp() : 0);
    copy->m_duration = m_duration;
    // This gives linear pacing for now. The copyAttributeFromOther call below then sets the
    // source's pacing, start and duration through the setters.
    copy->m_timeFunction = QVTimeFunctionLinear;
    copy->m_identifier = QVBaseFunction::stringFromUUID();
    copy->copyAttributeFromOther(this);
    return copy;
}

std::shared_ptr<QVSlideMotion> QVSlideMotion::snapshotCopy() const
{
    // The copy from copyWithZone has gone through the clamps and has a new identifier. Both are
    // overwritten here.
    auto copy = std::static_pointer_cast<QVSlideMotion>(copyWithZone());
    // The times as stored, not through the clamping setters: a record is exact even for a motion
    // that reaches past its slide's end.
    copy->m_timestamp = m_timestamp;
    copy->m_duration = m_duration;
    copy->m_timeFunction = m_timeFunction;
    // The identifier is read through the locked getter.
    copy->m_identifier = identifier();
    return copy;
}

QVariant QVSlideMotion::valueForKey(const QString& key) const
{
    // The times are answered as absolute values in qint64, and the pacing as qint32.
    if (key == QLatin1String("timestamp"))
        return QVariant::fromValue<qint64>(timestamp());
    if (key == QLatin1String("duration"))
        return QVariant::fromValue<qint64>(duration());
    if (key == QLatin1String("timeFunction"))
        return QVariant::fromValue<qint32>(timeFunction());
    if (key == QLatin1String("identifier"))
        return QVariant(identifier());
    return QVImageAttribute::valueForKey(key);
}

bool QVSlideMotion::setValueForKey(const QString& key, const QVariant& value)
{
    const bool isTime = key == QLatin1String("timestamp") || key == QLatin1String("duration");
    if (!isTime && key != QLatin1String("timeFunction"))
        return key == QLatin1String("identifier") ? false : QVImageAttribute::setValueForKey(key, value);
    // A nil value goes to setNilValueForKey and still counts as handled.
    if (Observable::isNil(value)) {
        setNilValueForKey(key);
        return true;
    }
    bool ok = false;
    // A value that doesn't convert to a number is refused, and nothing changes.
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return false;
    // The times go through the clamping setters, so a key-value write can store something other
    // than what was asked.
    if (key == QLatin1String("timestamp"))
        setTimestamp(number);
    else if (key == QLatin1String("duration"))
        setDuration(number);
    else if (number >= INT32_MIN && number <= INT32_MAX)
        setTimeFunction(static_cast<QVTimeFunction>(number));
    else
        return false;
    return true;
}

void QVSlideMotion::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    // The base class's keys are written first. The start is written as its stored relative value,
    // not through timestamp().
    QVImageAttribute::encodeWithCoder(coder);
    coder.encodeInt64(m_timestamp, "_timestamp");
    coder.encodeInt64(m_duration, "_duration");
    coder.encodeInt32(m_timeFunction, "_timeFuntion");
    coder.encodeObject(identifier(), "_identifier");
}

std::shared_ptr<QVSlideMotion> QVSlideMotion::initWithCoder(mv::KeyedUnarchiver& coder)
{
    std::shared_ptr<QVSlideMotion> motion(new QVSlideMotion());
    // The base fields are read first. Any decode failure is checked once, after all the keys are
    // read.
    motion->decodeFields(coder);
    motion->m_timeFunction = coder.decodeInt32("_timeFuntion");
    motion->m_timestamp = qvdecode::time(coder, "_timestamp");
    motion->m_duration = qvdecode::time(coder, "_duration");
    motion->m_identifier = coder.decodeString("_identifier");
    // A failed decode gives null rather than a half-read motion.
    if (coder.failed())
        return nullptr;
    // Motions are found and removed by identifier; one without cannot be reached.
    if (motion->m_identifier.isEmpty())
        motion->m_identifier = QVBaseFunction::stringFromUUID();
    return motion;
}

bool QVSlideMotion::registerArchiveClass()
{
    // The base is registered first, and always, even if this class's registration fails. The
    // result is true only if both succeed.
    const bool base = QVImageAttribute::registerArchiveClass();
    return mv::registerArchiveClass<QVSlideMotion>({ "QVSlideMotion", "QVImageAttribute", "NSObject" })
        && base;
}
