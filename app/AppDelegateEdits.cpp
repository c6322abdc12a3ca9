// Recording edits: the shared steps every edit builds on (insert a slide, remove slides, remove
// selected motions or fades, record added slides) and the add and remove requests of the text,
// annotation, motion and audio panels.

#include "app/AppDelegate.h"
#include "app/AppDelegateEditsPrivate.h"
#include "app/QVCommandMgr.h"
#include "app/QVUndoRedoContext.h"
#include "model/QVAnnotationAttribute.h"
#include "model/QVBaseFunction.h"
#include "model/QVSlideMotion.h"
#include "model/QVTextAttribute.h"

#include <QPushButton>
#include <algorithm>
#include <utility>

// The tab controls are updated before the timeline and preview reloads.
void AppDelegate::refreshAfterEdit()
{
    updateTabviewControlsOnSelectedChanged();
    reloadTimelineAndPreview();
}

// The timeline reload is always signalled. The preview reload needs a project, because it is sent
// the cursor timestamp.
void AppDelegate::reloadTimelineAndPreview()
{
    emit timelineNeedsReload();
    if (m_project)
        emit previewNeedsReload(m_project->timestampOfCursor());
}

QVTrackList AppDelegate::currentProjectTracks() const
{
    return m_project ? m_project->currentTracks() : QVTrackList();
}

// The motion and fade selections are cleared too. The slides are selected in the order given, and
// each one must be non-null.
void AppDelegate::selectOnlySlides(const QVSlideList& slides)
{
    selectedMotionsIdentifiers.clear();
    selectedFadesIdentifiers.clear();
    selectedSlideIdentifiers.clear();
    for (const auto& slide : slides)
        selectedSlideIdentifiers.append(slide->identifier());
}


// --- Shared steps ------------------------------------------------------------------------------

void AppDelegate::insertSlideToProject(const std::shared_ptr<QVSlide>& slide, QVUndoRedoContext& context)
{
    // The slide goes to the first track if that track accepts it. Otherwise a new first track is
    // added and marked isNew. Both indices are 0. The slide context is registered before the add.
    // No command is pushed here; the caller does that.
    if (!slide || !m_project)
        return;
    // An empty project gets its first track here, recorded so that undo takes it away again.
    auto track = m_project->currentTrackAtIndex(0);
    std::shared_ptr<QVUndoRedoTrackContext> trackContext;
    if (track && track->canInsertSlide(slide)) {
        trackContext = context.trackContextWithTarget(track);
    } else {
        track = m_project->addTrackAtFirst();
        trackContext = context.trackContextWithTarget(track);
        trackContext->isNew = true;
    }
    trackContext->indexOld = 0;
    trackContext->indexNew = 0;
    trackContext->slideContextWithTarget(slide);
    track->addSlidesObject(slide);
    m_project->setNeedSaved(true);
}

// Every track is visited, and each gets a track context even when none of its slides match.
// Nothing is pushed here; callers push the command.
void AppDelegate::removeSlidesWithIdentifiers(const QStringList& identifiers, QVUndoRedoContext& context)
{
    if (!m_project)
        return;
    for (const auto& track : m_project->currentTracks()) {
        const auto slides = track->slidesWithIdentifiers(identifiers);
        auto trackContext = context.trackContextWithTarget(track);
        for (const auto& slide : slides) {
            auto slideContext = trackContext->slideContextWithTarget(slide);
            // The transitions into and out of the slide are dropped with it; undo puts the chosen
            // effects back rather than new default ones.
            slideContext->inTransitionOld = slide->inTransition();
            slideContext->outTransitionOld = slide->outTransition();
            // The place is read before the track removes the slide, because afterwards the slide
            // no longer has a place on the track.
            slideContext->placeOld = slideContext->currentPlace();
        }
        track->removeSlidesWithIdentifiers(identifiers);
    }
    m_project->setNeedSaved(true);
}

void AppDelegate::removeMotionsWithSelected(const QVItemSelection& selection)
{
    // With no slide in the selection, nothing is removed, but the project is still marked unsaved.
    if (selection.slide)
        selection.slide->removeMotionsWithIdentifiers(selection.identifiers);
    if (m_project)
        m_project->setNeedSaved(true);
}

void AppDelegate::removeAudioFadesWithSelected(const QVItemSelection& selection)
{
    if (selection.slide)
        selection.slide->removeFadesWithIdentifiers(selection.identifiers);
    if (m_project)
        m_project->setNeedSaved(true);
}

// The old selection is stored in the context before the push. After it, the added slides become
// the sole selection, and that selection is written into the same context object.
void AppDelegate::updateAddSlides(const QVSlideList& slides, const std::shared_ptr<QVUndoRedoContext>& context)
{
    context->oldSelectedMotions = selectedMotionsIdentifiers;
    context->oldSelectedFades = selectedFadesIdentifiers;
    context->oldSelectedSlides = selectedSlideIdentifiers;
    pushCommandType(QVCommandTypeAddSlides, context);
    selectOnlySlides(slides);
    context->selectedSlidesNew = selectedSlideIdentifiers;
    refreshAfterEdit();
}

// --- Text slides ---------------------------------------------------------------------------------

void AppDelegate::textViewCtrlAddTextSlide()
{
    // The font size comes from a tenth of the project height. The frame is centred horizontally,
    // and its top sits at a twentieth of the height. For example, a 1920×1080 project with text
    // measuring 400×100 gets its frame at x = (1920 − 400) × 0.5 = 760, y = 54.
    if (!m_project)
        return;
    stopPlayer();
    auto text = QVTextAttribute::init();
    text->setFontSize(QVTextAttribute::sizeFromHeight(m_project->height() / 10.0));
    auto slide = QVSlide::initWithText(text);
    slide->setProject(m_project);
    const QSizeF size = text->size();
    slide->imageAttributes()->setFrame(
        QRectF((m_project->width() - size.width()) * 0.5, m_project->height() / 20.0, size.width(), size.height()));
    slide->setTimestamp(m_project->timestampOfCursor());
    slide->setDuration(QVBaseFunction::defaultSlideDuration());
    auto context = std::make_shared<QVUndoRedoContext>();
    insertSlideToProject(slide, *context);
    updateAddSlides({ slide }, context);
}

namespace {

// The selected slides of one kind, in project order.
QStringList selectedOfKind(const QVProject& project, const QStringList& selected, bool (QVSlide::*isKind)() const)
{
    QStringList kept;
    for (const auto& slide : project.slidesWithIdentifiers(selected)) {
        if (((*slide).*isKind)())
            kept.append(slide->identifier());
    }
    return kept;
}

} // namespace

void AppDelegate::textViewCtrlRemoveSelectedTextSlide()
{
    if (!m_project)
        return;
    stopPlayer();
    // Only text slides among the selection are removed. An empty result changes nothing and pushes
    // nothing.
    const QStringList kept = selectedOfKind(*m_project, selectedSlideIdentifiers, &QVSlide::isTextSlide);
    if (kept.isEmpty())
        return;
    auto context = std::make_shared<QVUndoRedoContext>();
    removeSlidesWithIdentifiers(kept, *context);
    storeOldSelection(*context, *this);
    pushCommandType(QVCommandTypeDeleteSlides, context);
    for (const QString& id : kept)
        selectedSlideIdentifiers.removeAll(id);
    selectedMotionsIdentifiers.clear();
    selectedFadesIdentifiers.clear();
    refreshAfterEdit();
}

// --- Annotation slides ---------------------------------------------------------------------------

void AppDelegate::annotationsViewCtrlAdd(int annotationType)
{
    // Types 0 to 4 make an arrow, a line, a mask, a rectangle and an ellipse. Any other value
    // returns without ending a drawing under way. The new slide is inserted and selected, then the
    // window and record button stay disabled until the drawing ends.
    if (!m_project)
        return;
    // A new add while a drawing is under way ends that drawing first, its slide going with it.
    if (!m_drawingAnnotationID.isEmpty() && annotationType >= 0 && annotationType <= 4) {
        if (cancelEditAnnotation)
            cancelEditAnnotation();
        // The identifier is checked again because cancelEditAnnotation may have completed the
        // drawing already.
        if (!m_drawingAnnotationID.isEmpty())
            addAnnotationsComplete(true);
    }
    std::shared_ptr<QVAnnotationAttribute> annotation;
    switch (annotationType) {
    case 0:
        annotation = QVAnnotationAttribute::arrowAnnotationWithStartPoint(QPointF(0, 0), QPointF(0, 0));
        break;
    case 1:
        annotation = QVAnnotationAttribute::lineAnnotationWithStartPoint(QPointF(0, 0), QPointF(0, 0));
        break;
    case 2:
        annotation = QVAnnotationAttribute::maskAnnotationWithRect(QRectF(), 4.0);
        break;
    case 3:
        annotation = QVAnnotationAttribute::rectAnnotationWithRect(QRectF(), 4.0);
        break;
    case 4:
        annotation = QVAnnotationAttribute::ellipseAnnotationWithRect(QRectF());
        break;
    default:
        break;
    }
    if (!annotation)
        return;
    stopPlayer();
    auto slide = QVSlide::initWithAnnotations(annotation);
    if (!slide)
        return;
    slide->setProject(m_project);
    m_project->setNeedSaved(true);
    slide->imageAttributes()->setFrame(annotation->frame());
    slide->setTimestamp(m_project->timestampOfCursor());
    slide->setDuration(QVBaseFunction::defaultSlideDuration());
    auto context = std::make_shared<QVUndoRedoContext>();
    insertSlideToProject(slide, *context);
    updateAddSlides({ slide }, context);

    m_drawingAnnotationID = slide->identifier();
    setEnabled(false);
    recordBtn()->setEnabled(false);
    // Only this drawing's end counts: a late call for an earlier drawing finds another slide.
    auto done = [this, drawn = m_drawingAnnotationID](bool cancelled) {
        if (m_drawingAnnotationID == drawn)
            addAnnotationsComplete(cancelled);
    };
    // With no drawing hook, the drawing ends at once as not cancelled, so the slide stays and the
    // controls are enabled again.
    if (startEditAnnotions)
        startEditAnnotions(annotation, done);
    else
        done(false);
}

void AppDelegate::addAnnotationsComplete(bool cancelled)
{
    // The identifier is cleared before anything else, so a second call finds no drawing in
    // progress. A cancelled drawing's slide is removed as an undoable delete. The controls are
    // enabled in every case.
    const QString drawn = std::exchange(m_drawingAnnotationID, QString());
    if (cancelled && m_project && !drawn.isEmpty()) {
        // The slide the drawing made, by its identifier: the selection may have changed since.
        auto context = std::make_shared<QVUndoRedoContext>();
        removeSlidesWithIdentifiers({ drawn }, *context);
        storeOldSelection(*context, *this);
        pushCommandType(QVCommandTypeDeleteSlides, context);
        selectedSlideIdentifiers.removeAll(drawn);
        updateTabviewControlsOnSelectedChanged();
    }
    setEnabled(true);
    recordBtn()->setEnabled(true);
    reloadTimelineAndPreview();
}

void AppDelegate::annotationsViewCtrlRemove()
{
    // While a drawing is under way the delegate is disabled, and a remove request cancels that
    // drawing instead of deleting slides.
    if (!m_enabled) {
        if (cancelEditAnnotation)
            cancelEditAnnotation();
        else if (!m_drawingAnnotationID.isEmpty())
            addAnnotationsComplete(true);
        return;
    }
    if (!m_project)
        return;
    m_project->setNeedSaved(true);
    stopPlayer();
    const QStringList kept = selectedOfKind(*m_project, selectedSlideIdentifiers, &QVSlide::isAnnotationSlide);
    if (kept.isEmpty())
        return;
    auto context = std::make_shared<QVUndoRedoContext>();
    removeSlidesWithIdentifiers(kept, *context);
    storeOldSelection(*context, *this);
    pushCommandType(QVCommandTypeDeleteSlides, context);
    for (const QString& id : kept)
        selectedSlideIdentifiers.removeAll(id);
    selectedMotionsIdentifiers.clear();
    selectedFadesIdentifiers.clear();
    refreshAfterEdit();
}

// --- Motions and fades ---------------------------------------------------------------------------

namespace {

// The length of a new motion or fade ending at t: the default, cut to the slide's start and to
// 1 us after the end of the item before it.
template <class Item> int64_t lengthEndingAt(int64_t t, int64_t slideStart, int64_t length, const Item* previous)
{
    // For example, with t = 5000, a slide start of 1000 and a default of 3000, the length stays
    // 3000, starting at 2000. If the previous item ends at 2500, the length becomes 5000 − 2500 −
    // 1 = 2499, starting at 2501. The result may fall below the minimum, which callers check.
    length = std::min(length, t - slideStart);
    if (previous && previous->timestamp() + previous->duration() >= t - length)
        length = t - previous->timestamp() - previous->duration() - 1;
    return length;
}

} // namespace

// Returns 3 when there is no project, no slide or no video, or when the motion cannot be made.
// Returns 2 when the cursor is outside the slide or within the minimum duration of its start.
// Returns 1 when a motion is already at the cursor or there is too little room. Returns 0 on
// success. Any other code comes from addSlideMotion.
int AppDelegate::motionViewCtrlAddMotion(const std::shared_ptr<QVSlide>& slide)
{
    stopPlayer();
    if (!m_project || !slide || !slide->videoIsExist())
        return 3;
    const int64_t t = m_project->timestampOfCursor();
    const int64_t m = QVBaseFunction::minDurationSupported();
    if (t < slide->timestamp() + m || t > slide->timestamp() + slide->duration())
        return 2;
    if (slide->motionAtTimestamp(t))
        return 1;
    const auto previous = slide->motionBeforeTimestamp(t);
    const int64_t length = lengthEndingAt(t, slide->timestamp(), QVBaseFunction::defaultMotionDuration(), previous.get());
    if (length < m)
        return 1;

    // The new motion starts from the previous motion's attributes, or else from the slide's image,
    // so the picture carries on from where it stood.
    std::shared_ptr<QVImageAttribute> base = previous;
    if (!base)
        base = slide->imageAttributes();
    auto motion = QVSlideMotion::initWithTimestamp(t - length, length, base->oriSize(), slide);
    if (!motion)
        return 3;
    motion->copyAttributeFromOther(base.get());
    if (previous) {
        // The span and the time function are set again after the copy, keeping the span computed
        // here.
        motion->setTimestamp(t - length);
        motion->setDuration(length);
        motion->setTimeFunction(previous->timeFunction());
    }

    // The context holds the selection from before the add, and storeNewSelection records the one
    // after it.
    const auto context = contextWithOldSelection();
    auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(slide.get()));
    const int code = slide->addSlideMotion(motion);
    if (code != 0)
        return code;
    m_project->setNeedSaved(true);
    chooseItemsOfSlide(slide, { motion->identifier() }, true);
    refreshAfterEdit();
    storeNewSelection(*context, *this);
    if (trackContext)
        trackContext->slideContextWithTarget(slide)->setTargetMotions({ motion->snapshotCopy() });
    pushCommandType(QVCommandTypeMotionAdd, context);
    return 0;
}

void AppDelegate::motionViewCtrlRemoveSelectedMotions()
{
    removeMotion();
}

// This uses the same return codes as motionViewCtrlAddMotion. A cursor at the slide's very start
// is not turned away here, but its length works out to 0, which returns 1.
int AppDelegate::audioViewCtrl(const std::shared_ptr<QVSlide>& slide, double volume)
{
    if (!m_project || !slide || !slide->audioIsExist())
        return 3;
    const int64_t t = m_project->timestampOfCursor();
    const int64_t m = QVBaseFunction::minDurationSupported();
    if (t < slide->timestamp() || t > slide->timestamp() + slide->duration())
        return 2;
    if (slide->audioFadeAtTimestamp(t))
        return 1;
    const auto previous = slide->audioFadeBeforeTimestamp(t);
    const int64_t length = lengthEndingAt(t, slide->timestamp(), QVBaseFunction::defaultFadeDuration(), previous.get());
    if (length < m)
        return 1;
    auto fade = QVAudioFade::initWithTimestamp(t - length, length, slide);
    fade->setVolume(volume);

    const auto context = contextWithOldSelection();
    auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(slide.get()));
    int code = 0;
    {
        std::lock_guard lock(m_project->compositionLock()); // the preview may be playing
        code = slide->addAudioFade(fade);
    }
    if (code != 0)
        return code;
    m_project->setNeedSaved(true);
    // The slide is selected on its own before its new fade is chosen.
    selectedSlideIdentifiers = QStringList { slide->identifier() };
    chooseItemsOfSlide(slide, { fade->identifier() }, false);
    refreshAfterEdit();
    storeNewSelection(*context, *this);
    if (trackContext)
        trackContext->slideContextWithTarget(slide)->setTargetAudioFades({ fade->snapshotFade() });
    pushCommandType(QVCommandTypeAudioFadesAdd, context);
    return 0;
}

void AppDelegate::audioViewCtrlRemoveSelectedAudioFades()
{
    // This has the same effect as removeAudioFade.
    removeAudioFade();
}
