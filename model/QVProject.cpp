/*
 * Keeps a project's ordered track list, canvas size, background colour, codec ids, frame rate and
 * cursor, and publishes them by key to observers. m_tracks is shared with other threads under
 * m_lock, and readers work on a detached copy from currentTracks(). Every list change goes through
 * insertTracksAtIndexes or removeTracksAtIndexes, or through setTracks. These announce the change
 * and start or stop a "length" observation on each track, so a track growing or shrinking
 * re-announces the project's length. Split and detach place new slides or tracks and fill a
 * context that the matching undo and redo calls replay.
 */
#include "model/QVProject.h"

#include "media/QVSampleDescription.h"
#include "model/QVBaseFunction.h"
#include "model/QVSlideTransition.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "model/QVTrack.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {
// Passed as the context of each track observation and checked again in the callback, so only
// notifications from observeTrack's own registrations reach setLength.
const QString kObservedTrackLength = QStringLiteral("QVObservedTrackLength");
const QString kTracks = QStringLiteral("tracks");
const QString kLength = QStringLiteral("length");
constexpr double kDefaultFrameRate = 30;

// Callers compare the result's size with the input's to detect duplicates, e.g. {2, 0, 2} becomes
// {0, 2}, whose size 2 differs from 3, so the request is refused.
QList<qsizetype> sortedUnique(QList<qsizetype> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// Rejects NaN, infinities and any rate not above the value QVBaseFunction::expression() returns;
// frameRate and currentFrameRate then fall back to kDefaultFrameRate.
bool usableFrameRate(double rate)
{
    return std::isfinite(rate) && rate > QVBaseFunction::expression();
}
} // namespace

QVProject::QVProject(Private) { }

QVProject::~QVProject()
{
    m_observations.clear();
}

// The new project has no tracks; the first call to tracks() creates one.
std::shared_ptr<QVProject> QVProject::init()
{
    auto project = std::make_shared<QVProject>(Private {});
    project->m_resolution = QVBaseFunction::defaultVideoSize();
    project->m_version = QStringLiteral("1.0.0");
    project->m_backgroundColor = QColor(Qt::black);
    return project;
}

// --- Tracks ------------------------------------------------------------------------------------

void QVProject::observeTrack(const std::shared_ptr<QVTrack>& track)
{
    // At most one observation per track object, keyed by raw pointer; a null or already observed
    // track is ignored, so repeated insertion never doubles the callbacks.
    if (!track || m_observations.count(track.get()))
        return;
    // The callback holds only a weak link, so it never keeps the project alive; once the project
    // is gone the lock fails and the notification is dropped.
    std::weak_ptr<QVProject> weak = weak_from_this();
    m_observations.emplace(track.get(),
        track->observe(
            kLength,
            [weak](mv::Observable&, const QString&, const mv::KeyChange& change, const QString& context) {
                // Prior notifications are skipped. setLength stores nothing; it only makes
                // observers reread length(), which is recomputed from the tracks.
                if (change.isPrior || context != kObservedTrackLength)
                    return;
                if (const auto project = weak.lock())
                    project->setLength();
            },
            mv::ObserveNew, kObservedTrackLength));
}

void QVProject::stopObservingTrack(const QVTrack* track)
{
    m_observations.erase(track);
}

// Never returns an empty list: on an empty project it first inserts a new track at index 0, which
// sends an insertion notification.
QVTrackList QVProject::tracks()
{
    if (countOfTracks() == 0)
        addTrackAtFirst();
    return currentTracks();
}

QVTrackList QVProject::currentTracks() const
{
    std::lock_guard lock(m_lock);
    // A copy of its own: readers on other threads never share storage with the live list.
    QVTrackList copy = m_tracks;
    copy.detach();
    return copy;
}

qsizetype QVProject::countOfTracks() const
{
    std::lock_guard lock(m_lock);
    return m_tracks.size();
}

// Out of range gives null rather than failing; trackAtIndex and canMoveSlideWithIdentifier rely on
// that.
std::shared_ptr<QVTrack> QVProject::currentTrackAtIndex(qsizetype index) const
{
    std::lock_guard lock(m_lock);
    return index >= 0 && index < m_tracks.size() ? m_tracks[index] : nullptr;
}

// A missing index appends one track at the end, not at the requested index: asking for index 5
// with 2 tracks returns a new track at index 2.
std::shared_ptr<QVTrack> QVProject::trackAtIndex(qsizetype index)
{
    if (auto track = currentTrackAtIndex(index))
        return track;
    auto track = QVTrack::init();
    insertObjectInTracksAtIndex(track, countOfTracks());
    return track;
}

std::shared_ptr<QVTrack> QVProject::insertTrackAtIndex(qsizetype index)
{
    auto track = QVTrack::init();
    // Out-of-range positions are clamped: -3 becomes 0, and 10 with 3 tracks becomes 3, an append.
    insertObjectInTracksAtIndex(track, std::clamp<qsizetype>(index, 0, countOfTracks()));
    return track;
}

std::shared_ptr<QVTrack> QVProject::addTrackAtFirst()
{
    auto track = QVTrack::init();
    insertObjectInTracksAtIndex(track, 0);
    return track;
}

void QVProject::insertObjectInTracksAtIndex(const std::shared_ptr<QVTrack>& track, qsizetype index)
{
    if (!track)
        return;
    insertTracksAtIndexes({ track }, { std::clamp<qsizetype>(index, 0, countOfTracks()) });
}

// Indexes are positions in the resulting list, bounded by count plus the number inserted. They are
// sorted and inserted in ascending order, the i-th track at the i-th smallest index. With 2
// tracks, {0, 3} passes (3 < 4): inserting at 0 gives 3 tracks, then at 3 gives 4. A size
// mismatch, an empty list, a null track, a duplicate, a negative or too large index each refuse
// the whole request.
void QVProject::insertTracksAtIndexes(const QVTrackList& tracks, const QList<qsizetype>& indexes)
{
    if (tracks.size() != indexes.size() || tracks.isEmpty() || tracks.contains(nullptr))
        return;
    const QList<qsizetype> sorted = sortedUnique(indexes);
    if (sorted.size() != indexes.size() || sorted.first() < 0
        || sorted.last() >= countOfTracks() + sorted.size())
        return;
    // Observation starts before the will-change notification, so a length change during insertion
    // is already reported.
    for (const auto& track : tracks)
        observeTrack(track);
    willChange(mv::ChangeKind::Insertion, sorted, kTracks);
    {
        std::lock_guard lock(m_lock);
        for (qsizetype i = 0; i < sorted.size(); ++i)
            m_tracks.insert(sorted[i], tracks[i]);
    }
    didChange(mv::ChangeKind::Insertion, sorted, kTracks);
}

void QVProject::removeObjectFromTracksAtIndex(qsizetype index)
{
    removeTracksAtIndexes({ index });
}

void QVProject::removeTracksAtIndexes(const QList<qsizetype>& indexes)
{
    // Duplicate indexes are merged; if any index is out of range, nothing is removed and nothing
    // is announced.
    const QList<qsizetype> sorted = sortedUnique(indexes);
    if (sorted.isEmpty() || sorted.first() < 0 || sorted.last() >= countOfTracks())
        return;
    willChange(mv::ChangeKind::Removal, sorted, kTracks);
    QVTrackList removed;
    {
        std::lock_guard lock(m_lock);
        // Removing from the highest index down keeps the lower indexes valid: {1, 3} in 4 tracks
        // takes 3 first, then 1.
        for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
            removed.append(m_tracks.takeAt(*it));
    }
    // Observations end outside the lock, after the tracks have left the list.
    for (const auto& track : removed)
        stopObservingTrack(track.get());
    didChange(mv::ChangeKind::Removal, sorted, kTracks);
}

// Like the list removals, these announce the change: observers of the length would otherwise
// miss a shorter project.
void QVProject::removeTrack(const std::shared_ptr<QVTrack>& track)
{
    removeTracks({ track });
}

// Tracks not in the project are skipped; if none is found the empty index list makes
// removeTracksAtIndexes do nothing.
void QVProject::removeTracks(const QVTrackList& tracks)
{
    QList<qsizetype> indexes;
    {
        std::lock_guard lock(m_lock);
        for (const auto& track : tracks)
            if (const qsizetype i = m_tracks.indexOf(track); i >= 0)
                indexes.append(i);
    }
    removeTracksAtIndexes(indexes);
}

// Announced as a whole-value change of "tracks", not as insertion or removal; null entries are
// dropped.
void QVProject::setTracks(const QVTrackList& tracks)
{
    willChangeValueForKey(kTracks);
    QVTrackList old;
    {
        std::lock_guard lock(m_lock);
        old = m_tracks;
        m_tracks.clear();
        for (const auto& track : tracks)
            if (track)
                m_tracks.append(track);
    }
    // Old observations end before new ones begin, so a track present in both lists is erased and
    // then observed again rather than left unobserved.
    for (const auto& track : old)
        stopObservingTrack(track.get());
    for (const auto& track : tracks)
        observeTrack(track);
    didChangeValueForKey(kTracks);
}

// Swaps the track with its neighbour by removal then insertion into the shortened list. For A, B,
// C, moving index 0 down removes A to give B, C, then inserts at 1, giving B, A, C. Observers see
// two changes.
bool QVProject::moveTrackWithIndex(qsizetype index, bool up)
{
    const qsizetype count = countOfTracks();
    if (index < 0 || index >= count)
        return false;
    const qsizetype target = up ? index - 1 : index + 1;
    if (target < 0 || target >= count)
        return false;
    const auto track = currentTrackAtIndex(index);
    // The observation is kept across the move: removal and insertion of the same object.
    removeObjectFromTracksAtIndex(index);
    insertObjectInTracksAtIndex(track, target);
    return true;
}

// --- Lookups -----------------------------------------------------------------------------------

std::shared_ptr<QVSlide> QVProject::slideWithIdentifier(const QString& identifier) const
{
    // The first track in list order that holds the identifier wins.
    for (const auto& track : currentTracks())
        if (auto slide = track->slideWithIdentifier(identifier))
            return slide;
    return nullptr;
}

QVSlideList QVProject::slidesWithIdentifiers(const QStringList& identifiers) const
{
    QVSlideList found;
    // Results are concatenated in track order.
    for (const auto& track : currentTracks())
        found += track->slidesWithIdentifiers(identifiers);
    return found;
}

std::shared_ptr<QVTrack> QVProject::trackWithIdentifier(const QString& identifier) const
{
    for (const auto& track : currentTracks())
        if (track->identifier() == identifier)
            return track;
    return nullptr;
}

qsizetype QVProject::indexOfTrackWithIdentifier(const QString& identifier) const
{
    const auto list = currentTracks();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i]->identifier() == identifier)
            return i;
    return NSNotFound;
}

std::shared_ptr<QVTrack> QVProject::trackWithSlideIdentifier(const QString& identifier) const
{
    for (const auto& track : currentTracks())
        if (track->slideWithIdentifier(identifier))
            return track;
    return nullptr;
}

std::shared_ptr<QVTrack> QVProject::trackWithSlide(const QVSlide* slide) const
{
    return slide ? trackWithSlideIdentifier(slide->identifier()) : nullptr;
}

qsizetype QVProject::indexOfTrackWithSlideIdentifier(const QString& identifier) const
{
    const auto list = currentTracks();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i]->slideWithIdentifier(identifier))
            return i;
    return NSNotFound;
}

std::shared_ptr<QVTrack> QVProject::trackWithSlideTransition(const QVSlideTransition* transition) const
{
    if (!transition)
        return nullptr;
    const QString identifier = transition->identifier();
    for (const auto& track : currentTracks())
        if (track->slideTransitionWithIdentifier(identifier))
            return track;
    return nullptr;
}

QVSlideList QVProject::slidesAtTimestamps(int64_t timestamp) const
{
    QVSlideList found;
    for (const auto& track : currentTracks())
        found += track->slidesWithTimestamp(timestamp);
    return found;
}

// Identifiers of the slides between fromID and toSlideID, possibly across tracks. Both empty gives
// an empty list. One empty, or both equal, gives the other id alone without checking that it
// exists. Each id is matched to the first track holding it; if either is missing the result is
// empty.
QStringList QVProject::slidesIdentifiersFromID(const QString& fromID, const QString& toSlideID) const
{
    if (fromID.isEmpty() && toSlideID.isEmpty())
        return {};
    if (fromID.isEmpty() || toSlideID.isEmpty() || fromID == toSlideID)
        return { fromID.isEmpty() ? toSlideID : fromID };
    const auto list = currentTracks();
    qsizetype c = -1;
    qsizetype e = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (c < 0 && list[i]->slideWithIdentifier(fromID))
            c = i;
        if (e < 0 && list[i]->slideWithIdentifier(toSlideID))
            e = i;
    }
    if (c < 0 || e < 0)
        return {};
    if (c == e)
        return list[c]->slideIDsFromID(fromID, toSlideID);
    QStringList result;
    // The walk runs from the start track to the end track in either direction. From track 2 to
    // track 0 (step -1), track 2 gives fromID to its first slide, track 1 its last to first, and
    // track 0 its last to toSlideID.
    const qsizetype step = e > c ? 1 : -1;
    for (qsizetype k = c;; k += step) {
        const QStringList ids = list[k]->slidesIdentifiers();
        // A track with no slides adds nothing but is still passed on the way to e.
        if (!ids.isEmpty()) {
            const QString first = ids.first();
            const QString last = ids.last();
            if (k == c)
                result += list[k]->slideIDsFromID(fromID, step > 0 ? last : first);
            else if (k == e)
                result += list[k]->slideIDsFromID(step > 0 ? first : last, toSlideID);
            else
                result += list[k]->slideIDsFromID(step > 0 ? first : last, step > 0 ? last : first);
        }
        // k moves one step toward e per pass, so the loop always reaches e and stops there.
        if (k == e)
            break;
    }
    return result;
}

// --- Moving slides -----------------------------------------------------------------------------

bool QVProject::canMoveSlideWithIdentifier(
    const QString& identifier, qsizetype trackIndex, const QStringList& ignoredIdentifiers)
{
    // NSNotFound is compared after conversion to qsizetype, as indexOf-style lookups return it.
    if (trackIndex < 0 || trackIndex == qsizetype(NSNotFound))
        return false;
    const auto slide = slideWithIdentifier(identifier);
    if (!slide)
        return false;
    const auto target = currentTrackAtIndex(trackIndex);
    // The row below the last track is an empty track to be: it takes any slide.
    if (!target)
        return true;
    return target->canInsertSlide(slide, ignoredIdentifiers);
}

void QVProject::moveSlideWithIdentifier(const QString& identifier, qsizetype trackIndex)
{
    if (trackIndex < 0 || trackIndex == qsizetype(NSNotFound))
        return;
    const auto source = trackWithSlideIdentifier(identifier);
    const auto slide = source ? source->slideWithIdentifier(identifier) : nullptr;
    // The target is resolved before the slide is checked, so an index past the last track appends
    // a new track even when the move is then refused.
    const auto target = trackAtIndex(trackIndex);
    if (!slide || !target->canInsertSlide(slide))
        return;
    // The slide leaves its source track before joining the target.
    source->removeSlidesWithIdentifiers({ identifier });
    target->addSlidesObject(slide);
}

// --- Settings ----------------------------------------------------------------------------------

QSizeF QVProject::resolution() const
{
    std::lock_guard lock(m_lock);
    return m_resolution;
}

void QVProject::setResolution(const QSizeF& size)
{
    // Observers of width and height are also notified through
    // keyPathsForValuesAffectingValueForKey, since those keys depend on "resolution".
    willChangeValueForKey(QStringLiteral("resolution"));
    {
        std::lock_guard lock(m_lock);
        m_resolution = size;
    }
    didChangeValueForKey(QStringLiteral("resolution"));
}

void QVProject::setWidth(double width)
{
    willChangeValueForKey(QStringLiteral("width"));
    {
        std::lock_guard lock(m_lock);
        m_resolution.setWidth(width);
    }
    didChangeValueForKey(QStringLiteral("width"));
}

void QVProject::setHeight(double height)
{
    willChangeValueForKey(QStringLiteral("height"));
    {
        std::lock_guard lock(m_lock);
        m_resolution.setHeight(height);
    }
    didChangeValueForKey(QStringLiteral("height"));
}

void QVProject::setVideoCodecID(int32_t codec)
{
    willChangeValueForKey(QStringLiteral("videoCodecID"));
    m_videoCodecID = codec;
    didChangeValueForKey(QStringLiteral("videoCodecID"));
}

void QVProject::setAudioCodecID(int32_t codec)
{
    willChangeValueForKey(QStringLiteral("audioCodecID"));
    m_audioCodecID = codec;
    didChangeValueForKey(QStringLiteral("audioCodecID"));
}

QString QVProject::projectFile() const
{
    std::lock_guard lock(m_lock);
    return m_projectFile;
}

void QVProject::setProjectFile(const QString& path)
{
    willChangeValueForKey(QStringLiteral("projectFile"));
    {
        std::lock_guard lock(m_lock);
        m_projectFile = path;
    }
    didChangeValueForKey(QStringLiteral("projectFile"));
}

QString QVProject::version() const
{
    std::lock_guard lock(m_lock);
    return m_version;
}

void QVProject::setVersion(const QString& version)
{
    // Stored without any change notification.
    std::lock_guard lock(m_lock);
    m_version = version;
}

QColor QVProject::backgroundColor() const
{
    std::lock_guard lock(m_lock);
    return m_backgroundColor;
}

void QVProject::setBackgroundColor(const QColor& color)
{
    willChangeValueForKey(QStringLiteral("backgroundColor"));
    {
        std::lock_guard lock(m_lock);
        m_backgroundColor = color;
    }
    didChangeValueForKey(QStringLiteral("backgroundColor"));
}

void QVProject::setNeedSaved(bool value)
{
    willChangeValueForKey(QStringLiteral("needSaved"));
    m_needSaved = value;
    didChangeValueForKey(QStringLiteral("needSaved"));
}

void QVProject::setTimestampOfCursor(int64_t timestamp)
{
    willChangeValueForKey(QStringLiteral("timestampOfCursor"));
    m_timestampOfCursor = timestamp;
    didChangeValueForKey(QStringLiteral("timestampOfCursor"));
}

// Unlike currentFrameRate, this writes the fallback back, so an unusable stored rate is replaced
// by 30 on first read.
double QVProject::frameRate()
{
    const double rate = m_frameRate.load();
    if (usableFrameRate(rate))
        return rate;
    m_frameRate.store(kDefaultFrameRate);
    return kDefaultFrameRate;
}

double QVProject::currentFrameRate() const
{
    const double rate = m_frameRate.load();
    return usableFrameRate(rate) ? rate : kDefaultFrameRate;
}

void QVProject::setFrameRate(double rate)
{
    willChangeValueForKey(QStringLiteral("frameRate"));
    // NaN gives 30; other values are clamped, so 120 becomes 60, 5 becomes 10 and an infinity
    // becomes its bound.
    m_frameRate.store(std::isnan(rate) ? kDefaultFrameRate : std::clamp(rate, 10.0, 60.0));
    didChangeValueForKey(QStringLiteral("frameRate"));
}

// Stores the rate unchecked; readers still fall back to 30 for an unusable value.
void QVProject::restoreFrameRate(double rate)
{
    willChangeValueForKey(QStringLiteral("frameRate"));
    m_frameRate.store(rate);
    didChangeValueForKey(QStringLiteral("frameRate"));
}

// --- Derived -----------------------------------------------------------------------------------

int64_t QVProject::length() const
{
    // The longest track decides; with no tracks the length is 0.
    int64_t longest = 0;
    for (const auto& track : currentTracks())
        longest = std::max(longest, track->length());
    return longest;
}

void QVProject::setLength(int64_t)
{
    willChangeValueForKey(kLength);
    didChangeValueForKey(kLength);
}

QString QVProject::formatLength() const
{
    return QStringLiteral("Duration: %1").arg(QVBaseFunction::formatTimestamps(length()));
}

QString QVProject::title() const
{
    const QString path = projectFile();
    if (path.isEmpty())
        return QStringLiteral("Untitled");
    return QFileInfo(path).completeBaseName();
}

int64_t QVProject::unitsPerFrame() const
{
    // Truncated toward zero: if unitsPerSecond were 1000000, 30 frames per second would give
    // 33333.
    return int64_t(double(QVBaseFunction::unitsPerSecond()) / currentFrameRate());
}

int64_t QVProject::nextTimestampOfCursor() const
{
    // Compared as unsigned: a cursor before the start (negative) is past every length.
    const int64_t next = qvtime::add(timestampOfCursor(), unitsPerFrame());
    const int64_t end = length();
    // A next frame beyond the end is cut back to the end, e.g. a cursor 10 units before the end
    // steps only to the end.
    return uint64_t(next) < uint64_t(end) ? next : end;
}

int64_t QVProject::numberOfSamplesWithDescription(const QVSampleDescription& description) const
{
    // The sample rate is truncated to an integer before the timestamp is converted to a sample
    // index.
    return QVBaseFunction::indexOfSamplesWithTimestamp(length(), int64_t(description.samplerate()));
}

// --- Observation -------------------------------------------------------------------------------

QStringList QVProject::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // Length depends on tracks and formatLength on length; resolution and its width and height
    // depend on each other, so a change on either side reaches observers of the other.
    if (key == kLength)
        return { kTracks };
    if (key == QLatin1String("formatLength"))
        return { kLength };
    if (key == QLatin1String("resolution"))
        return { QStringLiteral("width"), QStringLiteral("height") };
    if (key == QLatin1String("width") || key == QLatin1String("height"))
        return { QStringLiteral("resolution") };
    return Observable::keyPathsForValuesAffectingValueForKey(key);
}

QVariant QVProject::valueForKey(const QString& key) const
{
    if (key == kLength)
        return QVariant::fromValue<qint64>(length());
    if (key == QLatin1String("formatLength"))
        return formatLength();
    if (key == QLatin1String("resolution"))
        return resolution();
    if (key == QLatin1String("width"))
        return width();
    if (key == QLatin1String("height"))
        return height();
    if (key == QLatin1String("frameRate"))
        return currentFrameRate();
    if (key == QLatin1String("timestampOfCursor"))
        return QVariant::fromValue<qint64>(timestampOfCursor());
    if (key == QLatin1String("needSaved"))
        return needSaved();
    if (key == QLatin1String("backgroundColor"))
        return backgroundColor();
    if (key == QLatin1String("projectFile"))
        return projectFile();
    if (key == QLatin1String("title"))
        return title();
    return Observable::valueForKey(key);
}

bool QVProject::setValueForKey(const QString& key, const QVariant& value)
{
    // A nil value is refused with false and changes nothing. Other values are converted with Qt's
    // rules, so a non-numeric frameRate reads as 0 and is clamped to 10.
    if (isNil(value))
        return false;
    if (key == QLatin1String("frameRate"))
        setFrameRate(value.toDouble());
    else if (key == QLatin1String("timestampOfCursor"))
        setTimestampOfCursor(value.toLongLong());
    else if (key == QLatin1String("needSaved"))
        setNeedSaved(value.toBool());
    else if (key == QLatin1String("width"))
        setWidth(value.toDouble());
    else if (key == QLatin1String("height"))
        setHeight(value.toDouble());
    else
        return Observable::setValueForKey(key, value);
    return true;
}

// --- Split and detach ----------------------------------------------------------------------------

bool QVProject::splitSlideWithIdentifier(
    const QString& identifier, int64_t timestamp, QVSplitContext* context)
{
    const auto slide = slideWithIdentifier(identifier);
    const auto track = trackWithSlideIdentifier(identifier);
    if (!slide || !track)
        return false;
    // The slide split off is attached to this project and added to the original slide's track; the
    // context keeps it for undo and redo.
    auto first = slide->splitAtTimestamp(timestamp);
    if (!first)
        return false;
    first->setProject(shared_from_this());
    track->addSlidesObject(first);
    if (context)
        context->newSlide = first;
    return true;
}

void QVProject::undoSplitSlideWithIdentifier(const QString& identifier, const QVSplitContext& context)
{
    // The track is found through the original slide's identifier, so the new slide is removed from
    // whichever track now holds the original.
    if (const auto track = trackWithSlideIdentifier(identifier); track && context.newSlide)
        track->removeSlide(context.newSlide);
}

void QVProject::redoSplitSlideWithIdentifier(const QString& identifier, const QVSplitContext& context)
{
    if (const auto track = trackWithSlideIdentifier(identifier); track && context.newSlide)
        track->addSlidesObject(context.newSlide);
}

bool QVProject::detachAudioWithIdentifier(const QString& identifier, QVDetachContext* context)
{
    const auto slide = slideWithIdentifier(identifier);
    const auto track = trackWithSlideIdentifier(identifier);
    if (!slide || !track)
        return false;
    std::optional<QVDetachAudioInfo> info;
    // info is filled only if the slide reports detach details; the context then keeps them under
    // the slide's identifier for undo and redo.
    const auto soundOnly = slide->detachAudio(&info);
    if (!soundOnly)
        return false;
    QVDetachContext record;
    if (info)
        record.detachInfo.insert(slide->identifier(), *info);
    record.newSlide = soundOnly;
    soundOnly->setProject(shared_from_this());

    const qsizetype d = indexOfTrackWithIdentifier(track->identifier());
    // The sound-only slide goes on the track directly below the source track when that track
    // accepts it.
    std::shared_ptr<QVTrack> below = currentTrackAtIndex(d + 1);
    if (!below || !below->canInsertSlide(soundOnly)) {
        // A new track below, recorded so that undo takes it away again.
        below = QVTrack::init();
        insertObjectInTracksAtIndex(below, d + 1);
        record.newTrack = below;
    }
    below->addSlidesObject(soundOnly);
    // The context is written only on success; a failed detach leaves the caller's context as it
    // was.
    if (context)
        *context = record;
    return true;
}

void QVProject::undoDetachAudioWithContext(const QVDetachContext& context, const QString& identifier)
{
    // The slide's own audio is restored first, then the placed slide is taken away.
    const auto slide = slideWithIdentifier(identifier);
    if (slide && context.detachInfo.contains(identifier))
        slide->undoDetachAudioWithContext(context.detachInfo.value(identifier));
    // Removing the track created by the detach also removes the sound-only slide on it, so nothing
    // more is done.
    if (context.newTrack) {
        qsizetype index = -1;
        {
            std::lock_guard lock(m_lock);
            index = m_tracks.indexOf(context.newTrack);
        }
        if (index >= 0)
            removeObjectFromTracksAtIndex(index);
        return;
    }
    if (!context.newSlide)
        return;
    if (const auto holder = trackWithSlide(context.newSlide.get()))
        holder->removeSlidesWithIdentifiers({ context.newSlide->identifier() });
}

void QVProject::redoDetachAudioWithContext(const QVDetachContext& context, const QString& identifier)
{
    const auto slide = slideWithIdentifier(identifier);
    if (slide && context.detachInfo.contains(identifier))
        slide->redoDetachAudioWithContext(context.detachInfo.value(identifier));
    // The track below is found again from the original slide's current track, so redo follows that
    // slide if it moved.
    const qsizetype d = indexOfTrackWithSlideIdentifier(identifier);
    if (d == qsizetype(NSNotFound))
        return;
    if (context.newTrack) {
        insertObjectInTracksAtIndex(context.newTrack, d + 1);
        return;
    }
    if (context.newSlide)
        trackAtIndex(d + 1)->addSlidesObject(context.newSlide);
}
