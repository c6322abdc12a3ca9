#pragma once
// The undo and redo stacks of every edit. Main thread only.
//
// A gesture (a drag, a panel change) opens its command before it knows whether it will change
// anything. Such a command is held apart from the stacks: it answers as the last command, so the
// gesture can keep writing into it, but it reaches the undo stack, and empties the redo stack,
// only once its context is valid. A gesture that never became valid leaves both stacks as they
// were.
//
// The manager also keeps the point of the history at which the document was last saved, so the
// unsaved state can follow undo and redo.

#include "app/QVCommand.h"

#include <QList>
#include <QString>
#include <memory>

// Posted (no sender) after the stacks changed, for the enabling of Undo and Redo.
inline const QString kQVCommandMgrDidChangeNotification = QStringLiteral("QVCommandMgrDidChangeNotification");

class QVCommandMgr {
public:
    static QVCommandMgr& shareCommandMgr();

    void pushCommand(const std::shared_ptr<QVCommand>& command);
    // Holds the command of a gesture that has just begun (see above); a gesture already open is
    // settled first.
    void pushGestureCommand(const std::shared_ptr<QVCommand>& command);
    // Puts an open gesture whose context became valid on the undo stack; drops one that did not.
    void settleGesture();
    bool hasOpenGesture() const { return m_open != nullptr; }

    void undo();
    void redo();
    // The open gesture when there is one, else the top of the undo stack; null when empty.
    std::shared_ptr<QVCommand> lastCommand() const;
    // Drops the open gesture when there is one, else the top of the undo stack.
    void removeLastCommand();
    bool canUndo() const;
    bool canRedo() const;
    // Whether a replay is running (a push then would be a fault of the caller).
    bool isReplaying() const { return m_replaying; }

    std::shared_ptr<QVCommand> currentCommand() const { return m_currentCommand; }
    void setCurrentCommand(std::shared_ptr<QVCommand> command) { m_currentCommand = std::move(command); }

    // Marks the present point of the history as the saved document.
    void markClean();
    // Whether only commands that leave the document alone lie between the saved point and now.
    // False once the saved point was cut off by a push.
    bool isClean() const;

    // For tests: forget everything.
    void reset();

    qsizetype undoCount() const { return m_undoStack.size(); }
    qsizetype redoCount() const { return m_redoStack.size(); }

private:
    void append(const std::shared_ptr<QVCommand>& command);
    static void postChange();
    void replay(QList<std::shared_ptr<QVCommand>>& from, QList<std::shared_ptr<QVCommand>>& to,
        void (QVCommand::*run)());

    QList<std::shared_ptr<QVCommand>> m_undoStack;
    QList<std::shared_ptr<QVCommand>> m_redoStack;
    std::shared_ptr<QVCommand> m_open;
    std::shared_ptr<QVCommand> m_currentCommand;
    bool m_replaying = false;
    // The saved point as a position in the history (the undo stack's size then), or -1 when a
    // push cut it off.
    qsizetype m_cleanIndex = 0;
};
