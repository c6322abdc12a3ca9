#pragma once
// The preview's frame layer: shows the latest frame, already rendered at the size of the picture
// on screen, at the picture's place, over the player's backdrop (dark grey, the picture black).
// An OpenGL widget where hardware OpenGL is present, a raster widget otherwise (offscreen, Xvfb,
// software rasterizers); both paint the same pixels. Frames may be pushed from any thread.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <atomic>
#include <functional>
#include <mutex>

class QWidget;
class QPainter;

class QVOpenGLLayer {
public:
    enum class Kind { Automatic, OpenGL, Raster };
    // A layer filling `parent`, transparent to the mouse. pictureRect answers the picture
    // rectangle in the parent's coordinates (y up) at paint time.
    static QVOpenGLLayer* create(
        QWidget* parent, std::function<QRectF()> pictureRect, Kind kind = Kind::Automatic);
    // Whether this process can draw with hardware OpenGL (checked once).
    static bool openGLAvailable();
    // The platform's dark grey behind the picture.
    static QColor backdropColor();

    virtual ~QVOpenGLLayer();
    virtual QWidget* widget() = 0;
    virtual bool isOpenGL() const = 0;
    // What the layer shows now, read back from the screen surface (main thread).
    virtual QImage grabPixels() = 0;

    // Picture origin in the parent's coordinates, y up; any thread, used at the next paint.
    void translateX(double x, double y);
    // Canvas-to-view scale; any thread.
    void scaledX(double x, double y);
    // Replaces the frame: pixels rendered at `renderScale` view points per canvas pixel, top row
    // first. From another thread the frame is handed to the main thread, which the caller waits
    // for; the pixels are shared, not copied. A null frame shows the backdrop alone.
    void pushFrame(const QImage& frame, double renderScale);
    QImage frame() const; // main thread
    // Main thread: repaint soon.
    void setNeedsDisplay();

protected:
    explicit QVOpenGLLayer(std::function<QRectF()> pictureRect);
    void paintLayer(QPainter& painter, int width, int height) const;

private:
    std::function<QRectF()> m_pictureRect;
    std::atomic<double> m_translatedX { 0 }, m_translatedY { 0 };
    std::atomic<double> m_scaledX { 1 }, m_scaledY { 1 };
    QImage m_frame; // main thread
    double m_renderScale = 1;
};
