// The slide's two time-ordered lists: motions (picture) and audio fades (sound). Lookups work on
// a snapshot taken under the slide's lock, so they may run on the composing thread.

#include "model/QVBaseFunction.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <numeric>

namespace {
using qvtime::Wide;

// Keys under which list changes are announced to observers.
const QString kMotions = QStringLiteral("motions");
const QString kAudioFades = QStringLiteral("audioFades");

// Announces a change of a to-many key for the lifetime of the scope. Made before the slide's lock
// is taken and so ended after it is released: observers read the list through the locking getters.
class ListChange {
public:
    // Setting announces a whole-value change; the other kinds announce an indexed change with the
    // given indexes.
    ListChange(mv::Observable& object, const QString& key, mv::ChangeKind kind, QVIndexSet indexes = {})
        : m_object(object)
        , m_key(key)
        , m_kind(kind)
        , m_indexes(std::move(indexes))
    {
        if (m_kind == mv::ChangeKind::Setting)
            m_object.willChangeValueForKey(m_key);
        else
            m_object.willChange(m_kind, m_indexes, m_key);
    }
    ~ListChange()
    {
        if (m_kind == mv::ChangeKind::Setting)
            m_object.didChangeValueForKey(m_key);
        else
            m_object.didChange(m_kind, m_indexes, m_key);
    }
    // Not copyable, so each scope announces exactly one will/did pair.
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

private:
    mv::Observable& m_object;
    // A reference: callers pass the file-level key constants, which outlive every change.
    const QString& m_key;
    mv::ChangeKind m_kind;
    QVIndexSet m_indexes;
};

// The indexes that name items of a list of count items, ascending and once each.
QVIndexSet validIndexes(QVIndexSet indexes, qsizetype count)
{
    // Example: {3, 1, 1, -1, 5} with count 4 gives {1, 3}. Ascending order lets removal run from
    // the back.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [&](qsizetype i) { return i < 0 || i >= count; }),
        indexes.end());
    return indexes;
}


template <class T> Wide endOf(const T& item)
{
    // Computed in Wide so that a start plus a duration cannot overflow int64_t.
    return Wide(item->timestamp()) + item->duration();
}

template <class T> QVRange spanOf(const T& item)
{
    return QVMakeRange(item->timestamp(), item->duration());
}

template <class T> bool overlapsAny(const QList<std::shared_ptr<T>>& list, const T* item)
{
    if (!item)
        return false;
    const QVRange span = QVMakeRange(item->timestamp(), item->duration());
    for (const auto& other : list) {
        // Only a positive-length intersection counts, so spans that merely touch do not overlap.
        if (QVIntersectionRange(spanOf(other), span).length > 0)
            return true;
    }
    return false;
}

template <class T> std::shared_ptr<T> beforeTimestamp(const QList<std::shared_ptr<T>>& list, int64_t t)
{
    // Scans in list order and returns the item before the first one ending at or after t, or the
    // last item when all end earlier. Example: ends 10, 20, 30 with t = 20 gives the item ending
    // at 10, and t = 35 gives the last item.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (endOf(list[i]) >= t)
            return i > 0 ? list[i - 1] : nullptr;
    return list.isEmpty() ? nullptr : list.last();
}

template <class T> std::shared_ptr<T> afterTimestamp(const QList<std::shared_ptr<T>>& list, int64_t t)
{
    // The first item in list order that starts strictly after t.
    for (const auto& item : list)
        if (item->timestamp() > t)
            return item;
    return nullptr;
}

template <class T>
std::shared_ptr<T> neighbour(const QList<std::shared_ptr<T>>& list, const T* item, int step)
{
    // Found by pointer identity; null when the item is absent or the step leaves the list.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].get() == item) {
            const qsizetype j = i + step;
            return j >= 0 && j < list.size() ? list[j] : nullptr;
        }
    }
    return nullptr;
}

template <class T> QVIndexSet indexesOf(const QList<std::shared_ptr<T>>& list, const QStringList& identifiers)
{
    QVIndexSet indexes;
    // Indexes come out ascending, one per matching item.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (identifiers.contains(list[i]->identifier()))
            indexes.append(i);
    return indexes;
}

template <class T>
QList<std::shared_ptr<T>> atIndexes(const QList<std::shared_ptr<T>>& list, const QVIndexSet& indexes)
{
    QList<std::shared_ptr<T>> items;
    // Results follow list order; index order and duplicates in the set do not matter, and
    // out-of-range indexes are ignored.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (indexes.contains(i))
            items.append(list[i]);
    return items;
}

template <class T> QStringList identifiersOf(const QList<std::shared_ptr<T>>& items)
{
    QStringList identifiers;
    for (const auto& item : items)
        identifiers.append(item->identifier());
    return identifiers;
}

// The list operations of one of the slide's two lists, each announced as a change of the list's
// key. Edits run on the main thread only, so what is read before the lock is still true under it.
template <class T> class EffectList {
public:
    using Items = QList<std::shared_ptr<T>>;

    // Built afresh for each call around the slide's lock and list. An unset optional means no list
    // at all, which is different from an empty one.
    EffectList(mv::Observable& owner, std::mutex& lock, std::optional<Items>& list, const QString& key)
        : m_owner(owner)
        , m_lock(lock)
        , m_list(list)
        , m_key(key)
    {
    }

    qsizetype count() const
    {
        std::lock_guard lock(m_lock);
        return m_list ? m_list->size() : 0;
    }
    // Ignored without the matching stream. Setting creates the list even when the items are empty.
    void set(const Items& items, bool hasStream)
    {
        if (!hasStream)
            return;
        const ListChange change(m_owner, m_key, mv::ChangeKind::Setting);
        std::lock_guard lock(m_lock);
        m_list = items;
    }
    void insert(const std::shared_ptr<T>& item, qsizetype index, bool hasStream)
    {
        if (!hasStream || !item)
            return;
        // count() takes and releases the lock itself, so it is read before this scope locks; the
        // mutex is not recursive.
        index = std::clamp<qsizetype>(index, 0, count());
        const ListChange change(m_owner, m_key, mv::ChangeKind::Insertion, { index });
        std::lock_guard lock(m_lock);
        // The first insertion creates the list.
        if (!m_list)
            m_list.emplace();
        m_list->insert(index, item);
    }
    void remove(const QVIndexSet& indexes)
    {
        // valid is non-empty only when count() > 0, so m_list holds a list when it is used below.
        const QVIndexSet valid = validIndexes(indexes, count());
        if (valid.isEmpty())
            return;
        const ListChange change(m_owner, m_key, mv::ChangeKind::Removal, valid);
        std::lock_guard lock(m_lock);
        // Removes from the highest index down, so earlier removals do not shift the indexes still
        // to go.
        for (auto it = valid.crbegin(); it != valid.crend(); ++it)
            m_list->removeAt(*it);
    }
    void replace(qsizetype index, const std::shared_ptr<T>& item)
    {
        // Ignored for a null item or an index outside the list.
        if (!item || index < 0 || index >= count())
            return;
        const ListChange change(m_owner, m_key, mv::ChangeKind::Replacement, { index });
        std::lock_guard lock(m_lock);
        (*m_list)[index] = item;
    }
    void clear()
    {
        // Every index from 0 to count - 1 goes in one removal announcement. An empty list
        // announces nothing, and the list is left present but empty.
        QVIndexSet all(count());
        std::iota(all.begin(), all.end(), qsizetype(0));
        remove(all);
    }

private:
    mv::Observable& m_owner;
    std::mutex& m_lock;
    std::optional<Items>& m_list;
    const QString& m_key;
};

// Proposes a span that ends at t for a new item. It is refused when an item already covers t, or
// when the gap since the previous item's end (0 when none) is under the minimum. Its length is the
// smaller of the gap and the default. Example: previous end 1000, t = 5000, default 3000 gives
// {2000, 3000}; with previous end 3000 it gives {3000, 2000}.
template <class T>
QVRange freeRange(const QList<std::shared_ptr<T>>& list, std::shared_ptr<T> at, int64_t t,
    int64_t defaultDuration, const QString& existsLine)
{
    const QVRange notFound { NSNotFound, 0 };
    if (at) {
        mv::logError(existsLine);
        return notFound;
    }
    const auto before = beforeTimestamp(list, t);
    const Wide previousEnd = before ? endOf(before) : 0;
    const Wide gap = Wide(t) - previousEnd;
    if (gap < QVBaseFunction::minDurationSupported()) {
        mv::logError(QStringLiteral("Too short."));
        return notFound;
    }
    const int64_t length = int64_t(std::min<Wide>(gap, defaultDuration));
    return { t - length, length };
}

// Where an add puts the item: the list stays in time order, the item going before the first item
// starting at or after its end. Answers the add's status; *index is set only for 0.
template <class T>
int32_t placeItem(const QList<std::shared_ptr<T>>& items, const std::shared_ptr<T>& item, int64_t start, int64_t end,
    qsizetype* index)
{
    // Status codes: 4 means null, 1 overlaps an existing item, 2 lies outside [start, end], and 0
    // means placed.
    if (!item)
        return 4;
    if (overlapsAny(items, item.get()))
        return 1;
    if (item->timestamp() < start || endOf(item) > end)
        return 2;
    const Wide itemEnd = endOf(item);
    *index = items.size();
    // Inserted before the first item starting at or after its end, or appended when none does.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->timestamp() >= itemEnd) {
            *index = i;
            break;
        }
    }
    return 0;
}
} // namespace

// --- Motions -----------------------------------------------------------------------------------

QVSlideMotionList QVSlide::motions() const
{
    std::lock_guard lock(m_lock);
    // A copy of its own: readers on other threads never share storage with the live list.
    QVSlideMotionList copy = m_motions.value_or(QVSlideMotionList());
    // QList copies share storage until written; detach() makes the split happen now, under the
    // lock.
    copy.detach();
    return copy;
}

bool QVSlide::hasMotionList() const
{
    std::lock_guard lock(m_lock);
    // Tells a list that was never set apart from an empty one.
    return m_motions.has_value();
}

void QVSlide::setMotions(const QVSlideMotionList& motions)
{
    // Ignored when the slide has no picture.
    EffectList(*this, m_lock, m_motions, kMotions).set(motions, videoIsExist());
}

qsizetype QVSlide::countOfMotions() const
{
    std::lock_guard lock(m_lock);
    return m_motions ? m_motions->size() : 0;
}

void QVSlide::insertObjectInMotionsAtIndex(const std::shared_ptr<QVSlideMotion>& motion, qsizetype index)
{
    EffectList(*this, m_lock, m_motions, kMotions).insert(motion, index, videoIsExist());
}

void QVSlide::removeObjectFromMotionsAtIndex(qsizetype index)
{
    // An out-of-range index is dropped by validIndexes, so nothing is removed or announced.
    EffectList(*this, m_lock, m_motions, kMotions).remove({ index });
}

void QVSlide::removeMotionsAtIndexes(const QVIndexSet& indexes)
{
    EffectList(*this, m_lock, m_motions, kMotions).remove(indexes);
}

void QVSlide::replaceObjectInMotionsAtIndex(qsizetype index, const std::shared_ptr<QVSlideMotion>& motion)
{
    EffectList(*this, m_lock, m_motions, kMotions).replace(index, motion);
}

void QVSlide::clearMotions()
{
    EffectList(*this, m_lock, m_motions, kMotions).clear();
}

bool QVSlide::isOverlaySlideMotion(const QVSlideMotion* motion) const
{
    // Compared against every motion in the current snapshot.
    return overlapsAny(motions(), motion);
}

int32_t QVSlide::addSlideMotion(const std::shared_ptr<QVSlideMotion>& motion)
{
    // Times are read outside the lock (a motion asks its slide for its start); the list is
    // changed only on the main thread, so the snapshot stays current.
    if (!motion)
        return 4;
    // A slide without a picture holds no motion: refused as lying outside it.
    if (!videoIsExist())
        return 2;
    qsizetype index = 0;
    // The slide's end saturates at INT64_MAX; index is written only when the status is 0.
    const int32_t status = placeItem(motions(), motion, timestamp(),
        int64_t(std::min<Wide>(Wide(timestamp()) + duration(), INT64_MAX)), &index);
    if (status == 0)
        insertObjectInMotionsAtIndex(motion, index);
    return status;
}

std::shared_ptr<QVSlideMotion> QVSlide::motionAtTimestamp(int64_t t) const
{
    for (const auto& motion : motions())
        if (motion->timestamp() <= t && t <= endOf(motion))
            return motion;
    return nullptr;
}

std::shared_ptr<QVSlideMotion> QVSlide::motionBeforeTimestamp(int64_t t) const
{
    return beforeTimestamp(motions(), t);
}

std::shared_ptr<QVSlideMotion> QVSlide::motionAfterTimestamp(int64_t t) const
{
    return afterTimestamp(motions(), t);
}

std::shared_ptr<QVSlideMotion> QVSlide::motionBeforeMotion(const QVSlideMotion* motion) const
{
    return neighbour(motions(), motion, -1);
}

std::shared_ptr<QVSlideMotion> QVSlide::motionAfterMotion(const QVSlideMotion* motion) const
{
    return neighbour(motions(), motion, 1);
}

QVIndexSet QVSlide::indexesOfMotionWithIdentifiers(const QStringList& identifiers) const
{
    return indexesOf(motions(), identifiers);
}

QVSlideMotionList QVSlide::motionsWithIdentifiers(const QStringList& identifiers) const
{
    const auto list = motions();
    // The result is in list order, whatever the order of the identifiers.
    return atIndexes(list, indexesOf(list, identifiers));
}

void QVSlide::removeMotionsWithIdentifiers(const QStringList& identifiers)
{
    // The indexes come from a snapshot; edits run only on the main thread, so they still name the
    // same motions.
    removeMotionsAtIndexes(indexesOfMotionWithIdentifiers(identifiers));
}

QStringList QVSlide::motionIdentifierWithIndexes(const QVIndexSet& indexes) const
{
    return identifiersOf(atIndexes(motions(), indexes));
}

QStringList QVSlide::motionIdentifiersWithMotions(const QVSlideMotionList& motions)
{
    // Works on the list passed in, not on the slide's own.
    return identifiersOf(motions);
}

QVRange QVSlide::rangeForMotionAtTimestamp(int64_t t) const
{
    // Refused when a motion already covers t, start included.
    return freeRange(motions(), motionAtTimestamp(t), t, QVBaseFunction::defaultMotionDuration(),
        QStringLiteral("Allready exist motion, motion can not be overlay."));
}

// --- Audio fades -------------------------------------------------------------------------------

QVAudioFadeList QVSlide::audioFades() const
{
    std::lock_guard lock(m_lock);
    // Same private snapshot as motions().
    QVAudioFadeList copy = m_audioFades.value_or(QVAudioFadeList());
    copy.detach();
    return copy;
}

bool QVSlide::hasAudioFadeList() const
{
    std::lock_guard lock(m_lock);
    return m_audioFades.has_value();
}

void QVSlide::setAudioFades(const QVAudioFadeList& fades)
{
    // Ignored when the slide has no audio.
    EffectList(*this, m_lock, m_audioFades, kAudioFades).set(fades, audioIsExist());
}

qsizetype QVSlide::countOfAudioFades() const
{
    std::lock_guard lock(m_lock);
    return m_audioFades ? m_audioFades->size() : 0;
}

void QVSlide::insertObjectInAudioFadesAtIndex(const std::shared_ptr<QVAudioFade>& fade, qsizetype index)
{
    EffectList(*this, m_lock, m_audioFades, kAudioFades).insert(fade, index, audioIsExist());
}

void QVSlide::removeObjectFromAudioFadesAtIndex(qsizetype index)
{
    EffectList(*this, m_lock, m_audioFades, kAudioFades).remove({ index });
}

void QVSlide::removeAudioFadesAtIndexes(const QVIndexSet& indexes)
{
    EffectList(*this, m_lock, m_audioFades, kAudioFades).remove(indexes);
}

void QVSlide::replaceObjectInAudioFadesAtIndex(qsizetype index, const std::shared_ptr<QVAudioFade>& fade)
{
    EffectList(*this, m_lock, m_audioFades, kAudioFades).replace(index, fade);
}

void QVSlide::clearAudioFades()
{
    EffectList(*this, m_lock, m_audioFades, kAudioFades).clear();
}

bool QVSlide::isOverlayAudioFade(const QVAudioFade* fade) const
{
    return overlapsAny(audioFades(), fade);
}

int32_t QVSlide::addAudioFade(const std::shared_ptr<QVAudioFade>& fade)
{
    if (!fade)
        return 4;
    // Refused as lying outside the slide when it has no audio, just as motions are refused without
    // a picture.
    if (!audioIsExist())
        return 2;
    qsizetype index = 0;
    const int32_t status = placeItem(audioFades(), fade, timestamp(),
        int64_t(std::min<Wide>(Wide(timestamp()) + duration(), INT64_MAX)), &index);
    if (status == 0)
        insertObjectInAudioFadesAtIndex(fade, index);
    return status;
}

std::shared_ptr<QVAudioFade> QVSlide::audioFadeAtTimestamp(int64_t t) const
{
    for (const auto& fade : audioFades())
        if (fade->timestamp() < t && t <= endOf(fade))
            return fade;
    return nullptr;
}

std::shared_ptr<QVAudioFade> QVSlide::audioFadeBeforeTimestamp(int64_t t) const
{
    return beforeTimestamp(audioFades(), t);
}

std::shared_ptr<QVAudioFade> QVSlide::audioFadeAfterTimestamp(int64_t t) const
{
    return afterTimestamp(audioFades(), t);
}

std::shared_ptr<QVAudioFade> QVSlide::audioFadeBeforeAudioFade(const QVAudioFade* fade) const
{
    // Pointer identity decides; a fade not in the list gets null.
    return neighbour(audioFades(), fade, -1);
}

std::shared_ptr<QVAudioFade> QVSlide::audioFadeAfterAudioFade(const QVAudioFade* fade) const
{
    return neighbour(audioFades(), fade, 1);
}

QVIndexSet QVSlide::indexesOfAudioFadesWithIdentifiers(const QStringList& identifiers) const
{
    return indexesOf(audioFades(), identifiers);
}

QVAudioFadeList QVSlide::audioFadesWithIdentifiers(const QStringList& identifiers) const
{
    const auto list = audioFades();
    return atIndexes(list, indexesOf(list, identifiers));
}

void QVSlide::removeFadesWithIdentifiers(const QStringList& identifiers)
{
    removeAudioFadesAtIndexes(indexesOfAudioFadesWithIdentifiers(identifiers));
}

QStringList QVSlide::audioFadesIdentifierWithIndexes(const QVIndexSet& indexes) const
{
    return identifiersOf(atIndexes(audioFades(), indexes));
}

QStringList QVSlide::audioFadeIdentifiersWithAudioFades(const QVAudioFadeList& fades)
{
    return identifiersOf(fades);
}

QVRange QVSlide::rangeForAudioFadeAtTimestamp(int64_t t) const
{
    // Refused only when a fade covers t after its start, following audioFadeAtTimestamp's
    // exclusive start.
    return freeRange(audioFades(), audioFadeAtTimestamp(t), t, QVBaseFunction::defaultFadeDuration(),
        QStringLiteral("Allready exist audio fade, audio fade can not be overlay."));
}
