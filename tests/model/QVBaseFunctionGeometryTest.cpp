/*
 * Checks the geometry helpers of QVBaseFunction: degree and radian conversion, distances,
 * rectangle spanning, angles of lines and at vertices, rotation transforms, aspect fill and fit,
 * and line and arrow paths. Pi is the single-precision value widened to double, so many expected
 * values carry a small offset, such as 45.00000216285561 instead of 45. Two local helpers support
 * the checks. expectRect compares rectangles component by component within a tolerance. points
 * flattens a QPainterPath into its element points, so arrow shapes can be compared as plain
 * vectors. The tests share no state, so they can run in any order.
 */
#include "model/QVBaseFunction.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Default tolerance for expectRect. It absorbs trigonometric rounding, such as a 90-degree
// rotation whose cosine is not exactly zero.
constexpr double kTol = 1e-6;

// Each component is checked on its own, so a failure names the coordinate that is off, and the
// tolerance is explicit rather than QRectF's fuzzy equality.
void expectRect(const QRectF& actual, const QRectF& expected, double tol = kTol)
{
    EXPECT_NEAR(actual.x(), expected.x(), tol);
    EXPECT_NEAR(actual.y(), expected.y(), tol);
    EXPECT_NEAR(actual.width(), expected.width(), tol);
    EXPECT_NEAR(actual.height(), expected.height(), tol);
}

// The points of a path in drawing order (move and line elements alike).
std::vector<QPointF> points(const QPainterPath& path)
{
    std::vector<QPointF> out;
    // Every element contributes its x and y whatever its type, so a path made of moveTo(a) then
    // lineTo(b) yields {a, b}.
    for (int i = 0; i < path.elementCount(); ++i)
        out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return out;
}

} // namespace

TEST(QVBaseFunctionGeometry, ThePiConstantIsTheSinglePrecisionValueWidened)
{
    // Because PI() is a little below the double pi, converting acos(0) gives 90 times pi over
    // PI(), which is slightly above 90. The next two lines pin down that offset.
    EXPECT_EQ(QVBaseFunction::PI(), 3.141592502593994);
    EXPECT_NEAR(QVBaseFunction::radiansToDegree(std::acos(0.0)), 90.00000432571122, 1e-11);
    EXPECT_NEAR(QVBaseFunction::radiansToDegree(std::atan(1.0)), 45.00000216285561, 1e-11);
    // Both directions use the same constant, so 180 degrees maps exactly onto PI() and a round
    // trip returns its input.
    EXPECT_DOUBLE_EQ(QVBaseFunction::radiansFromDegree(180), QVBaseFunction::PI());
    EXPECT_DOUBLE_EQ(QVBaseFunction::radiansToDegree(QVBaseFunction::radiansFromDegree(37.5)), 37.5);
}

TEST(QVBaseFunctionGeometry, PointsDistancesCentresAndSpannedRectangles)
{
    // The centre of x 10, y 20, width 30, height 40 is (10 + 15, 20 + 20) = (25, 40).
    EXPECT_EQ(QVBaseFunction::centerOfRect({ 10, 20, 30, 40 }), QPointF(25, 40));
    // dx 3 and dy 4 make a 3-4-5 triangle.
    EXPECT_DOUBLE_EQ(QVBaseFunction::distanceWithPoint({ 1, 2 }, { 4, 6 }), 5.0);
    // The corners are ordered per axis: from (5,7) and (1,2) the origin is (1,2) and the size is
    // (4,5). The next line swaps only the x values and gets the same rectangle.
    EXPECT_EQ(QVBaseFunction::makeRectWithPoint1({ 5, 7 }, { 1, 2 }), QRectF(1, 2, 4, 5));
    EXPECT_EQ(QVBaseFunction::makeRectWithPoint1({ 1, 7 }, { 5, 2 }), QRectF(1, 2, 4, 5));
}

TEST(QVBaseFunctionGeometry, AngleOfALineFollowsItsQuadrant)
{
    const struct {
        QPointF to;
        double angle;
    } cases[] = {
        { { 0, 5 }, 90 },
        { { 0, -5 }, -90 },
        { { 0, 0 }, -90 },
        { { 1, 1 }, 45.00000216285561 },
        { { -1, 1 }, 134.9999978371444 },
        { { -1, -1 }, 225.0000021628556 },
        { { 3, 0 }, 0 },
        { { -3, 0 }, 180 },
    };
    // The angle is measured from the positive x axis toward positive y. A vertical line gives +90
    // or -90, and a zero-length line falls into the -90 case. The table's answers run from -90 to
    // 225 rather than wrapping: (-1,-1) is 180 plus 45.0000022, and (-1,1) is 180 minus it.
    for (const auto& c : cases)
        EXPECT_NEAR(QVBaseFunction::angleWithPoint({ 0, 0 }, c.to), c.angle, 1e-9)
            << c.to.x() << "," << c.to.y();
}

TEST(QVBaseFunctionGeometry, AngleAtAVertexIsSignedCounterClockwise)
{
    const struct {
        QPointF vertex, from, to;
        double angle;
    } cases[] = {
        { { 0, 0 }, { 1, 0 }, { 0, 1 }, 90.00000432571122 },
        { { 0, 0 }, { 1, 0 }, { 0, -1 }, -90.00000432571122 },
        { { 0, 0 }, { 1, 0 }, { -1, 0 }, 180 },
        { { 0, 0 }, { 1, 0 }, { 2, 0 }, 0 },
        { { 0, 0 }, { 0, 1 }, { -1, 0 }, 90.00000432571122 }, // vertical first ray
        { { 0, 0 }, { 0, 1 }, { 1, 0 }, -90.00000432571122 },
        { { 0, 0 }, { 0, 0 }, { 1, 0 }, 0 }, // from equals the vertex
        { { 0, 0 }, { -1, 0 }, { 0, 1 }, -90.00000432571122 },
    };
    // Each case is a vertex, a point on the first ray and a point on the second ray. The sign
    // follows the turn from the first ray to the second: +x to +y is +90, and +x to -y is -90. A
    // first ray of zero length gives 0. Right angles carry the float-pi offset, while 0 and 180
    // come out exact.
    for (const auto& c : cases)
        EXPECT_NEAR(QVBaseFunction::angleAtPoint(c.vertex, c.from, c.to), c.angle, 1e-9)
            << "to " << c.to.x() << "," << c.to.y();
}

TEST(QVBaseFunctionGeometry, AngleAtAVertexOfNearlyCollinearRaysIsNeverNaN)
{
    // The law of cosines gives 1.0000000000000002 for these rays: acos would answer NaN.
    const double a = QVBaseFunction::angleAtPoint({ 0, 0 }, { 0.09, 0.21 }, { 0.18, 0.42 });
    // The rays are parallel because (0.18, 0.42) is twice (0.09, 0.21). The cosine must therefore
    // be kept at 1 before acos, and this first pair gives exactly 0.
    EXPECT_FALSE(std::isnan(a));
    EXPECT_EQ(a, 0.0);
    // (0.51, 1.19) is 17 times (0.03, 0.07), which is parallel again. Here only near zero is
    // required.
    const double b = QVBaseFunction::angleAtPoint({ 0, 0 }, { 0.03, 0.07 }, { 0.51, 1.19 });
    EXPECT_FALSE(std::isnan(b));
    EXPECT_NEAR(b, 0.0, 1e-6);
}

TEST(QVBaseFunctionGeometry, RotationAboutAPointAndTransformedRectangles)
{
    // Rotating (20,10) by 90 degrees about (10,10): the point is 10 to the right of the centre and
    // moves to 10 above it in y, giving (10,20).
    const QTransform t = QVBaseFunction::transformRotate(90, { 10, 10 });
    const QPointF p = t.map(QPointF(20, 10));
    EXPECT_NEAR(p.x(), 10, 1e-6);
    EXPECT_NEAR(p.y(), 20, 1e-6) << "counter-clockwise with y up";
    // transformRect answers the bounding box of the mapped corners. Rotating (0,0,2,1) by 90
    // degrees sends corner (2,1) to (-1,2), so the box spans x from -1 to 0 and y from 0 to 2.
    expectRect(transformRect(QVBaseFunction::transformRotate(90, { 0, 0 }), { 0, 0, 2, 1 }), { -1, 0, 1, 2 });
    // A translation by (3,4) moves the origin to (4,5) and keeps the 2x2 size.
    expectRect(transformRect(QTransform::fromTranslate(3, 4), { 1, 1, 2, 2 }), { 4, 5, 2, 2 });
    // A transform with a NaN entry answers the null QRectF instead of a box of NaNs.
    EXPECT_EQ(transformRect(QTransform(std::nan(""), 0, 0, 1, 0, 0), { 0, 0, 1, 1 }), QRectF());
}

TEST(QVBaseFunctionGeometry, AspectFillAndFit)
{
    // Each case holds a source size and bounds, then two expected results. cut is the centred part
    // of the source with the bounds' aspect, in source coordinates. stretch is the whole source
    // fitted into the bounds and centred there.
    const struct {
        QSizeF size;
        QRectF bounds;
        QRectF cut, stretch;
    } cases[] = {
        { { 400, 300 }, { 0, 0, 100, 100 }, { 50, 0, 300, 300 }, { 0, 12.5, 100, 75 } },
        { { 300, 400 }, { 0, 0, 100, 100 }, { 0, 50, 300, 300 }, { 12.5, 0, 75, 100 } },
        { { 400, 300 }, { 10, 10, 100, 100 }, { 50, 0, 300, 300 }, { 10, 22.5, 100, 75 } },
        { { 0, 300 }, { 10, 10, 100, 100 }, { 0, 0, 0, 300 }, { 10, 10, 100, 100 } },
        { { 400, 0 }, { 10, 10, 100, 100 }, { 0, 0, 400, 0 }, { 10, 10, 100, 100 } },
        // Bounds with a zero or tiny side follow the formula; only a division by zero answers
        // the zero rectangle, and nothing is NaN.
        { { 400, 300 }, { 10, 10, 0, 0 }, {}, { 10, 10, 0, 0 } },
        { { 400, 300 }, { 10, 10, 0, 50 }, { 200, 0, 0, 300 }, { 10, 35, 0, 0 } },
        { { 400, 300 }, { 10, 10, 50, 0 }, { 0, 150, 400, 0 }, { 35, 10, 0, 0 } },
        { { 400, 300 }, { 0, 0, 1e-7, 1e-7 }, { 50, 0, 300, 300 }, { 0, 1.25e-8, 1e-7, 7.5e-8 } },
    };
    // Worked case: 400x300 into 100x100. cut is the centred 300x300 square at x (400 - 300) / 2 =
    // 50. stretch uses scale min(100/400, 100/300) = 0.25, giving 100x75 at y (100 - 75) / 2 =
    // 12.5, shifted by the bounds origin in the third case. A zero-sided source cuts to itself and
    // stretches to the bounds.
    for (const auto& c : cases) {
        const QRectF cut = QVBaseFunction::sizeCutToBounds(c.size, c.bounds);
        const QRectF fit = QVBaseFunction::sizeStretchToBounds(c.size, c.bounds);
        expectRect(cut, c.cut);
        expectRect(fit, c.stretch);
        // The four components are summed so that a NaN in any one of them shows, because NaN
        // survives addition.
        EXPECT_FALSE(std::isnan(cut.x() + cut.y() + cut.width() + cut.height()));
        EXPECT_FALSE(std::isnan(fit.x() + fit.y() + fit.width() + fit.height()));
    }
}

TEST(QVBaseFunctionGeometry, LinesAndArrows)
{
    // lineWithStart answers an object holding the path, round caps and width 1. Its path is a move
    // to the start followed by a line to the end.
    const auto line = QVBaseFunction::lineWithStart({ 1, 2 }, { 3, 4 });
    ASSERT_TRUE(line);
    EXPECT_EQ(points(line->path), (std::vector<QPointF> { { 1, 2 }, { 3, 4 } }));
    EXPECT_EQ(line->lineCapStyle, Qt::RoundCap);
    EXPECT_DOUBLE_EQ(line->lineWidth, 1.0);

    // A start equal to the end has no direction, so no arrow is made.
    EXPECT_FALSE(QVBaseFunction::arrowWithStart({ 3, 3 }, { 3, 3 }, 1, false));

    // Pointing up: tip at (0, 10), arms about 3.46 below it, 2 to either side.
    const auto arrow = QVBaseFunction::arrowWithStart({ 0, 0 }, { 0, 10 }, 1, false);
    ASSERT_TRUE(arrow);
    const auto p = points(arrow->path);
    // Five points: the shaft start, the tip, one arm end, back to the tip, then the other arm end.
    ASSERT_EQ(p.size(), 5u);
    // k is how far each arm reaches back along the shaft. With half-width 2 and arms at 30 degrees
    // to the shaft, k = 2 / tan 30° ≈ 3.4641 at width 1.
    const double k = 2 / std::tan(QVBaseFunction::radiansFromDegree(30));
    EXPECT_NEAR(k, 3.4641, 1e-4);
    const QPointF expected[5] = { { 0, 0 }, { 0, 10 }, { -2, 10 - k }, { 0, 10 }, { 2, 10 - k } };
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(p[size_t(i)].x(), expected[i].x(), 1e-5) << i;
        EXPECT_NEAR(p[size_t(i)].y(), expected[i].y(), 1e-5) << i;
    }
    EXPECT_DOUBLE_EQ(arrow->lineWidth, 1.0);
    EXPECT_EQ(arrow->lineJoinStyle, Qt::RoundJoin);

    // A second head at the start, pointing back; the width scales the heads.
    const auto both = QVBaseFunction::arrowWithStart({ 5, 5 }, { 25, 5 }, 2, true);
    ASSERT_TRUE(both);
    const auto q = points(both->path);
    // The start head adds four points to the end head's five. With width 2 the head doubles: arms
    // sit 4 to either side of y 5 (at 9 and 1) and reach 2k along the shaft from the start toward
    // the end.
    ASSERT_EQ(q.size(), 9u);
    EXPECT_NEAR(q[6].x(), 5 + 2 * k, 1e-5);
    EXPECT_NEAR(q[6].y(), 9, 1e-5);
    EXPECT_NEAR(q[8].y(), 1, 1e-5);
    EXPECT_DOUBLE_EQ(both->lineWidth, 2.0);
}
