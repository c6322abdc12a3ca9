/*
 * Checks the frame rules of the recording-area window in y-up coordinates. Each edge rule moves
 * one side while the opposite side stays put, keeps width and height at 76 or more, and lets a
 * side go at most 8 points past the screen. A whole-window move keeps the frame within 8 points of
 * the bound. Nine handle regions, 0 to 8, run from top-left to bottom-right with 8 at the centre.
 * Later tests drive the same rules through LKRecoderWindow and its view's mouse calls, then render
 * the view to check its tint and colours before and during a take.
 */
#include "views/LKRecoderView.h"

#include "views/LKRecoderWindow.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Bound used by most cases. Rights and tops are held at 1448 and 908; lefts and bottoms at -8.
const QRectF kScreen(0, 0, 1440, 900);

enum class Rule { Left, Right, Top, Bottom };

// One call to an edge rule: the frame before, the signed move of the edge in points, the bound the
// limits come from, and the frame the rule must return.
struct EdgeCase {
    const char* what;
    Rule rule;
    QRectF frame;
    int64_t delta;
    QRectF bound;
    QRectF expected;
};

// Sends the case to the one static edge rule its enum names. A value outside the four enumerators
// gives an empty rectangle.
QRectF apply(const EdgeCase& c)
{
    switch (c.rule) {
    case Rule::Left: return LKRecoderView::adjustLeftEdge(c.frame, c.delta, c.bound);
    case Rule::Right: return LKRecoderView::adjustRightEdge(c.frame, c.delta, c.bound);
    case Rule::Top: return LKRecoderView::adjustTopEdge(c.frame, c.delta, c.bound);
    case Rule::Bottom: return LKRecoderView::adjustBottomEdge(c.frame, c.delta, c.bound);
    }
    return {};
}

} // namespace

TEST(LKRecoderView, EdgeRules)
{
    const QRectF f(100, 100, 400, 300);
    // f spans x 100 to 500 and y 100 to 400. A left delta of 325 would leave 75 points, so the
    // edge stops at 500 - 76 = 424. A bottom delta of 240 on y 10..310 gives height 60; that is
    // raised to 76 and y becomes 310 - 76 = 234.
    const EdgeCase cases[] = {
        { "left: plain move of the edge", Rule::Left, f, -5, kScreen, QRectF(95, 100, 405, 300) },
        { "left: 76 wide is still allowed", Rule::Left, f, 324, kScreen, QRectF(424, 100, 76, 300) },
        { "left: 75 or less becomes 76, right edge kept", Rule::Left, f, 325, kScreen, QRectF(424, 100, 76, 300) },
        { "left: far past the right edge", Rule::Left, f, 900, kScreen, QRectF(424, 100, 76, 300) },
        { "left: held at -8, right edge kept", Rule::Left, QRectF(10, 100, 400, 300), -30, kScreen,
            QRectF(-8, 100, 418, 300) },
        { "left: the -8 limit ignores the bound", Rule::Left, QRectF(110, 100, 400, 300), -130,
            QRectF(100, 50, 800, 600), QRectF(-8, 100, 518, 300) },
        { "right: grows", Rule::Right, f, 60, kScreen, QRectF(100, 100, 460, 300) },
        { "right: held 8 past the screen", Rule::Right, QRectF(1000, 100, 400, 300), 60, kScreen,
            QRectF(1000, 100, 448, 300) },
        { "right: at least 76", Rule::Right, f, -350, kScreen, QRectF(100, 100, 76, 300) },
        { "top: grows", Rule::Top, f, 40, kScreen, QRectF(100, 100, 400, 340) },
        { "top: held 8 above the screen", Rule::Top, QRectF(100, 500, 400, 300), 200, kScreen,
            QRectF(100, 500, 400, 408) },
        { "top: at least 76", Rule::Top, f, -260, kScreen, QRectF(100, 100, 400, 76) },
        { "bottom: plain move of the edge", Rule::Bottom, QRectF(100, 10, 400, 300), 20, kScreen,
            QRectF(100, 30, 400, 280) },
        { "bottom: held at -8, top edge kept", Rule::Bottom, QRectF(100, 10, 400, 300), -30, kScreen,
            QRectF(100, -8, 400, 318) },
        { "bottom: 75 or less becomes 76, top edge kept", Rule::Bottom, QRectF(100, 10, 400, 300), 240, kScreen,
            QRectF(100, 234, 400, 76) },
    };
    // Each case carries its own description as the failure message.
    for (const EdgeCase& c : cases)
        EXPECT_EQ(apply(c), c.expected) << c.what;
}

TEST(LKRecoderView, MoveRulesKeepTheWindowWithin8PointsOfTheScreen)
{
    // From x 1000 and width 400 the right edge is at 1400. A dx of 49 would put it at 1449, past
    // 1448, so x stops at 1048. With bound (100,50,800,600) the lowest x and y are 100 - 8 = 92
    // and 50 - 8 = 42.
    struct Case {
        const char* what;
        QRectF frame;
        int64_t dx, dy;
        QRectF bound;
        QPointF expected;
    } const cases[] = {
        { "free move", QRectF(100, 100, 400, 300), 30, -20, kScreen, { 130, 80 } },
        { "6 past the right edge is allowed", QRectF(1000, 100, 400, 300), 46, 0, kScreen, { 1046, 100 } },
        { "9 past the right edge is held at 8", QRectF(1000, 100, 400, 300), 49, 0, kScreen, { 1048, 100 } },
        { "below the screen", QRectF(100, 100, 400, 300), 0, -200, kScreen, { 100, -8 } },
        { "above the screen", QRectF(100, 500, 400, 300), 0, 200, kScreen, { 100, 608 } },
        { "left of the screen", QRectF(10, 100, 400, 300), -100, 0, kScreen, { -8, 100 } },
        { "limits follow the bound", QRectF(150, 100, 400, 300), -100, -100, QRectF(100, 50, 800, 600),
            { 92, 42 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LKRecoderView::movedWindow(c.frame, c.dx, c.dy, c.bound), c.expected) << c.what;
}

TEST(LKRecoderView, EachRegionDragsItsEdgesAndTheRestMovesTheWindow)
{
    // Every region is dragged by dx 10 and dy 20. The top row (0 to 2) adds dy to the height. The
    // bottom row (5 to 7) adds dy to y and takes it from the height. Left columns shift x and
    // narrow the frame; right columns widen it. Region 8 and kRegionWindow move the whole frame,
    // and kRegionNone leaves it as it was.
    const QRectF start(100, 100, 400, 300);
    struct Case {
        int region;
        QRectF expected;
    } const cases[] = {
        { 0, QRectF(110, 100, 390, 320) }, // top by dy, then left by dx
        { 1, QRectF(100, 100, 400, 320) },
        { 2, QRectF(100, 100, 410, 320) },
        { 3, QRectF(110, 100, 390, 300) },
        { 4, QRectF(100, 100, 410, 300) },
        { 5, QRectF(110, 120, 390, 280) },
        { 6, QRectF(100, 120, 400, 280) },
        { 7, QRectF(100, 120, 410, 280) },
        { 8, QRectF(110, 120, 400, 300) },
        { LKRecoderView::kRegionWindow, QRectF(110, 120, 400, 300) },
        { LKRecoderView::kRegionNone, start },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LKRecoderView::draggedFrame(c.region, start, 10, 20, kScreen), c.expected) << c.region;
    // The top-right corner dragged beyond the screen: the top at B.h + 8, the right at B.w + 8.
    const QRectF corner = LKRecoderView::draggedFrame(2, QRectF(1000, 500, 400, 300), 100, 200, kScreen);
    // The right edge would reach 1400 + 100 and the top 800 + 200, so both stop at the screen plus
    // 8.
    EXPECT_EQ(corner.right(), 1448);
    EXPECT_EQ(corner.bottom(), 908); // y-up: bottom() is y + h
}

TEST(LKRecoderView, HandlesAreHitInOrderAndOffHandleClicksMoveTheWindow)
{
    // On this 200 x 100 view the handles sit 4 points in from the edges, at the corners, at the
    // edge middles and at the centre. The top row is at y 96.
    const QRectF bounds(0, 0, 200, 100); // y-up view coordinates
    struct Case {
        QPointF point;
        int region;
    } const cases[] = {
        { { 4, 96 }, 0 }, { { 100, 96 }, 1 }, { { 196, 96 }, 2 }, { { 4, 50 }, 3 }, { { 196, 50 }, 4 },
        { { 4, 4 }, 5 }, { { 100, 4 }, 6 }, { { 196, 4 }, 7 }, { { 100, 50 }, 8 },
        { { 50, 30 }, LKRecoderView::kRegionWindow },
        // The square's corner lies outside its oval.
        { { 0.5, 99.5 }, LKRecoderView::kRegionWindow },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LKRecoderView::regionAtPoint(c.point, bounds), c.region) << c.point.x() << "," << c.point.y();
    // Indices outside 0..8 have no handle shape.
    EXPECT_TRUE(LKRecoderView::hotRegion(9, bounds).isEmpty());
    EXPECT_TRUE(LKRecoderView::hotRegion(-1, bounds).isEmpty());
    EXPECT_FALSE(LKRecoderView::hotScaleRegion(bounds).contains(QPointF(100, 50))); // the centre is never drawn
    // The subject radius area is the bounds inset by 4 on every side.
    EXPECT_EQ(LKRecoderView::subjectRadiusBound(QRectF(0, 0, 200, 100)), QRectF(4, 4, 192, 92));
    const QPainterPath bars = LKRecoderView::hotBounds(bounds);
    // (3,3) lies where the bottom and left bars cross.
    EXPECT_TRUE(bars.contains(QPointF(3, 3))); // where two bars overlap
    EXPECT_TRUE(bars.contains(QPointF(197, 50)));
    EXPECT_FALSE(bars.contains(QPointF(1, 50)));
    EXPECT_FALSE(bars.contains(QPointF(100, 50)));
}

TEST(LKRecoderWindow, TheRecordedAreaIsTheFrameInsetBy8)
{
    LKRecoderWindow window;
    window.setFrameUp(QRectF(100, 100, 400, 300));
    EXPECT_EQ(window.frameUp(), QRectF(100, 100, 400, 300));
    // The recorded area is the frame inset by 8 on each side, so 400 x 300 becomes 384 x 284 at
    // (108,108).
    EXPECT_EQ(window.validateRect(), QRectF(108, 108, 384, 284));
    // Without a compositor the inside is cut out of the window, so it is never recorded.
    if (!window.isTranslucent()) {
        // The mask is in window-local points: (200,150) is in the interior, and (2,150) is within
        // the 8-point border.
        EXPECT_FALSE(window.mask().contains(QPoint(200, 150)));
        EXPECT_TRUE(window.mask().contains(QPoint(2, 150)));
    }
}

TEST(LKRecoderWindow, DraggingTheLeftHandleThroughTheMouseMovesTheLeftEdge)
{
    LKRecoderWindow window;
    window.setFrameUp(QRectF(100, 100, 400, 300));
    window.show();
    LKRecoderView* view = window.view();
    // Mouse points are screen coordinates. (104,250) is 4 points right of the frame's left edge
    // and halfway up its 300 height, which is the left-middle handle.
    view->mouseDownAt(QPointF(104, 250)); // the left-middle handle
    EXPECT_EQ(view->dragRegion(), 3);
    // dx is 154.7 - 104 = 50.7, taken as 50. The left edge moves from 100 to 150 and the width
    // shrinks to 350. A left-edge drag ignores the 10-point dy.
    view->mouseDraggedTo(QPointF(154.7, 260));
    EXPECT_EQ(window.frameUp(), QRectF(150, 100, 350, 300));
    // A later step starts again from the frame at mouse down.
    view->mouseDraggedTo(QPointF(94, 250));
    // The -10 is applied to the frame at mouse down, giving x 90 and width 410, not x 140.
    EXPECT_EQ(window.frameUp(), QRectF(90, 100, 410, 300));

    view->mouseDownAt(QPointF(300, 250)); // off the handles
    EXPECT_EQ(view->dragRegion(), LKRecoderView::kRegionWindow);
    // A window move from (90,100,410,300) by dx 10 and dy -10 places the frame at (100,90).
    view->mouseDraggedTo(QPointF(310, 240));
    EXPECT_EQ(window.frameUp(), QRectF(100, 90, 410, 300));

    // With dragging turned off, a full press and drag leaves the frame as it was.
    view->setCanDragMoved(false);
    view->mouseDownAt(QPointF(94, 250));
    view->mouseDraggedTo(QPointF(500, 500));
    EXPECT_EQ(window.frameUp(), QRectF(100, 90, 410, 300));
}

TEST(LKRecoderView, TheInteriorIsTintedUntilATakeRunsWhileTheFrameStays)
{
    LKRecoderWindow window;
    window.setFrameUp(QRectF(100, 100, 200, 120));
    window.show();
    LKRecoderView* view = window.view();
    // The view fills the window's frame, so the view has the frame's 200 x 120 size.
    ASSERT_EQ(view->size(), QSize(200, 120));
    const auto render = [&] {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Paints the view and its children into a cleared image, so each pixel shows only what the
        // view draws.
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QImage idle = render();
    // Pixel (100,60) is in the interior, away from bars and handles. 0.13 * 255 is about 33.
    EXPECT_NEAR(qAlpha(idle.pixel(100, 60)), 33, 1); // 0.13 of full
    EXPECT_EQ(idle.pixel(3, 30), qRgba(204, 204, 204, 255)); // not key: white 0.8
    EXPECT_EQ(idle.pixel(4, 60), qRgba(0, 204, 255, 255)); // the left-middle handle
    EXPECT_EQ(qAlpha(idle.pixel(100, 3)), 255); // the top bar

    // Setting MV_GRAB_DIR saves the idle picture into that folder.
    if (qEnvironmentVariableIsSet("MV_GRAB_DIR"))
        idle.save(qEnvironmentVariable("MV_GRAB_DIR") + QStringLiteral("/recording-area.png"));

    // During a take the interior tint drops to alpha 0, while the bar pixel at (3,30) keeps its
    // grey.
    view->setRecording(true);
    EXPECT_TRUE(view->canTransparent());
    QImage recording = render();
    EXPECT_EQ(qAlpha(recording.pixel(100, 60)), 0);
    EXPECT_EQ(recording.pixel(3, 30), qRgba(204, 204, 204, 255));
}
