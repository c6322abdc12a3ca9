/*
 * Sizes a scroll area's content widget. It installs an event filter on its current parent and
 * re-applies its frame on three occasions: each parent resize, each show and each new minimum
 * height. Re-applying keeps the origin and width and makes the height the larger of
 * minimumSizeHint and the parent's height.
 */
#include "views/QVFlipView.h"

#include <QEvent>
#include <cmath>

QVFlipView::QVFlipView(QWidget* parent)
    : QWidget(parent)
{
    watchParent();
}

void QVFlipView::setMinHeight(double height)
{
    m_minHeight = height;
    // updateGeometry tells layouts that minimumSizeHint has changed, and setFrame applies the new
    // height at once.
    updateGeometry();
    setFrame(geometry());
}

QSize QVFlipView::minimumSizeHint() const
{
    QSize size = QWidget::minimumSizeHint();
    // Rounds up, so a minimum height of 100.2 asks for 101 pixels.
    size.setHeight(std::max(size.height(), int(std::ceil(m_minHeight))));
    return size;
}

void QVFlipView::setFrame(const QRect& frame)
{
    // Without a parent only the minimum size hint counts.
    const int parentHeight = parentWidget() ? parentWidget()->height() : 0;
    const int height = std::max(minimumSizeHint().height(), parentHeight);
    setGeometry(frame.x(), frame.y(), frame.width(), height);
}

void QVFlipView::watchParent()
{
    // Also runs on show, because the widget may have been re-parented since construction; the
    // filter moves from the old parent to the new one.
    if (m_watched == parentWidget())
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = parentWidget();
    if (m_watched)
        m_watched->installEventFilter(this);
}

void QVFlipView::showEvent(QShowEvent* event)
{
    watchParent();
    setFrame(geometry());
    QWidget::showEvent(event);
}

// A scroll area's viewport that changes size re-applies the frame.
bool QVFlipView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watched && event->type() == QEvent::Resize)
        setFrame(QRect(x(), y(), parentWidget()->width(), height()));
    return QWidget::eventFilter(watched, event);
}
