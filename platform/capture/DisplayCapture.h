#pragma once
// Display capture over X11: pictures of the root window of the X screen, taken through the
// MIT-SHM extension where the server offers it and plain GetImage otherwise, on a connection of
// the capturer's own. All sizes and rectangles are in device pixels with the origin at the top
// left of the display. One capturer serves one thread at a time.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

namespace mv {

// What a screen recorder needs of a display. Tests give recorders a double.
class ScreenCapturer {
public:
    virtual ~ScreenCapturer() = default;
    // The display's size in pixels; empty when there is none.
    virtual QSize displaySize() const = 0;
    // The whole display; null when the capture failed.
    virtual QImage captureDisplay() = 0;
    // The part of rect that lies on the display (top-left origin); null when none does or the
    // capture failed.
    virtual QImage captureRect(const QRect& rect) = 0;
};

class DisplayCapture final : public ScreenCapturer {
public:
    enum class Path { SharedMemory, Plain };

    // Connects to the X display (empty: $DISPLAY). Null, with a log line, when no display answers
    // or its pixels are in a layout we do not read. allowSharedMemory false keeps to GetImage.
    static std::unique_ptr<DisplayCapture> open(const QString& displayName = {}, bool allowSharedMemory = true);
    ~DisplayCapture() override;
    DisplayCapture(const DisplayCapture&) = delete;
    DisplayCapture& operator=(const DisplayCapture&) = delete;

    QSize displaySize() const override;
    QImage captureDisplay() override;
    QImage captureRect(const QRect& rect) override;

    // The path the next capture takes: shared memory until the server refuses it once.
    Path path() const;

    // The display rectangle that a request covers (empty when none of it does).
    static QRect clampToDisplay(const QRect& rect, QSize display);

private:
    struct Private;
    explicit DisplayCapture(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// Whether a compositing manager runs on the X display (empty: $DISPLAY), so that windows can be
// translucent. NO when there is no display.
bool compositingManagerRunning(const QString& displayName = {});

// Why screen capture cannot work in this session (a Wayland session, no X display), in words for
// the user; empty when an X display is named.
QString screenCaptureUnavailableReason();

} // namespace mv
