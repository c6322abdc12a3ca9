#include "views/QVOpenGLLayer.h"

#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Dispatch.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QWidget>
#include <cmath>

namespace {

class RasterFrameLayer final : public QWidget, public QVOpenGLLayer {
public:
    RasterFrameLayer(QWidget* parent, std::function<QRectF()> pictureRect)
        : QWidget(parent)
        , QVOpenGLLayer(std::move(pictureRect))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QWidget* widget() override { return this; }
    bool isOpenGL() const override { return false; }
    QImage grabPixels() override { return grab().toImage().convertToFormat(QImage::Format_RGB32); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintLayer(painter, width(), height());
    }
};

class OpenGLFrameLayer final : public QOpenGLWidget, public QVOpenGLLayer {
public:
    OpenGLFrameLayer(QWidget* parent, std::function<QRectF()> pictureRect)
        : QOpenGLWidget(parent)
        , QVOpenGLLayer(std::move(pictureRect))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QWidget* widget() override { return this; }
    bool isOpenGL() const override { return true; }
    QImage grabPixels() override { return grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

protected:
    void paintGL() override
    {
        // The painter's OpenGL engine uploads the frame as a texture and blends it premultiplied.
        QPainter painter(this);
        paintLayer(painter, width(), height());
    }
};

} // namespace

QVOpenGLLayer* QVOpenGLLayer::create(QWidget* parent, std::function<QRectF()> pictureRect, Kind kind)
{
    if (kind == Kind::Automatic)
        kind = openGLAvailable() ? Kind::OpenGL : Kind::Raster;
    if (kind == Kind::OpenGL)
        return new OpenGLFrameLayer(parent, std::move(pictureRect));
    return new RasterFrameLayer(parent, std::move(pictureRect));
}

namespace {

// Creating an OpenGL context loads the driver (a quarter of a second and tens of megabytes for a
// software one): the answer is kept per platform and display, so later starts skip the probe.
bool probeOpenGL()
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    // A software rasterizer (Xvfb, a virtual machine) spends the cores the frames are composed
    // on; the raster layer shows the same pixels for less.
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    context.doneCurrent();
    return !name.isEmpty() && !name.contains("llvmpipe") && !name.contains("softpipe") && !name.contains("swrast")
        && !name.contains("software");
}

} // namespace

bool QVOpenGLLayer::openGLAvailable()
{
    static const bool available = [] {
        if (qEnvironmentVariableIsSet("MIROVANTEL_PLAYER_RASTER"))
            return false;
        // These platforms have no window surface an OpenGL widget could draw into.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return false;
        auto& defaults = mv::UserDefaults::standardUserDefaults();
        const QString where = platform + QLatin1Char(' ') + qEnvironmentVariable("DISPLAY")
            + QLatin1Char(' ') + qEnvironmentVariable("WAYLAND_DISPLAY");
        const QString keyWhere = QStringLiteral("QVOpenGLLayer.probedOn");
        const QString keyAnswer = QStringLiteral("QVOpenGLLayer.openGLAvailable");
        if (defaults.stringForKey(keyWhere) == where && defaults.objectForKey(keyAnswer).isValid())
            return defaults.boolForKey(keyAnswer);
        const bool answer = probeOpenGL();
        defaults.setObject(where, keyWhere);
        defaults.setBool(answer, keyAnswer);
        defaults.synchronize();
        return answer;
    }();
    return available;
}

QColor QVOpenGLLayer::backdropColor()
{
    return QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);
}

QVOpenGLLayer::QVOpenGLLayer(std::function<QRectF()> pictureRect)
    : m_pictureRect(std::move(pictureRect))
{
}

QVOpenGLLayer::~QVOpenGLLayer() = default;

void QVOpenGLLayer::translateX(double x, double y)
{
    m_translatedX.store(x);
    m_translatedY.store(y);
}

void QVOpenGLLayer::scaledX(double x, double y)
{
    m_scaledX.store(x);
    m_scaledY.store(y);
}

void QVOpenGLLayer::pushFrame(const QImage& frame, double renderScale)
{
    auto store = [&] {
        if (frame.cacheKey() == m_frame.cacheKey() && renderScale == m_renderScale)
            return;
        m_frame = frame;
        m_renderScale = renderScale > 0 ? renderScale : 1;
    };
    if (mv::DispatchQueue::isMainThread())
        store();
    else
        mv::DispatchQueue::main().sync(store);
}

QImage QVOpenGLLayer::frame() const
{
    return m_frame;
}

void QVOpenGLLayer::setNeedsDisplay()
{
    widget()->update();
}

void QVOpenGLLayer::paintLayer(QPainter& painter, int width, int height) const
{
    // An OpenGL surface cannot show its parent through, so the layer paints the backdrop itself.
    painter.fillRect(QRect(0, 0, width, height), backdropColor());
    const QRectF picture = m_pictureRect ? m_pictureRect() : QRectF();
    if (!picture.isEmpty())
        painter.fillRect(
            QRectF(picture.x(), height - picture.bottom(), picture.width(), picture.height()), Qt::black);
    if (m_frame.isNull())
        return;
    // The frame was rendered for the scale it is shown at; after a resize it stretches until the
    // next frame arrives.
    const double stretchX = m_scaledX.load() / m_renderScale, stretchY = m_scaledY.load() / m_renderScale;
    const QSizeF size = m_frame.deviceIndependentSize();
    const double w = size.width() * stretchX, h = size.height() * stretchY;
    const double x = m_translatedX.load(), top = height - (m_translatedY.load() + h);
    if (std::abs(stretchX - 1) < 1e-9 && std::abs(stretchY - 1) < 1e-9) {
        // Whole-pixel placement: no resampling, the same pixels on either kind of layer.
        painter.drawImage(QPointF(std::round(x), std::round(top)), m_frame);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(x, top, w, h), m_frame);
    }
}
