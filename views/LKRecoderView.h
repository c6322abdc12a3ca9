#pragma once
// The content of the screen-area window: a thin frame with eight oval handles. Dragging a handle
// moves that edge or corner, dragging anywhere else moves the window, within the main screen and
// with a minimum size of 76 x 76 points. While a take runs the tinted interior is left clear.
//
// Geometry here is y-up, as the recorder works: view rectangles have their origin at the view's
// bottom left, window frames and the bound at the main screen's bottom left (see
// LKRecoderWindow). Main thread.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <cstdint>

class LKRecoderWindow;

class LKRecoderView : public QWidget {
    Q_OBJECT

public:
    // What a drag acts on: a handle 0 to 8 (8 the centre), or the whole window.
    enum { kRegionNone = 9, kRegionWindow = 10 };

    explicit LKRecoderView(QWidget* parent = nullptr);

    // Stores the state and redraws, only when it changes.
    void setRecording(bool recording);
    bool canTransparent() const { return m_canTransparent; }
    bool keyWindow() const { return m_keyWindow; }
    bool canDragMoved() const { return m_canDragMoved; }
    void setCanDragMoved(bool can) { m_canDragMoved = can; }
    bool canDragLogo() const { return m_canDragLogo; }
    void setCanDragLogo(bool can) { m_canDragLogo = can; }
    int dragRegion() const { return m_dragRegion; }

    // Handle ovals of this view (y-up view coordinates); empty for a number outside 0 to 8.
    QPainterPath getHotRegion(int region) const { return hotRegion(region, upBounds()); }
    QPainterPath getHotScaleRegion() const { return hotScaleRegion(upBounds()); }
    QPainterPath getHotBounds() const { return hotBounds(upBounds()); }

    static QPainterPath hotRegion(int region, const QRectF& bounds);
    // The eight handles in the order 3, 0, 1, 2, 4, 7, 6, 5.
    static QPainterPath hotScaleRegion(const QRectF& bounds);
    // Four bars 4 thick, inset 2 from the bounds.
    static QPainterPath hotBounds(const QRectF& bounds);
    static QRectF subjectRadiusBound(const QRectF& rect) { return rect.adjusted(4, 4, -4, -4); }
    // The first region, in hit-test order, whose oval holds the point; kRegionWindow for none.
    static int regionAtPoint(const QPointF& point, const QRectF& bounds);

    // Edge and move rules: frame and bound in y-up screen points, delta in whole points.
    static QRectF adjustLeftEdge(QRectF frame, int64_t delta, const QRectF& bound);
    static QRectF adjustTopEdge(QRectF frame, int64_t delta, const QRectF& bound);
    static QRectF adjustRightEdge(QRectF frame, int64_t delta, const QRectF& bound);
    static QRectF adjustBottomEdge(QRectF frame, int64_t delta, const QRectF& bound);
    static QPointF movedWindow(const QRectF& frame, int64_t dx, int64_t dy, const QRectF& bound);
    // The frame a drag of the region by (dx, dy) gives, from the frame at mouse down.
    static QRectF draggedFrame(int region, const QRectF& startFrame, int64_t dx, int64_t dy, const QRectF& bound);

    // Posts the notification with this view as object.
    void notifyMessage(const QString& name) const;

    // The drag as the mouse reports it, in y-up screen points (tests drive these directly).
    void mouseDownAt(const QPointF& screenPoint);
    void mouseDraggedTo(const QPointF& screenPoint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF upBounds() const { return QRectF(0, 0, width(), height()); }
    LKRecoderWindow* recoderWindow() const;

    bool m_keyWindow = false;
    QPointF m_dragStartPoint;
    QRectF m_dragStartFrame;
    int m_dragRegion = kRegionWindow;
    bool m_canDragMoved = true;
    bool m_canDragLogo = true;
    bool m_canTransparent = false;
};
