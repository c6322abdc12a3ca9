#pragma once
// A display double for screen takes: it answers pictures of one colour in the size asked for,
// records every request, and advances a fake clock by a fixed step per capture, so that picture
// time stamps are known exactly.

#include "platform/capture/DisplayCapture.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace test_support {

// What the fake display saw; shared between the test and the capturer the stream owns.
struct FakeDisplay {
    QSize size { 1440, 900 };
    std::mutex mutex;
    std::vector<QRect> requests; // a null rectangle stands for the whole display
    std::atomic<int> captures { 0 };
    std::atomic<double> clock { 1000.0 }; // seconds
    double secondsPerCapture = 0.1;

    std::vector<QRect> seen()
    {
        std::lock_guard lock(mutex);
        return requests;
    }
};

class FakeScreenCapturer : public mv::ScreenCapturer {
public:
    explicit FakeScreenCapturer(std::shared_ptr<FakeDisplay> display)
        : m_display(std::move(display))
    {
    }
    QSize displaySize() const override { return m_display->size; }
    QImage captureDisplay() override { return take(QRect()); }
    QImage captureRect(const QRect& rect) override { return take(rect); }

private:
    QImage take(const QRect& rect)
    {
        {
            std::lock_guard lock(m_display->mutex);
            m_display->requests.push_back(rect);
        }
        m_display->clock = m_display->clock + m_display->secondsPerCapture;
        ++m_display->captures;
        QImage image(rect.isNull() ? m_display->size : rect.size(), QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        return image;
    }
    std::shared_ptr<FakeDisplay> m_display;
};

} // namespace test_support
