#pragma once
// The focused text editor's own undo and redo, which come before the project's.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace text_editor_undo {

inline bool isTextEditor(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w)
        || qobject_cast<const QPlainTextEdit*>(w);
}

// Whether the editor has a step to undo (redo).
inline bool canReplay(const QWidget* focus, bool redo)
{
    if (auto* line = qobject_cast<const QLineEdit*>(focus))
        return redo ? line->isRedoAvailable() : line->isUndoAvailable();
    if (auto* text = qobject_cast<const QTextEdit*>(focus))
        return redo ? text->document()->isRedoAvailable() : text->document()->isUndoAvailable();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(focus))
        return redo ? plain->document()->isRedoAvailable() : plain->document()->isUndoAvailable();
    return false;
}

// Undoes (redoes) one step of the editor; false when it had none.
inline bool replay(QWidget* focus, bool redo)
{
    if (!canReplay(focus, redo))
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        redo ? line->redo() : line->undo();
    else if (auto* text = qobject_cast<QTextEdit*>(focus))
        redo ? text->redo() : text->undo();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        redo ? plain->redo() : plain->undo();
    return true;
}

} // namespace text_editor_undo
