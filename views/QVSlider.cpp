/*
 * Each gesture is announced to the target before QSlider handles the event, so the target hears of
 * the change before the value moves. The gesture ends only after the base handler has applied the
 * release, the key or the wheel step.
 */
#include "views/QVSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {
// These are the keys QSlider uses to step or jump the value. Any other key starts no gesture.
bool movesSlider(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}
} // namespace

QVSlider::QVSlider(QWidget* parent)
    : QVSlider(Qt::Horizontal, parent)
{
}

QVSlider::QVSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
}

// The notification is posted before the base handler, so the target sees the start before the
// press can move the value.
void QVSlider::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled())
        postStartEditCell();
    QSlider::mousePressEvent(event);
}

void QVSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    endEditGesture();
}

// m_keyGesture records that this press began a gesture, so only the release that follows it ends
// one.
void QVSlider::keyPressEvent(QKeyEvent* event)
{
    const bool moves = isEnabled() && movesSlider(event->key());
    if (moves) {
        m_keyGesture = true;
        postStartEditCell();
    }
    QSlider::keyPressEvent(event);
}

void QVSlider::keyReleaseEvent(QKeyEvent* event)
{
    QSlider::keyReleaseEvent(event);
    if (m_keyGesture) {
        m_keyGesture = false;
        endEditGesture();
    }
}

// A wheel step is a whole gesture within one event: start, step, then end.
void QVSlider::wheelEvent(QWheelEvent* event)
{
    if (!isEnabled()) {
        QSlider::wheelEvent(event);
        return;
    }
    postStartEditCell();
    QSlider::wheelEvent(event);
    endEditGesture();
}
