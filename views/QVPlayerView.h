#pragma once
// The preview picture: the composed frame letterboxed into the picture rectangle (the project's
// aspect ratio, 16 points inside the bounds), the outside dimmed, and over it the outlines and
// handles of the selected items and the snap guides of a drag. Items are selected, moved, resized
// and rotated with the mouse; every change goes to the delegate, which keeps all document state.
//
// Coordinates: view coordinates have their origin at the bottom-left corner, y up (Qt's widget
// y runs down; the view converts at its edges). Canvas coordinates are project pixels, y up.
// Main thread, except setContentImage, sizeOfPlayer and boundsOfPlayer (any thread).

#include "model/QVSlide.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageContext.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVAnnotationAttribute;
class QVOpenGLLayer;
class QVPlayerViewDelegate;

// What a point hits on an item's outline.
enum QVHotArea : int {
    QVHotAreaLeft = 0,
    QVHotAreaLeftTop = 1,
    QVHotAreaLeftBottom = 2,
    QVHotAreaTop = 3,
    QVHotAreaBottom = 4,
    QVHotAreaRightTop = 5,
    QVHotAreaRight = 6,
    QVHotAreaRightBottom = 7,
    QVHotAreaRotate = 8,
    QVHotAreaInside = 9,
    QVHotAreaOutside = 10,
};

// One item as a drag found it: its unrotated rectangle (view coordinates), its rotation and its
// index.
struct QVControlPoint {
    QRectF frame;
    double rotate = 0;
    int64_t timestamp = 0;
    qsizetype userDefined = 0;
};

// Where a snap put a moved rectangle: for each axis, the unrotated coordinate that puts the
// snapped point on the guide and that point's index in the list that was snapped.
struct QVAttachResult {
    std::optional<float> xValue; // "kQVAttachPointXValue"
    qsizetype xIndex = 0; // "kQVAttachPointXIndex"
    std::optional<float> yValue; // "kQVAttachPointYValue"
    qsizetype yIndex = 0; // "kQVAttachPointYIndex"
    bool isEmpty() const { return !xValue && !yValue; }
};

class QVPlayerView : public QWidget {
    Q_OBJECT

public:
    explicit QVPlayerView(QWidget* parent = nullptr);
    ~QVPlayerView() override;

    QVPlayerViewDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(QVPlayerViewDelegate* delegate) { m_delegate.store(delegate); }

    // --- Frames ------------------------------------------------------------------------------
    // Renders the frame at the picture's size on the calling thread and hands it to the frame
    // layer (which waits for the main thread when called elsewhere). Null clears the picture.
    void setContentImage(const mv::ImageRef& image);
    void reloadData(); // repaints the frame layer
    void reloadEditData(); // repaints outlines and guides
    void reloadAllData();
    void clearCacheBuffer() { } // the view keeps no picture of its own
    QVOpenGLLayer* contentLayer() const { return m_contentLayer; }

    // --- Geometry ----------------------------------------------------------------------------
    // The canvas size: the delegate's, at least 160 x 90; 1920 x 1080 without an answer.
    QSizeF sizeOfPlayer() const;
    // The picture rectangle (view coordinates); empty when the view is too small to show one.
    QRectF boundsOfPlayer() const;
    QTransform transformToView() const;
    QTransform transformToConvans() const;
    bool showBounds() const;
    // An annotation is being drawn (see the annotation editor below).
    bool isEditing() const { return m_isEditing; }
    // The strips of the bounds outside the picture; answers how many (0 to 4).
    int rectListExcudeBoundsOfPlayer(QRectF* rects) const;
    QPointF attachPoint() const { return m_attachPoint; }

    static QPointF leftBottomPointWithBounds(const QRectF& r) { return { r.x(), r.y() }; }
    static QPointF leftCenterPointWithBounds(const QRectF& r) { return { r.x(), r.y() + r.height() / 2 }; }
    static QPointF leftTopPointWithBounds(const QRectF& r) { return { r.x(), r.y() + r.height() }; }
    static QPointF bottomCenterPointWithBounds(const QRectF& r) { return { r.x() + r.width() / 2, r.y() }; }
    static QPointF topCenterPointWithBounds(const QRectF& r)
    {
        return { r.x() + r.width() / 2, r.y() + r.height() };
    }
    static QPointF rightBottomPointWithBounds(const QRectF& r) { return { r.x() + r.width(), r.y() }; }
    static QPointF rightCenterPointWithBounds(const QRectF& r)
    {
        return { r.x() + r.width(), r.y() + r.height() / 2 };
    }
    static QPointF rightTopPointWithBounds(const QRectF& r)
    {
        return { r.x() + r.width(), r.y() + r.height() };
    }
    static QPointF centerPointWithBounds(const QRectF& r)
    {
        return { r.x() + r.width() / 2, r.y() + r.height() / 2 };
    }
    static QPointF rotatePointWithBounds(const QRectF& r)
    {
        return centerPointWithBounds(r) + QPointF(36, 0);
    }

    static QPainterPath bezierPathForHotPoint(const QPointF& point, double radius = 4);
    static QPainterPath bezierPathForHotRect(const QRectF& rect, bool canScale, bool canRotate);

    // --- Item editing --------------------------------------------------------------------------
    QVHotArea pointInHotRect(
        const QPointF& point, const QRectF& rect, double degrees, bool canScale, bool canRotate) const;
    // The item under a view point (NSNotFound when none); *where gets its hit code.
    qsizetype indexOfItemAtPoint(const QPointF& point, QVHotArea* where) const;
    QList<QVControlPoint> stateOfItemsWithIndexes(const QVIndexSet& indexes) const;
    // Degrees snapped to a multiple of 45 when strictly within 5 of it, in [0, 360).
    static double attachAngle(double degrees);
    static QList<QPointF> attachPointsFromRect(const QRectF& rect, double degrees);
    QList<QPointF> attachPointsExclude(const QVIndexSet& indexes) const;
    static double attachPointX(double value, const QList<QPointF>& points, bool* attached);
    static double attachPointY(double value, const QList<QPointF>& points, bool* attached);
    QVAttachResult attachPoints(const QList<QPointF>& points, const QList<QPointF>& attachPoints,
        const QTransform& rotation, bool attachX, bool attachY);
    // The rectangle (view coordinates, unrotated) after dragging the hit area by (dx, dy).
    QRectF adjustRect(const QRectF& rect, double dx, double dy, double degrees, QVHotArea where,
        const QList<QPointF>& attachPoints);

    // The parts of a rectangle adjustment: the rectangle's edges, and how one edge follows the
    // mouse and a snap with the three points of it that snap, in order.
    struct Edges {
        double x, y, w, h;
        QRectF rect() const { return { x, y, w, h }; }
    };
    struct EdgeRule {
        void (*move)(Edges&, double delta);
        void (*snap)(Edges&, float value);
        QPointF (*points[3])(const QRectF&);
    };

    // --- Annotation editor ------------------------------------------------------------------------
    // Lets the user draw the annotation on the picture: an arrow or line by two clicks, a mask,
    // rectangle or ellipse by dragging. Return completes (the shape goes into the annotation in
    // canvas coordinates, the handler gets false), Escape cancels (the annotation is left as it
    // was, the handler gets true). The handler is called exactly once; a drawing already under way
    // is cancelled first. Main thread.
    void startEditAnnotation(
        const std::shared_ptr<QVAnnotationAttribute>& annotation, std::function<void(bool)> completeHandler);
    void cancelEditAnnotation() { cancelOperation(); }
    // Completes the drawing; with nothing drawn it cancels. Outside a drawing nothing happens.
    void insertNewline();
    // Cancels the drawing; outside a drawing nothing happens.
    void cancelOperation();
    // The annotation being drawn is an arrow or a line (two points, not a rectangle).
    bool likeLine() const;
    // "arrow", "line", "mask", "rectangle", "ellipse"; empty for any other type.
    static QString titleForAnnotationType(int type);
    void setToolTipWithAnnotationType(int type);
    QString toolTips() const { return m_toolTips; }
    // The instruction box: 400 x 100 centred on the picture (view coordinates).
    QRectF boundsOfTooltips() const;
    // The drawing's geometry in view coordinates: the two points (unset before placed) and the
    // rectangle (empty until spanned).
    QPointF annotationStartPoint() const { return m_startPoint; }
    QPointF annotationEndPoint() const { return m_endPoint; }
    QRectF annotationBounds() const { return m_annotationBounds; }

    // The shape as the edit layer draws it: in view coordinates, line width and corner radius at
    // the picture's scale. An empty path when there is nothing to draw yet.
    struct AnnotationStroke {
        QPainterPath path;
        double lineWidth = 0;
        bool fill = false; // a mask is filled, every other shape stroked
        Qt::PenCapStyle cap = Qt::FlatCap;
        Qt::PenJoinStyle join = Qt::MiterJoin;
        QColor color;
    };
    AnnotationStroke annotationStroke() const;

signals:
    // The view's size changed.
    void frameChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class QVPlayerOverlay;
    struct Drag {
        QVIndexSet indexes;
        QList<QVControlPoint> states;
        QPointF start;
        QVHotArea where = QVHotAreaOutside;
    };

    QPointF viewPoint(const QPointF& qtPoint) const { return { qtPoint.x(), height() - qtPoint.y() }; }
    void paintOverlay(QPainter& painter) const;
    void drawBoundsAtIndex(QPainter& painter, qsizetype index) const;
    void updateCursorAt(const QPointF& point, bool buttonDown);
    bool setCursorAt(const QPointF& point, const QRectF& rect, double degrees, bool canScale, bool canRotate,
        bool buttonDown);
    void unsetAttachPoint();
    void dragTo(const QPointF& point);

    // The annotation editor's mouse handling and drawing.
    enum class AnnotationDragKind { Span, Adjust, StartPoint, EndPoint };
    struct AnnotationDrag {
        AnnotationDragKind kind;
        QPointF start;
        QRectF rect; // the rectangle at the mouse-down
        QVHotArea where = QVHotAreaOutside;
    };
    void mouseDownWhenEditing(const QPointF& point);
    void annotationDragTo(const QPointF& point);
    void updateCursorWhenEditing(const QPointF& point, bool buttonDown);
    // Ends the drawing: the fields are reset and the observers gone before the handler runs, so
    // the handler may start the next drawing.
    void finishEditAnnotation(bool cancelled);
    void drawToolTip(QPainter& painter) const;
    void drawAnnotation(QPainter& painter) const;
    void drawLineHotPoint(QPainter& painter) const;
    void drawRectHotPoint(QPainter& painter) const;

    QRectF adjustEdges(const QRectF& r, double dx, double dy, double degrees, const QList<QPointF>& attach,
        const EdgeRule* xRule, const EdgeRule* yRule);
    QRectF adjustRectLeftBorder(QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach);
    QRectF adjustRectRightBorder(
        QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach);
    QRectF adjustRectTopBorder(QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach);
    QRectF adjustRectBottomBorder(
        QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach);
    QRectF adjustRectLeftTopBorder(
        QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach);
    QRectF adjustRectLeftBottomBorder(
        QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach);
    QRectF adjustRectRightTopBorder(
        QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach);
    QRectF adjustRectRightBottomBorder(
        QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach);
    QRectF adjustRectPosition(QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach);

    std::atomic<QVPlayerViewDelegate*> m_delegate { nullptr };
    QVOpenGLLayer* m_contentLayer = nullptr;
    QWidget* m_overlay = nullptr;
    mv::ImageContext m_context;
    // The view's size and pixel ratio, for the frame queue.
    std::atomic<double> m_width { 0 }, m_height { 0 }, m_pixelRatio { 1 };
    QPointF m_attachPoint;
    std::optional<Drag> m_drag;

    bool m_isEditing = false;
    std::shared_ptr<QVAnnotationAttribute> m_annotation;
    std::function<void(bool)> m_completeHandler;
    QString m_toolTips;
    QPointF m_startPoint, m_endPoint; // view coordinates; unset until placed
    QRectF m_annotationBounds;
    bool m_newLine = false; // the end point follows the mouse
    std::optional<AnnotationDrag> m_annotationDrag;
    std::vector<mv::ObserverToken> m_annotationObservers;
};
