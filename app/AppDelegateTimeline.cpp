// The controller's side of the timeline: the project facts it reports, the selection it keeps,
// and the commands its gestures become. A drag or a cursor gesture opens its command when it
// starts and keeps it only when something changed, so a click leaves both undo stacks alone.

#include "app/AppDelegate.h"
#include "app/AppDelegateEditsPrivate.h"
#include "app/QVCommandMgr.h"
#include "app/QVMainWindow.h"
#include "app/QVUndoRedoContext.h"
#include "model/QVAnnotationAttribute.h"
#include "model/QVSlideMotion.h"
#include "model/QVTextAttribute.h"
#include "platform/foundation/Log.h"
#include "views/QVPlayerController.h"
#include "views/QVTimelineView.h"
#include "views/QVTimerView.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMimeData>

namespace {

QVCommandMgr& commands()
{
    return QVCommandMgr::shareCommandMgr();
}

// Returns the last command's context only when that command has the given type. Otherwise it
// returns null, which callers treat as "no prepared command".
std::shared_ptr<QVUndoRedoContext> lastContextOfType(int type)
{
    const auto last = commands().lastCommand();
    return last && last->commandType() == type ? last->context() : nullptr;
}

// A track edit that the preview must not see half done, recorded when it changed something. The
// document then needs saving.
template <class Edit>
void recordTrackEdit(AppDelegate& app, const std::shared_ptr<QVTrack>& track, int type, Edit edit)
{
    // A null track, such as the empty row below the last track, records nothing.
    if (!track)
        return;
    auto context = std::make_shared<QVUndoRedoContext>();
    const auto trackContext = context->trackContextWithTarget(track);
    bool changed = false;
    {
        // The lock covers only the edit. The command push and the save flag come after the lock is
        // released.
        std::lock_guard lock(app.project()->compositionLock());
        changed = edit(*trackContext);
    }
    // An edit that reports no change leaves both the undo stack and the save state untouched.
    if (!changed)
        return;
    context->setValidate(true);
    app.pushCommandType(type, context);
    app.project()->setNeedSaved(true);
}

std::shared_ptr<QVCommand> cursorCommand(QVCommandReceiver* receiver, int64_t cursor)
{
    auto context = std::make_shared<QVUndoRedoContext>();
    context->timestampOld = cursor;
    // Only the old timestamp is filled here. The new one is written by each cursor set while the
    // gesture lasts.
    auto command = QVCommand::initWithCommandType(QVCommandTypeCurrentTimestamp);
    command->setReceiver(receiver);
    command->setContext(context);
    return command;
}

} // namespace

void AppDelegate::setUpTimelineView()
{
    // The view is added to the host's layout only if the host has one.
    m_timelineView = new QVTimelineView(timelineHost());
    if (QLayout* layout = timelineHost()->layout())
        layout->addWidget(m_timelineView);
    m_timelineView->setDataSource(this);
    m_timelineView->setDelegate(this);
    m_timelineView->registerForDraggedTypes(
        { QStringLiteral("text/uri-list"), QStringLiteral("com.quembrix.mirovantel.resource"),
            QStringLiteral("com.quembrix.mirovante.timelineitems") });
    // Project reloads and selection changes both redraw the whole timeline, and the enabled state
    // switches its editing on or off.
    connect(this, &AppDelegate::projectReloaded, m_timelineView, [this] { m_timelineView->reloadData(); });
    connect(this, &AppDelegate::selectionChanged, m_timelineView, [this] { m_timelineView->reloadData(); });
    connect(this, &AppDelegate::enabledChanged, m_timelineView,
        [this](bool enabled) { m_timelineView->setEditingEnabled(enabled); });
}

bool AppDelegate::timelineGestureOpen() const
{
    return m_timelineView && m_timelineView->gestureOpen();
}

// --- Selection -------------------------------------------------------------------------------------

void AppDelegate::setSelectedSlides(const QVSlideList& slides)
{
    // Replacing the slide selection also drops any motion or fade selection, since those belong to
    // a single slide.
    selectedSlideIdentifiers.clear();
    selectedMotionsIdentifiers.clear();
    selectedFadesIdentifiers.clear();
    for (const auto& slide : slides)
        selectedSlideIdentifiers.append(slide->identifier());
}

void AppDelegate::addSelectedSlides(const QVSlideList& slides)
{
    selectedMotionsIdentifiers.clear();
    selectedFadesIdentifiers.clear();
    // Slides are appended as given, with no check for identifiers that are already selected.
    for (const auto& slide : slides)
        selectedSlideIdentifiers.append(slide->identifier());
}

void AppDelegate::removeSelectedSlides(const QVSlideList& slides)
{
    for (const auto& slide : slides) {
        const QString id = slide->identifier();
        selectedSlideIdentifiers.removeAll(id);
        // A motion or fade selection is cleared when its own slide leaves the selection.
        if (selectedMotionsIdentifiers.slide && selectedMotionsIdentifiers.slide->identifier() == id)
            selectedMotionsIdentifiers.clear();
        if (selectedFadesIdentifiers.slide && selectedFadesIdentifiers.slide->identifier() == id)
            selectedFadesIdentifiers.clear();
    }
}

QList<std::shared_ptr<QVSlideMotion>> AppDelegate::selectedMotionObjects() const
{
    const auto& chosen = selectedMotionsIdentifiers;
    if (!chosen.slide || chosen.identifiers.isEmpty())
        return {};
    return chosen.slide->motionsWithIdentifiers(chosen.identifiers);
}

QList<std::shared_ptr<QVAudioFade>> AppDelegate::selectedAudioFadeObjects() const
{
    const auto& chosen = selectedFadesIdentifiers;
    if (!chosen.slide || chosen.identifiers.isEmpty())
        return {};
    return chosen.slide->audioFadesWithIdentifiers(chosen.identifiers);
}

AppDelegate::SelectionHandOver AppDelegate::selectionHandOver() const
{
    SelectionHandOver handOver;
    if (!m_project)
        return handOver;
    // Slides are looked up from the selected identifiers, so identifiers with no matching slide in
    // the project drop out.
    handOver.slides = m_project->slidesWithIdentifiers(selectedSlideIdentifiers);
    for (const auto& slide : handOver.slides) {
        // Only slides with video contribute image attributes. Text and annotation attributes are
        // added only when the slide has them.
        if (slide->videoIsExist())
            handOver.imageAttributes.append(slide->imageAttributes());
        if (const auto text = slide->text())
            handOver.textAttributes.append(text);
        if (const auto shape = slide->annotations())
            handOver.annotationAttributes.append(shape);
    }
    if (!handOver.slides.isEmpty()) {
        handOver.firstSlide = handOver.slides.first();
        const QString first = handOver.firstSlide->identifier();
        // Fade and motion picks are handed over only when they belong to the first selected slide.
        if (selectedFadesIdentifiers.slide && selectedFadesIdentifiers.slide->identifier() == first)
            handOver.firstSlideFades = selectedFadesIdentifiers.identifiers;
        if (selectedMotionsIdentifiers.slide && selectedMotionsIdentifiers.slide->identifier() == first)
            handOver.firstSlideMotions = selectedMotionsIdentifiers.identifiers;
    }
    return handOver;
}

std::shared_ptr<QVUndoRedoContext> AppDelegate::contextWithOldSelection() const
{
    auto context = std::make_shared<QVUndoRedoContext>();
    // The old selection is stored now, before any change. pushSelectionCommand later stores the
    // new selection into the same context.
    storeOldSelection(*context, *this);
    return context;
}

void AppDelegate::pushSelectionCommand(const std::shared_ptr<QVUndoRedoContext>& context)
{
    storeNewSelection(*context, *this);
    // A gesture that leaves the selection as it was pushes no command.
    if (context->selectedChanged())
        pushCommandType(QVCommandTypeSelected, context);
}

// --- Project facts ---------------------------------------------------------------------------------

std::shared_ptr<QVTrack> AppDelegate::trackAtRow(uint64_t row) const
{
    // Rows run from 0 to countOfTracks. Row countOfTracks is the empty row, so it and any higher
    // row give null.
    if (!m_project || row >= uint64_t(m_project->countOfTracks()))
        return nullptr;
    return m_project->currentTrackAtIndex(qsizetype(row));
}

uint64_t AppDelegate::timelineViewNumberOfTracks(QVTimelineView*)
{
    // One row more than there are tracks, for the empty row. Without a project there are no rows.
    return m_project ? uint64_t(m_project->countOfTracks()) + 1 : 0;
}

int64_t AppDelegate::timelineViewLength(QVTimelineView*)
{
    return m_project ? m_project->length() : 0;
}

uint64_t AppDelegate::timelineViewNumberOfSlidesAtTrackIndex(QVTimelineView*, uint64_t track)
{
    const auto t = trackAtRow(track);
    return t ? uint64_t(t->countOfSlides()) : 0;
}

bool AppDelegate::timelineViewMuteAtTrackIndex(QVTimelineView*, uint64_t track)
{
    const auto t = trackAtRow(track);
    return t && t->muteAudio();
}

std::shared_ptr<QVSlide> AppDelegate::timelineViewSlideAtIndexTrackAtIndex(
    QVTimelineView*, uint64_t index, uint64_t track)
{
    const auto t = trackAtRow(track);
    return t && index < uint64_t(t->countOfSlides()) ? t->slideAtIndex(qsizetype(index)) : nullptr;
}

std::shared_ptr<QVSlide> AppDelegate::timelineViewSlideWithIdentifier(
    QVTimelineView*, const QString& identifier)
{
    return m_project ? m_project->slideWithIdentifier(identifier) : nullptr;
}

uint64_t AppDelegate::timelineViewIndexOfTrackWithSlideID(QVTimelineView*, const QString& identifier)
{
    // With no project the not-found value is returned.
    return m_project ? uint64_t(m_project->indexOfTrackWithSlideIdentifier(identifier))
                     : uint64_t(NSNotFound);
}

QStringList AppDelegate::timelineViewSlideIdentifiersFromSlideIDToSlideID(
    QVTimelineView*, const QString& fromID, const QString& toID)
{
    return m_project ? m_project->slidesIdentifiersFromID(fromID, toID) : QStringList();
}

int64_t AppDelegate::timelineViewTimestampOfCursor(QVTimelineView*)
{
    return m_project ? m_project->timestampOfCursor() : 0;
}

bool AppDelegate::timelineViewCanMoveSlideWithIdentifierToIndexOfTrack(
    QVTimelineView*, const QString& identifier, uint64_t track)
{
    // Unlike trackAtRow, this accepts track equal to countOfTracks, so the empty row below the
    // last track is a valid drop target.
    if (!m_project || track > uint64_t(m_project->countOfTracks()))
        return false;
    return m_project->canMoveSlideWithIdentifier(identifier, qsizetype(track), selectedSlideIdentifiers);
}

QStringList AppDelegate::timelineViewSelectedSlidesIdentifier(QVTimelineView*)
{
    return selectedSlideIdentifiers;
}

QStringList AppDelegate::timelineViewSelectedMotionsIdentifiersInSlide(
    QVTimelineView*, const std::shared_ptr<QVSlide>& slide)
{
    const auto& chosen = selectedMotionsIdentifiers;
    return chosen.slide && slide && chosen.slide->identifier() == slide->identifier() ? chosen.identifiers
                                                                                      : QStringList();
}

QStringList AppDelegate::timelineViewSelectedAudioFadeIdentifiersInSlide(
    QVTimelineView*, const std::shared_ptr<QVSlide>& slide)
{
    const auto& chosen = selectedFadesIdentifiers;
    return chosen.slide && slide && chosen.slide->identifier() == slide->identifier() ? chosen.identifiers
                                                                                      : QStringList();
}

// --- Selection gestures ----------------------------------------------------------------------------

void AppDelegate::timelineViewSelectSlidesWithIdentifiers(QVTimelineView*, const QStringList& identifiers)
{
    // The old selection is captured before identifiers change, so the command can restore it.
    const auto context = contextWithOldSelection();
    selectedSlideIdentifiers = identifiers;
    selectedFadesIdentifiers.clear();
    selectedMotionsIdentifiers.clear();
    updateTabviewControlsOnSelectedChanged();
    pushSelectionCommand(context);
}

void AppDelegate::selectItems(
    const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers, bool motions)
{
    if (!slide)
        return;
    const auto context = contextWithOldSelection();
    // Selecting motions or fades narrows the slide selection to their slide alone.
    selectedSlideIdentifiers = QStringList { slide->identifier() };
    chooseItemsOfSlide(slide, identifiers, motions);
    updateTabviewControlsOnSelectedChanged();
    pushSelectionCommand(context);
}

void AppDelegate::chooseItemsOfSlide(
    const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers, bool motions)
{
    // Only one kind of item is ever selected at a time: picking motions clears fades, and the
    // reverse.
    selectedMotionsIdentifiers.clear();
    selectedFadesIdentifiers.clear();
    if (slide)
        (motions ? selectedMotionsIdentifiers : selectedFadesIdentifiers) = { slide, identifiers };
}

void AppDelegate::timelineViewSelectSlideMotionsWithIdentifiers(
    QVTimelineView*, const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers)
{
    selectItems(slide, identifiers, true);
}

void AppDelegate::timelineViewSelectSlideAudioFadesWithIdentifiers(
    QVTimelineView*, const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers)
{
    selectItems(slide, identifiers, false);
}

// --- The cursor ------------------------------------------------------------------------------------

void AppDelegate::setCurrentTimestampTo(int64_t timestamp)
{
    if (!m_project)
        return;
    {
        // The lock covers only the cursor write. The views are updated after it is released.
        std::lock_guard lock(m_project->compositionLock());
        m_project->setTimestampOfCursor(timestamp);
    }
    if (m_timelineView)
        m_timelineView->flushToTimestampCursor();
    if (m_timerView)
        m_timerView->setTimestamps(uint64_t(std::max<int64_t>(timestamp, 0)));
    // A playing preview is left running. Only a stopped player reloads at the new cursor.
    if (m_playerController && !m_playerController->isPlaying())
        m_playerController->reloadDataAtTimestamp(timestamp);
}

void AppDelegate::timelineViewTimestampsWillChange(QVTimelineView*)
{
    // Each gesture gets a command of its own; a finished one is never written into again.
    m_cursorGestureOpen = true;
    // The previous gesture's command is forgotten, so a finished gesture is never written into
    // again.
    m_cursorCommand = nullptr;
    // While the preview plays, no command is opened here. The first cursor set opens one instead
    // and takes the cursor at that moment as the old value.
    if (!m_project || (isPreviewPlaying && isPreviewPlaying()))
        return;
    m_cursorCommand = cursorCommand(this, m_project->timestampOfCursor());
    commands().pushGestureCommand(m_cursorCommand);
}

void AppDelegate::timelineViewSetTimestampOfCursor(QVTimelineView*, int64_t timestamp)
{
    if (!m_project)
        return;
    // A new command is opened when none exists or when another command was pushed since, so cursor
    // values never land in an unrelated step.
    if (!m_cursorCommand || commands().lastCommand() != m_cursorCommand) {
        m_cursorCommand = cursorCommand(this, m_project->timestampOfCursor());
        commands().pushGestureCommand(m_cursorCommand);
    }
    const auto context = m_cursorCommand->context();
    context->timestampNew = timestamp;
    // The step counts as valid only while the cursor stands somewhere other than where the gesture
    // began.
    context->setValidate(context->timestampNew != context->timestampOld);
    setCurrentTimestampTo(timestamp);
    // The flag is set by timelineViewTimestampsWillChange and cleared by
    // timelineviewTimestampDidChange. Without it the set is settled at once.
    if (!m_cursorGestureOpen) {
        // A set outside a gesture is a whole step of its own.
        commands().settleGesture();
        m_cursorCommand = nullptr;
    }
}

void AppDelegate::timelineviewTimestampDidChange(QVTimelineView*, int64_t timestamp)
{
    // The gesture flag is cleared first, so any later set is treated as a standalone step.
    m_cursorGestureOpen = false;
    // While playing, playing goes on from the release point.
    if (m_playerController && m_playerController->isPlaying())
        m_playerController->seekTo(timestamp);
    const auto command = std::move(m_cursorCommand);
    m_cursorCommand = nullptr;
    // Nothing is done when no command was opened or when another command has been pushed on top of
    // it.
    if (!command || commands().lastCommand() != command)
        return;
    // Kept only when the cursor ended elsewhere: a click leaves the stacks as they were.
    const auto context = command->context();
    if (context->timestampOld == context->timestampNew)
        commands().removeLastCommand();
    else
        commands().settleGesture();
}

// --- Tracks ------------------------------------------------------------------------------------------

void AppDelegate::timelineViewSetMuteAtTrackIndex(QVTimelineView*, bool mute, uint64_t track)
{
    recordTrackEdit(*this, trackAtRow(track), QVCommandTypeMuteTrack, [&](QVUndoRedoTrackContext& context) {
        // The old mute state is read inside the lock, and the edit counts as a change only if the
        // state flips.
        context.muteOld = context.targetTrack()->muteAudio();
        context.targetTrack()->setMuteAudio(mute);
        context.muteNew = mute;
        return context.muteOld != context.muteNew;
    });
}

void AppDelegate::timelineViewMoveTrackWithIndexUp(QVTimelineView*, uint64_t track, bool up)
{
    // The empty row below the last track is no track to move.
    recordTrackEdit(
        *this, trackAtRow(track), QVCommandTypeExchangeTrack, [&](QVUndoRedoTrackContext& context) {
            // A move the project refuses records nothing. A granted move stores the row before and
            // after, so moving row 2 up gives indexOld 2 and indexNew 1.
            if (!m_project->moveTrackWithIndex(qsizetype(track), up))
                return false;
            context.indexOld = track;
            context.indexNew = up ? track - 1 : track + 1;
            return true;
        });
}

// --- Drags of slides, motions and fades ----------------------------------------------------------------

void AppDelegate::perpareSlideTimeChangedCommandWithSlideIDs(const QStringList& identifiers)
{
    auto context = std::make_shared<QVUndoRedoContext>();
    for (const QString& id : identifiers) {
        // Each slide's state before the drag is snapshotted with its track. Identifiers with no
        // track or slide are skipped.
        const auto track = m_project ? m_project->trackWithSlideIdentifier(id) : nullptr;
        const auto slide = track ? track->slideWithIdentifier(id) : nullptr;
        if (!slide)
            continue;
        const auto slideContext = context->trackContextWithTarget(track)->slideContextWithTarget(slide);
        slideContext->recordOld();
        slideContext->trackIdentifierOld = track->identifier();
    }
    // The command starts invalid. It becomes valid through a track move or when the drag ends with
    // a change.
    context->setValidate(false);
    auto command = QVCommand::initWithCommandType(QVCommandTypeSlideTimeChanged);
    command->setReceiver(this);
    command->setContext(context);
    // The command is pushed as an open gesture, so the drag's later callbacks find it through
    // lastContextOfType.
    commands().pushGestureCommand(command);
}

void AppDelegate::timelineViewSlidesPropertiesWillChanged(QVTimelineView*, const QStringList& identifiers)
{
    // Playback stops before the snapshot, so the old state is the one on screen.
    stopPlayer();
    perpareSlideTimeChangedCommandWithSlideIDs(identifiers);
}

void AppDelegate::timelineViewMoveSlideWithIdentifierToIndexOfTrack(
    QVTimelineView*, const QString& identifier, uint64_t track)
{
    if (!m_project || track > uint64_t(m_project->countOfTracks()))
        return;
    // The move is attempted first. Recording follows only if the prepared context exists and the
    // slide really reached the row.
    m_project->moveSlideWithIdentifier(identifier, qsizetype(track));
    // Recorded only when the slide is where it was asked to go: the project may refuse.
    const auto context = lastContextOfType(QVCommandTypeSlideTimeChanged);
    const auto slideContext = context ? context->slideContextWithTargetIdentifier(identifier) : nullptr;
    if (!slideContext) {
        mv::logWarning(QStringLiteral("Need perpare command at begin."));
        return;
    }
    // A refused or different move leaves the context unvalidated and the track identifiers as they
    // were.
    if (uint64_t(m_project->indexOfTrackWithSlideIdentifier(identifier)) != track)
        return;
    // The new track's identifier lets replay move the slide between rows by identifier rather than
    // by index.
    slideContext->trackIdentifierNew = m_project->currentTrackAtIndex(qsizetype(track))->identifier();
    context->setValidate(true);
}

void AppDelegate::timelineViewSlidesPropertiesDidChanged(QVTimelineView*, const QStringList& identifiers)
{
    const auto context = lastContextOfType(QVCommandTypeSlideTimeChanged);
    // The gesture must still be open. Otherwise the last command of this type belongs to a drag
    // that has already ended.
    if (!context || !commands().hasOpenGesture())
        return;
    for (const QString& id : identifiers) {
        const auto slideContext = context->slideContextWithTargetIdentifier(id);
        const auto slide = m_project ? m_project->slideWithIdentifier(id) : nullptr;
        if (!slideContext || !slide) {
            mv::logWarning(QStringLiteral("Perpare Time changed command first."));
            continue;
        }
        // The state after the drag is recorded for each slide next to the snapshot taken when the
        // drag began.
        slideContext->recordNew();
    }
    // A drag that neither changed times nor moved rows is dropped whole.
    if (!context->timeChanged() && !context->validate()) {
        // Nothing moved: no step, and the document is as it was.
        commands().removeLastCommand();
        return;
    }
    context->setValidate(true);
    commands().settleGesture();
    // A kept drag marks the document for saving and reloads every view.
    m_project->setNeedSaved(true);
    emit projectReloaded();
}

// --- Context menus -----------------------------------------------------------------------------------------

void AppDelegate::timelineViewRightClickSlideTransitionWithEvent(
    QVTimelineView*, const std::shared_ptr<QVSlide>& slide, QPoint screenPos)
{
    stopPlayer();
    QMenu* menu = transitionMenu();
    if (!menu || !slide)
        return;
    const auto transition = slide->outTransition();
    // With no out transition, the name is empty, and only an action with empty text is checked.
    const QString name = transition ? transition->transitionName() : QString();
    for (QAction* action : menu->actions()) {
        action->setCheckable(true);
        action->setChecked(action->text() == name);
    }
    menu->popup(screenPos);
}

void AppDelegate::timelineViewRightClickSelectedSlideWithEvent(QVTimelineView*, QPoint screenPos)
{
    stopPlayer();
    // Deferred to the main queue so the menu pops up after the current event finishes.
    queueOnMain([this, screenPos] { contextMenu()->popup(screenPos); });
}

void AppDelegate::timelineViewRightClickSelectedFadeWithEvent(QVTimelineView* view, QPoint screenPos)
{
    // Fades and motions share the selected slide's menu.
    timelineViewRightClickSelectedSlideWithEvent(view, screenPos);
}

void AppDelegate::timelineViewRightClickSelectedMotionWithEvent(QVTimelineView* view, QPoint screenPos)
{
    timelineViewRightClickSelectedSlideWithEvent(view, screenPos);
}

void AppDelegate::timelineViewRightClickBlankWithEventAtTimestampIndexOfTrack(
    QVTimelineView*, QPoint screenPos, int64_t, uint64_t track)
{
    // The clicked row is stored on the remove-track action for its handler to read.
    if (QAction* remove = removeTrkMenuItem())
        remove->setData(QVariant::fromValue<qulonglong>(track));
    stopPlayer();
    queueOnMain([this, screenPos] {
        if (QMenu* menu = insertMenu())
            menu->popup(screenPos);
    });
}

// --- Replays ----------------------------------------------------------------------------------------------

bool AppDelegate::replayTimelineCommand(QVCommand& command, bool redo)
{
    const auto context = command.context();
    if (!context || !m_project)
        return false;
    switch (command.commandType()) {
    case QVCommandTypeCurrentTimestamp:
        // Undo returns the cursor to where the gesture began, and redo returns it to where the
        // gesture ended.
        setCurrentTimestampTo(redo ? context->timestampNew : context->timestampOld);
        return true;
    case QVCommandTypeMuteTrack:
        for (const auto& trackContext : context->contextOfTracks()) {
            std::lock_guard lock(m_project->compositionLock());
            // Each track's mute state is set inside the lock, one track at a time.
            trackContext->targetTrack()->setMuteAudio(redo ? trackContext->muteNew : trackContext->muteOld);
        }
        return true;
    case QVCommandTypeExchangeTrack:
        for (const auto& trackContext : context->contextOfTracks()) {
            const uint64_t from = redo ? trackContext->indexOld : trackContext->indexNew;
            std::lock_guard lock(m_project->compositionLock());
            m_project->moveTrackWithIndex(
                qsizetype(from), redo == (trackContext->indexNew < trackContext->indexOld));
        }
        return true;
    case QVCommandTypeSlideTimeChanged:
        // A drag put back (or again): the slides' state, their transitions and their rows.
        for (const auto& trackContext : context->contextOfTracks()) {
            for (const auto& slideContext : trackContext->contextOfSlides()) {
                const auto slide = slideContext->targetSlide();
                // The slide takes on its stored snapshot, and its transitions are set from the
                // same side of the step.
                slide->copyAttributeFromOther((redo ? slideContext->slideNew : slideContext->slideOld).get());
                slide->setOutTransition(
                    redo ? slideContext->outTransitionNew : slideContext->outTransitionOld);
                slide->setInTransition(redo ? slideContext->inTransitionNew : slideContext->inTransitionOld);
                const QString& from = slideContext->trackIdentifierOld;
                const QString& to = slideContext->trackIdentifierNew;
                // Rows change only when both track identifiers were recorded and differ, which
                // happens only for a drag that moved the slide to another track.
                if (!from.isEmpty() && !to.isEmpty() && from != to)
                    m_project->moveSlideWithIdentifier(
                        slide->identifier(), m_project->indexOfTrackWithIdentifier(redo ? to : from));
            }
        }
        return true;
    default:
        // Other command types are not handled here and report false.
        return false;
    }
}
