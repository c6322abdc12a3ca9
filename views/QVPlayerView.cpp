/*
 * Shows the composed frame and paints the editing marks over it. The view owns a frame layer for
 * the picture and a transparent overlay widget stacked above it; the overlay paints the dimmed
 * margins, the selected items' outlines and the snap guides through paintOverlay. All geometry is
 * derived on demand: sizeOfPlayer asks the delegate for the canvas size, boundsOfPlayer fits that
 * size into the bounds inset by 16 points, and transformToView maps canvas to view coordinates
 * from those two. Because setContentImage may run off the main thread, the constructor,
 * resizeEvent and showEvent cache the width, height and pixel ratio in atomics for it.
 */
#include "views/QVPlayerView.h"

#include "model/QVBaseFunction.h"
#include "platform/foundation/Dispatch.h"
#include "views/QVOpenGLLayer.h"
#include "views/QVPlayerViewDelegate.h"
#include "views/QVPlayerViewPrivate.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

QVPlayerOverlay::QVPlayerOverlay(QVPlayerView* view)
    : QWidget(view)
    , m_view(view)
{
    // Mouse events pass through the overlay to the view beneath, and no background is painted, so
    // the frame layer stays visible under the marks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void QVPlayerOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // View coordinates are y up.
    painter.translate(0, height());
    painter.scale(1, -1);
    m_view->paintOverlay(painter);
}

QVPlayerView::QVPlayerView(QWidget* parent)
    : QWidget(parent)
    , m_attachPoint(kQVUnsetCoordinate, kQVUnsetCoordinate)
    , m_startPoint(kQVUnsetCoordinate, kQVUnsetCoordinate)
    , m_endPoint(kQVUnsetCoordinate, kQVUnsetCoordinate)
{
    m_contentLayer = QVOpenGLLayer::create(this, [this] { return boundsOfPlayer(); });
    m_overlay = new QVPlayerOverlay(this);
    m_contentLayer->widget()->setGeometry(rect());
    m_overlay->setGeometry(rect());
    // The overlay has to stack above the frame layer's widget, or the dimming and outlines would
    // be hidden behind the picture.
    m_overlay->raise();
    setMouseTracking(true);
    // Return and Escape reach the annotation editor once a click or a drawing gave it the focus.
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(1, 1);
    // Seeds the cached size so that a frame composed before the first resize still has a size to
    // work with.
    m_width.store(width());
    m_height.store(height());
    m_pixelRatio.store(devicePixelRatioF());
}

QVPlayerView::~QVPlayerView() = default;

// --- Frames ---------------------------------------------------------------------------------

void QVPlayerView::setContentImage(const mv::ImageRef& image)
{
    // Widget geometry is read only on the main thread; on any other thread the values cached by
    // the last resize stand.
    if (mv::DispatchQueue::isMainThread()) {
        m_width.store(width());
        m_height.store(height());
    }
    const QSizeF video = sizeOfPlayer();
    const QRectF picture = boundsOfPlayer();
    m_contentLayer->translateX(picture.x(), picture.y());
    // A view too small for a picture, or a null image, pushes an empty frame and so clears the
    // layer.
    if (picture.isEmpty() || !image) {
        m_contentLayer->pushFrame(QImage(), 1);
        return;
    }
    // For example, a 960-point-wide picture of a 1920-pixel canvas gives a scale of 0.5; on a
    // pixel ratio 2 screen the frame is rendered at 1.0 and tagged with ratio 2, so its 1920
    // device pixels fill 960 points.
    const double scale = picture.width() / video.width();
    m_contentLayer->scaledX(scale, scale);
    // Composed here, at the size shown, on the thread that asked (the frame queue while playing).
    const double ratio = m_pixelRatio.load();
    QImage pixels = m_context.render(image, QRectF(QPointF(0, 0), video), scale * ratio);
    pixels.setDevicePixelRatio(ratio);
    m_contentLayer->pushFrame(pixels, scale);
}

void QVPlayerView::reloadData()
{
    m_contentLayer->setNeedsDisplay();
}

void QVPlayerView::reloadEditData()
{
    m_overlay->update();
}

void QVPlayerView::reloadAllData()
{
    update();
    m_overlay->update();
    m_contentLayer->setNeedsDisplay();
}

void QVPlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cache is refreshed before the repaint, so any frame composed afterwards uses the new
    // size; frameChanged goes out last.
    m_width.store(width());
    m_height.store(height());
    m_pixelRatio.store(devicePixelRatioF());
    m_contentLayer->widget()->setGeometry(rect());
    m_overlay->setGeometry(rect());
    reloadAllData();
    emit frameChanged();
}

void QVPlayerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_pixelRatio.store(devicePixelRatioF()); // the screen is known once shown
}

// --- Geometry -------------------------------------------------------------------------------

QSizeF QVPlayerView::sizeOfPlayer() const
{
    QVPlayerViewDelegate* d = delegate();
    // Without a delegate, or one that does not answer, the default video size is used.
    if (!d || !d->respondsToPlayerViewSizeOfVideo())
        return QVBaseFunction::defaultVideoSize();
    const QSizeF size = d->playerViewSizeOfVideo(const_cast<QVPlayerView*>(this));
    // Not-a-number fails both tests and falls to the minimum too.
    if (!(size.width() >= 160) || !(size.height() >= 90))
        return { 160, 90 };
    return size;
}

QRectF QVPlayerView::boundsOfPlayer() const
{
    // Off the main thread (the frame queue) the size the last resize left.
    const bool main = mv::DispatchQueue::isMainThread();
    const QRectF bounds(0, 0, main ? width() : m_width.load(), main ? height() : m_height.load());
    // The picture keeps 16 points clear on every side; a 200 x 100 view leaves a 168 x 68 area to
    // fit into.
    const QRectF inset = bounds.adjusted(16, 16, -16, -16);
    // A collapsed view has no picture: nothing is drawn in it and nothing edited.
    if (!(inset.width() > 0) || !(inset.height() > 0))
        return {};
    const QRectF picture = QVBaseFunction::sizeStretchToBounds(sizeOfPlayer(), inset);
    // A fit with zero, negative or not-a-number size, or a non-finite origin, is also turned into
    // the empty rectangle, so callers only ever see a usable picture or an empty one.
    if (!(picture.width() > 0) || !(picture.height() > 0) || !std::isfinite(picture.x())
        || !std::isfinite(picture.y()))
        return {};
    return picture;
}

QTransform QVPlayerView::transformToView() const
{
    const QRectF picture = boundsOfPlayer();
    // An empty picture gives a scale of 0, which collapses every canvas point onto the picture's
    // origin.
    const double scale = picture.isEmpty() ? 0 : picture.width() / sizeOfPlayer().width();
    // Scaling happens before the translation: canvas point (100, 50), with the picture at (16, 40)
    // and a scale of 0.5, maps to view point (66, 65).
    return QTransform::fromTranslate(picture.x(), picture.y()).scale(scale, scale);
}

QTransform QVPlayerView::transformToConvans() const
{
    // When the scale is 0 the forward transform has no inverse, and QTransform::inverted then
    // answers the identity.
    return transformToView().inverted();
}

bool QVPlayerView::showBounds() const
{
    QVPlayerViewDelegate* d = delegate();
    if (!d || !d->respondsToPlayerViewShowBounds())
        return false;
    return d->playerViewShowBounds(const_cast<QVPlayerView*>(this));
}

// The caller supplies room for four rectangles; with no picture the whole bounds is a single
// strip, or none when the bounds are empty too.
int QVPlayerView::rectListExcudeBoundsOfPlayer(QRectF* rects) const
{
    const QRectF b(0, 0, width(), height());
    const QRectF p = boundsOfPlayer();
    if (p.isEmpty()) {
        rects[0] = b;
        return b.isEmpty() ? 0 : 1;
    }
    int n = 0;
    if (b.bottom() > p.bottom()) // y up: Qt's bottom() is the maximum y
        rects[n++] = QRectF(b.x(), p.bottom(), b.width(), b.bottom() - p.bottom());
    // The left and right strips span only the picture's height, and the full-width strips above
    // and below cover the corners, so no area is dimmed twice with stacked alpha.
    if (b.x() < p.x())
        rects[n++] = QRectF(b.x(), p.y(), p.x() - b.x(), p.height());
    if (b.right() > p.right())
        rects[n++] = QRectF(p.right(), p.y(), b.right() - p.right(), p.height());
    if (p.y() > b.y())
        rects[n++] = QRectF(b.x(), b.y(), b.width(), p.y() - b.y());
    return n;
}

// --- Drawing --------------------------------------------------------------------------------

QPainterPath QVPlayerView::bezierPathForHotPoint(const QPointF& point, double radius)
{
    QPainterPath path;
    path.addEllipse(QRectF(point.x() - radius, point.y() - radius, 2 * radius, 2 * radius));
    return path;
}

QPainterPath QVPlayerView::bezierPathForHotRect(const QRectF& rect, bool canScale, bool canRotate)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    QPainterPath path;
    // Eight handles of radius 4 sit at the corners and edge midpoints; each joining segment stops
    // 8 short of a handle's centre, leaving a gap of 4 beyond the circle's edge.
    if (canScale) {
        auto segment = [&path](double x1, double y1, double x2, double y2) {
            // Each segment starts a new subpath, so it is not joined to the ellipse added just
            // before it.
            path.moveTo(x1, y1);
            path.lineTo(x2, y2);
        };
        path.addPath(bezierPathForHotPoint(leftBottomPointWithBounds(rect)));
        segment(x + 8, y, x + w / 2 - 8, y);
        path.addPath(bezierPathForHotPoint(bottomCenterPointWithBounds(rect)));
        segment(x + w / 2 + 8, y, x + w - 8, y);
        path.addPath(bezierPathForHotPoint(rightBottomPointWithBounds(rect)));
        segment(x + w, y + 8, x + w, y + h / 2 - 8);
        path.addPath(bezierPathForHotPoint(rightCenterPointWithBounds(rect)));
        segment(x + w, y + h / 2 + 8, x + w, y + h - 8);
        path.addPath(bezierPathForHotPoint(rightTopPointWithBounds(rect)));
        segment(x + w - 8, y + h, x + w / 2 + 8, y + h);
        path.addPath(bezierPathForHotPoint(topCenterPointWithBounds(rect)));
        segment(x + w / 2 - 8, y + h, x + 8, y + h);
        path.addPath(bezierPathForHotPoint(leftTopPointWithBounds(rect)));
        segment(x, y + h - 8, x, y + h / 2 + 8);
        path.addPath(bezierPathForHotPoint(leftCenterPointWithBounds(rect)));
        segment(x, y + h / 2 - 8, x, y + 8);
    } else {
        path.addRect(rect);
    }
    if (canRotate) {
        // The rotation mark is a circle of radius 16 at the centre and a spoke from 16 to 32 to
        // the right; the handle is centred 36 to the right, so its radius of 4 begins exactly
        // where the spoke ends.
        const QPointF c = centerPointWithBounds(rect);
        path.addEllipse(c, 16, 16);
        path.moveTo(c.x() + 16, c.y());
        path.lineTo(c.x() + 32, c.y());
        path.addPath(bezierPathForHotPoint(rotatePointWithBounds(rect)));
    }
    return path;
}

void QVPlayerView::drawBoundsAtIndex(QPainter& painter, qsizetype index) const
{
    QVPlayerViewDelegate* d = delegate();
    auto* self = const_cast<QVPlayerView*>(this);
    const QRectF canvas = d->playerViewBoundsOfItemAtIndex(self, index);
    if (canvas.isEmpty())
        return;
    // The outline is built unrotated in view coordinates, then rotated about its own centre,
    // combined with the overlay's y flip.
    const QRectF rect = transformToView().mapRect(canvas);
    const double degrees = d->playerViewRotateBoundsOfItemAtIndex(self, index);
    const QPainterPath path
        = bezierPathForHotRect(rect, d->playerViewAllowScaleBoundsOfItemAtIndex(self, index),
            d->playerViewAllowRotateBoundsOfItemAtIndex(self, index));
    painter.save();
    // A rotation of zero or a non-finite one draws the outline unrotated.
    if (degrees != 0 && std::isfinite(degrees))
        painter.setTransform(QVBaseFunction::transformRotate(degrees, rect.center()), true);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void QVPlayerView::paintOverlay(QPainter& painter) const
{
    QRectF strips[4];
    const int n = rectListExcudeBoundsOfPlayer(strips);
    for (int i = 0; i < n; ++i)
        painter.fillRect(strips[i], QColor(0, 0, 0, 128));
    // Without a picture, only the dimming is painted.
    if (boundsOfPlayer().isEmpty())
        return;
    const bool show = showBounds();
    // While an annotation is being drawn, its shape and instructions replace the selection
    // outlines.
    if (isEditing()) {
        painter.setRenderHint(QPainter::Antialiasing);
        if (!m_toolTips.isEmpty())
            drawToolTip(painter);
        drawAnnotation(painter);
    } else if (show) {
        if (QVPlayerViewDelegate* d = delegate()) {
            const qsizetype count = d->playerViewCountOfItems(const_cast<QVPlayerView*>(this));
            painter.setRenderHint(QPainter::Antialiasing);
            // Indexes outside 0 to count - 1 are skipped, so a stale selection draws nothing.
            for (qsizetype index : d->playerViewSelctedItems(const_cast<QVPlayerView*>(this)))
                if (index >= 0 && index < count)
                    drawBoundsAtIndex(painter, index);
        }
    }
    if (show || isEditing()) {
        painter.setPen(QPen(Qt::yellow, 1));
        // The two guides are independent: an attach point of (200, unset) draws only the vertical
        // line at x 200, across the whole height of the view.
        if (!isUnsetCoordinate(m_attachPoint.x()))
            painter.drawLine(QPointF(m_attachPoint.x(), 0), QPointF(m_attachPoint.x(), height()));
        if (!isUnsetCoordinate(m_attachPoint.y()))
            painter.drawLine(QPointF(0, m_attachPoint.y()), QPointF(width(), m_attachPoint.y()));
    }
}
