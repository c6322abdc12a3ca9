/*
 * A translucent overlay that draws the border of the recording window and lets the user move or
 * resize that window by dragging. Painting and hit-testing both work y-up. The painter is flipped,
 * and a press is mapped into the same space before regionAtPoint picks an edge handle, the centre
 * or the whole window. A drag rebuilds the frame from the frame and point saved at the press plus
 * the total offset, keeping a minimum size and an 8 margin around the screen bound. Handles are
 * drawn and act only while m_canDragMoved is set.
 */
#include "views/LKRecoderView.h"

#include "platform/foundation/NotificationCenter.h"
#include "views/LKRecoderWindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <utility>

namespace {

// Bottom-left corners of the 8 x 8 squares of the handle ovals, by region.
QPointF handleOrigin(int region, const QRectF& b)
{
    // Regions 0 to 2 sit along the top, 3 and 4 at mid-height on the left and right, 5 to 7 along
    // the bottom, and anything else in the centre. Each square is inset so it stays inside b.
    const double x = b.x(), y = b.y(), w = b.width(), h = b.height();
    switch (region) {
    case 0: return { x, y + h - 8 };
    case 1: return { x + w / 2 - 4, y + h - 8 };
    case 2: return { x + w - 8, y + h - 8 };
    case 3: return { x, y + h / 2 - 4 };
    case 4: return { x + w - 8, y + h / 2 - 4 };
    case 5: return { x, y };
    case 6: return { x + w / 2 - 4, y };
    case 7: return { x + w - 8, y };
    default: return { x + w / 2 - 4, y + h / 2 - 4 };
    }
}

const QColor kTint = QColor::fromRgbF(0.0f, 0.8f, 1.0f, 0.13f);
const QColor kHandle = QColor::fromRgbF(0.0f, 0.8f, 1.0f, 1.0f);

} // namespace

LKRecoderView::LKRecoderView(QWidget* parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

LKRecoderWindow* LKRecoderView::recoderWindow() const
{
    return qobject_cast<LKRecoderWindow*>(window());
}

void LKRecoderView::setRecording(bool recording)
{
    if (recording == m_canTransparent)
        return;
    m_canTransparent = recording;
    update();
}

QPainterPath LKRecoderView::hotRegion(int region, const QRectF& bounds)
{
    QPainterPath path;
    // Region 8 is valid and gives the centre oval, while anything outside 0 to 8 yields an empty
    // path that contains no point.
    if (region < 0 || region > 8)
        return path;
    path.addEllipse(QRectF(handleOrigin(region, bounds), QSizeF(8, 8)));
    return path;
}

QPainterPath LKRecoderView::hotScaleRegion(const QRectF& bounds)
{
    QPainterPath path;
    for (int region : { 3, 0, 1, 2, 4, 7, 6, 5 })
        path.addEllipse(QRectF(handleOrigin(region, bounds), QSizeF(8, 8)));
    return path;
}

QPainterPath LKRecoderView::hotBounds(const QRectF& b)
{
    const double x = b.x(), y = b.y(), w = b.width(), h = b.height();
    // Four 4-wide bars inset by 2 form the border. Winding fill keeps their overlap filled, where
    // odd-even would leave holes at the corners.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill); // the bars overlap at the corners
    path.addRect(QRectF(x + 2, y + 2, 4, h - 4));
    path.addRect(QRectF(x + w - 6, y + 2, 4, h - 4));
    path.addRect(QRectF(x + 2, y + 2, w - 4, 4));
    path.addRect(QRectF(x + 2, y + h - 6, w - 4, 4));
    return path;
}

int LKRecoderView::regionAtPoint(const QPointF& point, const QRectF& bounds)
{
    // Handles are tested before the centre, and a point in none of them means the whole window is
    // dragged.
    for (int region : { 0, 1, 2, 4, 7, 5, 6, 3, 8 })
        if (hotRegion(region, bounds).contains(point))
            return region;
    return kRegionWindow;
}

namespace {

// The near edge (left or bottom) moved by d: at least 76 long with the far edge kept, and never
// below the fixed coordinate -8. Answers the new start and length.
std::pair<double, double> moveNearEdge(double start, double length, int64_t d)
{
    // For example, start 100, length 200 and d 130 leave 70, which is at most 75, so the edge
    // stops at 224 with length 76 and the far edge stays at 300.
    if (std::trunc(length - double(d)) <= 75)
        return { start + length - 76, 76 };
    // For example, start 0, length 200 and d −20 would put the start at −20, so it is held at −8
    // and the length grows to 208, keeping the far edge at 200.
    if (std::trunc(start + double(d)) < -8)
        return { -8, length + start + 8 };
    return { std::trunc(start + double(d)), std::trunc(length - double(d)) };
}

// The far edge (right or top) moved by d: at most 8 past the bound's end, else at least 76 long.
double moveFarEdge(double start, double length, int64_t d, double boundEnd)
{
    const double moved = length + double(d);
    // For example, start 100, length 200, d 50 and bound end 320 would put the far edge at 350,
    // past 328, so the length becomes 228.
    if (start + moved > boundEnd + 8)
        return boundEnd + 8 - start;
    return moved < 76 ? 76 : moved;
}

} // namespace

QRectF LKRecoderView::adjustLeftEdge(QRectF f, int64_t d, const QRectF&)
{
    const auto [x, w] = moveNearEdge(f.x(), f.width(), d);
    return QRectF(x, f.y(), w, f.height());
}

QRectF LKRecoderView::adjustBottomEdge(QRectF f, int64_t d, const QRectF&)
{
    const auto [y, h] = moveNearEdge(f.y(), f.height(), d);
    return QRectF(f.x(), y, f.width(), h);
}

QRectF LKRecoderView::adjustRightEdge(QRectF f, int64_t d, const QRectF& b)
{
    f.setWidth(moveFarEdge(f.x(), f.width(), d, b.x() + b.width()));
    return f;
}

QRectF LKRecoderView::adjustTopEdge(QRectF f, int64_t d, const QRectF& b)
{
    f.setHeight(moveFarEdge(f.y(), f.height(), d, b.y() + b.height()));
    return f;
}

QPointF LKRecoderView::movedWindow(const QRectF& f, int64_t dx, int64_t dy, const QRectF& b)
{
    // The move keeps the size and clamps each axis so the frame reaches at most 8 beyond either
    // side of b.
    double x = f.x() + double(dx);
    double y = f.y() + double(dy);
    if (y + f.height() > b.y() + b.height() + 8)
        y = b.y() + b.height() + 8 - f.height();
    else if (y < b.y() - 8)
        y = b.y() - 8;
    if (x + f.width() > b.x() + b.width() + 8)
        x = b.x() + b.width() + 8 - f.width();
    else if (x < b.x() - 8)
        x = b.x() - 8;
    return { x, y };
}

QRectF LKRecoderView::draggedFrame(int region, const QRectF& start, int64_t dx, int64_t dy, const QRectF& b)
{
    QRectF f = start;
    // In y-up terms region 0 is the top-left handle, so it moves the top and left edges, and the
    // vertical and horizontal rules touch different coordinates.
    switch (region) {
    case 0: f = adjustLeftEdge(adjustTopEdge(f, dy, b), dx, b); break;
    case 1: f = adjustTopEdge(f, dy, b); break;
    case 2: f = adjustRightEdge(adjustTopEdge(f, dy, b), dx, b); break;
    case 3: f = adjustLeftEdge(f, dx, b); break;
    case 4: f = adjustRightEdge(f, dx, b); break;
    case 5: f = adjustLeftEdge(adjustBottomEdge(f, dy, b), dx, b); break;
    case 6: f = adjustBottomEdge(f, dy, b); break;
    case 7: f = adjustRightEdge(adjustBottomEdge(f, dy, b), dx, b); break;
    case 8:
    case kRegionWindow: f.moveTopLeft(movedWindow(f, dx, dy, b)); break;
    default: break;
    }
    return f;
}

void LKRecoderView::notifyMessage(const QString& name) const
{
    mv::NotificationCenter::defaultCenter().post(name, this);
}

void LKRecoderView::mouseDownAt(const QPointF& screenPoint)
{
    m_dragStartPoint = screenPoint;
    if (!m_canDragMoved) {
        m_dragRegion = kRegionWindow;
        return;
    }
    const LKRecoderWindow* w = recoderWindow();
    // The frame is captured once here, and every drag step starts again from it.
    m_dragStartFrame = w ? w->frameUp() : QRectF();
    // The click in y-up view coordinates.
    const QPointF local = mapFromGlobal(LKRecoderWindow::fromUp(screenPoint));
    const QPointF up(local.x(), height() - local.y());
    m_dragRegion = regionAtPoint(up, upBounds());
}

void LKRecoderView::mouseDraggedTo(const QPointF& screenPoint)
{
    if (!m_canDragMoved)
        return;
    LKRecoderWindow* w = recoderWindow();
    if (!w)
        return;
    // Offsets are measured from the press point, not the previous move, so truncation does not add
    // up over many small moves.
    const auto dx = int64_t(std::trunc(screenPoint.x() - m_dragStartPoint.x()));
    const auto dy = int64_t(std::trunc(screenPoint.y() - m_dragStartPoint.y()));
    w->setFrameUp(draggedFrame(m_dragRegion, m_dragStartFrame, dx, dy, LKRecoderWindow::screenBound()));
    // repaint draws at once rather than waiting for a queued update, so the frame follows the
    // pointer.
    w->repaint();
}

void LKRecoderView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    mouseDownAt(LKRecoderWindow::toUp(event->globalPosition()));
}

void LKRecoderView::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking also delivers moves with no button held, and those are ignored here.
    if (event->buttons() & Qt::LeftButton)
        mouseDraggedTo(LKRecoderWindow::toUp(event->globalPosition()));
}

void LKRecoderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // Only a change in activation repaints, switching the border between white and light grey.
        const bool key = isActiveWindow();
        if (key != m_keyWindow) {
            m_keyWindow = key;
            update();
        }
    }
}

void LKRecoderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn y-up, as the regions are given.
    painter.translate(0, height());
    painter.scale(1, -1);
    const QRectF bounds = upBounds();
    // Source mode writes the transparent colour outright, clearing earlier pixels in the bounds,
    // and the later fills blend normally.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    // While recording, the tinted fill is left out.
    if (!m_canTransparent)
        painter.fillRect(subjectRadiusBound(bounds), kTint);
    painter.fillPath(getHotBounds(), QColor::fromRgbF(m_keyWindow ? 1.0f : 0.8f, m_keyWindow ? 1.0f : 0.8f,
                                         m_keyWindow ? 1.0f : 0.8f, 1.0f));
    if (m_canDragMoved)
        painter.fillPath(getHotScaleRegion(), kHandle);
}
