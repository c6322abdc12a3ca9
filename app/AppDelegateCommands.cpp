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
    auto command = QVCommand::initWithCommandType(type);
    command->setReceiver(this);
    command->setContext(context);
    QVCommandMgr::shareCommandMgr().pushCommand(command);
}

void AppDelegate::noteProjectSaved()
{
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
    QWidget* focus = m_window->focusWidget();
    if (text_editor_undo::isTextEditor(focus)) {
        if (text_editor_undo::replay(focus, redo))
            return;
        focus->clearFocus();
    }
    auto& commands = QVCommandMgr::shareCommandMgr();
    const bool replayed = redo ? commands.canRedo() : commands.canUndo();
    const auto before = m_project;
    redo ? commands.redo() : commands.undo();
    if (replayed && m_project && m_project == before)
        m_project->setNeedSaved(!commands.isClean() || m_protectDocument);
    emit projectReloaded();
    updateTabviewControlsOnSelectedChanged();
}

void AppDelegate::undoWithCommand(QVCommand& command)
{
    const auto context = command.context();
    if (!context)
        return;
    switch (command.commandType()) {
    case QVCommandTypeExchangeProject:
        undoExchangeProjectWithContext(*context);
        undoSelectedWithContext(*context);
        break;
    case QVCommandTypeSelected:
        undoSelectedWithContext(*context);
        break;
    default:
        replayTimelineCommand(command, false);
        break;
    }
}

void AppDelegate::redoWithCommand(QVCommand& command)
{
    const auto context = command.context();
    if (!context)
        return;
    switch (command.commandType()) {
    case QVCommandTypeExchangeProject:
        redoExchangeProjectWithContext(*context);
        break;
    case QVCommandTypeSelected:
        redoSelectedWithContext(*context);
        break;
    default:
        replayTimelineCommand(command, true);
        break;
    }
}

void AppDelegate::undoSelectedWithContext(const QVUndoRedoContext& context)
{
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
    reloadProjectData();
}

void AppDelegate::redoExchangeProjectWithContext(const QVUndoRedoContext& context)
{
    setProject(context.projectNew);
    reloadProjectData();
}
