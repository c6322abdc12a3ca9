/*
 * Builds and queries the undo tree of one edit. The edit context finds or makes one track context
 * per track identifier. Each track context finds or makes slide contexts by slide identifier and
 * transition contexts by the pair of slide identifiers, so repeated lookups for the same model
 * object within one edit land on the same record. selectedChanged and timeChanged compare the
 * before and after halves of that tree.
 */
#include "app/QVUndoRedoContext.h"

#include "model/QVAudioFade.h"
#include "model/QVSlideMotion.h"
#include "platform/foundation/Log.h"

std::shared_ptr<QVUndoRedoSlideContext> QVUndoRedoSlideContext::initWithTarget(const std::shared_ptr<QVSlide>& slide)
{
    return slide ? std::make_shared<QVUndoRedoSlideContext>(slide) : nullptr;
}

qsizetype QVUndoRedoSlideContext::currentPlace() const
{
    // A removed slide keeps its container link: ask the track, not the link.
    const auto track = m_targetSlide->container();
    const qsizetype place = track ? track->indexOfSlide(m_targetSlide.get()) : NSNotFound;
    // NSNotFound from indexOfSlide, like having no track, becomes -1, the value placeOld and
    // placeNew use for "on no track".
    return place == qsizetype(NSNotFound) ? -1 : place;
}

void QVUndoRedoSlideContext::appendTargetMotions(const QList<std::shared_ptr<QVSlideMotion>>& motions)
{
    // The optional separates "never set" from "set but empty". The first append creates the list,
    // so appending [a] and then [b] gives [a, b].
    if (!m_targetMotions)
        m_targetMotions = motions;
    else
        m_targetMotions->append(motions);
}

void QVUndoRedoSlideContext::appendTargetAudioFades(const QList<std::shared_ptr<QVAudioFade>>& fades)
{
    if (!m_targetFades)
        m_targetFades = fades;
    else
        m_targetFades->append(fades);
}

std::shared_ptr<QVUndoRedoTransitionContext> QVUndoRedoTransitionContext::initWithTarget(
    const std::shared_ptr<QVSlideTransition>& transition)
{
    return transition ? std::make_shared<QVUndoRedoTransitionContext>(transition) : nullptr;
}

std::shared_ptr<QVUndoRedoTrackContext> QVUndoRedoTrackContext::initWithTarget(const std::shared_ptr<QVTrack>& track)
{
    return track ? std::make_shared<QVUndoRedoTrackContext>(track) : nullptr;
}

std::shared_ptr<QVUndoRedoSlideContext> QVUndoRedoTrackContext::slideContextWithTarget(
    const std::shared_ptr<QVSlide>& slide)
{
    if (!slide)
        return nullptr;
    const QString identifier = slide->identifier();
    // The linear search is by identifier, so a different object for the same slide, such as a
    // copy, still finds the earlier context. New contexts are appended in the order they are first
    // touched.
    for (const auto& context : m_slides) {
        if (context->targetSlide()->identifier() == identifier)
            return context;
    }
    auto context = QVUndoRedoSlideContext::initWithTarget(slide);
    m_slides.append(context);
    return context;
}

std::shared_ptr<QVUndoRedoTransitionContext> QVUndoRedoTrackContext::transitionContextWithTarget(
    const std::shared_ptr<QVSlideTransition>& transition)
{
    if (!transition)
        return nullptr;
    for (const auto& context : m_transitions) {
        const auto& target = context->targetTransition();
        // A transition is recognised only by the slides on its two sides, so a new transition
        // object between the same pair reuses the context.
        if (target->inSlideID() == transition->inSlideID() && target->outSlideID() == transition->outSlideID())
            return context;
    }
    auto context = QVUndoRedoTransitionContext::initWithTarget(transition);
    m_transitions.append(context);
    return context;
}

QVSlideList QVUndoRedoTrackContext::targetSlides() const
{
    QVSlideList slides;
    for (const auto& context : m_slides)
        slides.append(context->targetSlide());
    return slides;
}

std::shared_ptr<QVUndoRedoTrackContext> QVUndoRedoContext::trackContextWithTarget(const std::shared_ptr<QVTrack>& track)
{
    // A null track is turned away here, so the list never holds a null context and later loops can
    // dereference without checks.
    if (!track) {
        mv::logError(QStringLiteral("Target Track can not be nil."));
        return nullptr;
    }
    const QString identifier = track->identifier();
    for (const auto& context : m_tracks) {
        if (context->targetTrack()->identifier() == identifier)
            return context;
    }
    auto context = QVUndoRedoTrackContext::initWithTarget(track);
    m_tracks.append(context);
    return context;
}

std::shared_ptr<QVUndoRedoSlideContext> QVUndoRedoContext::slideContextWithTargetIdentifier(const QString& identifier) const
{
    // Tracks are searched in first-touch order. If the same slide was noted under two tracks, the
    // first match wins.
    for (const auto& track : m_tracks) {
        for (const auto& slide : track->contextOfSlides()) {
            if (slide->targetSlide()->identifier() == identifier)
                return slide;
        }
    }
    return nullptr;
}

QVTrackList QVUndoRedoContext::targetTracks() const
{
    QVTrackList tracks;
    for (const auto& context : m_tracks)
        tracks.append(context->targetTrack());
    return tracks;
}

QVTrackList QVUndoRedoContext::tracksOfNew() const
{
    QVTrackList tracks;
    for (const auto& context : m_tracks) {
        if (context->isNew)
            tracks.append(context->targetTrack());
    }
    return tracks;
}

bool QVUndoRedoContext::selectedChanged() const
{
    // Slide identifier lists compare in order, and item selections compare by content, so
    // selecting the same items again is not counted as a change.
    return !(oldSelectedSlides == selectedSlidesNew && oldSelectedFades == selectedFadesNew
        && oldSelectedMotions == selectedMotionsNew);
}

namespace {

// Only timing is compared: start, duration and timestampOfSource, then motions and fades pairwise
// by position. A different count is a change by itself, for example two motions against three.
bool slideTimesDiffer(const QVSlide& a, const QVSlide& b)
{
    if (a.timestamp() != b.timestamp() || a.duration() != b.duration() || a.timestampOfSource() != b.timestampOfSource())
        return true;
    const auto motionsA = a.motions();
    const auto motionsB = b.motions();
    if (motionsA.size() != motionsB.size())
        return true;
    for (qsizetype i = 0; i < motionsA.size(); ++i) {
        if (motionsA[i]->timestamp() != motionsB[i]->timestamp() || motionsA[i]->duration() != motionsB[i]->duration())
            return true;
    }
    const auto fadesA = a.audioFades();
    const auto fadesB = b.audioFades();
    if (fadesA.size() != fadesB.size())
        return true;
    for (qsizetype i = 0; i < fadesA.size(); ++i) {
        if (fadesA[i]->timestamp() != fadesB[i]->timestamp() || fadesA[i]->duration() != fadesB[i]->duration())
            return true;
    }
    return false;
}

} // namespace

bool QVUndoRedoContext::timeChanged() const
{
    for (const auto& track : m_tracks) {
        for (const auto& slide : track->contextOfSlides()) {
            // A slide missing either snapshot is never counted as a timing change.
            if (slide->slideOld && slide->slideNew && slideTimesDiffer(*slide->slideOld, *slide->slideNew))
                return true;
        }
    }
    return false;
}
