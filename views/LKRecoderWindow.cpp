/*
 * Builds the floating frame window and converts between Qt's top-left global geometry and the
 * recorder's y-up points, measured from the main screen's bottom left. Each conversion reads the
 * primary screen's geometry afresh, so results follow whichever screen is main at the time. The
 * constructor chooses between translucency and a frame mask, puts the view in a margin-free
 * layout, and places a centred first frame. resizeEvent keeps the mask matched to each new size.
 */
#include "views/LKRecoderWindow.h"

#include "platform/capture/DisplayCapture.h"
#include "views/LKRecoderView.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace {

// With no primary screen this is an empty rectangle, so the conversions use zero offsets and
// screenBound is 0 x 0.
QRectF primaryGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->geometry()) : QRectF();
}

} // namespace

LKRecoderWindow::LKRecoderWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setWindowTitle(QStringLiteral("Recording Area"));
    setMouseTracking(true);
    // Without a compositor nothing can be see-through, so the window is cut down to its frame.
    m_translucent = QGuiApplication::platformName() == QLatin1String("wayland")
        || (QGuiApplication::platformName() == QLatin1String("xcb") && mv::compositingManagerRunning());
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new LKRecoderView(this);
    layout->addWidget(m_view);

    // A first frame in the middle of the main screen; the user moves it from there.
    const QRectF bound = screenBound();
    // On a 1920 x 1080 screen, half is 960 x 540, capped to 640 x 400. On a 120 x 100 screen, half
    // is 60 x 50, raised to 76 x 76, the view's minimum.
    const QSizeF size(std::min(640.0, std::max(76.0, bound.width() / 2)),
        std::min(400.0, std::max(76.0, bound.height() / 2)));
    // For a 1920 x 1080 bound the centre is (960, 540), so a 640 x 400 frame starts at (640, 340).
    setFrameUp(QRectF(bound.center() - QPointF(size.width() / 2, size.height() / 2), size));
    // Sets the mask for the first frame straight away; later sizes go through resizeEvent.
    updateMask();
}

QRectF LKRecoderWindow::screenBound()
{
    const QRectF p = primaryGeometry();
    return QRectF(0, 0, p.width(), p.height());
}

QRectF LKRecoderWindow::toUp(const QRect& geometry)
{
    const QRectF p = primaryGeometry();
    const QRectF g(geometry);
    // The y value flips against the primary screen's bottom edge. With the screen at (0, 0, 1920,
    // 1080), a window at global y 100 and 200 high gets y-up 1080 - 100 - 200 = 780.
    return QRectF(g.x() - p.x(), p.y() + p.height() - g.y() - g.height(), g.width(), g.height());
}

QRect LKRecoderWindow::fromUp(const QRectF& frame)
{
    const QRectF p = primaryGeometry();
    // This is the inverse of toUp, with each value rounded to the nearest whole point, so
    // fractions are lost in a round trip through geometry().
    return QRect(int(std::lround(p.x() + frame.x())), int(std::lround(p.y() + p.height() - frame.y() - frame.height())),
        int(std::lround(frame.width())), int(std::lround(frame.height())));
}

QPointF LKRecoderWindow::toUp(const QPointF& globalPoint)
{
    const QRectF p = primaryGeometry();
    return QPointF(globalPoint.x() - p.x(), p.y() + p.height() - globalPoint.y());
}

QPointF LKRecoderWindow::fromUp(const QPointF& point)
{
    const QRectF p = primaryGeometry();
    return QPointF(p.x() + point.x(), p.y() + p.height() - point.y());
}

QRectF LKRecoderWindow::captureRectForArea(const QRectF& area)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return area;
    const QRectF p(screen->geometry());
    const QRectF v(screen->virtualGeometry());
    // Uses the primary screen's ratio for the whole display. With ratio 2, screen and virtual
    // desktop both at (0, 0, 1920, 1080), and area (100, 100, 200, 100): x = 200, top = (1080 -
    // 100 - 100) * 2 = 1560, height = 200.
    const double ratio = screen->devicePixelRatio();
    // Top-left global points, then device pixels of the whole display (the X root window).
    const double x = (p.x() + area.x() - v.x()) * ratio;
    const double top = (p.y() + p.height() - area.y() - area.height() - v.y()) * ratio;
    const double width = area.width() * ratio;
    const double height = area.height() * ratio;
    // Flips against the whole virtual desktop's height in device pixels. In the example, y = 2160
    // - 1560 - 200 = 400, which is the area's y of 100 times 2 plus... no flip offset because the
    // screens coincide, giving (200, 200, 400, 200).
    return QRectF(x, v.height() * ratio - top - height, width, height);
}

void LKRecoderWindow::setFrameUp(const QRectF& frame)
{
    setGeometry(fromUp(frame));
}

void LKRecoderWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void LKRecoderWindow::updateMask()
{
    // A translucent window stays unmasked, because its interior is see-through instead.
    if (m_translucent)
        return;
    const QRect all = rect();
    // Keeps only an 8-wide band along each edge, the part outside validateRect, so the interior is
    // neither drawn nor gets the mouse.
    setMask(QRegion(all).subtracted(QRegion(all.adjusted(8, 8, -8, -8))));
}
