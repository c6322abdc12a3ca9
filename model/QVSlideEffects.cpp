// The slide's two time-ordered lists: motions (picture) and audio fades (sound). Lookups work on
// a snapshot taken under the slide's lock, so they may run on the composing thread.

#include "model/QVBaseFunction.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "platform/foundation/Log.h"

namespace {
using qvtime::Wide;

template <class T> Wide endOf(const T& item)
{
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
        if (QVIntersectionRange(spanOf(other), span).length > 0)
            return true;
    }
    return false;
}

template <class T> std::shared_ptr<T> beforeTimestamp(const QList<std::shared_ptr<T>>& list, int64_t t)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (endOf(list[i]) >= t)
            return i > 0 ? list[i - 1] : nullptr;
    return list.isEmpty() ? nullptr : list.last();
}

template <class T> std::shared_ptr<T> afterTimestamp(const QList<std::shared_ptr<T>>& list, int64_t t)
{
    for (const auto& item : list)
        if (item->timestamp() > t)
            return item;
    return nullptr;
}

template <class T>
std::shared_ptr<T> neighbour(const QList<std::shared_ptr<T>>& list, const T* item, int step)
{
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
    for (qsizetype i = 0; i < list.size(); ++i)
        if (identifiers.contains(list[i]->identifier()))
            indexes.append(i);
    return indexes;
}

template <class T>
QList<std::shared_ptr<T>> atIndexes(const QList<std::shared_ptr<T>>& list, const QVIndexSet& indexes)
{
    QList<std::shared_ptr<T>> items;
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

template <class T> void removeIndexes(std::optional<QList<std::shared_ptr<T>>>& list, QVIndexSet indexes)
{
    if (!list)
        return;
    std::sort(indexes.begin(), indexes.end());
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        if (*it >= 0 && *it < list->size())
            list->removeAt(*it);
}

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
} // namespace

// An add keeps the list in time order: the item goes before the first item starting at or after
// its end.
template <class T>
int32_t QVSlide::addItem(std::optional<QList<std::shared_ptr<T>>>& list, const std::shared_ptr<T>& item,
    int64_t start, int64_t end)
{
    if (!item)
        return 4;
    const QList<std::shared_ptr<T>> items = list.value_or(QList<std::shared_ptr<T>>());
    if (overlapsAny(items, item.get()))
        return 1;
    if (item->timestamp() < start || endOf(item) > end)
        return 2;
    const Wide itemEnd = endOf(item);
    qsizetype index = items.size();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->timestamp() >= itemEnd) {
            index = i;
            break;
        }
    }
    if (!list)
        list.emplace();
    list->insert(index, item);
    return 0;
}

// --- Motions -----------------------------------------------------------------------------------

QVSlideMotionList QVSlide::motions() const
{
    std::lock_guard lock(m_lock);
    // A copy of its own: readers on other threads never share storage with the live list.
    QVSlideMotionList copy = m_motions.value_or(QVSlideMotionList());
    copy.detach();
    return copy;
}

bool QVSlide::hasMotionList() const
{
    std::lock_guard lock(m_lock);
    return m_motions.has_value();
}

void QVSlide::setMotions(const QVSlideMotionList& motions)
{
    std::lock_guard lock(m_lock);
    if (!m_imageAttributes)
        return;
    m_motions = motions;
}

qsizetype QVSlide::countOfMotions() const
{
    std::lock_guard lock(m_lock);
    return m_motions ? m_motions->size() : 0;
}

void QVSlide::insertObjectInMotionsAtIndex(const std::shared_ptr<QVSlideMotion>& motion, qsizetype index)
{
    std::lock_guard lock(m_lock);
    if (!m_imageAttributes || !motion)
        return;
    if (!m_motions)
        m_motions.emplace();
    m_motions->insert(std::clamp<qsizetype>(index, 0, m_motions->size()), motion);
}

void QVSlide::removeObjectFromMotionsAtIndex(qsizetype index)
{
    std::lock_guard lock(m_lock);
    if (m_motions && index >= 0 && index < m_motions->size())
        m_motions->removeAt(index);
}

void QVSlide::removeMotionsAtIndexes(const QVIndexSet& indexes)
{
    std::lock_guard lock(m_lock);
    removeIndexes(m_motions, indexes);
}

void QVSlide::replaceObjectInMotionsAtIndex(qsizetype index, const std::shared_ptr<QVSlideMotion>& motion)
{
    std::lock_guard lock(m_lock);
    if (m_motions && motion && index >= 0 && index < m_motions->size())
        (*m_motions)[index] = motion;
}

void QVSlide::clearMotions()
{
    std::lock_guard lock(m_lock);
    if (m_motions)
        m_motions->clear();
}

bool QVSlide::isOverlaySlideMotion(const QVSlideMotion* motion) const
{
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
    std::optional<QVSlideMotionList> list;
    {
        std::lock_guard lock(m_lock);
        list = m_motions;
    }
    const int32_t status = addItem(
        list, motion, timestamp(), int64_t(std::min<Wide>(Wide(timestamp()) + duration(), INT64_MAX)));
    if (status == 0) {
        std::lock_guard lock(m_lock);
        m_motions = list;
    }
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
    return atIndexes(list, indexesOf(list, identifiers));
}

void QVSlide::removeMotionsWithIdentifiers(const QStringList& identifiers)
{
    removeMotionsAtIndexes(indexesOfMotionWithIdentifiers(identifiers));
}

QStringList QVSlide::motionIdentifierWithIndexes(const QVIndexSet& indexes) const
{
    return identifiersOf(atIndexes(motions(), indexes));
}

QStringList QVSlide::motionIdentifiersWithMotions(const QVSlideMotionList& motions)
{
    return identifiersOf(motions);
}

QVRange QVSlide::rangeForMotionAtTimestamp(int64_t t) const
{
    return freeRange(motions(), motionAtTimestamp(t), t, QVBaseFunction::defaultMotionDuration(),
        QStringLiteral("Allready exist motion, motion can not be overlay."));
}

// --- Audio fades -------------------------------------------------------------------------------

QVAudioFadeList QVSlide::audioFades() const
{
    std::lock_guard lock(m_lock);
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
    std::lock_guard lock(m_lock);
    if (!m_audioAttributes)
        return;
    m_audioFades = fades;
}

qsizetype QVSlide::countOfAudioFades() const
{
    std::lock_guard lock(m_lock);
    return m_audioFades ? m_audioFades->size() : 0;
}

void QVSlide::insertObjectInAudioFadesAtIndex(const std::shared_ptr<QVAudioFade>& fade, qsizetype index)
{
    std::lock_guard lock(m_lock);
    if (!m_audioAttributes || !fade)
        return;
    if (!m_audioFades)
        m_audioFades.emplace();
    m_audioFades->insert(std::clamp<qsizetype>(index, 0, m_audioFades->size()), fade);
}

void QVSlide::removeObjectFromAudioFadesAtIndex(qsizetype index)
{
    std::lock_guard lock(m_lock);
    if (m_audioFades && index >= 0 && index < m_audioFades->size())
        m_audioFades->removeAt(index);
}

void QVSlide::removeAudioFadesAtIndexes(const QVIndexSet& indexes)
{
    std::lock_guard lock(m_lock);
    removeIndexes(m_audioFades, indexes);
}

void QVSlide::replaceObjectInAudioFadesAtIndex(qsizetype index, const std::shared_ptr<QVAudioFade>& fade)
{
    std::lock_guard lock(m_lock);
    if (m_audioFades && fade && index >= 0 && index < m_audioFades->size())
        (*m_audioFades)[index] = fade;
}

void QVSlide::clearAudioFades()
{
    std::lock_guard lock(m_lock);
    if (m_audioFades)
        m_audioFades->clear();
}

bool QVSlide::isOverlayAudioFade(const QVAudioFade* fade) const
{
    return overlapsAny(audioFades(), fade);
}

int32_t QVSlide::addAudioFade(const std::shared_ptr<QVAudioFade>& fade)
{
    if (!fade)
        return 4;
    if (!audioIsExist())
        return 2;
    std::optional<QVAudioFadeList> list;
    {
        std::lock_guard lock(m_lock);
        list = m_audioFades;
    }
    const int32_t status = addItem(
        list, fade, timestamp(), int64_t(std::min<Wide>(Wide(timestamp()) + duration(), INT64_MAX)));
    if (status == 0) {
        std::lock_guard lock(m_lock);
        m_audioFades = list;
    }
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
    return freeRange(audioFades(), audioFadeAtTimestamp(t), t, QVBaseFunction::defaultFadeDuration(),
        QStringLiteral("Allready exist audio fade, audio fade can not be overlay."));
}
