/*
 * Tests QVPlayerView's item editing, layout and frame drawing against RecordingDelegate, which
 * supplies the video size, items, rotations and selection, and logs each callback into calls,
 * bounds and rotates. The PlayerViewTest fixture sets the view to 1000 x 600 and attaches the
 * delegate before each test; its mouse helpers flip y so that tests use y-up view points. The
 * tests cover picture geometry, collapsed views, angle and coordinate snapping, adjustRect and
 * handle hit-testing, the order of select, will, bounds, rotate and did calls during gestures, and
 * whether OpenGL and raster frame layers give the same pixels.
 */
#include "views/QVPlayerView.h"

#include "views/QVOpenGLLayer.h"
#include "views/QVPlayerViewDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Items on a canvas the size of the picture of a 1000 x 600 view, so canvas = view - (16, 16).
class RecordingDelegate : public QVPlayerViewDelegate {
public:
    // 1000 − 32 by 600 − 32: with 16-point margins the picture fills the view at scale 1.
    QSizeF size { 968, 568 };
    // Set to false to act like playback, when clicks must reach no callback.
    bool show = true;
    // When this is false, the view ignores size and uses its own default of 1920 x 1080.
    bool answersSize = true;
    QList<QRectF> items;
    QList<double> rotations;
    QVIndexSet selection;
    // Answered the same for every index.
    bool scale = true, rotate = true;
    QStringList calls;
    QList<QList<QRectF>> bounds;
    QList<QList<float>> rotates;

    bool respondsToPlayerViewSizeOfVideo() const override { return answersSize; }
    QSizeF playerViewSizeOfVideo(QVPlayerView*) override { return size; }
    bool playerViewShowBounds(QVPlayerView*) override { return show; }
    qsizetype playerViewCountOfItems(QVPlayerView*) override { return items.size(); }
    // value() gives an empty rectangle for an index out of range.
    QRectF playerViewBoundsOfItemAtIndex(QVPlayerView*, qsizetype i) override { return items.value(i); }
    QVIndexSet playerViewSelctedItems(QVPlayerView*) override { return selection; }
    void playerViewSelectItemsAtIndexset(QVPlayerView*, const QVIndexSet& indexes) override
    {
        selection = indexes;
        QStringList list;
        for (qsizetype i : indexes)
            list << QString::number(i);
        // An empty selection logs "select " with a trailing space, which is what the click-outside
        // test expects.
        calls << "select " + list.join(',');
    }
    double playerViewRotateBoundsOfItemAtIndex(QVPlayerView*, qsizetype i) override
    {
        return rotations.value(i);
    }
    void playerViewWillChangePosition(QVPlayerView*) override { calls << "will"; }
    void playerViewSetRotateOfSelectedItems(QVPlayerView*, const QList<float>& degrees) override
    {
        calls << "rotate";
        // Appended once per call, so each drag step's angles can be checked on their own.
        rotates << degrees;
    }
    void playerViewSetBoundsOfSelectedItems(QVPlayerView*, const QList<QRectF>& rects) override
    {
        calls << "bounds";
        bounds << rects;
    }
    void playerViewDidChangePosition(QVPlayerView*) override { calls << "did"; }
    bool playerViewAllowScaleBoundsOfItemAtIndex(QVPlayerView*, qsizetype) override { return scale; }
    bool playerViewAllowRotateBoundsOfItemAtIndex(QVPlayerView*, qsizetype) override { return rotate; }
};

class PlayerViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        view.resize(1000, 600);
        view.setDelegate(&delegate);
    }
    // Mouse events at view points (y up).
    void send(QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons,
        Qt::KeyboardModifiers modifiers = {})
    {
        // At height 600, view point (216, 166) is sent at widget (216, 434).
        const QPointF local(p.x(), view.height() - p.y());
        QMouseEvent event(type, local, view.mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(&view, &event);
    }
    void press(const QPointF& p, Qt::KeyboardModifiers m = {})
    {
        send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, m);
    }
    void move(const QPointF& p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(const QPointF& p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

    // Declared before the view, so it is destroyed after the view it was handed to.
    RecordingDelegate delegate;
    QVPlayerView view;
};

TEST_F(PlayerViewTest, PictureRectangleMaskAndMinimumVideoSize)
{
    delegate.size = { 1920, 1080 };
    // 968 / 1920 ≈ 0.504 scales 1080 to 544.5, and the vertical margin is (600 − 544.5) / 2 =
    // 27.75.
    EXPECT_EQ(view.boundsOfPlayer(), QRectF(16, 27.75, 968, 544.5));
    EXPECT_DOUBLE_EQ(view.transformToView().m11(), 968.0 / 1920);
    QRectF rects[4];
    // The four strips are above, left of, right of and below the picture, in y-up view
    // coordinates.
    ASSERT_EQ(view.rectListExcudeBoundsOfPlayer(rects), 4);
    EXPECT_EQ(rects[0], QRectF(0, 572.25, 1000, 27.75));
    EXPECT_EQ(rects[1], QRectF(0, 27.75, 16, 544.5));
    EXPECT_EQ(rects[2], QRectF(984, 27.75, 16, 544.5));
    EXPECT_EQ(rects[3], QRectF(0, 0, 1000, 27.75));

    delegate.size = { 100, 1000 };
    // Name says minimum video size: a 100 x 1000 size is replaced by 160 x 90.
    EXPECT_EQ(view.sizeOfPlayer(), QSizeF(160, 90));
    delegate.answersSize = false;
    EXPECT_EQ(view.sizeOfPlayer(), QSizeF(1920, 1080));
}

TEST_F(PlayerViewTest, ACollapsedPictureNeitherDrawsNorEdits)
{
    delegate.items = { QRectF(100, 100, 200, 100) };
    // Each size leaves no area inside the 16-point margins.
    for (QSize size : { QSize(20, 20), QSize(500, 30), QSize(0, 0) }) {
        view.resize(size);
        EXPECT_TRUE(view.boundsOfPlayer().isEmpty()) << size.width() << "x" << size.height();
        press(QPointF(10, 10));
        release(QPointF(10, 10));
        EXPECT_TRUE(delegate.calls.isEmpty());
        view.setContentImage(mv::Image::withColor(Qt::red)->cropped(QRectF(0, 0, 968, 568)));
        // With no picture, no frame is rendered.
        EXPECT_TRUE(view.contentLayer()->frame().isNull());
        (void)view.grab(); // paints without items or NaN geometry
    }

    // The splitter collapses in the middle of a drag: no rectangle reaches the model.
    view.resize(1000, 600);
    delegate.selection = { 0 };
    // View (216, 166) is canvas (200, 150), inside item 0.
    press(QPointF(216, 166));
    // Collapses the picture between the press and the move.
    view.resize(10, 10);
    move(QPointF(240, 170));
    release(QPointF(240, 170));
    // Will and did still pair up, but no bounds call is made.
    EXPECT_EQ(delegate.calls, (QStringList { "will", "did" }));
}

TEST(PlayerViewSnapping, AnglesSnapToMultiplesOf45WithinFiveDegrees)
{
    // Snaps to a multiple of 45 only when closer than 5 degrees: 40 stays and 40.001 snaps.
    // Results fall in [0, 360), and NaN or infinity give 0.
    const std::pair<double, double> cases[] = { { 47, 45 }, { 50, 50 }, { 40, 40 }, { 40.001, 45 },
        { 358, 0 }, { -3, 0 }, { 403, 45 }, { 200, 200 }, { 360, 0 }, { -720, 0 },
        { 1e18 + 0.0, std::fmod(1e18, 360.0) }, { std::nan(""), 0 }, { INFINITY, 0 } };
    for (const auto& [in, out] : cases)
        EXPECT_DOUBLE_EQ(QVPlayerView::attachAngle(in), out) << in;
    // Even a huge negative angle comes back inside [0, 360).
    const double huge = QVPlayerView::attachAngle(-1e300);
    EXPECT_GE(huge, 0);
    EXPECT_LT(huge, 360);
}

TEST(PlayerViewSnapping, ValuesSnapToTheFirstPointWithinSix)
{
    const QList<QPointF> points { { 100, 0 }, { 104, 50 } };
    bool attached = false;
    // 103 is 3 from 100 and snaps there. 106 is exactly 6 from 100, so that point is skipped, and
    // it snaps to 104, which is 2 away.
    EXPECT_EQ(QVPlayerView::attachPointX(103, points, &attached), 100);
    EXPECT_TRUE(attached);
    EXPECT_EQ(QVPlayerView::attachPointX(106, points, &attached), 104);
    EXPECT_EQ(QVPlayerView::attachPointX(110, points, &attached), 110); // exactly 6 away: no snap
    EXPECT_FALSE(attached);
    // The Y variant compares against the points' y values.
    EXPECT_EQ(QVPlayerView::attachPointY(53, points, &attached), 50);
    EXPECT_TRUE(attached);
}

struct AdjustCase {
    // The handle being dragged.
    QVHotArea where;
    double dx, dy;
    // Compared per field within 1e-9, since the clamped sizes come from subtraction.
    QRectF expected;
};

class PlayerViewAdjust : public PlayerViewTest, public testing::WithParamInterface<AdjustCase> { };

TEST_P(PlayerViewAdjust, EdgesMoveByTheOffsetAndKeepTheMinimumSize)
{
    const AdjustCase c = GetParam();
    const QRectF r = view.adjustRect(QRectF(10, 10, 100, 50), c.dx, c.dy, 0, c.where, {});
    EXPECT_NEAR(r.x(), c.expected.x(), 1e-9);
    EXPECT_NEAR(r.y(), c.expected.y(), 1e-9);
    EXPECT_NEAR(r.width(), c.expected.width(), 1e-9);
    EXPECT_NEAR(r.height(), c.expected.height(), 1e-9);
}

// Edges stop at a minimum size of 0.5 and keep the opposite edge: left + 99.8 gives x 109.5. In
// y-up, bottom + 60 passes the top at 60 and clamps to y 59.5. Inside translates the rectangle and
// Rotate leaves it as it is.
INSTANTIATE_TEST_SUITE_P(Table, PlayerViewAdjust,
    testing::Values(AdjustCase { QVHotAreaLeft, 99.8, 0, { 109.5, 10, 0.5, 50 } },
        AdjustCase { QVHotAreaLeft, -10, 7, { 0, 10, 110, 50 } },
        AdjustCase { QVHotAreaRight, -200, 0, { 10, 10, 0.5, 50 } },
        AdjustCase { QVHotAreaTop, 0, -100, { 10, 10, 100, 0.5 } },
        AdjustCase { QVHotAreaBottom, 0, 60, { 10, 59.5, 100, 0.5 } },
        AdjustCase { QVHotAreaBottom, 0, -5, { 10, 5, 100, 55 } },
        AdjustCase { QVHotAreaLeftTop, -10, 5, { 0, 10, 110, 55 } },
        AdjustCase { QVHotAreaRightBottom, 500, 500, { 10, 59.5, 600, 0.5 } },
        AdjustCase { QVHotAreaInside, 20, -3, { 30, 7, 100, 50 } },
        AdjustCase { QVHotAreaRotate, 20, 20, { 10, 10, 100, 50 } }));

TEST_F(PlayerViewTest, AMovedRectangleSnapsItsRightEdgeAndShowsTheGuide)
{
    const QRectF r
        = view.adjustRect(QRectF(10, 10, 100, 50), 20, 0, 0, QVHotAreaInside, { QPointF(132, 1000) });
    EXPECT_EQ(r, QRectF(32, 10, 100, 50));
    EXPECT_EQ(view.attachPoint().x(), 132);
    // A left edge pulled onto a guide stops at the minimum width.
    const QRectF l
        = view.adjustRect(QRectF(10, 10, 100, 50), 95, 0, 0, QVHotAreaLeft, { QPointF(110, 1000) });
    EXPECT_NEAR(l.x(), 109.5, 1e-6);
    EXPECT_NEAR(l.width(), 0.5, 1e-6);
}

TEST_F(PlayerViewTest, HandlesAreHitEdgesFirstThenCornersThenRotateThenInside)
{
    // Spans 116 to 126 on both axes.
    const QRectF r(116, 116, 10, 10); // small: handle circles overlap
    EXPECT_EQ(view.pointInHotRect(QPointF(116, 123.5), r, 0, true, true), QVHotAreaLeft);
    EXPECT_EQ(view.pointInHotRect(QPointF(118, 126), r, 0, true, true), QVHotAreaTop);
    EXPECT_EQ(view.pointInHotRect(QPointF(114, 128), r, 0, true, true), QVHotAreaLeftTop);
    EXPECT_EQ(view.pointInHotRect(QPointF(126, 114), r, 0, true, true), QVHotAreaRightBottom);
    EXPECT_EQ(view.pointInHotRect(QPointF(157, 121), r, 0, true, true), QVHotAreaRotate);
    // Same point with the fifth argument false: there is no rotate handle.
    EXPECT_EQ(view.pointInHotRect(QPointF(157, 121), r, 0, true, false), QVHotAreaOutside);
    // With both flags false, only Inside or Outside can result.
    EXPECT_EQ(view.pointInHotRect(QPointF(121, 121), r, 0, false, false), QVHotAreaInside);
    // The fourth argument false turns off edge handles, so a point on the left handle counts as
    // Inside.
    EXPECT_EQ(view.pointInHotRect(QPointF(116, 123.5), r, 0, false, true), QVHotAreaInside);
    // Turned a quarter, the left handle sits below the centre.
    EXPECT_EQ(view.pointInHotRect(QPointF(121, 116), r, 90, true, false), QVHotAreaLeft);
}

TEST_F(PlayerViewTest, ClickOutsideClearsTheSelectionAndStartsNoDrag)
{
    delegate.items = { QRectF(100, 100, 200, 100) };
    delegate.selection = { 0 };
    // Canvas (584, 484) hits no item: the selection is cleared, and the move after it sends no
    // will, bounds or did.
    press(QPointF(600, 500));
    move(QPointF(620, 500));
    release(QPointF(620, 500));
    EXPECT_EQ(delegate.calls, QStringList { "select " });
    EXPECT_TRUE(delegate.selection.isEmpty());
}

TEST_F(PlayerViewTest, AClickWithoutMovingSelectsAndSendsWillThenDid)
{
    delegate.items = { QRectF(100, 100, 200, 100), QRectF(400, 100, 100, 100) };
    // Press and release at the same point select item 0 and still wrap the gesture in will and
    // did, with no bounds call.
    press(QPointF(216, 166));
    release(QPointF(216, 166));
    EXPECT_EQ(delegate.calls, (QStringList { "select 0", "will", "did" }));
}

TEST_F(PlayerViewTest, ControlClickAddsAnItemAndTheDragMovesAllSelected)
{
    delegate.items = { QRectF(100, 100, 200, 100), QRectF(400, 300, 100, 100) };
    delegate.selection = { 0 };
    // View (466, 366) is canvas (450, 350), inside item 1; Control adds it to the selection.
    press(QPointF(466, 366), Qt::ControlModifier);
    move(QPointF(486, 369));
    release(QPointF(486, 369));
    EXPECT_EQ(delegate.calls, (QStringList { "select 0,1", "will", "bounds", "did" }));
    ASSERT_EQ(delegate.bounds.size(), 1);
    // The single move by (20, 3) is applied to both selected items.
    EXPECT_EQ(delegate.bounds[0], (QList<QRectF> { QRectF(120, 103, 200, 100), QRectF(420, 303, 100, 100) }));
    // The test treats an x above 1e18 as "no guide shown".
    EXPECT_GT(view.attachPoint().x(), 1e18); // guides unset
}

TEST_F(PlayerViewTest, EveryDragStepStartsFromTheSnapshotAndSnapsToOtherItems)
{
    delegate.items = { QRectF(100, 100, 200, 100), QRectF(400, 300, 100, 100) };
    delegate.selection = { 0 };
    press(QPointF(216, 166));
    // Offset (20, 10) from the press.
    move(QPointF(236, 176)); // right edge 320, far from everything
    // The item's right edge comes to 397, within 6 of the other item's left edge (400 canvas).
    move(QPointF(313, 176));
    EXPECT_EQ(view.attachPoint().x(), 416); // view coordinates
    release(QPointF(313, 176));
    ASSERT_EQ(delegate.bounds.size(), 2);
    EXPECT_EQ(delegate.bounds[0][0], QRectF(120, 110, 200, 100));
    // The second step's offset (97, 10) is applied to the original (100, 100), not to the previous
    // result: it gives x 197 and a right edge at 397, which snaps to 400, so x becomes 200.
    EXPECT_EQ(delegate.bounds[1][0], QRectF(200, 110, 200, 100));
    EXPECT_GT(view.attachPoint().x(), 1e18);
}

TEST_F(PlayerViewTest, TheRotateHandleTurnsAndSnapsTheSelection)
{
    delegate.items = { QRectF(100, 100, 200, 100) };
    delegate.selection = { 0 };
    const QPointF centre(216, 166);
    // Item 0's centre is canvas (200, 150), which is view (216, 166); the press lands 36 to its
    // right on the rotate handle.
    press(centre + QPointF(36, 0));
    const double a = 47 * M_PI / 180;
    // 47 degrees is within 5 of 45 and snaps there; 60 degrees is not near a multiple of 45.
    move(centre + QPointF(36 * std::cos(a), 36 * std::sin(a)));
    const double b = 60 * M_PI / 180;
    move(centre + QPointF(36 * std::cos(b), 36 * std::sin(b)));
    release(centre + QPointF(36 * std::cos(b), 36 * std::sin(b)));
    ASSERT_EQ(delegate.rotates.size(), 2);
    EXPECT_FLOAT_EQ(delegate.rotates[0][0], 45);
    EXPECT_NEAR(delegate.rotates[1][0], 60, 1e-3);
    // Will comes before the first rotate and did after the release, once each.
    EXPECT_EQ(delegate.calls, (QStringList { "will", "rotate", "rotate", "did" }));
}

TEST_F(PlayerViewTest, WhilePlayingClicksDoNothing)
{
    delegate.items = { QRectF(100, 100, 200, 100) };
    delegate.show = false;
    press(QPointF(216, 166));
    move(QPointF(236, 166));
    release(QPointF(236, 166));
    EXPECT_TRUE(delegate.calls.isEmpty());
    // The cursor shows no handle shape either.
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PlayerViewTest, FramesAreRenderedAtThePictureSizeAndDrawnInThePicture)
{
    delegate.size = { 1920, 1080 };
    view.setContentImage(mv::Image::withColor(QColor(0, 200, 0))->cropped(QRectF(0, 0, 1920, 1080)));
    const QImage frame = view.contentLayer()->frame();
    ASSERT_FALSE(frame.isNull());
    // Rendered at the picture size 968 x 544.5; the height is compared within 0.5 because an image
    // has whole rows.
    EXPECT_EQ(frame.width(), 968);
    EXPECT_NEAR(frame.height(), 544.5, 0.5);
    const QImage shown = view.grab().toImage();
    // (500, 300) lies inside the picture.
    const QColor inside = shown.pixelColor(500, 300);
    EXPECT_LE(inside.red(), 1);
    EXPECT_NEAR(inside.green(), 200, 1);
    // Outside the picture: the dark grey backdrop, dimmed by half.
    const QColor outside = shown.pixelColor(5, 5);
    EXPECT_NEAR(outside.red(), 85 / 2, 2);
    EXPECT_EQ(outside.red(), outside.blue());
}

// Any OpenGL, software rasterizers included (the application itself prefers raster over those).
bool anyOpenGL()
{
    // Treated as having no OpenGL.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    // Usable only when the context, the surface and making it current all succeed.
    return context.create() && surface.isValid() && context.makeCurrent(&surface);
}

TEST(PlayerFrameLayer, OpenGLAndRasterLayersShowTheSamePixels)
{
    if (!anyOpenGL())
        GTEST_SKIP() << "no OpenGL here";
    // Each pixel depends on its position, so any shift or scaling difference between the layers
    // changes the grab.
    QImage frame(300, 170, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    QImage grabs[2];
    // k = 0 builds the raster layer and k = 1 the OpenGL layer, both with the same host size,
    // transform and frame.
    for (int k = 0; k < 2; ++k) {
        QWidget host;
        host.resize(400, 250);
        auto* layer = QVOpenGLLayer::create(
            &host, [] { return QRectF(20, 30, 300, 170); },
            k ? QVOpenGLLayer::Kind::OpenGL : QVOpenGLLayer::Kind::Raster);
        layer->widget()->resize(400, 250);
        layer->translateX(20, 30);
        layer->scaledX(0.5, 0.5);
        layer->pushFrame(frame, 0.5);
        host.show();
        QApplication::processEvents();
        grabs[k] = layer->grabPixels();
    }
    // Compared pixel for pixel.
    EXPECT_EQ(grabs[0], grabs[1]);
}

} // namespace
