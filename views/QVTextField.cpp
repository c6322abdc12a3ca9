/*
 * m_editing spans one session, from the first typed change to the next editingFinished, so a
 * commit is emitted only after real typing.
 */
#include "views/QVTextField.h"

QVTextField::QVTextField(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!m_editing)
            textDidBeginEditing();
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        const bool wasEditing = m_editing;
        m_editing = false;
        // Focus loss without typing commits nothing.
        if (!wasEditing)
            return;
        emit textCommitted(text());
        endEditGesture();
    });
}

void QVTextField::textDidBeginEditing()
{
    m_editing = true;
    postStartEditCell();
}
