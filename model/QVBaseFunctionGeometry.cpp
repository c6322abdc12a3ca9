/*
 * Implements QVBaseFunction's geometry helpers and the free function transformRect. The helpers
 * cover degree and radian conversion, centres, distances, normalised rectangles, signed angles
 * between points, rotation about a point, aspect fill and aspect fit, and line and arrow paths as
 * mv::BezierPath. arrowWithStart chains several of them: it draws the arrow along +x, then rotates
 * it by angleWithPoint through transformRotate. Near-zero tests use one local tolerance.
 */
#include "model/QVBaseFunction.h"

#include <algorithm>
#include <cmath>

namespace {

// Equal to QVBaseFunction::expression().
constexpr double kTolerance = 1e-6;

} // namespace

double QVBaseFunction::radiansFromDegree(double degrees)
{
    // Both directions use the same PI(), so radiansToDegree(radiansFromDegree(x)) gives back x up
    // to rounding.
    return degrees / 180.0 * PI();
}

double QVBaseFunction::radiansToDegree(double radians)
{
    return radians * 180.0 / PI();
}

QPointF QVBaseFunction::centerOfRect(const QRectF& rect)
{
    return { rect.x() + rect.width() * 0.5, rect.y() + rect.height() * 0.5 };
}

double QVBaseFunction::distanceWithPoint(const QPointF& p1, const QPointF& p2)
{
    const double dx = p1.x() - p2.x(), dy = p1.y() - p2.y();
    return std::sqrt(dx * dx + dy * dy);
}

QRectF QVBaseFunction::makeRectWithPoint1(const QPointF& p1, const QPointF& p2)
{
    return { std::min(p1.x(), p2.x()), std::min(p1.y(), p2.y()), std::fabs(p1.x() - p2.x()),
        std::fabs(p1.y() - p2.y()) };
}

double QVBaseFunction::angleWithPoint(const QPointF& p1, const QPointF& p2)
{
    // A vertical line has no finite slope, so it answers ±90 directly; coincident points fall into
    // the -90 branch.
    if (std::fabs(p1.x() - p2.x()) < kTolerance)
        return p2.y() > p1.y() ? 90.0 : -90.0;
    const double a = radiansToDegree(std::atan((p2.y() - p1.y()) / (p2.x() - p1.x())));
    // atan gives -90 to 90, and a leftward line adds 180. Example: from (0,0) to (-1,1), atan(1 /
    // -1) is -45, plus 180 gives 135.
    return p2.x() < p1.x() ? a + 180.0 : a;
}

double QVBaseFunction::angleAtPoint(const QPointF& P, const QPointF& F, const QPointF& T)
{
    // d1 and d2 are the ray lengths and d3 is the side opposite the vertex; the law of cosines
    // gives the unsigned angle, and the branches below pick its sign.
    const double d1 = distanceWithPoint(F, P), d2 = distanceWithPoint(T, P), d3 = distanceWithPoint(F, T);
    // A ray of zero length has no direction, so the angle counts as 0.
    if (std::fabs(d1 * d2) < kTolerance)
        return 0.0;
    // Rounding can push the cosine of nearly collinear rays just past ±1, where acos has no value.
    const double cosine = std::clamp((d1 * d1 + d2 * d2 - d3 * d3) / (2.0 * d1 * d2), -1.0, 1.0);
    const double m = radiansToDegree(std::acos(cosine));
    // The ray to F is vertical: the sign follows from F being above or below the vertex combined
    // with T being right or left of it.
    if (std::fabs(P.x() - F.x()) < kTolerance)
        return (F.y() - P.y()) * (T.x() - P.x()) > 0 ? -m : m;
    // yL is the height of the line through P and F at T's x. Example: P=(0,0), F=(1,0), T=(0,1)
    // gives yL=0, so T lies above; F is to the right, so the answer is +90.
    const double yL = P.y() + (F.y() - P.y()) * (T.x() - P.x()) / (F.x() - P.x());
    if (T.y() > yL)
        return F.x() > P.x() ? m : -m;
    // T on the line itself: on the same side of P gives 0, on opposite sides gives 180.
    if (std::fabs(T.y() - yL) < kTolerance)
        return (F.x() - P.x()) * (T.x() - P.x()) > 0 ? 0.0 : 180.0;
    return F.x() > P.x() ? -m : m;
}

QTransform QVBaseFunction::transformRotate(double degrees, const QPointF& point)
{
    // Qt multiplies row vectors, so the product applies left to right: move the point to the
    // origin, rotate, move back. The middle matrix maps (x,y) to (cx − sy, sx + cy).
    const double r = radiansFromDegree(degrees);
    const double c = std::cos(r), s = std::sin(r);
    // p -> point + R (p - point), R counter-clockwise with y up.
    return QTransform::fromTranslate(-point.x(), -point.y()) * QTransform(c, s, -s, c, 0, 0)
        * QTransform::fromTranslate(point.x(), point.y());
}

QRectF QVBaseFunction::sizeCutToBounds(const QSizeF& size, const QRectF& bounds)
{
    const double w = size.width(), h = size.height(), W = bounds.width(), H = bounds.height();
    // A (nearly) empty picture answers its own size at the origin.
    if (std::fabs(w) < kTolerance || std::fabs(h) < kTolerance)
        return { 0, 0, w, h };
    // Zero only where the formula would divide by zero.
    if (W * h > H * w)
        return W == 0 ? QRectF() : QRectF(0, (h - H * w / W) * 0.5, w, H * w / W);
    return H == 0 ? QRectF() : QRectF((w - W * h / H) * 0.5, 0, W * h / H, h);
}

QRectF QVBaseFunction::sizeStretchToBounds(const QSizeF& size, const QRectF& bounds)
{
    const double w = size.width(), h = size.height();
    const double X = bounds.x(), Y = bounds.y(), W = bounds.width(), H = bounds.height();
    // An empty size has no aspect, so the whole bounds are returned.
    if (std::fabs(w) < kTolerance || std::fabs(h) < kTolerance)
        return bounds;
    // Example: size 400 × 300 in bounds (0,0,100,100). The width fills, the height is 100·300/400
    // = 75, and it is centred at y = 12.5.
    if (W * h > H * w)
        return { X + (W - H * w / h) * 0.5, Y, H * w / h, H };
    return { X, Y + (H - W * h / w) * 0.5, W, W * h / w };
}

std::shared_ptr<mv::BezierPath> QVBaseFunction::lineWithStart(const QPointF& start, const QPointF& end)
{
    auto path = std::make_shared<mv::BezierPath>();
    path->path.moveTo(start);
    path->path.lineTo(end);
    path->lineCapStyle = Qt::RoundCap;
    return path;
}

std::shared_ptr<mv::BezierPath> QVBaseFunction::arrowWithStart(
    const QPointF& s, const QPointF& e, double lineWidth, bool doubleHead)
{
    const double d = distanceWithPoint(s, e);
    if (std::fabs(d) < kTolerance)
        return nullptr;
    // Built along the positive x axis from s, then turned towards e.
    const double h = 2.0 * lineWidth;
    // Each barb goes back k along the shaft and out h to the side, so it meets the shaft at 30°
    // (tan 30° = h/k). With lineWidth 2, h = 4 and k ≈ 6.93.
    const double k = h / std::tan(radiansFromDegree(30.0));
    QPainterPath p;
    p.moveTo(s);
    p.lineTo(s.x() + d, s.y());
    p.lineTo(s.x() + d - k, s.y() + h);
    // The pen jumps back to the tip, so each barb is its own open stroke, not a closed triangle.
    p.moveTo(s.x() + d, s.y());
    p.lineTo(s.x() + d - k, s.y() - h);
    if (doubleHead) {
        p.moveTo(s);
        p.lineTo(s.x() + k, s.y() + h);
        p.moveTo(s);
        p.lineTo(s.x() + k, s.y() - h);
    }
    auto path = std::make_shared<mv::BezierPath>();
    // Rotates about s by the direction of s→e; the shaft was built with length d, so it now ends
    // exactly at e.
    path->path = transformRotate(angleWithPoint(s, e), s).map(p);
    path->lineWidth = lineWidth;
    path->lineCapStyle = Qt::RoundCap;
    path->lineJoinStyle = Qt::RoundJoin;
    return path;
}

QRectF transformRect(const QTransform& transform, const QRectF& rect)
{
    const QPointF corners[4] = { transform.map(QPointF(rect.left(), rect.top())),
        transform.map(QPointF(rect.right(), rect.top())), transform.map(QPointF(rect.left(), rect.bottom())),
        transform.map(QPointF(rect.right(), rect.bottom())) };
    // Seeded from the first corner, so min and max need no sentinel values.
    double x0 = corners[0].x(), x1 = x0, y0 = corners[0].y(), y1 = y0;
    for (const QPointF& c : corners) {
        // A non-finite corner, as a projective transform can produce, gives the empty rectangle
        // instead of NaN extents.
        if (!std::isfinite(c.x()) || !std::isfinite(c.y()))
            return {};
        x0 = std::min(x0, c.x());
        x1 = std::max(x1, c.x());
        y0 = std::min(y0, c.y());
        y1 = std::max(y1, c.y());
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}
