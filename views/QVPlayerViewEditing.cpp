// Item editing on the picture: hit tests, selection, drags with snapping, cursors.

#include "model/QVBaseFunction.h"
#include "views/QVOpenGLLayer.h"
#include "views/QVPlayerView.h"
#include "views/QVPlayerViewDelegate.h"
#include "views/QVPlayerViewPrivate.h"

#include <QMouseEvent>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace {

// Snap reach for attachPointX and attachPointY, in the same view coordinates as the points. The
// test is strict: a coordinate 5.9 away snaps, one exactly 6 away does not.
constexpr double kAttachDistance = 6;
// attachAngle snaps to a multiple of 45 degrees only when strictly less than 5 degrees away, so
// 40.5 becomes 45 but 40 stays 40.
constexpr double kAngleAttachDistance = 5;

// Returns the identity when |degrees| is not above QVBaseFunction::expression(). The negated
// comparison also catches NaN, since any comparison with NaN is false, and isfinite catches the
// infinities. Tiny or non-finite angles therefore leave points where they are.
QTransform rotationAbout(double degrees, const QPointF& center)
{
    if (!(std::abs(degrees) > QVBaseFunction::expression()) || !std::isfinite(degrees))
        return {};
    return QVBaseFunction::transformRotate(degrees, center);
}

// Builds the rectangle's outline, rotates it about the rectangle's centre and tests the point
// against that polygon. An item drawn at 30 degrees is hit where it shows, not where its unrotated
// bounds lie.
bool rotatedRectContains(const QRectF& rect, double degrees, const QPointF& point)
{
    return rotationAbout(degrees, rect.center()).map(QPolygonF(rect)).containsPoint(point, Qt::OddEvenFill);
}

// Sorts the indexes and drops repeats, so {3, 1, 3} becomes {1, 3}. Selection loops, drag states
// and the lists sent to the delegate all share this order.
QVIndexSet sorted(QVIndexSet indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

// The smallest width and height that the move and snap rules below let a rectangle shrink to.
double minimumSize()
{
    return QVBaseFunction::minSupportSourceSize();
}

} // namespace

// --- Hit tests ----------------------------------------------------------------------------------

QVHotArea QVPlayerView::pointInHotRect(
    const QPointF& point, const QRectF& rect, double degrees, bool canScale, bool canRotate) const
{
    // Handles are placed on the unrotated rectangle and then turned about its centre, so they sit
    // on the drawn item. Each one hits within the circle bezierPathForHotPoint gives at its
    // default radius.
    const QTransform rotation = rotationAbout(degrees, rect.center());
    auto hits
        = [&](const QPointF& handle) { return bezierPathForHotPoint(rotation.map(handle)).contains(point); };
    if (canScale) {
        // Edge handles before corners: on small items the circles overlap and the first wins.
        const std::pair<QVHotArea, QPointF> handles[] = {
            { QVHotAreaLeft, leftCenterPointWithBounds(rect) },
            { QVHotAreaRight, rightCenterPointWithBounds(rect) },
            { QVHotAreaTop, topCenterPointWithBounds(rect) },
            { QVHotAreaBottom, bottomCenterPointWithBounds(rect) },
            { QVHotAreaLeftTop, leftTopPointWithBounds(rect) },
            { QVHotAreaLeftBottom, leftBottomPointWithBounds(rect) },
            { QVHotAreaRightTop, rightTopPointWithBounds(rect) },
            { QVHotAreaRightBottom, rightBottomPointWithBounds(rect) },
        };
        // The first hit in the table order is returned, so an edge handle beats an overlapping
        // corner handle.
        for (const auto& [area, handle] : handles)
            if (hits(handle))
                return area;
    }
    // The rotate handle is tested after the scale handles, so where it overlaps one of them the
    // scale handle wins.
    if (canRotate && hits(rotatePointWithBounds(rect)))
        return QVHotAreaRotate;
    // Off every handle, the rotated body alone decides between inside and outside.
    return rotatedRectContains(rect, degrees, point) ? QVHotAreaInside : QVHotAreaOutside;
}

// Runs two passes. Selected items come first and may be hit on handles lying outside their body.
// Unselected items follow in index order and are hit only inside their body. On a miss it returns
// NSNotFound and leaves *where untouched. On a hit it writes *where, so the caller must pass a
// valid pointer.
qsizetype QVPlayerView::indexOfItemAtPoint(const QPointF& point, QVHotArea* where) const
{
    QVPlayerViewDelegate* d = delegate();
    if (!d || boundsOfPlayer().isEmpty())
        return NSNotFound;
    // The delegate methods take a non-const view, so the const method passes itself through a
    // cast.
    auto* self = const_cast<QVPlayerView*>(this);
    const qsizetype count = d->playerViewCountOfItems(self);
    const QVIndexSet selected = sorted(d->playerViewSelctedItems(self));
    const QTransform toView = transformToView();
    for (qsizetype index : selected) {
        // Skips selected indexes that fall outside the current item count.
        if (index < 0 || index >= count)
            continue;
        const QRectF rect = toView.mapRect(d->playerViewBoundsOfItemAtIndex(self, index));
        const QVHotArea area
            = pointInHotRect(point, rect, d->playerViewRotateBoundsOfItemAtIndex(self, index),
                d->playerViewAllowScaleBoundsOfItemAtIndex(self, index),
                d->playerViewAllowRotateBoundsOfItemAtIndex(self, index));
        if (area != QVHotAreaOutside) {
            *where = area;
            return index;
        }
    }
    // Among unselected items the lowest index whose rotated body holds the point wins. Items with
    // empty bounds, which have no picture, are never hit.
    for (qsizetype index = 0; index < count; ++index) {
        if (selected.contains(index))
            continue;
        const QRectF canvas = d->playerViewBoundsOfItemAtIndex(self, index);
        if (canvas.isEmpty())
            continue;
        const QRectF rect = toView.mapRect(canvas);
        const double degrees = d->playerViewRotateBoundsOfItemAtIndex(self, index);
        if (!rotatedRectContains(rect, degrees, point))
            continue;
        *where = pointInHotRect(point, rect, degrees, d->playerViewAllowScaleBoundsOfItemAtIndex(self, index),
            d->playerViewAllowRotateBoundsOfItemAtIndex(self, index));
        return index;
    }
    return NSNotFound;
}

// Snapshots each item's view frame, its rotation and its index (in userDefined), in sorted index
// order. A drag keeps this snapshot from the press, so every step starts from the same state
// instead of adding to the last step.
QList<QVControlPoint> QVPlayerView::stateOfItemsWithIndexes(const QVIndexSet& indexes) const
{
    QList<QVControlPoint> states;
    QVPlayerViewDelegate* d = delegate();
    if (!d)
        return states;
    auto* self = const_cast<QVPlayerView*>(this);
    const QTransform toView = transformToView();
    for (qsizetype index : sorted(indexes)) {
        QVControlPoint state;
        state.frame = toView.mapRect(d->playerViewBoundsOfItemAtIndex(self, index));
        state.rotate = d->playerViewRotateBoundsOfItemAtIndex(self, index);
        state.userDefined = index;
        states << state;
    }
    return states;
}

// --- Snapping -----------------------------------------------------------------------------------

double QVPlayerView::attachAngle(double degrees)
{
    // Infinities and NaN come out as 0 degrees.
    if (!std::isfinite(degrees))
        return 0;
    // fmod, not repeated steps of 360: a crafted document may carry any magnitude.
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0)
        angle += 360;
    if (angle >= 360)
        angle -= 360;
    // k runs up to 8 so that angles just under a full turn snap as well. For example, 357 is 3
    // from 360 and returns 0, and 92 returns 90.
    for (int k = 0; k <= 8; ++k) {
        const double multiple = 45.0 * k;
        if (std::abs(angle - multiple) < kAngleAttachDistance)
            return k == 8 ? 0 : multiple;
    }
    return angle;
}

// Returns five points in this order: bottom-left, top-left, top-right and bottom-right, each
// rotated about the centre, then the centre itself, which that rotation leaves in place.
QList<QPointF> QVPlayerView::attachPointsFromRect(const QRectF& rect, double degrees)
{
    const QTransform rotation = rotationAbout(degrees, rect.center());
    return { rotation.map(leftBottomPointWithBounds(rect)), rotation.map(leftTopPointWithBounds(rect)),
        rotation.map(rightTopPointWithBounds(rect)), rotation.map(rightBottomPointWithBounds(rect)),
        centerPointWithBounds(rect) };
}

// The picture's own corners and centre come first, then those of every item not in indexes that
// has non-empty bounds. Excluding the dragged items stops them snapping to themselves. The
// annotation editor passes an empty set and so snaps to all items.
QList<QPointF> QVPlayerView::attachPointsExclude(const QVIndexSet& indexes) const
{
    QList<QPointF> points = attachPointsFromRect(boundsOfPlayer(), 0);
    QVPlayerViewDelegate* d = delegate();
    if (!d)
        return points;
    auto* self = const_cast<QVPlayerView*>(this);
    const QTransform toView = transformToView();
    const qsizetype count = d->playerViewCountOfItems(self);
    for (qsizetype index = 0; index < count; ++index) {
        if (indexes.contains(index))
            continue;
        const QRectF canvas = d->playerViewBoundsOfItemAtIndex(self, index);
        if (canvas.isEmpty())
            continue;
        points << attachPointsFromRect(
            toView.mapRect(canvas), d->playerViewRotateBoundsOfItemAtIndex(self, index));
    }
    return points;
}

// List order decides the winner. Since attachPointsExclude puts the picture first, a picture edge
// in reach beats an item edge that is nearer.
double QVPlayerView::attachPointX(double value, const QList<QPointF>& points, bool* attached)
{
    // The first point within reach wins, not the nearest.
    for (const QPointF& point : points) {
        if (std::abs(point.x() - value) < kAttachDistance) {
            *attached = true;
            return point.x();
        }
    }
    *attached = false;
    return value;
}

double QVPlayerView::attachPointY(double value, const QList<QPointF>& points, bool* attached)
{
    for (const QPointF& point : points) {
        if (std::abs(point.y() - value) < kAttachDistance) {
            *attached = true;
            return point.y();
        }
    }
    *attached = false;
    return value;
}

// Each candidate is rotated into view space and snapped on an axis only while that axis of
// m_attachPoint is unset, so each axis snaps at most once until unsetAttachPoint. The snapped
// value is mapped back through the inverse rotation, and its candidate index is recorded. For
// example, candidates at x 100 and 200 against an attach x of 203 give xIndex 1 and value 203 when
// there is no rotation.
QVAttachResult QVPlayerView::attachPoints(const QList<QPointF>& points, const QList<QPointF>& attach,
    const QTransform& rotation, bool attachX, bool attachY)
{
    QVAttachResult result;
    const QTransform back = rotation.inverted();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF q = rotation.map(points[i]);
        bool attached = false;
        if (attachX && isUnsetCoordinate(m_attachPoint.x())) {
            const double v = attachPointX(q.x(), attach, &attached);
            if (attached) {
                m_attachPoint.setX(v);
                result.xValue = float(back.map(QPointF(v, q.y())).x());
                result.xIndex = i;
            }
        }
        if (attachY && isUnsetCoordinate(m_attachPoint.y())) {
            const double v = attachPointY(q.y(), attach, &attached);
            if (attached) {
                m_attachPoint.setY(v);
                result.yValue = float(back.map(QPointF(q.x(), v)).y());
                result.yIndex = i;
            }
        }
        // Stops at the first candidate once every requested axis has snapped. The remaining
        // candidates are not tried.
        if ((!attachX || !isUnsetCoordinate(m_attachPoint.x()))
            && (!attachY || !isUnsetCoordinate(m_attachPoint.y())))
            break;
    }
    return result;
}

// Clears both axes, so the next attachPoints call may snap again.
void QVPlayerView::unsetAttachPoint()
{
    m_attachPoint = QPointF(kQVUnsetCoordinate, kQVUnsetCoordinate);
}

// --- Rectangle adjustment -------------------------------------------------------------------------
// Each rule moves one edge by the offset, keeps width and height at the minimum or more, and
// snaps the moved edge's points; r is the item's rotation about the moved rectangle's centre.

namespace {

using Edges = QVPlayerView::Edges;

// Moves the left edge while the right edge stays put. If the minimum were 10, then w 50 with dx 45
// would clamp dx to 40, giving x + 40 and w 10.
void moveLeft(Edges& e, double dx)
{
    if (e.w - dx < minimumSize())
        dx = e.w - minimumSize();
    e.x += dx;
    e.w -= dx;
}

// Puts the left edge on v and keeps the right edge. For example, x 100 and w 50 with v 90 give x
// 90 and w 60. A v that would narrow the width below the minimum stops at the minimum width.
void snapLeft(Edges& e, float v)
{
    double shift = e.x - v;
    if (minimumSize() > e.w + shift)
        shift = minimumSize() - e.w;
    e.x -= shift;
    e.w += shift;
}

// Only the width changes, so the left edge stays at x.
void moveRight(Edges& e, double dx)
{
    e.w = std::max(e.w + dx, minimumSize());
}

void snapRight(Edges& e, float v)
{
    e.w = std::max(double(v) - e.x, minimumSize());
}

// y points up here: the bottom edge is at y and the top at y + h, so moving the top only changes
// h.
void moveTop(Edges& e, double dy)
{
    e.h = std::max(e.h + dy, minimumSize());
}

void snapTop(Edges& e, float v)
{
    e.h = std::max(double(v) - e.y, minimumSize());
}

// The bottom edge is e.y. Moving it up by dy raises y and shortens h, clamped like moveLeft so the
// top edge stays put.
void moveBottom(Edges& e, double dy)
{
    if (e.h - dy < minimumSize())
        dy = e.h - minimumSize();
    e.y += dy;
    e.h -= dy;
}

// Puts the bottom edge on v and keeps the top edge, except that h never drops below the minimum.
void snapBottom(Edges& e, float v)
{
    double shift = v - e.y;
    if (minimumSize() > e.h - shift)
        shift = e.h - minimumSize();
    e.y += shift;
    e.h -= shift;
}

using P = QVPlayerView;

} // namespace

// QVHotAreaRotate, QVHotAreaOutside and any other area return the rectangle unchanged. Rotation is
// handled in dragTo instead.
QRectF QVPlayerView::adjustRect(
    const QRectF& rect, double dx, double dy, double degrees, QVHotArea where, const QList<QPointF>& attach)
{
    switch (where) {
    case QVHotAreaLeft:
        return adjustRectLeftBorder(rect, dx, dy, degrees, attach);
    case QVHotAreaLeftTop:
        return adjustRectLeftTopBorder(rect, dx, dy, degrees, attach);
    case QVHotAreaLeftBottom:
        return adjustRectLeftBottomBorder(rect, dx, dy, degrees, attach);
    case QVHotAreaTop:
        return adjustRectTopBorder(rect, dx, dy, degrees, attach);
    case QVHotAreaBottom:
        return adjustRectBottomBorder(rect, dx, dy, degrees, attach);
    case QVHotAreaRightTop:
        return adjustRectRightTopBorder(rect, dx, dy, degrees, attach);
    case QVHotAreaRight:
        return adjustRectRightBorder(rect, dx, dy, degrees, attach);
    case QVHotAreaRightBottom:
        return adjustRectRightBottomBorder(rect, dx, dy, degrees, attach);
    case QVHotAreaInside:
        return adjustRectPosition(rect, dx, dy, degrees, attach);
    default:
        return rect;
    }
}

// Applies the raw move on each axis first, then snaps each axis using the rule's three points. The
// x snap is applied before the y points are computed, so y sees the snapped x.
QRectF QVPlayerView::adjustEdges(const QRectF& r, double dx, double dy, double degrees,
    const QList<QPointF>& attach, const EdgeRule* xRule, const EdgeRule* yRule)
{
    // Clears earlier snaps so this step may snap afresh on both axes.
    unsetAttachPoint();
    Edges e { r.x(), r.y(), r.width(), r.height() };
    if (xRule)
        xRule->move(e, dx);
    if (yRule)
        yRule->move(e, dy);
    // One rotation for both axes: about the centre of the rectangle before snapping.
    const QTransform rotation = rotationAbout(degrees, e.rect().center());
    // Reads e on each call, so the points follow any snap already applied.
    auto points = [&e](const EdgeRule& rule) {
        const QRectF m = e.rect();
        return QList<QPointF> { rule.points[0](m), rule.points[1](m), rule.points[2](m) };
    };
    if (xRule) {
        const QVAttachResult snap = attachPoints(points(*xRule), attach, rotation, true, false);
        if (snap.xValue)
            xRule->snap(e, *snap.xValue);
    }
    if (yRule) {
        const QVAttachResult snap = attachPoints(points(*yRule), attach, rotation, false, true);
        if (snap.yValue)
            yRule->snap(e, *snap.yValue);
    }
    return e.rect();
}

QRectF QVPlayerView::adjustRectLeftBorder(
    QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach)
{
    // The rules are built once. Their point order puts the dragged edge's first point ahead of the
    // others when two points are in reach.
    static const EdgeRule x { moveLeft, snapLeft,
        { P::leftTopPointWithBounds, P::leftCenterPointWithBounds, P::leftBottomPointWithBounds } };
    return adjustEdges(r, dx, dy, degrees, attach, &x, nullptr);
}

QRectF QVPlayerView::adjustRectRightBorder(
    QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach)
{
    static const EdgeRule x { moveRight, snapRight,
        { P::rightTopPointWithBounds, P::rightCenterPointWithBounds, P::rightBottomPointWithBounds } };
    return adjustEdges(r, dx, dy, degrees, attach, &x, nullptr);
}

QRectF QVPlayerView::adjustRectTopBorder(
    QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach)
{
    // With y up, the top side is y + h. Its three points are top-right, top centre and top-left.
    static const EdgeRule y { moveTop, snapTop,
        { P::rightTopPointWithBounds, P::topCenterPointWithBounds, P::leftTopPointWithBounds } };
    return adjustEdges(r, dx, dy, degrees, attach, nullptr, &y);
}

QRectF QVPlayerView::adjustRectBottomBorder(
    QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach)
{
    static const EdgeRule y { moveBottom, snapBottom,
        { P::rightBottomPointWithBounds, P::bottomCenterPointWithBounds, P::leftBottomPointWithBounds } };
    return adjustEdges(r, dx, dy, degrees, attach, nullptr, &y);
}

QRectF QVPlayerView::adjustRectLeftTopBorder(
    QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach)
{
    // For a corner, the corner itself leads both rules, so it snaps in preference to the other
    // points on its edges.
    static const EdgeRule x { moveLeft, snapLeft,
        { P::leftTopPointWithBounds, P::leftBottomPointWithBounds, P::leftCenterPointWithBounds } };
    static const EdgeRule y { moveTop, snapTop,
        { P::leftTopPointWithBounds, P::rightTopPointWithBounds, P::topCenterPointWithBounds } };
    return adjustEdges(r, dx, dy, degrees, attach, &x, &y);
}

QRectF QVPlayerView::adjustRectLeftBottomBorder(
    QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach)
{
    static const EdgeRule x { moveLeft, snapLeft,
        { P::leftBottomPointWithBounds, P::leftTopPointWithBounds, P::leftCenterPointWithBounds } };
    static const EdgeRule y { moveBottom, snapBottom,
        { P::leftBottomPointWithBounds, P::bottomCenterPointWithBounds, P::rightBottomPointWithBounds } };
    return adjustEdges(r, dx, dy, degrees, attach, &x, &y);
}

QRectF QVPlayerView::adjustRectRightTopBorder(
    QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach)
{
    static const EdgeRule x { moveRight, snapRight,
        { P::rightTopPointWithBounds, P::rightBottomPointWithBounds, P::rightCenterPointWithBounds } };
    static const EdgeRule y { moveTop, snapTop,
        { P::rightTopPointWithBounds, P::leftTopPointWithBounds, P::topCenterPointWithBounds } };
    return adjustEdges(r, dx, dy, degrees, attach, &x, &y);
}

QRectF QVPlayerView::adjustRectRightBottomBorder(
    QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach)
{
    static const EdgeRule x { moveRight, snapRight,
        { P::rightBottomPointWithBounds, P::rightTopPointWithBounds, P::rightCenterPointWithBounds } };
    static const EdgeRule y { moveBottom, snapBottom,
        { P::rightBottomPointWithBounds, P::leftBottomPointWithBounds, P::bottomCenterPointWithBounds } };
    return adjustEdges(r, dx, dy, degrees, attach, &x, &y);
}

// Translates the whole rectangle by the offset and then snaps x and y independently, each from
// seven candidates, without changing the size.
QRectF QVPlayerView::adjustRectPosition(
    QRectF r, double dx, double dy, double degrees, const QList<QPointF>& attach)
{
    unsetAttachPoint();
    Edges e { r.x() + dx, r.y() + dy, r.width(), r.height() };
    const QTransform rotation = rotationAbout(degrees, e.rect().center());
    QRectF m = e.rect();
    const QVAttachResult sx = attachPoints(
        { P::leftBottomPointWithBounds(m), P::leftCenterPointWithBounds(m), P::leftTopPointWithBounds(m),
            P::rightBottomPointWithBounds(m), P::rightCenterPointWithBounds(m), P::rightTopPointWithBounds(m),
            P::centerPointWithBounds(m) },
        attach, rotation, true, false);
    // x candidates 0 to 2 are on the left edge, 3 to 5 on the right edge and 6 is the centre. For
    // example, with w 40, a right-side snap to 300 gives x 260.
    if (sx.xValue)
        e.x = sx.xIndex <= 2 ? *sx.xValue : sx.xIndex <= 5 ? *sx.xValue - e.w : *sx.xValue - e.w / 2;
    // Rebuilds the rectangle so the y candidates use the snapped x.
    m = e.rect();
    const QVAttachResult sy = attachPoints(
        { P::leftBottomPointWithBounds(m), P::bottomCenterPointWithBounds(m),
            P::rightBottomPointWithBounds(m), P::rightTopPointWithBounds(m), P::topCenterPointWithBounds(m),
            P::leftTopPointWithBounds(m), P::centerPointWithBounds(m) },
        attach, rotation, false, true);
    // y candidates 0 to 2 are on the bottom, 3 to 5 on the top and 6 is the centre. For example,
    // with h 20, a top snap to 150 gives y 130.
    if (sy.yValue)
        e.y = sy.yIndex <= 2 ? *sy.yValue : sy.yIndex <= 5 ? *sy.yValue - e.h : *sy.yValue - e.h / 2;
    return e.rect();
}

// --- Mouse ----------------------------------------------------------------------------------------

void QVPlayerView::mousePressEvent(QMouseEvent* event)
{
    // While an annotation is being drawn, every press stays here. Only a left press outside an
    // annotation drag does anything, and other buttons never reach QWidget.
    if (m_isEditing) {
        if (event->button() == Qt::LeftButton && !m_annotationDrag)
            mouseDownWhenEditing(viewPoint(event->position()));
        return;
    }
    // Non-left presses, and any press during an item drag, go on to QWidget.
    if (event->button() != Qt::LeftButton || m_drag) {
        QWidget::mousePressEvent(event);
        return;
    }
    QVPlayerViewDelegate* d = delegate();
    // With no delegate, items hidden or no picture, a left press is swallowed.
    if (!d || !showBounds() || boundsOfPlayer().isEmpty())
        return;
    const QPointF point = viewPoint(event->position());
    QVHotArea where = QVHotAreaOutside;
    const qsizetype index = indexOfItemAtPoint(point, &where);
    // A click on empty picture clears the selection.
    if (index == NSNotFound) {
        d->playerViewSelectItemsAtIndexset(this, {});
        reloadEditData();
        return;
    }
    QVIndexSet selection = sorted(d->playerViewSelctedItems(this));
    // Control, Shift or Meta adds the item to the selection, while a plain click replaces it.
    // Pressing an item that is already selected keeps the whole selection, so all of it drags
    // together.
    if (!selection.contains(index)) {
        if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier))
            selection = sorted(selection << index);
        else
            selection = { index };
        d->playerViewSelectItemsAtIndexset(this, selection);
        reloadEditData();
    }
    // The drag carries the sorted selection and the matching start states. Every later lists sent
    // to the delegate follows this order.
    m_drag = Drag { selection, stateOfItemsWithIndexes(selection), point, where };
    updateCursorAt(point, true);
    // Paired with playerViewDidChangePosition in mouseReleaseEvent.
    d->playerViewWillChangePosition(this);
}

// Priority order is: annotation drag, then item drag, then annotation hover, then plain hover.
// During a drag, moves without the left button held change nothing.
void QVPlayerView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = viewPoint(event->position());
    if (m_annotationDrag) {
        if (event->buttons() & Qt::LeftButton)
            annotationDragTo(point);
        return;
    }
    if (m_drag) {
        if (event->buttons() & Qt::LeftButton)
            dragTo(point);
        return;
    }
    if (m_isEditing) {
        if (m_newLine) {
            // Until the second click, the end point follows the mouse.
            m_endPoint = point; // the rubber band of a new arrow or line
            reloadEditData();
        }
        updateCursorWhenEditing(point, false);
        return;
    }
    updateCursorAt(point, false);
}

void QVPlayerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_annotationDrag && event->button() == Qt::LeftButton) {
        // The release position is not applied: the last drag step stands.
        const AnnotationDragKind kind = m_annotationDrag->kind;
        m_annotationDrag.reset();
        if (kind == AnnotationDragKind::Adjust)
            unsetAttachPoint();
        // Span releases use reloadAllData, while every other kind uses reloadEditData.
        if (kind == AnnotationDragKind::Span)
            reloadAllData();
        else
            reloadEditData();
        if (m_isEditing)
            updateCursorWhenEditing(viewPoint(event->position()), false);
        return;
    }
    // Releases of other buttons, or with no item drag, go on to QWidget.
    if (event->button() != Qt::LeftButton || !m_drag) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The drag is cleared and snapping reset before the reloads and before the delegate hears the
    // change ended.
    m_drag.reset();
    unsetAttachPoint();
    reloadData();
    reloadEditData();
    if (QVPlayerViewDelegate* d = delegate())
        d->playerViewDidChangePosition(this);
    updateCursorAt(viewPoint(event->position()), false);
}

void QVPlayerView::dragTo(const QPointF& point)
{
    QVPlayerViewDelegate* d = delegate();
    // A collapsed picture has no canvas mapping: nothing is sent to the model.
    if (!d || boundsOfPlayer().isEmpty())
        return;
    const Drag& drag = *m_drag;
    // Each item turns about its own start centre by the angle swept from the press point. That
    // angle is added to the item's start rotation and then snapped, so 43 degrees becomes 45.
    if (drag.where == QVHotAreaRotate) {
        QList<float> rotations;
        for (const QVControlPoint& state : drag.states)
            rotations << float(attachAngle(
                state.rotate + QVBaseFunction::angleAtPoint(state.frame.center(), drag.start, point)));
        d->playerViewSetRotateOfSelectedItems(this, rotations);
    } else {
        // Every item is rebuilt from its press state with the total offset and then mapped to
        // canvas coordinates. One list of attach points, excluding the dragged items, serves all
        // of them.
        const QList<QPointF> attach = attachPointsExclude(drag.indexes);
        const QPointF offset = point - drag.start;
        const QTransform toCanvas = transformToConvans();
        QList<QRectF> rects;
        for (const QVControlPoint& state : drag.states)
            rects << toCanvas.mapRect(
                adjustRect(state.frame, offset.x(), offset.y(), state.rotate, drag.where, attach));
        d->playerViewSetBoundsOfSelectedItems(this, rects);
    }
    reloadData();
    reloadEditData();
}

// --- Cursors --------------------------------------------------------------------------------------

bool QVPlayerView::setCursorAt(
    const QPointF& point, const QRectF& rect, double degrees, bool canScale, bool canRotate, bool buttonDown)
{
    // Returns false only for QVHotAreaOutside, leaving callers free to try another item or a
    // fallback cursor. Corner and rotate handles fall to the default case and get the arrow
    // cursor.
    switch (pointInHotRect(point, rect, degrees, canScale, canRotate)) {
    case QVHotAreaLeft:
    case QVHotAreaRight:
        setCursor(Qt::SizeHorCursor);
        return true;
    case QVHotAreaTop:
    case QVHotAreaBottom:
        setCursor(Qt::SizeVerCursor);
        return true;
    case QVHotAreaInside:
        setCursor(buttonDown ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        return true;
    case QVHotAreaOutside:
        return false;
    default:
        setCursor(Qt::ArrowCursor);
        return true;
    }
}

void QVPlayerView::updateCursorAt(const QPointF& point, bool buttonDown)
{
    QVPlayerViewDelegate* d = delegate();
    if (d && showBounds() && !boundsOfPlayer().isEmpty()) {
        const QTransform toView = transformToView();
        // Only selected items with non-empty bounds are tested, and the first one the point
        // touches sets the cursor. Hovering an unselected item therefore shows the arrow, even
        // though a press would select it.
        for (qsizetype index : sorted(d->playerViewSelctedItems(this))) {
            const QRectF canvas = d->playerViewBoundsOfItemAtIndex(this, index);
            if (canvas.isEmpty())
                continue;
            if (setCursorAt(point, toView.mapRect(canvas),
                    d->playerViewRotateBoundsOfItemAtIndex(this, index),
                    d->playerViewAllowScaleBoundsOfItemAtIndex(this, index),
                    d->playerViewAllowRotateBoundsOfItemAtIndex(this, index), buttonDown))
                return;
        }
    }
    setCursor(Qt::ArrowCursor);
}
