#pragma once
// The current time of the project under the preview: hours, minutes, seconds and hundredths in a
// dark blue box, always 120 x 34. setTimestamps may be called from any thread.

#include <QWidget>
#include <cstdint>

class QVTimerView : public QWidget {
    Q_OBJECT

public:
    explicit QVTimerView(QWidget* parent = nullptr);

    // Microseconds shown.
    uint64_t timestamps() const { return m_timestamps; }
    // On the main thread at once; from another thread queued to the main thread, never waiting.
    void setTimestamps(uint64_t timestamps);
    // Keeps the origin; the size stays 120 x 34.
    void setFrame(const QRect& frame);
    QString text() const;

    QSize sizeHint() const override { return { 120, 34 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint64_t m_timestamps = 0; // main thread
};
