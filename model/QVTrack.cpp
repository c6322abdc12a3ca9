/*
 * Keeps a track's slides in a list ordered by start time, behind one lock, and answers lookups by
 * index, identifier, time and transition. Lookups work on a copy from slides() and call into the
 * slides with the lock released. Edits go through the index-based insert, remove and replace
 * methods or setSlides, which announce the change before and after it and start or stop observing
 * each slide's timestamp and duration. A time change on the last slide re-announces length, which
 * is derived from that slide. Ends of time ranges are computed in 128 bits so they never wrap.
 */
#include "model/QVTrack.h"

#include "model/QVBaseFunction.h"
#include "model/QVSlide.h"
#include "model/QVSlideTransition.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>

namespace {
// Context passed to observe and checked in the handler, so only these registrations reach
// slideTimeChanged.
const QString kObserveLength = QStringLiteral("QVTrackObserveLength");
const QString kSlides = QStringLiteral("slides");
const QString kLength = QStringLiteral("length");

using qvtime::Wide;

// Exact even at the edge: a timestamp of INT64_MAX − 5 with duration 10 yields INT64_MAX + 5
// rather than a wrapped negative.
Wide endOf(const std::shared_ptr<QVSlide>& slide)
{
    return Wide(slide->timestamp()) + slide->duration();
}

// Half-open interval: a slide at 100 lasting 50 covers 100 to 149, not 150; a zero duration covers
// nothing.
bool covers(const std::shared_ptr<QVSlide>& slide, int64_t t)
{
    return slide->timestamp() <= t && Wide(t) < endOf(slide);
}

// Sorts, then drops adjacent repeats: {3, 1, 3} becomes {1, 3}.
QList<qsizetype> sortedUnique(QList<qsizetype> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}
} // namespace

QVTrack::QVTrack(Private) { }

QVTrack::~QVTrack()
{
    m_observations.clear();
}

// Only this factory assigns a fresh UUID; the private constructor leaves the identifier empty.
std::shared_ptr<QVTrack> QVTrack::init()
{
    auto track = std::make_shared<QVTrack>(Private {});
    track->m_identifier = QVBaseFunction::stringFromUUID();
    return track;
}

QString QVTrack::identifier() const
{
    std::lock_guard lock(m_lock);
    return m_identifier;
}

void QVTrack::setMuteAudio(bool mute)
{
    willChangeValueForKey(QStringLiteral("muteAudio"));
    // The flag is atomic and independent of m_lock, so a relaxed store is enough between the two
    // announcements.
    m_muteAudio.store(mute, std::memory_order_relaxed);
    didChangeValueForKey(QStringLiteral("muteAudio"));
}

// End of the last slide in list order, clamped to INT64_MAX, and 0 for an empty track; the lock is
// held only to copy the pointer.
int64_t QVTrack::length() const
{
    std::shared_ptr<QVSlide> last;
    {
        std::lock_guard lock(m_lock);
        if (m_slides.isEmpty())
            return 0;
        last = m_slides.last();
    }
    return int64_t(std::min<Wide>(endOf(last), INT64_MAX));
}

// The argument is ignored: length is derived, so this only tells observers to read length() again.
void QVTrack::setLength(int64_t)
{
    willChangeValueForKey(kLength);
    didChangeValueForKey(kLength);
}

QStringList QVTrack::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // Any change to the slide list is also reported to observers of length.
    if (key == kLength)
        return { kSlides };
    return Observable::keyPathsForValuesAffectingValueForKey(key);
}

QVariant QVTrack::valueForKey(const QString& key) const
{
    if (key == kLength)
        return QVariant::fromValue<qint64>(length());
    if (key == QLatin1String("muteAudio"))
        return muteAudio();
    if (key == QLatin1String("identifier"))
        return identifier();
    return Observable::valueForKey(key);
}

bool QVTrack::setValueForKey(const QString& key, const QVariant& value)
{
    if (key == QLatin1String("muteAudio")) {
        // A nil value leaves the flag unchanged, yet the key still counts as handled.
        if (!isNil(value))
            setMuteAudio(value.toBool());
        return true;
    }
    return Observable::setValueForKey(key, value);
}

// --- Observation -------------------------------------------------------------------------------

void QVTrack::observeSlide(const std::shared_ptr<QVSlide>& slide)
{
    // Null slides and slides already registered (keyed by address) are skipped, so a slide is
    // never observed twice.
    if (!slide || m_observations.count(slide.get()))
        return;
    // The handler holds only a weak reference, so it never keeps the track alive and does nothing
    // once the track is gone; the track must be owned by a shared_ptr.
    std::weak_ptr<QVTrack> weak = weak_from_this();
    auto handler = [weak](mv::Observable& object, const QString&, const mv::KeyChange& change,
                       const QString& context) {
        // Prior notifications and other contexts are ignored, so each change is handled once,
        // after it happens.
        if (change.isPrior || context != kObserveLength)
            return;
        if (const auto track = weak.lock())
            track->slideTimeChanged(dynamic_cast<const QVSlide*>(&object));
    };
    // Both observation tokens are kept under the slide's address; erasing that entry in
    // stopObservingSlide drops them together.
    m_observations.emplace(slide.get(),
        std::make_pair(slide->observe(QStringLiteral("timestamp"), handler, mv::ObserveNew, kObserveLength),
            slide->observe(QStringLiteral("duration"), handler, mv::ObserveNew, kObserveLength)));
}

void QVTrack::stopObservingSlide(const QVSlide* slide)
{
    m_observations.erase(slide);
}

void QVTrack::slideTimeChanged(const QVSlide* slide)
{
    // Only the last slide matters, since length is that slide's end.
    if (slide && isLastSlide(slide))
        setLength();
}

// --- Insertion ---------------------------------------------------------------------------------

bool QVTrack::canInsertSlide(const std::shared_ptr<QVSlide>& slide)
{
    return canInsertSlide(slide, {});
}

bool QVTrack::intersectTransition(const std::shared_ptr<QVSlideTransition>& transition, QVRange range)
{
    if (!transition)
        return false;
    // A null transition never intersects; otherwise any overlap of positive length with its span
    // counts.
    const QVRange span = QVMakeRange(transition->timestamps(), transition->duration());
    return QVIntersectionRange(span, range).length > 0;
}

bool QVTrack::canInsertSlide(const std::shared_ptr<QVSlide>& slide, const QStringList& ignoredIdentifiers)
{
    if (!slide)
        return false;
    // Rejects when the intersection equals either the new range or an existing slide's range, or
    // when the range touches a neighbour's in- or out-transition. For an existing 0–100 and a new
    // 20–50, the intersection is 20–50, equal to the new range, so the answer is false. Slides
    // named in ignoredIdentifiers are skipped.
    const QVRange range = QVMakeRange(slide->timestamp(), slide->duration());
    const Wide rangeEnd = Wide(range.location) + range.length;
    // Scans from the slide ending before the new start, or from the first slide, up to the first
    // slide starting at or after the new end.
    auto f = slideBeforeTimestamp(range.location);
    if (!f)
        f = slideAtIndex(0);
    while (f && f->timestamp() < rangeEnd) {
        if (!ignoredIdentifiers.contains(f->identifier())) {
            const QVRange own = QVMakeRange(f->timestamp(), f->duration());
            const QVRange overlap = QVIntersectionRange(range, own);
            if (QVEqualRanges(overlap, own) || QVEqualRanges(overlap, range))
                return false;
            if (intersectTransition(f->inTransition(), range)
                || intersectTransition(f->outTransition(), range))
                return false;
        }
        // Each step searches the list again under the lock.
        f = slideAfterSlide(f.get());
    }
    return true;
}

void QVTrack::addSlidesObject(const std::shared_ptr<QVSlide>& slide)
{
    addSlidesObject(slide, -1);
}

void QVTrack::addSlidesObject(const std::shared_ptr<QVSlide>& slide, qsizetype index)
{
    if (!slide)
        return;
    // Places the slide among those with the same start. With starts {0, 10, 10, 20} and a new
    // start of 10: last = 3 and first = 1, so index −1 gives 3, 0 gives 1 and 5 gives 3.
    qsizetype at = 0;
    {
        std::lock_guard lock(m_lock);
        const int64_t start = slide->timestamp();
        // Before the first slide starting later, or anywhere among the slides just before it
        // that start at the same time.
        qsizetype last = m_slides.size();
        for (qsizetype i = 0; i < m_slides.size(); ++i) {
            if (m_slides[i]->timestamp() > start) {
                last = i;
                break;
            }
        }
        qsizetype first = last;
        while (first > 0 && m_slides[first - 1]->timestamp() == start)
            --first;
        at = index < 0 ? last : std::clamp(index, first, last);
    }
    // The container is set before the insertion that announces the change.
    slide->setContainer(shared_from_this());
    insertObjectInSlidesAtIndex(slide, at);
}

// --- Lookups -----------------------------------------------------------------------------------

QVSlideList QVTrack::slides() const
{
    std::lock_guard lock(m_lock);
    // A copy of its own: readers on other threads never share storage with the live list.
    QVSlideList copy = m_slides;
    copy.detach();
    return copy;
}

std::shared_ptr<QVSlide> QVTrack::slideWithIdentifier(const QString& identifier) const
{
    // First match in list order; this and the lookups below run on the copy, never under m_lock.
    for (const auto& slide : slides())
        if (slide->identifier() == identifier)
            return slide;
    return nullptr;
}

QVSlideList QVTrack::slidesWithIdentifiers(const QStringList& identifiers) const
{
    QVSlideList found;
    for (const auto& slide : slides())
        if (identifiers.contains(slide->identifier()))
            found.append(slide);
    return found;
}

std::shared_ptr<QVSlide> QVTrack::slideAtIndex(qsizetype index) const
{
    std::lock_guard lock(m_lock);
    // An index out of range gives nullptr instead of failing.
    return index >= 0 && index < m_slides.size() ? m_slides[index] : nullptr;
}

qsizetype QVTrack::indexOfSlide(const QVSlide* slide) const
{
    std::lock_guard lock(m_lock);
    // Compared by address; an absent slide gives NSNotFound.
    for (qsizetype i = 0; i < m_slides.size(); ++i)
        if (m_slides[i].get() == slide)
            return i;
    return NSNotFound;
}

qsizetype QVTrack::countOfSlides() const
{
    std::lock_guard lock(m_lock);
    return m_slides.size();
}

std::shared_ptr<QVSlide> QVTrack::slideBeforeSlide(const QVSlide* slide) const
{
    std::lock_guard lock(m_lock);
    // Null for the first slide and for a slide not in the track.
    for (qsizetype i = 0; i < m_slides.size(); ++i)
        if (m_slides[i].get() == slide)
            return i > 0 ? m_slides[i - 1] : nullptr;
    return nullptr;
}

std::shared_ptr<QVSlide> QVTrack::slideAfterSlide(const QVSlide* slide) const
{
    std::lock_guard lock(m_lock);
    for (qsizetype i = 0; i < m_slides.size(); ++i)
        if (m_slides[i].get() == slide)
            return i + 1 < m_slides.size() ? m_slides[i + 1] : nullptr;
    return nullptr;
}

bool QVTrack::isLastSlide(const QVSlide* slide) const
{
    std::shared_ptr<QVSlide> last;
    {
        std::lock_guard lock(m_lock);
        if (m_slides.isEmpty() || !slide)
            return false;
        last = m_slides.last();
    }
    // A different object carrying the last slide's identifier also counts as last.
    return last.get() == slide || last->identifier() == slide->identifier();
}

std::shared_ptr<QVSlide> QVTrack::slideWithTimestamp(int64_t t) const
{
    // First slide in list order whose half-open span contains t.
    for (const auto& slide : slides())
        if (covers(slide, t))
            return slide;
    return nullptr;
}

QVSlideList QVTrack::slidesWithTimestamp(int64_t t) const
{
    // At most two slides: the first covering t and the next one if it also does. With A at 0–100,
    // B at 80–200 and t = 90, the result is {A, B}.
    const auto list = slides();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!covers(list[i], t))
            continue;
        QVSlideList found { list[i] };
        if (i + 1 < list.size() && covers(list[i + 1], t))
            found.append(list[i + 1]);
        return found;
    }
    return {};
}

std::shared_ptr<QVSlide> QVTrack::slideBeforeTimestamp(int64_t t) const
{
    // The predecessor of the slide covering t (null if that is the first); otherwise the last
    // slide in list order ending at or before t. With A at 0–100, B at 150–200: t = 120 gives A, t
    // = 160 gives A, t = 50 gives null.
    const auto list = slides();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (covers(list[i], t))
            return i > 0 ? list[i - 1] : nullptr;
    std::shared_ptr<QVSlide> before;
    for (const auto& slide : list)
        if (endOf(slide) <= t)
            before = slide;
    return before;
}

QStringList QVTrack::slidesIdentifiers() const
{
    QStringList identifiers;
    for (const auto& slide : slides())
        identifiers.append(slide->identifier());
    return identifiers;
}

QStringList QVTrack::slideIDsFromID(const QString& fromID, const QString& toID) const
{
    // With one identifier empty, or both equal, the other one is returned alone without checking
    // that it exists; an unknown one otherwise gives an empty list.
    if (fromID.isEmpty() && toID.isEmpty())
        return {};
    if (fromID.isEmpty() || toID.isEmpty() || fromID == toID)
        return { fromID.isEmpty() ? toID : fromID };
    const QStringList all = slidesIdentifiers();
    const qsizetype from = all.indexOf(fromID);
    const qsizetype to = all.indexOf(toID);
    if (from < 0 || to < 0)
        return {};
    // Inclusive and in the direction given: for [a, b, c, d], from c to a gives [c, b, a].
    QStringList result;
    if (from <= to)
        for (qsizetype i = from; i <= to; ++i)
            result.append(all[i]);
    else
        for (qsizetype i = from; i >= to; --i)
            result.append(all[i]);
    return result;
}

QVSlideTransitionList QVTrack::slideTransitions() const
{
    // Only in-transitions, at most one per slide, in slide order; the indexes used by
    // slideTransitionAtIndex and indexOfSlideTransition refer to this list.
    QVSlideTransitionList transitions;
    for (const auto& slide : slides())
        if (auto transition = slide->inTransition())
            transitions.append(transition);
    return transitions;
}

QVSlideTransitionList QVTrack::currentSlideTransitions() const
{
    QVSlideTransitionList transitions;
    for (const auto& slide : slides())
        if (auto transition = slide->currentInTransition())
            transitions.append(transition);
    return transitions;
}

static std::shared_ptr<QVSlideTransition> transitionAt(const QVSlideTransitionList& list, int64_t t)
{
    // First transition whose half-open span contains t, with the end computed in 128 bits.
    for (const auto& transition : list) {
        const int64_t start = transition->timestamps();
        if (start <= t && Wide(t) < Wide(start) + transition->duration())
            return transition;
    }
    return nullptr;
}

std::shared_ptr<QVSlideTransition> QVTrack::slideTransitionWithTimestamp(int64_t t) const
{
    return transitionAt(slideTransitions(), t);
}

std::shared_ptr<QVSlideTransition> QVTrack::currentSlideTransitionWithTimestamp(int64_t t) const
{
    return transitionAt(currentSlideTransitions(), t);
}

std::shared_ptr<QVSlideTransition> QVTrack::slideTransitionWithIdentifier(const QString& identifier) const
{
    for (const auto& transition : slideTransitions())
        if (transition->identifier() == identifier)
            return transition;
    return nullptr;
}

std::shared_ptr<QVSlideTransition> QVTrack::slideTransitionAtIndex(qsizetype index) const
{
    const auto list = slideTransitions();
    return index >= 0 && index < list.size() ? list[index] : nullptr;
}

qsizetype QVTrack::indexOfSlideTransition(const QVSlideTransition* transition) const
{
    const auto list = slideTransitions();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].get() == transition)
            return i;
    return NSNotFound;
}

std::shared_ptr<QVSlideTransition> QVTrack::transitionToSlide(const QVSlide* slide) const
{
    return slide ? transitionToSlideWithIdentifier(slide->identifier()) : nullptr;
}

std::shared_ptr<QVSlideTransition> QVTrack::transitionToSlideWithIdentifier(const QString& identifier) const
{
    // Matches the transition's outSlideID against the identifier.
    for (const auto& transition : slideTransitions())
        if (transition->outSlideID() == identifier)
            return transition;
    return nullptr;
}

std::shared_ptr<QVSlideTransition> QVTrack::transitionFromSlide(const QVSlide* slide) const
{
    return slide ? transitionFromSlideWithIdentifier(slide->identifier()) : nullptr;
}

std::shared_ptr<QVSlideTransition> QVTrack::transitionFromSlideWithIdentifier(const QString& identifier) const
{
    // Matches the transition's inSlideID against the identifier.
    for (const auto& transition : slideTransitions())
        if (transition->inSlideID() == identifier)
            return transition;
    return nullptr;
}

// --- Removal -----------------------------------------------------------------------------------

void QVTrack::removeSlidesDirectly(const QVSlideList& slides)
{
    {
        // Unlike removeSlidesAtIndexes, this sends no willChange or didChange; removeAll drops
        // every occurrence of a slide.
        std::lock_guard lock(m_lock);
        for (const auto& slide : slides)
            m_slides.removeAll(slide);
    }
    // Observations are ended after the lock is released.
    for (const auto& slide : slides)
        stopObservingSlide(slide.get());
}

void QVTrack::removeSlide(const std::shared_ptr<QVSlide>& slide)
{
    removeSlidesDirectly({ slide });
}

void QVTrack::removeSlides(const QVSlideList& slides)
{
    removeSlidesDirectly(slides);
}

void QVTrack::removeSlidesWithIdentifiers(const QStringList& identifiers)
{
    // Indexes come from a snapshot and are then removed through removeSlidesAtIndexes, which does
    // announce the change.
    QList<qsizetype> indexes;
    const auto list = slides();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (identifiers.contains(list[i]->identifier()))
            indexes.append(i);
    if (!indexes.isEmpty())
        removeSlidesAtIndexes(indexes);
}

QVSlideList QVTrack::removeAllSlideWithResourceIDs(const QStringList& resourceIDs)
{
    QList<qsizetype> indexes;
    QVSlideList removed;
    const auto list = slides();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString resource = list[i]->resourceID();
        // Slides with an empty resource ID never match; the removed slides are returned in list
        // order.
        if (!resource.isEmpty() && resourceIDs.contains(resource)) {
            indexes.append(i);
            removed.append(list[i]);
        }
    }
    if (!indexes.isEmpty())
        removeSlidesAtIndexes(indexes);
    return removed;
}

QVSlideList QVTrack::removeAllSlideWithResourceID(const QString& resourceID)
{
    return removeAllSlideWithResourceIDs({ resourceID });
}

// --- The list ----------------------------------------------------------------------------------

void QVTrack::setSlides(const QVSlideList& slides)
{
    willChangeValueForKey(kSlides);
    QVSlideList old;
    {
        // Null entries are dropped from the new list.
        std::lock_guard lock(m_lock);
        old = m_slides;
        m_slides.clear();
        for (const auto& slide : slides)
            if (slide)
                m_slides.append(slide);
    }
    // Old observations end before new ones start, so a slide present in both lists ends up
    // observed again.
    for (const auto& slide : old)
        stopObservingSlide(slide.get());
    for (const auto& slide : slides)
        observeSlide(slide);
    didChangeValueForKey(kSlides);
}

void QVTrack::insertObjectInSlidesAtIndex(const std::shared_ptr<QVSlide>& slide, qsizetype index)
{
    insertSlidesAtIndexes({ slide }, { index });
}

void QVTrack::insertSlidesAtIndexes(const QVSlideList& slides, const QList<qsizetype>& indexes)
{
    // Mismatched counts, null slides and repeated indexes are rejected. Each index refers to the
    // final list: inserting X and Y at {0, 2} into [A, B] gives [X, A, B] and then [X, A, Y, B].
    // slides[i] goes to the i-th smallest index.
    if (slides.size() != indexes.size() || slides.contains(nullptr))
        return;
    // As with an index set: the slides go, in order, to the ascending indexes of the new list.
    const QList<qsizetype> sorted = sortedUnique(indexes);
    if (sorted.size() != indexes.size())
        return;
    {
        std::lock_guard lock(m_lock);
        // The largest index must lie inside the grown list, that is below the old size plus the
        // count.
        if (sorted.first() < 0 || sorted.last() >= m_slides.size() + sorted.size())
            return;
    }
    // Both announcements happen outside the lock, around the locked edit.
    willChange(mv::ChangeKind::Insertion, sorted, kSlides);
    {
        std::lock_guard lock(m_lock);
        for (qsizetype i = 0; i < sorted.size(); ++i)
            m_slides.insert(sorted[i], slides[i]);
    }
    for (const auto& slide : slides)
        observeSlide(slide);
    didChange(mv::ChangeKind::Insertion, sorted, kSlides);
}

void QVTrack::removeObjectFromSlidesAtIndex(qsizetype index)
{
    removeSlidesAtIndexes({ index });
}

void QVTrack::removeSlidesAtIndexes(const QList<qsizetype>& indexes)
{
    // Repeated indexes are merged; any index out of range cancels the whole removal.
    const QList<qsizetype> sorted = sortedUnique(indexes);
    if (sorted.isEmpty())
        return;
    {
        std::lock_guard lock(m_lock);
        if (sorted.first() < 0 || sorted.last() >= m_slides.size())
            return;
    }
    willChange(mv::ChangeKind::Removal, sorted, kSlides);
    QVSlideList removed;
    {
        std::lock_guard lock(m_lock);
        // Removes from the highest index down so earlier removals don't shift the later ones: [A,
        // B, C, D] with {1, 3} takes D, then B, leaving [A, C].
        for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
            removed.append(m_slides.takeAt(*it));
    }
    for (const auto& slide : removed)
        stopObservingSlide(slide.get());
    didChange(mv::ChangeKind::Removal, sorted, kSlides);
}

void QVTrack::replaceObjectInSlidesAtIndex(qsizetype index, const std::shared_ptr<QVSlide>& slide)
{
    // A null slide or an index out of range leaves the list and observers untouched.
    if (!slide)
        return;
    {
        std::lock_guard lock(m_lock);
        if (index < 0 || index >= m_slides.size())
            return;
    }
    willChange(mv::ChangeKind::Replacement, { index }, kSlides);
    std::shared_ptr<QVSlide> old;
    {
        std::lock_guard lock(m_lock);
        old = m_slides[index];
        m_slides[index] = slide;
    }
    // Stopping first, then observing, means replacing a slide with itself still leaves it
    // observed.
    stopObservingSlide(old.get());
    observeSlide(slide);
    didChange(mv::ChangeKind::Replacement, { index }, kSlides);
}

// --- Transitions -------------------------------------------------------------------------------

void QVTrack::removeSlideTransition(
    const std::shared_ptr<QVSlide>& slide, QVTransitionRemovalContext* context)
{
    // Needs the slide's out-transition and a following slide, or nothing changes. The following
    // slide's new duration is its end minus the removed slide's end: with the slide at 0–100 and
    // the next at 80–200, it is 200 − 100 = 100, and the old 120 is recorded.
    if (!slide)
        return;
    const auto transition = slide->outTransition();
    if (!transition)
        return;
    QVTransitionRemovalContext record;
    record.transition = transition;
    record.slide = slideAfterSlide(slide.get());
    if (!record.slide)
        return;
    record.oldValue = record.slide->duration();
    const Wide d = endOf(record.slide) - endOf(slide);
    record.newValue = int64_t(std::clamp<Wide>(d, INT64_MIN, INT64_MAX));
    record.slide->fixedEndTimestampSetDuration(record.newValue);
    // The context is written only when the duration was actually changed.
    if (context)
        *context = record;
}

void QVTrack::undoRemoveSlideTransitionWithContext(const QVTransitionRemovalContext& context)
{
    // Restores the old duration and sets the transition back as the following slide's
    // in-transition.
    if (!context.slide)
        return;
    context.slide->fixedEndTimestampSetDuration(context.oldValue);
    context.slide->setInTransition(context.transition);
}

void QVTrack::redoRemoveSlideTransitionWithContext(const QVTransitionRemovalContext& context)
{
    // Reapplies only the new duration.
    if (context.slide)
        context.slide->fixedEndTimestampSetDuration(context.newValue);
}

// --- Keyed archive -----------------------------------------------------------------------------

void QVTrack::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    coder.encodeObject(identifier(), QStringLiteral("_identifier"));
    // Slides are stored in list order, each as an archived object.
    QVariantList values;
    for (const auto& slide : slides())
        values.append(mv::archivedObjectVariant(slide));
    coder.encodeObject(QVariant(values), QStringLiteral("_slides"));
    coder.encodeBool(muteAudio(), QStringLiteral("_muteAudio"));
}

std::shared_ptr<QVTrack> QVTrack::initWithCoder(mv::KeyedUnarchiver& coder)
{
    auto track = std::make_shared<QVTrack>(Private {});
    // Decoding failure of any field gives nullptr; the track isn't shared yet, so m_slides is
    // filled without the lock.
    const auto stored = coder.decodeArrayOfObjectsOfClass<QVSlide>(QStringLiteral("_slides"));
    track->m_identifier = coder.decodeString(QStringLiteral("_identifier"));
    track->m_muteAudio = coder.decodeBool(QStringLiteral("_muteAudio"));
    if (coder.failed())
        return nullptr;
    // An empty archived identifier gets a fresh UUID.
    if (track->m_identifier.isEmpty())
        track->m_identifier = QVBaseFunction::stringFromUUID();
    for (const auto& slide : stored) {
        // Slides failing validate() are left out, but their resource IDs are kept in
        // m_droppedResourceIDs.
        if (!slide->validate()) {
            track->m_droppedResourceIDs.append(slide->resourceID());
            continue;
        }
        slide->setContainer(track);
        track->m_slides.append(slide);
    }
    // Observation starts only after the whole list is built.
    for (const auto& slide : track->m_slides)
        track->observeSlide(slide);
    // Links of the stored transitions are filled in now, on the reading thread, so that readers
    // of the model later find them complete.
    for (const auto& slide : track->m_slides)
        slide->outTransition();
    return track;
}

bool QVTrack::registerArchiveClass()
{
    // Both registrations always run; the result is true only when both succeed.
    bool ok = QVSlide::registerArchiveClass();
    return mv::registerArchiveClass<QVTrack>({ QStringLiteral("QVTrack"), QStringLiteral("NSObject") }) && ok;
}
