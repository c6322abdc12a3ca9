// Replaying commands: one handler per kind of edit. Redo brings the model to the state after the
// edit, undo back to the state before it, working on the very objects the context holds.

#include "app/AppDelegate.h"
#include "app/QVUndoRedoContext.h"
#include "model/QVSlideMotion.h"
#include "model/QVTextAttribute.h"

#include <algorithm>
#include <numeric>

// --- Slides ----------------------------------------------------------------------------------------

namespace {

// Slides go back on a track in the order of their recorded places, so each lands where it stood
// (the places count the slides put back before it). Slides without a place go last, as they came.
template <typename Records, typename Place>
Records byPlace(Records records, Place place)
{
    std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
        const qsizetype pa = place(a);
        const qsizetype pb = place(b);
        return pa >= 0 && (pb < 0 || pa < pb);
    });
    return records;
}

// Gives the slide the recorded state off its track, so that no neighbour clamps the new times
// on the way (a whole slide's start moving to the split point would push its end into the next
// slide), then puts it back with the transition it leads into.
void putBack(QVProject& project, const std::shared_ptr<QVSlide>& slide, const QVSlide& record)
{
    const auto track = project.trackWithSlide(slide.get());
    if (!track) {
        slide->copyAttributeFromOther(&record);
        return;
    }
    const auto out = slide->storedOutTransition();
    // Back at its own place: the next slide may start when this one starts (a transition
    // removal can leave them so).
    const qsizetype place = track->indexOfSlide(slide.get());
    track->removeSlide(slide);
    slide->setContainer(nullptr);
    slide->copyAttributeFromOther(&record);
    track->addSlidesObject(slide, place);
    slide->setOutTransition(out);
}

} // namespace

void AppDelegate::addSlidesWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    for (const auto& trackContext : context.contextOfTracks()) {
        const auto track = trackContext->targetTrack();
        if (trackContext->isNew)
            m_project->insertObjectInTracksAtIndex(track, qsizetype(trackContext->indexOld));
        // A deleted slide goes back to its old place; an added one (no place) as it was added.
        const auto place = [](const std::shared_ptr<QVUndoRedoSlideContext>& record) { return record->placeOld; };
        for (const auto& slideContext : byPlace(trackContext->contextOfSlides(), place))
            track->addSlidesObject(slideContext->targetSlide(), place(slideContext));
    }
    // Back on their tracks: the effects chosen for the transitions into and out of the slides.
    for (const auto& trackContext : context.contextOfTracks()) {
        const auto track = trackContext->targetTrack();
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            const auto slide = slideContext->targetSlide();
            if (track->indexOfSlide(slide.get()) == NSNotFound)
                continue;
            if (const auto out = slideContext->outTransitionOld)
                slide->setOutTransition(out);
            if (const auto in = slideContext->inTransitionOld) {
                const auto previous = track->slideBeforeSlide(slide.get());
                if (previous && in->inSlideID() == previous->identifier() && in->outSlideID() == slide->identifier())
                    previous->setOutTransition(in);
            }
        }
    }
}

void AppDelegate::deleteSlidesWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    for (const auto& trackContext : context.contextOfTracks()) {
        const auto track = trackContext->targetTrack();
        for (const auto& slideContext : trackContext->contextOfSlides())
            track->removeSlide(slideContext->targetSlide());
        if (trackContext->isNew)
            m_project->removeTrack(track);
    }
}

// --- Motions and fades -----------------------------------------------------------------------------

namespace {

// The slide's own copies of recorded motions or fades (identifiers kept): edits made in place
// later never reach the record itself.
template <typename Item, typename Copy>
QList<std::shared_ptr<Item>> copiesFor(
    const QList<std::shared_ptr<Item>>& items, const std::shared_ptr<QVSlide>& slide, Copy copy)
{
    QList<std::shared_ptr<Item>> copies;
    for (const auto& item : items) {
        auto own = copy(*item);
        own->setContainer(slide);
        copies.append(own);
    }
    return copies;
}

const auto copyMotion = [](const QVSlideMotion& motion) { return motion.snapshotCopy(); };
const auto copyFade = [](const QVAudioFade& fade) { return fade.snapshotFade(); };

} // namespace

void AppDelegate::motionAddWithContext(const QVUndoRedoContext& context)
{
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            const auto slide = slideContext->targetSlide();
            // Undoing a removal: the list as it stood, whatever the add's checks say of it now.
            if (slideContext->slideOld) {
                slide->setMotions(copiesFor(slideContext->slideOld->motions(), slide, copyMotion));
                continue;
            }
            for (const auto& motion :
                copiesFor(slideContext->targetMotions().value_or(QVSlideMotionList()), slide, copyMotion))
                slide->addSlideMotion(motion);
        }
    }
}

void AppDelegate::motionDeleteWithContext(const QVUndoRedoContext& context)
{
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            for (const auto& motion : slideContext->targetMotions().value_or(QVSlideMotionList()))
                slideContext->targetSlide()->removeMotionsWithIdentifiers({ motion->identifier() });
        }
    }
}

void AppDelegate::audioFadesAddWithContext(const QVUndoRedoContext& context)
{
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            const auto slide = slideContext->targetSlide();
            if (slideContext->slideOld) {
                slide->setAudioFades(copiesFor(slideContext->slideOld->audioFades(), slide, copyFade));
                continue;
            }
            for (const auto& fade :
                copiesFor(slideContext->targetAudioFades().value_or(QVAudioFadeList()), slide, copyFade))
                slide->addAudioFade(fade);
        }
    }
}

void AppDelegate::audioFadesDeleteWithContext(const QVUndoRedoContext& context)
{
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            for (const auto& fade : slideContext->targetAudioFades().value_or(QVAudioFadeList()))
                slideContext->targetSlide()->removeFadesWithIdentifiers({ fade->identifier() });
        }
    }
}

// --- Tracks ------------------------------------------------------------------------------------------

void AppDelegate::removeTrackWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    for (const auto& trackContext : context.contextOfTracks())
        m_project->removeTrack(trackContext->targetTrack());
}

void AppDelegate::addTrackWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    for (const auto& trackContext : context.contextOfTracks())
        m_project->insertObjectInTracksAtIndex(trackContext->targetTrack(), qsizetype(trackContext->indexOld));
}

void AppDelegate::redoExchangeTrackWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    for (const auto& trackContext : context.contextOfTracks())
        m_project->moveTrackWithIndex(qsizetype(trackContext->indexOld), trackContext->indexNew < trackContext->indexOld);
}

void AppDelegate::undoExchangeTrackWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    for (const auto& trackContext : context.contextOfTracks())
        m_project->moveTrackWithIndex(qsizetype(trackContext->indexNew), trackContext->indexOld < trackContext->indexNew);
}

void AppDelegate::redoMuteTrackWithContext(const QVUndoRedoContext& context)
{
    for (const auto& trackContext : context.contextOfTracks())
        trackContext->targetTrack()->setMuteAudio(trackContext->muteNew);
}

void AppDelegate::undoMuteTrackWithContext(const QVUndoRedoContext& context)
{
    for (const auto& trackContext : context.contextOfTracks())
        trackContext->targetTrack()->setMuteAudio(trackContext->muteOld);
}

// --- Sound detach, transitions -------------------------------------------------------------------

void AppDelegate::redoDetachAudioWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            if (slideContext->privateInfo.detach)
                m_project->redoDetachAudioWithContext(
                    *slideContext->privateInfo.detach, slideContext->targetSlide()->identifier());
        }
    }
}

void AppDelegate::undoDetachAudioWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    // Last detach first: a later sound copy may sit on the track an earlier detach made, and
    // must leave it before that track goes (or redo brings the track back still holding it).
    QList<std::shared_ptr<QVUndoRedoSlideContext>> records;
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            if (slideContext->privateInfo.detach)
                records.prepend(slideContext);
        }
    }
    for (const auto& record : records)
        m_project->undoDetachAudioWithContext(*record->privateInfo.detach, record->targetSlide()->identifier());
}

namespace {

QVTransitionRemovalContext removalRecord(const QVPrivateInfo& info)
{
    QVTransitionRemovalContext record;
    record.transition = info.transition;
    record.slide = info.slideAfter;
    record.oldValue = info.durationOld;
    record.newValue = info.durationNew;
    return record;
}

} // namespace

void AppDelegate::redoRemoveTransitionWithContext(const QVUndoRedoContext& context)
{
    replayRemoveTransition(context, true);
}

void AppDelegate::undoRemoveTransitionWithContext(const QVUndoRedoContext& context)
{
    replayRemoveTransition(context, false);
}

void AppDelegate::replayRemoveTransition(const QVUndoRedoContext& context, bool redo)
{
    if (!m_project)
        return;
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& transitionContext : trackContext->contextOfTransitions()) {
            if (!transitionContext->privateInfo.hasTransitionRecord)
                continue;
            const auto record = removalRecord(transitionContext->privateInfo);
            if (redo)
                trackContext->targetTrack()->redoRemoveSlideTransitionWithContext(record);
            else
                trackContext->targetTrack()->undoRemoveSlideTransitionWithContext(record);
        }
        // The later slide as it was recorded, motions and fades where they stood (when recorded).
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            const auto state = redo ? slideContext->slideNew : slideContext->slideOld;
            if (!state || !slideContext->slideOld || !slideContext->slideNew)
                continue;
            putBack(*m_project, slideContext->targetSlide(), *state);
            if (!redo && slideContext->inTransitionOld)
                slideContext->targetSlide()->setInTransition(slideContext->inTransitionOld);
        }
    }
}

namespace {

// The recorded transition, and the one that now joins the same two slides on the track when the
// track has made a new one since (a transition the timeline made on its own is remade when its
// slides part and meet again).
void setTransitionName(const QVUndoRedoTrackContext& trackContext, const QVUndoRedoTransitionContext& record,
    const QString& name)
{
    const auto target = record.targetTransition();
    target->setTransitionName(name);
    const auto live = trackContext.targetTrack()->transitionFromSlideWithIdentifier(target->inSlideID());
    if (live && live != target && live->outSlideID() == target->outSlideID())
        live->setTransitionName(name);
}

} // namespace

void AppDelegate::redoUpdateTransitionWithContext(const QVUndoRedoContext& context)
{
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& transitionContext : trackContext->contextOfTransitions())
            setTransitionName(*trackContext, *transitionContext, transitionContext->nameNew);
    }
}

void AppDelegate::undoUpdateTransitionWithContext(const QVUndoRedoContext& context)
{
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& transitionContext : trackContext->contextOfTransitions())
            setTransitionName(*trackContext, *transitionContext, transitionContext->nameOld);
    }
}

// --- Text colour and font --------------------------------------------------------------------------

void AppDelegate::replayTextChange(const QVUndoRedoContext& context, bool redo, bool font)
{
    std::unique_lock<std::recursive_mutex> lock;
    if (m_project)
        lock = std::unique_lock(m_project->compositionLock()); // the preview may be playing
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            const auto from = redo ? slideContext->slideNew : slideContext->slideOld;
            const auto text = slideContext->targetSlide()->text();
            // A slide recorded without that copy keeps its text as it is.
            if (!from || !from->text() || !text)
                continue;
            if (font) {
                text->setFont(from->text()->font());
                // The picture follows the text's size by scaling, which is not exact both ways:
                // it takes the recorded picture.
                const auto picture = slideContext->targetSlide()->imageAttributes();
                if (picture && from->imageAttributes())
                    picture->copyAttributeFromOther(from->imageAttributes().get());
            } else
                text->setFontColor(from->text()->fontColor());
        }
    }
}

void AppDelegate::redoChangeFontWithContext(const QVUndoRedoContext& context)
{
    replayTextChange(context, true, true);
}

void AppDelegate::undoChangeFontWithContext(const QVUndoRedoContext& context)
{
    replayTextChange(context, false, true);
}

void AppDelegate::redoChangeColorWithContext(const QVUndoRedoContext& context)
{
    replayTextChange(context, true, false);
}

void AppDelegate::undoChangeColorWithContext(const QVUndoRedoContext& context)
{
    replayTextChange(context, false, false);
}

// --- Slide changes (attributes, position on the picture, times and tracks) ----------------------

void AppDelegate::replaySlideChanged(const QVUndoRedoContext& context, bool redo)
{
    if (!m_project)
        return;
    struct Item {
        std::shared_ptr<QVUndoRedoSlideContext> record;
        std::shared_ptr<QVTrack> home; // where the slide was recorded
    };
    QList<Item> items;
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            // Without both copies there is nothing sound to put back.
            if (slideContext->slideOld && slideContext->slideNew)
                items.append({ slideContext, trackContext->targetTrack() });
        }
    }
    if (!redo)
        std::reverse(items.begin(), items.end());

    // All slides leave their tracks first, so no slide's new time is clamped against a neighbour
    // that has not moved yet; each then goes back on its recorded track.
    QList<std::shared_ptr<QVTrack>> destinations;
    for (const Item& item : items) {
        const auto slide = item.record->targetSlide();
        const QString trackID = redo ? item.record->trackIdentifierNew : item.record->trackIdentifierOld;
        std::shared_ptr<QVTrack> destination;
        if (!item.record->trackIdentifierOld.isEmpty() && !item.record->trackIdentifierNew.isEmpty())
            destination = m_project->trackWithIdentifier(trackID);
        auto current = m_project->trackWithSlide(slide.get());
        if (!destination)
            destination = current ? current : item.home;
        destinations.append(destination);
        if (current)
            current->removeSlide(slide);
        slide->setContainer(nullptr);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto& record = items[i].record;
        record->targetSlide()->copyAttributeFromOther((redo ? record->slideNew : record->slideOld).get());
    }
    QList<qsizetype> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    const auto place = [&](qsizetype i) { return redo ? items[i].record->placeNew : items[i].record->placeOld; };
    for (const qsizetype i : byPlace(order, place)) {
        if (destinations[i] && m_project->indexOfTrackWithIdentifier(destinations[i]->identifier()) != NSNotFound)
            destinations[i]->addSlidesObject(items[i].record->targetSlide(), place(i));
    }
    for (const Item& item : items) {
        const auto slide = item.record->targetSlide();
        slide->setOutTransition(redo ? item.record->outTransitionNew : item.record->outTransitionOld);
        slide->setInTransition(redo ? item.record->inTransitionNew : item.record->inTransitionOld);
    }
}

void AppDelegate::redoSlideChangedWithContext(const QVUndoRedoContext& context)
{
    replaySlideChanged(context, true);
}

void AppDelegate::undoSlideChangedWithContext(const QVUndoRedoContext& context)
{
    replaySlideChanged(context, false);
}

// --- Split -------------------------------------------------------------------------------------------

void AppDelegate::redoSplitSlideWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            if (!slideContext->slideNew || !slideContext->slideOld || !slideContext->privateInfo.split)
                continue;
            const auto slide = slideContext->targetSlide();
            putBack(*m_project, slide, *slideContext->slideNew);
            m_project->redoSplitSlideWithIdentifier(slide->identifier(), *slideContext->privateInfo.split);
        }
    }
}

void AppDelegate::undoSplitSlideWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    QList<std::shared_ptr<QVUndoRedoSlideContext>> records;
    for (const auto& trackContext : context.contextOfTracks()) {
        for (const auto& slideContext : trackContext->contextOfSlides()) {
            if (slideContext->slideNew && slideContext->slideOld && slideContext->privateInfo.split)
                records.append(slideContext);
        }
    }
    for (const auto& record : records) {
        const auto slide = record->targetSlide();
        m_project->undoSplitSlideWithIdentifier(slide->identifier(), *record->privateInfo.split);
        putBack(*m_project, slide, *record->slideOld);
    }
    // The whole slides are back: so are the effects chosen for their transitions.
    for (const auto& record : records) {
        const auto slide = record->targetSlide();
        if (record->outTransitionOld)
            slide->setOutTransition(record->outTransitionOld);
        if (record->inTransitionOld)
            slide->setInTransition(record->inTransitionOld);
    }
}

// --- Project properties ----------------------------------------------------------------------------

void AppDelegate::redoUpdateProjectPropertiesWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    m_project->setResolution(context.sizeNew);
    m_project->setBackgroundColor(context.colorNew);
    m_project->setVideoCodecID(context.videoCodecIDNew);
    m_project->setAudioCodecID(context.audioCodecIDNew);
    emit previewNeedsReload(m_project->timestampOfCursor());
}

void AppDelegate::undoUpdateProjectPropertiesWithContext(const QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    m_project->setResolution(context.sizeOld);
    m_project->setBackgroundColor(context.colorOld);
    m_project->setVideoCodecID(context.videoCodecIDOld);
    m_project->setAudioCodecID(context.audioCodecIDOld);
    emit previewNeedsReload(m_project->timestampOfCursor());
}
