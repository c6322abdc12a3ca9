/*
 * Keeps the linear edit history as two stacks plus one open gesture and a saved-point index. Every
 * push first settles the open gesture, then appends and clears the redo stack. Undo and redo move
 * one command between the stacks while a flag blocks nested replays. The saved point is a position
 * in the history read with the undo stack bottom up followed by the redo stack top down, so
 * isClean can check what lies between it and now.
 */
#include "app/QVCommandMgr.h"

#include "app/QVUndoRedoContext.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

QVCommandMgr& QVCommandMgr::shareCommandMgr()
{
    // A function-local static, built on first use.
    static QVCommandMgr shared;
    return shared;
}

void QVCommandMgr::append(const std::shared_ptr<QVCommand>& command)
{
    // A saved point above the undo stack's size lay among the redo commands that are dropped next.
    // With 3 done, 2 undone and the save at 5, the push makes 5 unreachable, so it becomes -1.
    if (m_cleanIndex > m_undoStack.size())
        m_cleanIndex = -1; // the saved state lay in the redo stack that is dropped now
    m_undoStack.append(command);
    m_redoStack.clear();
    postChange();
}

void QVCommandMgr::postChange()
{
    mv::NotificationCenter::defaultCenter().post(kQVCommandMgrDidChangeNotification);
}

void QVCommandMgr::pushCommand(const std::shared_ptr<QVCommand>& command)
{
    if (!command)
        return;
    // Only logged; the command is still recorded.
    if (m_replaying)
        mv::log(mv::LogLevel::Warning, QStringLiteral("A command was recorded during an undo or redo."));
    // Settling first keeps a valid gesture below the command that follows it.
    settleGesture();
    append(command);
}

void QVCommandMgr::pushGestureCommand(const std::shared_ptr<QVCommand>& command)
{
    if (!command)
        return;
    settleGesture();
    m_open = command;
    postChange();
}

void QVCommandMgr::settleGesture()
{
    if (!m_open)
        return;
    // m_open is cleared before append so observers notified by it no longer see the gesture as
    // open. A gesture without a context is dropped.
    auto open = std::move(m_open);
    m_open = nullptr;
    if (open->context() && open->context()->validate())
        append(open);
}

void QVCommandMgr::undo()
{
    replay(m_undoStack, m_redoStack, &QVCommand::undo);
}

void QVCommandMgr::redo()
{
    replay(m_redoStack, m_undoStack, &QVCommand::redo);
}

void QVCommandMgr::replay(QList<std::shared_ptr<QVCommand>>& from, QList<std::shared_ptr<QVCommand>>& to,
    void (QVCommand::*run)())
{
    // Settled first so an undo straight after a valid gesture undoes that gesture.
    settleGesture();
    if (from.isEmpty() || m_replaying)
        return;
    // Off its stack before it runs, so whatever the replay does to the stacks cannot move
    // another command in its place.
    auto command = from.takeLast();
    // The flag makes a nested undo or redo from inside the replay return at once.
    m_replaying = true;
    ((*command).*run)();
    m_replaying = false;
    to.append(command);
    postChange();
}

std::shared_ptr<QVCommand> QVCommandMgr::lastCommand() const
{
    if (m_open)
        return m_open;
    return m_undoStack.isEmpty() ? nullptr : m_undoStack.last();
}

void QVCommandMgr::removeLastCommand()
{
    if (m_open) {
        m_open = nullptr;
        postChange();
        return;
    }
    if (m_undoStack.isEmpty())
        return;
    m_undoStack.removeLast();
    // With 4 done, none undone and the save at 4, removing one leaves 3, so the saved point is
    // gone and becomes -1.
    if (m_cleanIndex > m_undoStack.size() + m_redoStack.size())
        m_cleanIndex = -1;
    postChange();
}

bool QVCommandMgr::canUndo() const
{
    // A valid open gesture counts, since undo settles it onto the stack first.
    return !m_undoStack.isEmpty() || (m_open && m_open->context() && m_open->context()->validate());
}

bool QVCommandMgr::canRedo() const
{
    return !m_redoStack.isEmpty();
}

void QVCommandMgr::markClean()
{
    settleGesture();
    // Settled first, so a valid gesture counts as part of the saved state.
    m_cleanIndex = m_undoStack.size();
}

bool QVCommandMgr::isClean() const
{
    if (m_cleanIndex < 0)
        return false;
    if (m_open && m_open->context() && m_open->context()->validate() && m_open->changesDocument())
        return false;
    const qsizetype now = m_undoStack.size();
    // The history in order: the undo stack bottom up, then the redo stack top down.
    auto at = [this](qsizetype index) -> const QVCommand& {
        if (index < m_undoStack.size())
            return *m_undoStack[index];
        return *m_redoStack[m_redoStack.size() - 1 - (index - m_undoStack.size())];
    };
    if (m_cleanIndex > m_undoStack.size() + m_redoStack.size())
        return false;
    // Walks between the two points in either direction. With the save at 2 and 4 done, indices 2
    // and 3 are checked; if both are selection or cursor commands the document is still clean.
    for (qsizetype i = std::min(now, m_cleanIndex); i < std::max(now, m_cleanIndex); ++i) {
        if (at(i).changesDocument())
            return false;
    }
    return true;
}

void QVCommandMgr::reset()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_open = nullptr;
    m_currentCommand = nullptr;
    m_replaying = false;
    // 0 makes an empty history count as saved.
    m_cleanIndex = 0;
    postChange();
}
