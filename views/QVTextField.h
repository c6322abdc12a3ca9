#pragma once
// A text field that announces to its target that editing has begun (the first change the user
// types after it was shown or committed), and that the gesture is over once the text is
// committed (Return or leaving the field). Bindings take the committed text from textCommitted.

#include "views/QVStartEditCell.h"

#include <QLineEdit>

class QVTextField : public QLineEdit, public QVStartEditCell {
    Q_OBJECT

public:
    explicit QVTextField(QWidget* parent = nullptr);
    bool isEditing() const { return m_editing; }

signals:
    // The user finished editing; emitted before the gesture ends.
    void textCommitted(const QString& text);

private:
    void textDidBeginEditing();
    bool m_editing = false;
};
