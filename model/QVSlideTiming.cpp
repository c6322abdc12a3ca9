// Start, length and in-point of a slide, clamped against its track's neighbours; the fixed-end
// resize and the split.

#include "model/QVBaseFunction.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "model/QVTrack.h"
#include "platform/foundation/Log.h"

#include <algorithm>

namespace {
using qvtime::Wide;

int64_t saturate(Wide value)
{
    return int64_t(std::clamp<Wide>(value, INT64_MIN, INT64_MAX));
}

Wide endOf(const std::shared_ptr<QVSlide>& slide)
{
    return Wide(slide->timestamp()) + slide->duration();
}
} // namespace

// P2, P1 before this slide and N1, N2 after it on its track.
struct QVSlide::Neighbours {
    std::shared_ptr<QVSlide> p1, p2, n1, n2;
};

QVSlide::Neighbours QVSlide::neighbours() const
{
    Neighbours n;
    const auto track = container();
    if (!track)
        return n;
    n.p1 = track->slideBeforeSlide(this);
    if (n.p1)
        n.p2 = track->slideBeforeSlide(n.p1.get());
    n.n1 = track->slideAfterSlide(this);
    if (n.n1)
        n.n2 = track->slideAfterSlide(n.n1.get());
    return n;
}

void QVSlide::storeTimestamp(int64_t timestamp)
{
    willChangeValueForKey(QStringLiteral("timestamp"));
    m_timestamp.store(timestamp, std::memory_order_relaxed);
    didChangeValueForKey(QStringLiteral("timestamp"));
}

void QVSlide::storeDuration(int64_t duration)
{
    willChangeValueForKey(QStringLiteral("duration"));
    m_duration.store(duration, std::memory_order_relaxed);
    didChangeValueForKey(QStringLiteral("duration"));
}

int64_t QVSlide::clampedTimestamp(int64_t t, int64_t duration, const Neighbours& n) const
{
    Wide lower = 0;
    if (n.p1) {
        lower = std::max<Wide>({ lower, n.p1->timestamp(), endOf(n.p1) - duration });
        if (n.p2)
            lower = std::max(lower, endOf(n.p2));
    }
    Wide result = std::max<Wide>(t, lower);
    if (n.n1) {
        Wide upper = std::min<Wide>(n.n1->timestamp(), endOf(n.n1) - duration);
        if (n.n2)
            upper = std::min<Wide>(upper, Wide(n.n2->timestamp()) - duration);
        result = std::min(result, upper);
    }
    return saturate(result);
}

int64_t QVSlide::clampedDuration(int64_t d, int64_t start, const Neighbours& n) const
{
    Wide lowestEnd = Wide(start) + QVBaseFunction::minDurationSupported();
    if (n.p1)
        lowestEnd = std::max(lowestEnd, endOf(n.p1));
    Wide highestEnd = Wide(start) + durationOfSource() - timestampOfSource();
    if (n.n1)
        highestEnd = std::min(highestEnd, endOf(n.n1));
    if (n.n2)
        highestEnd = std::min<Wide>(highestEnd, n.n2->timestamp());
    // The lower bound wins a conflict: a slide whose source left the library keeps the shortest
    // length instead of a negative one.
    highestEnd = std::max(highestEnd, lowestEnd);
    // An end past the largest time cannot be stored: bounds saturate there.
    lowestEnd = std::min<Wide>(lowestEnd, INT64_MAX);
    highestEnd = std::min<Wide>(highestEnd, INT64_MAX);
    const Wide end = Wide(start) + d;
    if (end < lowestEnd)
        return saturate(lowestEnd - start);
    if (end > highestEnd)
        return saturate(highestEnd - start);
    return d;
}

void QVSlide::setTimestamp(int64_t timestamp)
{
    storeTimestamp(clampedTimestamp(timestamp, duration(), neighbours()));
}

void QVSlide::setDuration(int64_t duration)
{
    storeDuration(clampedDuration(duration, timestamp(), neighbours()));
}

void QVSlide::setTimestampOfSource(int64_t timestamp)
{
    willChangeValueForKey(QStringLiteral("timestampOfSource"));
    m_timestampOfSource.store(timestamp, std::memory_order_relaxed);
    didChangeValueForKey(QStringLiteral("timestampOfSource"));
}

int64_t QVSlide::durationOfSource() const
{
    if (isTextSlide() || isAnnotationSlide())
        return QVBaseFunction::noDurationLimited();
    const QString resource = resourceID();
    const auto library = QVResourceProvider::shareResourceMgr();
    if (library && !resource.isEmpty()) {
        if (library->slideSourceWithIdentifier(resource))
            return QVBaseFunction::noDurationLimited();
        if (const auto source = library->videoSourceWithIdentifier(resource))
            return source->duration();
    }
    mv::logError(QStringLiteral("Error identifier: %1").arg(resource));
    return 0;
}

int64_t QVSlide::timestampToSourceTimestamp(int64_t t) const
{
    const int64_t start = timestamp();
    const int64_t end = saturate(Wide(start) + duration());
    if (t >= start && t <= end)
        return saturate(Wide(t) - start + timestampOfSource());
    mv::logWarning(
        QStringLiteral("Warning: Timestamp(%1) not in slide range(%2-%3)").arg(t).arg(start).arg(end));
    return timestampOfSource();
}

int64_t QVSlide::timestampFromSourceTimestamp(int64_t s) const
{
    const int64_t in = timestampOfSource();
    const int64_t out = saturate(Wide(in) + duration());
    if (s >= in && s <= out)
        return saturate(Wide(s) - in + timestamp());
    mv::logWarning(
        QStringLiteral("Warning: Timestamp(%1) not in source range(%2-%3)").arg(s).arg(in).arg(out));
    return timestamp();
}

QHash<QString, int64_t> QVSlide::saveEffectState() const
{
    QHash<QString, int64_t> state;
    for (const auto& motion : motions())
        state.insert(motion->identifier(), motion->timestamp());
    for (const auto& fade : audioFades())
        state.insert(fade->identifier(), fade->timestamp());
    return state;
}

namespace {

// Each listed item's start from the saved state, put by the given step.
template <typename Items, typename Put>
void putStarts(const Items& items, const QHash<QString, int64_t>& state, Put put)
{
    for (const auto& item : items)
        if (const auto it = state.find(item->identifier()); it != state.end())
            put(*item, *it);
}

} // namespace

void QVSlide::restoreEffectState(const QHash<QString, int64_t>& state)
{
    putStarts(motions(), state, [](QVSlideMotion& motion, int64_t t) { motion.setTimestamp(t); });
    putStarts(audioFades(), state, [](QVAudioFade& fade, int64_t t) { fade.setTimestamp(t); });
}

void QVSlide::restoreEffectStateExactly(const QHash<QString, int64_t>& state)
{
    // Through the setters an item is held by its neighbours and the slide's ends, and an item
    // that already reached out of the slide could not get home: the saved starts are stored as
    // they were.
    putStarts(motions(), state, [](QVSlideMotion& motion, int64_t t) { motion.restoreTimestamp(t); });
    putStarts(audioFades(), state, [](QVAudioFade& fade, int64_t t) { fade.restoreTimestamp(t); });
}

void QVSlide::fixedEndTimestampSetDuration(int64_t d)
{
    const Neighbours n = neighbours();
    const int64_t start0 = timestamp();
    const int64_t d0 = duration();
    const int64_t s0 = timestampOfSource();
    const Wide end = Wide(start0) + d0;
    const bool unlimited = durationOfSource() == QVBaseFunction::noDurationLimited();

    Wide latestStart = end - QVBaseFunction::minDurationSupported();
    if (n.n1)
        latestStart = std::min<Wide>(latestStart, n.n1->timestamp());
    Wide earliestStart = unlimited ? 0 : std::max<Wide>(0, Wide(start0) - s0);
    if (n.p1)
        earliestStart = std::max<Wide>(earliestStart, n.p1->timestamp());
    if (n.p2)
        earliestStart = std::max(earliestStart, endOf(n.p2));
    Wide a = std::max<Wide>(d, end - latestStart);
    a = std::min(a, end - earliestStart);

    const auto effects = saveEffectState();
    // The start is clamped with the new length, not the old one: with the old one a shortened
    // slide would be held back by its next neighbour and end up inside it.
    storeTimestamp(clampedTimestamp(saturate(end - a), saturate(a), n));
    setDuration(saturate(a));
    if (!unlimited)
        setTimestampOfSource(saturate(Wide(s0) + (Wide(timestamp()) - start0)));
    restoreEffectState(effects);
}

void QVSlide::clearInvalidateMotions()
{
    const int64_t start = timestamp();
    const Wide end = Wide(start) + duration();
    QStringList outside;
    for (const auto& motion : motions())
        if (motion->timestamp() >= end || Wide(motion->timestamp()) + motion->duration() <= start)
            outside.append(motion->identifier());
    if (!outside.isEmpty())
        removeMotionsWithIdentifiers(outside);
}

void QVSlide::clearInvalidateFades()
{
    const int64_t start = timestamp();
    const Wide end = Wide(start) + duration();
    QStringList outside;
    for (const auto& fade : audioFades())
        if (fade->timestamp() >= end || Wide(fade->timestamp()) + fade->duration() <= start)
            outside.append(fade->identifier());
    if (!outside.isEmpty())
        removeFadesWithIdentifiers(outside);
}

std::shared_ptr<QVSlide> QVSlide::splitAtTimestamp(int64_t t)
{
    const int64_t start = timestamp();
    const int64_t d0 = duration();
    const int64_t s0 = timestampOfSource();
    const Wide end = Wide(start) + d0;
    const int64_t half = QVBaseFunction::minDurationSupported();
    if (!(Wide(start) + half <= t && Wide(t) < end - half))
        return nullptr;
    auto first = copyWithZone();
    if (!first)
        return nullptr;
    first->setDuration(t - start);

    const auto effects = saveEffectState();
    const auto track = container();
    // The check below reads transitions, which may drop the previous slide's: put it back too.
    const auto previous = track ? track->slideBeforeSlide(this) : nullptr;
    const auto previousTransition = previous ? previous->storedOutTransition() : nullptr;
    const auto ownTransition = storedOutTransition();
    fixedEndTimestampSetDuration(d0 - first->duration());
    // Both parts must sit exactly where they belong and the first must fit on the track;
    // otherwise the split would break the track's rules and is refused.
    const bool placed = timestamp() == t && Wide(timestamp()) + duration() == end
        && first->timestamp() == start && Wide(start) + first->duration() == t;
    // Nor may the second part start at or after the next slide's start: it would lie inside it.
    const auto next = track ? track->slideAfterSlide(this) : nullptr;
    const bool insideNext = next && next->timestamp() <= t && end <= endOf(next);
    if (!placed || insideNext || (track && !track->canInsertSlide(first))) {
        storeTimestamp(start);
        storeDuration(d0);
        setTimestampOfSource(s0);
        restoreEffectStateExactly(effects);
        setOutTransition(ownTransition);
        if (previous)
            previous->setOutTransition(previousTransition);
        return nullptr;
    }
    first->clearInvalidateMotions();
    first->clearInvalidateFades();
    clearInvalidateMotions();
    clearInvalidateFades();
    return first;
}
