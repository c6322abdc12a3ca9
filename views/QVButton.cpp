/*
 * Calls postStartEditCell on a mouse press, or on a non-repeating space press, while enabled and
 * before QCheckBox handles the event. It calls endEditGesture after the matching release has been
 * handled, so the click the release emits falls between the start and the end.
 */
#include "views/QVButton.h"

#include <QKeyEvent>

QVButton::QVButton(QWidget* parent)
    : QCheckBox(parent)
{
}

QVButton::QVButton(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
}

void QVButton::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled())
        postStartEditCell();
    QCheckBox::mousePressEvent(event);
}

void QVButton::mouseReleaseEvent(QMouseEvent* event)
{
    QCheckBox::mouseReleaseEvent(event);
    endEditGesture();
}

// The space bar toggles a check box too.
void QVButton::keyPressEvent(QKeyEvent* event)
{
    if (isEnabled() && event->key() == Qt::Key_Space && !event->isAutoRepeat())
        postStartEditCell();
    QCheckBox::keyPressEvent(event);
}

void QVButton::keyReleaseEvent(QKeyEvent* event)
{
    QCheckBox::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        endEditGesture();
}
