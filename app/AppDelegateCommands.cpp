// Recording commands and replaying them: the dispatch by command type, the selection step and
// the project exchange. The unsaved state follows the history: back at the saved point the
// project is clean again.

#include "app/AppDelegate.h"
#include "app/QVCommandMgr.h"
#include "app/QVMainWindow.h"
#include "app/QVUndoRedoContext.h"
#include "app/TextEditorUndoPrivate.h"

#include <QApplication>

void AppDelegate::pushCommandType(int type, const std::shared_ptr<QVUndoRedoContext>& context)
{
    // The command keeps this delegate as its receiver and the context that the undo and redo
    // methods below read.
    auto command = QVCommand::initWithCommandType(type);
    command->setReceiver(this);
    command->setContext(context);
    QVCommandMgr::shareCommandMgr().pushCommand(command);
}

void AppDelegate::noteProjectSaved()
{
    // Marks the current point in the history as saved. replay compares against it through isClean.
    QVCommandMgr::shareCommandMgr().markClean();
}

void AppDelegate::undo()
{
    replay(false);
}

void AppDelegate::redo()
{
    replay(true);
}

void AppDelegate::replay(bool redo)
{
    // Never in the middle of a timeline drag: it is still writing what a replay would restore.
    if (timelineGestureOpen())
        return;
    stopPlayer();
    // A focused text editor takes the undo or redo first. Only if it has nothing to replay is it
    // unfocused and the project history used.
    QWidget* focus = m_window->focusWidget();
    if (text_editor_undo::isTextEditor(focus)) {
        if (text_editor_undo::replay(focus, redo))
            return;
        focus->clearFocus();
    }
    auto& commands = QVCommandMgr::shareCommandMgr();
    // Read before replaying, because canUndo and canRedo change once the step has run.
    const bool replayed = redo ? commands.canRedo() : commands.canUndo();
    const auto before = m_project;
    redo ? commands.redo() : commands.undo();
    // Skipped when the replay swapped the project. Otherwise a save, an edit and then an undo
    // reach the clean point and clear the flag, unless m_protectDocument keeps it set.
    if (replayed && m_project && m_project == before)
        m_project->setNeedSaved(!commands.isClean() || m_protectDocument);
    emit projectReloaded();
    reloadTimelineAndPreview();
    updateTabviewControlsOnSelectedChanged();
}

namespace {

// One row per command type: what redo and undo run, and whether the selection step follows.
struct ReplayRow {
    int type;
    void (AppDelegate::*redo)(const QVUndoRedoContext&);
    void (AppDelegate::*undo)(const QVUndoRedoContext&);
    // These flags choose whether the old or new selection is restored after the action runs.
    bool selectionAfterRedo;
    bool selectionAfterUndo;
};

using A = AppDelegate;
// QVCommandTypeSelected has no action and only moves the selection. QVCommandTypeCurrentTimestamp
// is not in the table because it is handled before lookup.
const ReplayRow kReplayTable[] = {
    { QVCommandTypeExchangeProject, &A::redoExchangeProjectWithContext, &A::undoExchangeProjectWithContext, false, true },
    { QVCommandTypeUpdateProjectProperties, &A::redoUpdateProjectPropertiesWithContext,
        &A::undoUpdateProjectPropertiesWithContext, false, false },
    { QVCommandTypeAddSlides, &A::addSlidesWithContext, &A::deleteSlidesWithContext, true, true },
    { QVCommandTypeDeleteSlides, &A::deleteSlidesWithContext, &A::addSlidesWithContext, true, true },
    { QVCommandTypeMotionAdd, &A::motionAddWithContext, &A::motionDeleteWithContext, true, true },
    { QVCommandTypeMotionDelete, &A::motionDeleteWithContext, &A::motionAddWithContext, true, true },
    { QVCommandTypeAudioFadesAdd, &A::audioFadesAddWithContext, &A::audioFadesDeleteWithContext, true, true },
    { QVCommandTypeAudioFadesDelete, &A::audioFadesDeleteWithContext, &A::audioFadesAddWithContext, true, true },
    { QVCommandTypeDetachAudio, &A::redoDetachAudioWithContext, &A::undoDetachAudioWithContext, false, false },
    { QVCommandTypeRemoveTransition, &A::redoRemoveTransitionWithContext, &A::undoRemoveTransitionWithContext, false,
        false },
    { QVCommandTypeUpdateTransition, &A::redoUpdateTransitionWithContext, &A::undoUpdateTransitionWithContext, false,
        false },
    { QVCommandTypeSelected, nullptr, nullptr, true, true },
    { QVCommandTypeRemoveTrack, &A::removeTrackWithContext, &A::addTrackWithContext, true, true },
    { QVCommandTypeExchangeTrack, &A::redoExchangeTrackWithContext, &A::undoExchangeTrackWithContext, false, false },
    { QVCommandTypeMuteTrack, &A::redoMuteTrackWithContext, &A::undoMuteTrackWithContext, false, false },
    { QVCommandTypeChangeColor, &A::redoChangeColorWithContext, &A::undoChangeColorWithContext, false, false },
    { QVCommandTypeChangeFont, &A::redoChangeFontWithContext, &A::undoChangeFontWithContext, false, false },
    { QVCommandTypeSlidePropertiesChanged, &A::redoSlideChangedWithContext, &A::undoSlideChangedWithContext, false,
        false },
    { QVCommandTypeSlidePositionChanged, &A::redoSlideChangedWithContext, &A::undoSlideChangedWithContext, false,
        false },
    { QVCommandTypeSlideTimeChanged, &A::redoSlideChangedWithContext, &A::undoSlideChangedWithContext, false, false },
    { QVCommandTypeSplitSlide, &A::redoSplitSlideWithContext, &A::undoSplitSlideWithContext, false, false },
};

const ReplayRow* replayRow(int type)
{
    // A linear search where the first matching row wins; a type that is not listed gives null.
    for (const ReplayRow& row : kReplayTable) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

} // namespace

void AppDelegate::undoWithCommand(QVCommand& command)
{
    const auto context = command.context();
    if (!context)
        return;
    // Cursor steps only move the timestamp. They restore no selection and run no table action.
    if (command.commandType() == QVCommandTypeCurrentTimestamp) {
        setCurrentTimestampTo(context->timestampOld);
        return;
    }
    const ReplayRow* row = replayRow(command.commandType());
    if (!row)
        return; // a type no edit records
    // A row without an action, such as a selection-only step, still applies its selection step.
    if (row->undo)
        (this->*row->undo)(*context);
    if (row->selectionAfterUndo)
        undoSelectedWithContext(*context);
}

void AppDelegate::redoWithCommand(QVCommand& command)
{
    const auto context = command.context();
    if (!context)
        return;
    if (command.commandType() == QVCommandTypeCurrentTimestamp) {
        setCurrentTimestampTo(context->timestampNew);
        return;
    }
    const ReplayRow* row = replayRow(command.commandType());
    if (!row)
        return;
    if (row->redo)
        (this->*row->redo)(*context);
    if (row->selectionAfterRedo)
        redoSelectedWithContext(*context);
}

void AppDelegate::replayCursor(int64_t timestamp)
{
    if (!m_project)
        return;
    m_project->setTimestampOfCursor(timestamp);
    // Emits the value the project holds after the set, not the argument.
    emit previewNeedsReload(m_project->timestampOfCursor());
}

void AppDelegate::undoSelectedWithContext(const QVUndoRedoContext& context)
{
    // Replaces all three lists wholesale, including any that were empty.
    selectedSlideIdentifiers = context.oldSelectedSlides;
    selectedFadesIdentifiers = context.oldSelectedFades;
    selectedMotionsIdentifiers = context.oldSelectedMotions;
}

void AppDelegate::redoSelectedWithContext(const QVUndoRedoContext& context)
{
    selectedSlideIdentifiers = context.selectedSlidesNew;
    selectedFadesIdentifiers = context.selectedFadesNew;
    selectedMotionsIdentifiers = context.selectedMotionsNew;
}

void AppDelegate::undoExchangeProjectWithContext(const QVUndoRedoContext& context)
{
    setProject(context.projectOld);
    // The project is set first so that reloadProjectData works on the restored one.
    reloadProjectData();
}

void AppDelegate::redoExchangeProjectWithContext(const QVUndoRedoContext& context)
{
    setProject(context.projectNew);
    reloadProjectData();
}
