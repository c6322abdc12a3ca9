// Edit actions on the selection or on the transition under the timeline's menu: detaching sound,
// choosing and removing transitions, removing motions, fades, slides and tracks, splitting.

#include "app/AppDelegate.h"
#include "app/AppDelegateEditsPrivate.h"
#include "app/QVUndoRedoContext.h"
#include "model/QVSlideMotion.h"
#include "model/QVTransition.h"

#include <QAction>
#include <cstdlib>

namespace {

// An effect drawn from the process's never-seeded generator (the same sequence every launch).
QString drawTransitionName(const QStringList& names)
{
    // The result is the generator's value scaled into [0, n) in single-precision float. For
    // example, with n = 10 and r = 1073741824, the product is 0.5 × 10 = 5, so index 5 is chosen.
    // An empty list gives an empty name.
    const auto n = names.size();
    if (n == 0)
        return {};
    const long r = ::random();
    auto index = qsizetype(float(r) * float(1.0 / 2147483648.0) * float(n));
    // Float rounding can carry r values near 2147483647 to exactly 1.0, which gives index n. That
    // case falls back to the first name.
    if (index >= n)
        index = 0;
    return names.at(index);
}

// The transition acted on is the one leaving the slide under the menu. It is null when there is no
// slide or the slide has no outgoing transition.
std::shared_ptr<QVSlideTransition> transitionUnderMenu(const std::shared_ptr<QVSlide>& currentSlide)
{
    return currentSlide ? currentSlide->outTransition() : nullptr;
}

} // namespace

// --- Sound -------------------------------------------------------------------------------------------

void AppDelegate::detachAudio()
{
    // Each selected slide is visited once. Slides with no track are skipped. A detach record is
    // kept only when the slide has a context. No command is pushed, and the project stays
    // unmarked, unless at least one slide had its sound detached.
    stopPlayer();
    if (!m_project)
        return;
    auto context = std::make_shared<QVUndoRedoContext>();
    bool detached = false;
    for (const QString& id : distinctIdentifiers(selectedSlideIdentifiers)) {
        auto trackContext = context->trackContextWithTarget(m_project->trackWithSlideIdentifier(id));
        if (!trackContext)
            continue;
        auto slideContext = trackContext->slideContextWithTarget(m_project->slideWithIdentifier(id));
        QVDetachContext record;
        if (m_project->detachAudioWithIdentifier(id, &record)) {
            detached = true;
            if (slideContext)
                slideContext->privateInfo.detach = std::move(record);
        }
    }
    if (!detached)
        return;
    pushCommandType(QVCommandTypeDetachAudio, context);
    emit timelineNeedsReload();
    m_project->setNeedSaved(true);
}

// --- Transitions -------------------------------------------------------------------------------------

void AppDelegate::applyTransitionToAll(const std::shared_ptr<QVSlide>& currentSlide)
{
    // The chosen transition's name is copied to every other transition on every track, each
    // recording its old and new name. The chosen transition is skipped by identifier because it
    // already has the name. Nothing is pushed when there are no other transitions.
    const auto chosen = transitionUnderMenu(currentSlide);
    if (!chosen || !m_project)
        return;
    stopPlayer();
    auto context = std::make_shared<QVUndoRedoContext>();
    const QString name = chosen->transitionName();
    bool changed = false;
    for (const auto& track : m_project->currentTracks()) {
        auto trackContext = context->trackContextWithTarget(track);
        for (const auto& transition : track->slideTransitions()) {
            if (transition->identifier() == chosen->identifier())
                continue;
            auto record = trackContext->transitionContextWithTarget(transition);
            record->nameOld = transition->transitionName();
            record->nameNew = name;
            transition->setTransitionName(name);
            changed = true;
        }
    }
    if (!changed)
        return;
    reloadTimelineAndPreview();
    pushCommandType(QVCommandTypeUpdateTransition, context);
    m_project->setNeedSaved(true);
}

void AppDelegate::randomTransition(const std::shared_ptr<QVSlide>& currentSlide)
{
    const auto chosen = transitionUnderMenu(currentSlide);
    if (!chosen || !m_project)
        return;
    stopPlayer();
    auto context = std::make_shared<QVUndoRedoContext>();
    // The track is looked up before any change, so a slide not found on a track leaves its
    // transition untouched and pushes nothing.
    auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(currentSlide.get()));
    if (!trackContext)
        return;
    auto record = trackContext->transitionContextWithTarget(chosen);
    // An empty list of supported effects gives an empty name.
    const QString name = drawTransitionName(QVTransition::supportTransitions());
    record->nameNew = name;
    record->nameOld = chosen->transitionName();
    chosen->setTransitionName(name);
    reloadTimelineAndPreview();
    pushCommandType(QVCommandTypeUpdateTransition, context);
    m_project->setNeedSaved(true);
}

// Every transition gets its own draw, so the effects differ between transitions. The list of names
// is fetched once for the whole pass.
void AppDelegate::randomTransitionToAll()
{
    stopPlayer();
    if (!m_project)
        return;
    const QStringList names = QVTransition::supportTransitions();
    auto context = std::make_shared<QVUndoRedoContext>();
    bool any = false;
    for (const auto& track : m_project->currentTracks()) {
        auto trackContext = context->trackContextWithTarget(track);
        for (const auto& transition : track->slideTransitions()) {
            auto record = trackContext->transitionContextWithTarget(transition);
            const QString name = drawTransitionName(names);
            record->nameNew = name;
            record->nameOld = transition->transitionName();
            transition->setTransitionName(name);
            any = true;
        }
    }
    if (!any)
        return;
    reloadTimelineAndPreview();
    pushCommandType(QVCommandTypeUpdateTransition, context);
    m_project->setNeedSaved(true);
}

// The new name is the text of the menu action that sent the request. If the sender is not a
// QAction, nothing changes, although playback has already been stopped.
void AppDelegate::transitionSelect(const std::shared_ptr<QVSlide>& currentSlide, QObject* sender)
{
    const auto chosen = transitionUnderMenu(currentSlide);
    if (!chosen || !m_project)
        return;
    stopPlayer();
    auto* item = qobject_cast<QAction*>(sender);
    if (!item)
        return;
    auto context = std::make_shared<QVUndoRedoContext>();
    auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(currentSlide.get()));
    if (!trackContext)
        return;
    auto record = trackContext->transitionContextWithTarget(chosen);
    record->nameOld = chosen->transitionName();
    record->nameNew = item->text();
    chosen->setTransitionName(item->text());
    reloadTimelineAndPreview();
    pushCommandType(QVCommandTypeUpdateTransition, context);
    m_project->setNeedSaved(true);
}

void AppDelegate::removeTransition(const std::shared_ptr<QVSlide>& currentSlide)
{
    const auto chosen = transitionUnderMenu(currentSlide);
    if (!chosen || !m_project)
        return;
    stopPlayer();
    auto context = std::make_shared<QVUndoRedoContext>();
    const auto track = m_project->trackWithSlide(currentSlide.get());
    if (!track)
        return;
    auto trackContext = context->trackContextWithTarget(track);
    auto record = trackContext->transitionContextWithTarget(chosen);
    // The later slide's whole state too: shortening it squeezes its motions and fades, which its
    // old length alone does not give back.
    const auto later = track->slideAfterSlide(currentSlide.get());
    // The later slide's state is recorded before the removal and again after it. Swapping the two
    // calls would store the shortened slide as its old state.
    const auto laterRecord = later ? trackContext->slideContextWithTarget(later) : nullptr;
    if (laterRecord)
        laterRecord->recordOld();
    QVTransitionRemovalContext removal;
    track->removeSlideTransition(currentSlide, &removal);
    if (laterRecord)
        laterRecord->recordNew();
    record->privateInfo.transition = removal.transition;
    record->privateInfo.slideAfter = removal.slide;
    record->privateInfo.durationOld = removal.oldValue;
    record->privateInfo.durationNew = removal.newValue;
    // A transition record counts only when the removal reported a later slide.
    record->privateInfo.hasTransitionRecord = removal.slide != nullptr;
    reloadTimelineAndPreview();
    pushCommandType(QVCommandTypeRemoveTransition, context);
    m_project->setNeedSaved(true);
}

// --- Removing motions, fades, slides, tracks -----------------------------------------------------

void AppDelegate::removeAudioFade()
{
    // The selection's slide is saved whole, as are the removed fades, both before anything
    // changes. The old selection is stored before it is cleared. The new selection is written
    // after the removal, and only its slides and motions are recorded, since the fade selection
    // has just been emptied.
    auto context = std::make_shared<QVUndoRedoContext>();
    const auto slide = selectedFadesIdentifiers.slide;
    if (!slide || !m_project)
        return;
    auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(slide.get()));
    const QStringList ids = selectedFadesIdentifiers.identifiers;
    if (!trackContext || ids.isEmpty())
        return;
    auto slideContext = trackContext->slideContextWithTarget(slide);
    // The whole list as it stood: undo puts it back as it was, also fades the slide's own add
    // would now refuse (a fade left outside the slide by a resize from its start).
    slideContext->slideOld = slide->snapshotCopy();
    storeOldSelection(*context, *this);
    QVAudioFadeList records;
    for (const auto& fade : slide->audioFadesWithIdentifiers(ids))
        records.append(fade->snapshotFade());
    slideContext->setTargetAudioFades(records);
    m_project->setNeedSaved(true);
    stopPlayer();
    // Playback is stopped only after the records are taken but before the fades are removed.
    removeAudioFadesWithSelected(selectedFadesIdentifiers);
    selectedFadesIdentifiers.clear();
    updateTabviewControlsOnSelectedChanged();
    reloadTimelineAndPreview();
    context->selectedSlidesNew = selectedSlideIdentifiers;
    context->selectedMotionsNew = selectedMotionsIdentifiers;
    pushCommandType(QVCommandTypeAudioFadesDelete, context);
}

// This mirrors removeAudioFade, with the roles swapped: the new selection records slides and
// fades, and the motion selection is the one cleared.
void AppDelegate::removeMotion()
{
    auto context = std::make_shared<QVUndoRedoContext>();
    const auto slide = selectedMotionsIdentifiers.slide;
    if (!slide || !m_project)
        return;
    auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(slide.get()));
    const QStringList ids = selectedMotionsIdentifiers.identifiers;
    if (!trackContext || ids.isEmpty())
        return;
    auto slideContext = trackContext->slideContextWithTarget(slide);
    // As for fades: the list as it stood, for undo.
    slideContext->slideOld = slide->snapshotCopy();
    storeOldSelection(*context, *this);
    QVSlideMotionList records;
    for (const auto& motion : slide->motionsWithIdentifiers(ids))
        records.append(motion->snapshotCopy());
    slideContext->setTargetMotions(records);
    m_project->setNeedSaved(true);
    stopPlayer();
    removeMotionsWithSelected(selectedMotionsIdentifiers);
    selectedMotionsIdentifiers.clear();
    updateTabviewControlsOnSelectedChanged();
    reloadTimelineAndPreview();
    context->selectedSlidesNew = selectedSlideIdentifiers;
    context->selectedFadesNew = selectedFadesIdentifiers;
    pushCommandType(QVCommandTypeMotionDelete, context);
}

// removeSlidesWithIdentifiers records the transitions and places and marks the project unsaved.
// The old selection is stored after the removal but before the clearing below, so it still names
// the removed slides for undo.
void AppDelegate::removeSlides()
{
    if (!m_project)
        return;
    auto context = std::make_shared<QVUndoRedoContext>();
    removeSlidesWithIdentifiers(selectedSlideIdentifiers, *context);
    storeOldSelection(*context, *this);
    pushCommandType(QVCommandTypeDeleteSlides, context);
    selectedSlideIdentifiers.clear();
    selectedFadesIdentifiers.clear();
    selectedMotionsIdentifiers.clear();
    refreshAfterEdit();
}

// The tag is a track index, and an index outside the track count does nothing. indexOld and
// indexNew both hold that index, so undo puts the track back where it was. The selection is pruned
// of items on the track and stored as the new selection before the track is removed.
void AppDelegate::removeTrack(qint64 tag)
{
    if (!m_project)
        return;
    auto context = std::make_shared<QVUndoRedoContext>();
    if (tag < 0 || tag >= m_project->countOfTracks())
        return;
    const auto track = m_project->trackAtIndex(tag);
    auto trackContext = context->trackContextWithTarget(track);
    trackContext->indexOld = uint64_t(tag);
    trackContext->indexNew = uint64_t(tag);
    storeOldSelection(*context, *this);

    // A null slide counts as not on the track, so an empty fade or motion selection is kept.
    auto onTrack = [&track](const std::shared_ptr<QVSlide>& slide) {
        return slide && track->slideWithIdentifier(slide->identifier()) != nullptr;
    };
    QStringList kept;
    for (const QString& id : selectedSlideIdentifiers) {
        if (!track->slideWithIdentifier(id))
            kept.append(id);
    }
    selectedSlideIdentifiers = kept;
    if (onTrack(selectedFadesIdentifiers.slide))
        selectedFadesIdentifiers.clear();
    if (onTrack(selectedMotionsIdentifiers.slide))
        selectedMotionsIdentifiers.clear();
    storeNewSelection(*context, *this);

    m_project->removeTrack(track);
    pushCommandType(QVCommandTypeRemoveTrack, context);
    refreshAfterEdit();
    m_project->setNeedSaved(true);
}

// --- Split -------------------------------------------------------------------------------------------

void AppDelegate::splitBtnClk()
{
    stopPlayer();
    if (!m_project)
        return;
    // Every selected slide is split at the same cursor time.
    const int64_t t = m_project->timestampOfCursor();
    auto context = std::make_shared<QVUndoRedoContext>();
    bool split = false;
    // An identifier selected twice would record the shortened slide as the whole one.
    for (const QString& id : distinctIdentifiers(selectedSlideIdentifiers)) {
        auto trackContext = context->trackContextWithTarget(m_project->trackWithSlideIdentifier(id));
        const auto slide = m_project->slideWithIdentifier(id);
        if (!trackContext || !slide)
            continue;
        auto slideContext = trackContext->slideContextWithTarget(slide);
        // The slide's whole state is recorded before the split. slideNew is taken only when the
        // split succeeds, and then holds the shortened slide.
        slideContext->recordOld();
        QVSplitContext record;
        if (m_project->splitSlideWithIdentifier(id, t, &record)) {
            slideContext->slideNew = slide->snapshotCopy();
            slideContext->privateInfo.split = record;
            split = true;
        }
    }
    if (!split)
        return;
    pushCommandType(QVCommandTypeSplitSlide, context);
    reloadTimelineAndPreview();
    m_project->setNeedSaved(true);
}
