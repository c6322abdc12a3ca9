#pragma once
// The borderless window that frames the area of a screen take; it floats above other windows and
// its content is an LKRecoderView. Where a compositing manager runs it is translucent; otherwise
// it is masked to its frame, so its inside is never part of the recorded picture.
//
// The recorder works in y-up screen points with the origin at the bottom left of the main screen;
// the conversions to Qt's top-left global coordinates live here. Main thread.

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QWidget>

class LKRecoderView;

class LKRecoderWindow : public QWidget {
    Q_OBJECT

public:
    explicit LKRecoderWindow(QWidget* parent = nullptr);

    LKRecoderView* view() const { return m_view; }
    // The frame inset by 8 on each side: the area recorded, y-up screen points.
    QRectF validateRect() const { return frameUp().adjusted(8, 8, -8, -8); }
    QRectF frameUp() const { return toUp(geometry()); }
    void setFrameUp(const QRectF& frame);
    bool isTranslucent() const { return m_translucent; }

    // The main screen's frame, y-up: (0, 0, width, height); empty without a screen.
    static QRectF screenBound();
    // Between Qt's global coordinates (top-left origin) and y-up screen points.
    static QRectF toUp(const QRect& geometry);
    static QRect fromUp(const QRectF& frame);
    static QPointF toUp(const QPointF& globalPoint);
    static QPointF fromUp(const QPointF& point);
    // An area in y-up points as device pixels of the whole display, y-up, as a screen take wants it.
    static QRectF captureRectForArea(const QRectF& area);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    LKRecoderView* m_view = nullptr;
    bool m_translucent = false;
};
