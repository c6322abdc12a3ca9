/*
 * Shows a time value as formatted text in a fixed 120 by 34 rounded box with a vertical dark blue
 * gradient. setTimestamps stores the value and repaints on the main thread, hopping there through
 * the dispatch queue when called from elsewhere. paintEvent draws the box and then the text from
 * text(), which caps the stored value at the largest int64_t before formatting.
 */
#include "views/QVTimerView.h"

#include "model/QVBaseFunction.h"
#include "platform/foundation/Dispatch.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <limits>

QVTimerView::QVTimerView(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(120, 34);
    setAttribute(Qt::WA_TranslucentBackground);
}

void QVTimerView::setFrame(const QRect& frame)
{
    // Only the frame's origin is used; its size is ignored.
    setGeometry(QRect(frame.topLeft(), QSize(120, 34)));
}

void QVTimerView::setTimestamps(uint64_t timestamps)
{
    if (mv::DispatchQueue::isMainThread()) {
        m_timestamps = timestamps;
        update();
        return;
    }
    // The QPointer drops the queued call if the view is destroyed before it runs.
    QPointer<QVTimerView> self(this);
    mv::DispatchQueue::main().async([self, timestamps] {
        if (self)
            self->setTimestamps(timestamps);
    });
}

QString QVTimerView::text() const
{
    // Values above the int64_t maximum are capped rather than turned negative by the cast.
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
    return QVBaseFunction::formatTimestamps(int64_t(std::min(m_timestamps, limit)));
}

void QVTimerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor c1(32, 59, 93), c2(4, 25, 57);
    // Inset by half a pixel so the 1-pixel outline lands on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(box.bottomLeft(), box.topLeft());
    gradient.setColorAt(0, c1);
    gradient.setColorAt(0.5, c2);
    gradient.setColorAt(1, c1);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(QColor(132, 144, 163), 1));
    painter.drawPath(path);

    // 16 pixels: a desktop point is a pixel at 72 dpi, where the box was sized for it.
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.39f, 0.8f, 0.95f));
    // The text is centred in a band 2 pixels taller than the font, 18 pixels, placed at mid
    // height.
    const double line = font.pixelSize() + 2;
    painter.drawText(QRectF(0, (height() - line) / 2, width(), line), Qt::AlignCenter, text());
}
