/*
 * Drives QVPlayerView's annotation editor with synthetic mouse and key events and checks what it
 * writes into a QVAnnotationAttribute. The AnnotationEditorTest fixture gives the view a fixed
 * size, turns y-up view points into widget events, and records every completion-handler result in
 * order. Each test starts an edit with start(), sends gestures, then completes it (Return, Enter
 * or a click away) or cancels it (Escape). GestureCase tables let one test repeat the same checks
 * over several types and drawing states. The checks cover points and bounds in canvas coordinates,
 * observer removal, instruction text, stroke geometry at the view scale, and repaints when an
 * observed attribute changes.
 */
#include "views/QVPlayerView.h"

#include "model/QVAnnotationAttribute.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    // Each test resets this before a change and reads it after processing events, so it holds only
    // the paints that the change caused.
    int paints = 0;

protected:
    // Returns false, so the widget still handles its Paint event and counting does not change what
    // is drawn.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A 992 x 572 view shows the default 1920 x 1080 canvas at half size in (16, 16, 960, 540), so a
// view point p is the canvas point (p - (16, 16)) * 2.
class AnnotationEditorTest : public testing::Test {
public: // the gestures are also called from tables of cases
    // This is the size that canvas() assumes; a test that shrinks the view resizes it back before
    // the next case.
    void SetUp() override { view.resize(992, 572); }

    // For example, view point (100, 100) becomes canvas point (168, 168).
    static QPointF canvas(const QPointF& p) { return (p - QPointF(16, 16)) * 2; }
    // The origin is mapped like a point and the size doubles: (120, 80, 50, 100) becomes (208,
    // 128, 100, 200).
    static QRectF canvas(const QRectF& r) { return { canvas(r.topLeft()), r.size() * 2 }; }

    void start(const std::shared_ptr<QVAnnotationAttribute>& annotation)
    {
        // Every call of the handler appends to results, so a test can check both the cancelled
        // flag and that the handler ran exactly once.
        view.startEditAnnotation(annotation, [this](bool cancelled) { results << cancelled; });
    }
    void send(QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // Flips y so that tests work in y-up view points: at height 572, view point (100, 100) is
        // sent at widget (100, 472).
        const QPointF local(p.x(), view.height() - p.y());
        QMouseEvent event(type, local, view.mapToGlobal(local), button, buttons, {});
        QApplication::sendEvent(&view, &event);
    }
    void press(const QPointF& p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    // Differs from hover only in the buttons held; with the left button down, the editor treats a
    // move as a drag of a handle or a span.
    void drag(const QPointF& p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    // With no button held, a move after a line's first click moves the following end point (the
    // rubber band).
    void hover(const QPointF& p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void release(const QPointF& p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    // No move comes between press and release, so the editor sees no drag.
    void click(const QPointF& p)
    {
        press(p);
        release(p);
    }
    // Sends exactly one move, so a span has the same start and end however far it goes.
    void span(const QPointF& from, const QPointF& to)
    {
        press(from);
        drag(to);
        release(to);
    }
    // Answers whether the view took the key.
    bool key(int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
        // Read after sendEvent: false means the view passed the key on, which is what tests expect
        // when no drawing is active.
        return event.isAccepted();
    }

    QVPlayerView view;
    QList<bool> results; // what the completion handler heard, in order
};

// A drawing of one type brought into some state by mouse gestures.
struct GestureCase {
    // Shown by SCOPED_TRACE so a failing check names its case.
    const char* name;
    // Passed to ofType to build the annotation.
    int type;
    // Runs after start(), bringing the drawing into the state under test.
    std::function<void(AnnotationEditorTest&)> gestures;
};

std::shared_ptr<QVAnnotationAttribute> arrow()
{
    // Both points start at the origin, so any other value after completion was written by the
    // editor.
    return QVAnnotationAttribute::arrowAnnotationWithStartPoint(QPointF(0, 0), QPointF(0, 0));
}

std::shared_ptr<QVAnnotationAttribute> rectangle()
{
    // Starts from an empty rectangle, so non-empty bounds after completion came from the editor.
    return QVAnnotationAttribute::rectAnnotationWithRect(QRectF(), 4);
}

std::shared_ptr<QVAnnotationAttribute> ofType(int type)
{
    // Any type without a case, such as the unknown type, gets a default-constructed attribute.
    switch (type) {
    case QVAnnotationTypeArrow:
        return arrow();
    case QVAnnotationTypeLine:
        return QVAnnotationAttribute::lineAnnotationWithStartPoint(QPointF(0, 0), QPointF(0, 0));
    case QVAnnotationTypeMask:
        return QVAnnotationAttribute::maskAnnotationWithRect(QRectF(), 4);
    case QVAnnotationTypeRectangle:
        return rectangle();
    case QVAnnotationTypeEllipse:
        return QVAnnotationAttribute::ellipseAnnotationWithRect(QRectF());
    default:
        return std::make_shared<QVAnnotationAttribute>();
    }
}

TEST_F(AnnotationEditorTest, AnArrowFollowsTheMouseAndReturnWritesItsPointsInCanvasCoordinates)
{
    const auto shape = arrow();
    start(shape);
    EXPECT_TRUE(view.isEditing());
    EXPECT_TRUE(view.likeLine());
    EXPECT_EQ(view.toolTips(),
        "You will to create arrow annotation, please click left mouse button to set start point and end "
        "point. \nPress Enter/Return key or click anywhere else to complete, alternative press ESC key to "
        "cancel.");

    // The first click sets the start point.
    click(QPointF(100, 100));
    EXPECT_TRUE(view.toolTips().isEmpty()); // the first click takes the instructions away
    hover(QPointF(200, 150));
    // Reported in view coordinates; the canvas mapping is applied only when the edit completes.
    EXPECT_EQ(view.annotationEndPoint(), QPointF(200, 150)); // the rubber band
    EXPECT_FALSE(view.annotationStroke().path.isEmpty());
    hover(QPointF(300, 200));
    // The hover before the click places the rubber band where the click lands.
    click(QPointF(300, 200));
    hover(QPointF(500, 500)); // placed: the end no longer follows
    EXPECT_EQ(view.annotationEndPoint(), QPointF(300, 200));
    EXPECT_EQ(shape->startPoint(), QPointF(0, 0)); // nothing written before completion

    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_EQ(results, QList<bool> { false });
    // Canvas (168, 168); the end becomes (568, 368).
    EXPECT_EQ(shape->startPoint(), canvas(QPointF(100, 100)));
    EXPECT_EQ(shape->endPoint(), canvas(QPointF(300, 200)));
    EXPECT_FALSE(view.isEditing());
    // Completion removed the view's observer from the annotation.
    EXPECT_FALSE(shape->hasObservers());
}

TEST_F(AnnotationEditorTest, ALineCompletedWhileFollowingTheMouseEndsAtTheLastPosition)
{
    const auto shape = ofType(QVAnnotationTypeLine);
    start(shape);
    click(QPointF(100, 100));
    hover(QPointF(180, 120));
    // Completed while the end still follows the mouse: the end is the last hover, (180, 120),
    // which becomes canvas (328, 208).
    EXPECT_TRUE(key(Qt::Key_Enter));
    EXPECT_EQ(results, QList<bool> { false });
    EXPECT_EQ(shape->endPoint(), canvas(QPointF(180, 120)));

    // The next drawing starts with no point and no rubber band.
    start(ofType(QVAnnotationTypeLine));
    hover(QPointF(250, 250));
    EXPECT_TRUE(view.annotationStroke().path.isEmpty());
    // The test treats a start x of this value as "no point set".
    EXPECT_EQ(view.annotationStartPoint().x(), 9.223372036854776e18);
}

TEST_F(AnnotationEditorTest, ThePointsOfAPlacedArrowAreDraggedByTheirHandles)
{
    const auto shape = arrow();
    start(shape);
    click(QPointF(100, 100));
    click(QPointF(300, 200));
    // Presses near a placed point grab that point's handle instead of ending the edit.
    press(QPointF(102, 101)); // inside the start point's circle
    drag(QPointF(120, 140));
    release(QPointF(400, 400)); // the release position is not applied
    // The start point follows the last drag.
    EXPECT_EQ(view.annotationStartPoint(), QPointF(120, 140));
    press(QPointF(299, 198));
    drag(QPointF(320, 210));
    release(QPointF(320, 210));
    EXPECT_EQ(view.annotationEndPoint(), QPointF(320, 210));
    EXPECT_TRUE(view.isEditing());

    click(QPointF(600, 400)); // away from both points: complete
    EXPECT_EQ(results, QList<bool> { false });
    EXPECT_EQ(shape->startPoint(), canvas(QPointF(120, 140)));
    EXPECT_EQ(shape->endPoint(), canvas(QPointF(320, 210)));
}

TEST_F(AnnotationEditorTest, ARectangleSpannedBackwardsIsNormalisedAndAClickAwayCompletesIt)
{
    const auto shape = rectangle();
    start(shape);
    EXPECT_FALSE(view.likeLine());
    EXPECT_EQ(view.toolTips(),
        "You will to create rectangle annotation, please press left mouse button and drag to set "
        "position.\n Press Enter/Return key or click anywhere else to complete, alternative press ESC key "
        "to cancel.");
    // Spanned right to left and upward: x runs from 20 to 50 and y from 60 to 160, which gives
    // (20, 60, 30, 100).
    span(QPointF(50, 60), QPointF(20, 160));
    EXPECT_EQ(view.annotationBounds(), QRectF(20, 60, 30, 100));

    // The right handle widens it; the inside moves it.
    press(QPointF(50, 110));
    drag(QPointF(70, 110));
    release(QPointF(70, 110));
    // Only the right edge moved, to 70: the left stays at 20 and the width grows to 50.
    EXPECT_EQ(view.annotationBounds(), QRectF(20, 60, 50, 100));
    // (40, 80) is inside, so the drag offset (100, 20) moves the origin from (20, 60) to (120, 80)
    // and keeps the size.
    press(QPointF(40, 80));
    drag(QPointF(140, 100));
    release(QPointF(140, 100));
    EXPECT_EQ(view.annotationBounds(), QRectF(120, 80, 50, 100));
    EXPECT_TRUE(results.isEmpty());

    click(QPointF(600, 400));
    EXPECT_EQ(results, QList<bool> { false });
    // Canvas (208, 128, 100, 200).
    EXPECT_EQ(shape->bounds(), canvas(QRectF(120, 80, 50, 100)));
    EXPECT_FALSE(view.isEditing());
}

TEST_F(AnnotationEditorTest, AnAdjustedEdgeSnapsToThePictureAndTheGuideGoesAtTheRelease)
{
    start(rectangle());
    span(QPointF(100, 100), QPointF(200, 200));
    press(QPointF(100, 150)); // the left handle
    drag(QPointF(19, 150)); // within 6 of the picture's left edge at 16
    // The left edge at 19 snaps to 16 and the right edge stays at 200, so the width is 184.
    EXPECT_EQ(view.annotationBounds(), QRectF(16, 100, 184, 100));
    // While the edge is snapped, the guide sits at the snapped x.
    EXPECT_EQ(view.attachPoint().x(), 16);
    release(QPointF(19, 150));
    // The release clears the guide, back to the "unset" value.
    EXPECT_EQ(view.attachPoint().x(), 9.223372036854776e18);
}

// Escape in every state of a drawing: the annotation keeps what it had, the handler hears
// "cancelled" once, and the view keeps no observer on the annotation.
TEST_F(AnnotationEditorTest, EscapeInAnyStateLeavesTheAnnotationUntouchedAndNoObserverBehind)
{
    // Three states of a line-like drawing and three of a box-like one; each case uses a different
    // factory type, so all five types are covered.
    const GestureCase cases[] = {
        { "line, no point", QVAnnotationTypeArrow, [](AnnotationEditorTest&) { } },
        { "line, new line", QVAnnotationTypeArrow,
            [](AnnotationEditorTest& t) {
                t.click(QPointF(100, 100));
                t.hover(QPointF(200, 200));
            } },
        { "line, placed", QVAnnotationTypeLine,
            [](AnnotationEditorTest& t) {
                t.click(QPointF(100, 100));
                t.click(QPointF(200, 200));
            } },
        { "rectangle, none", QVAnnotationTypeMask, [](AnnotationEditorTest&) { } },
        { "rectangle, mid-drag", QVAnnotationTypeRectangle,
            [](AnnotationEditorTest& t) {
                t.press(QPointF(100, 100));
                t.drag(QPointF(200, 200));
            } },
        { "rectangle, placed", QVAnnotationTypeEllipse,
            [](AnnotationEditorTest& t) { t.span(QPointF(100, 100), QPointF(200, 200)); } },
    };
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        const auto shape = ofType(c.type);
        // The preset points differ from the factory defaults, so any write by the editor would
        // show.
        shape->setStartPoint(QPointF(7, 8));
        shape->setEndPoint(QPointF(70, 80));
        // Taken after the points are set, so it is the value the annotation must still have after
        // Escape.
        const QRectF bounds = shape->bounds();
        start(shape);
        EXPECT_TRUE(shape->hasObservers());
        c.gestures(*this);
        EXPECT_TRUE(key(Qt::Key_Escape));
        EXPECT_EQ(results, QList<bool> { true });
        EXPECT_EQ(shape->startPoint(), QPointF(7, 8));
        EXPECT_EQ(shape->endPoint(), QPointF(70, 80));
        EXPECT_EQ(shape->bounds(), bounds);
        EXPECT_FALSE(shape->hasObservers());
        EXPECT_FALSE(view.isEditing());
        EXPECT_TRUE(view.toolTips().isEmpty());
        // Ends a button still held by a mid-drag case, so the next case does not start with it
        // down.
        release(QPointF(200, 200));
    }
}

TEST_F(AnnotationEditorTest, ReturnOrEscapeWithNoDrawingDoNothingAndGoOnToTheWindow)
{
    // Never started: there is no annotation to touch.
    EXPECT_FALSE(key(Qt::Key_Return));
    EXPECT_FALSE(key(Qt::Key_Escape));
    // Direct calls with no edit active must not call any handler.
    view.insertNewline();
    view.cancelEditAnnotation();
    EXPECT_TRUE(results.isEmpty());

    // After a drawing ended, its handler is not called again.
    const auto shape = rectangle();
    start(shape);
    span(QPointF(100, 100), QPointF(200, 200));
    EXPECT_TRUE(key(Qt::Key_Return));
    const QRectF written = shape->bounds();
    // Keys sent after completion are no longer accepted.
    EXPECT_FALSE(key(Qt::Key_Escape));
    EXPECT_FALSE(key(Qt::Key_Return));
    click(QPointF(300, 300));
    EXPECT_EQ(results, QList<bool> { false });
    EXPECT_EQ(shape->bounds(), written);
    EXPECT_FALSE(view.isEditing());
}

// Completing before anything was drawn would write unset points or the zero rectangle into the
// project; it ends as a cancel instead.
TEST_F(AnnotationEditorTest, CompletingWithNothingDrawnCountsAsCancel)
{
    // Each case leaves nothing usable: no click, two points on one spot, a box of zero height or
    // width, or a picture that collapses after the span.
    const GestureCase cases[] = {
        { "arrow, no click", QVAnnotationTypeArrow, [](AnnotationEditorTest&) { } },
        { "line, one click and no movement", QVAnnotationTypeLine,
            [](AnnotationEditorTest& t) { t.click(QPointF(100, 100)); } },
        { "arrow, both clicks on one point", QVAnnotationTypeArrow,
            [](AnnotationEditorTest& t) {
                t.click(QPointF(100, 100));
                t.click(QPointF(100, 100));
            } },
        { "rectangle, no press", QVAnnotationTypeRectangle, [](AnnotationEditorTest&) { } },
        { "mask, a click without movement", QVAnnotationTypeMask,
            [](AnnotationEditorTest& t) { t.click(QPointF(100, 100)); } },
        { "ellipse, spanned flat", QVAnnotationTypeEllipse,
            [](AnnotationEditorTest& t) { t.span(QPointF(100, 100), QPointF(200, 100)); } },
        { "rectangle, the picture collapsed", QVAnnotationTypeRectangle,
            [](AnnotationEditorTest& t) {
                t.span(QPointF(100, 100), QPointF(200, 200));
                // At 20 x 20 the picture inside the margins is empty, so the spanned rectangle
                // cannot be mapped to the canvas.
                t.view.resize(20, 20);
            } },
    };
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the resize made by the collapsing case.
        view.resize(992, 572);
        results.clear();
        const auto shape = ofType(c.type);
        // Holds the factory values that the cancel must leave in place.
        const QPointF startPoint = shape->startPoint();
        const QRectF bounds = shape->bounds();
        start(shape);
        c.gestures(*this);
        EXPECT_TRUE(key(Qt::Key_Return));
        EXPECT_EQ(results, QList<bool> { true });
        EXPECT_EQ(shape->startPoint(), startPoint);
        EXPECT_EQ(shape->bounds(), bounds);
        EXPECT_FALSE(shape->hasObservers());
    }
}

TEST_F(AnnotationEditorTest, StartingASecondDrawingCancelsTheFirst)
{
    const auto first = arrow();
    QList<bool> firstResults;
    // Kept apart from results, so the test can tell which handler heard what.
    view.startEditAnnotation(first, [&firstResults](bool cancelled) { firstResults << cancelled; });
    click(QPointF(100, 100));
    hover(QPointF(200, 200));

    const auto second = rectangle();
    start(second);
    // Starting the second edit cancels the first before the second begins.
    EXPECT_EQ(firstResults, QList<bool> { true });
    EXPECT_FALSE(first->hasObservers());
    // The first arrow's rubber-band end was not written.
    EXPECT_EQ(first->endPoint(), QPointF(0, 0));
    EXPECT_TRUE(second->hasObservers());
    // The new drawing starts clean: a rectangle, nothing spanned, its own instructions.
    EXPECT_TRUE(view.isEditing());
    EXPECT_FALSE(view.likeLine());
    EXPECT_TRUE(view.annotationBounds().isEmpty());
    EXPECT_TRUE(view.toolTips().contains("rectangle"));

    span(QPointF(100, 100), QPointF(200, 200));
    EXPECT_TRUE(key(Qt::Key_Return));
    // Completing the second drawing does not call the first handler again.
    EXPECT_EQ(firstResults, QList<bool> { true });
    EXPECT_EQ(results, QList<bool> { false });
}

// The first click of an arrow or line puts both points on one spot: no path yet, and the view
// draws only the handle.
TEST_F(AnnotationEditorTest, CoincidentPointsGiveNoPathAndTheViewStillDraws)
{
    for (int type : { QVAnnotationTypeArrow, QVAnnotationTypeLine }) {
        SCOPED_TRACE(type);
        start(ofType(type));
        // Without this, the first click would also remove the instruction box and the two pictures
        // would differ whether or not the handle is drawn.
        view.setToolTipWithAnnotationType(QVAnnotationTypeUnknown); // no box in either picture
        const QImage idle = view.grab().toImage();
        click(QPointF(100, 100));
        EXPECT_EQ(view.annotationStartPoint(), view.annotationEndPoint());
        EXPECT_TRUE(view.annotationStroke().path.isEmpty());
        const QImage drawn = view.grab().toImage();
        EXPECT_NE(drawn, idle); // the white handle circle shows
        // Ends this edit, so the next type starts a fresh one.
        view.cancelEditAnnotation();
    }
}

TEST_F(AnnotationEditorTest, ColourAndTheOtherObservedChangesRedrawTheShapeAtOnce)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget* overlay = nullptr;
    // The overlay is found as a child that ignores mouse events; if several match, the last one
    // found is used.
    for (QWidget* child : view.findChildren<QWidget*>())
        if (child->testAttribute(Qt::WA_TransparentForMouseEvents))
            overlay = child;
    ASSERT_TRUE(overlay);
    PaintCounter counter;
    overlay->installEventFilter(&counter);

    const auto shape = arrow();
    start(shape);
    click(QPointF(100, 100));
    click(QPointF(400, 100));
    // Lets pending paints run before the picture is read.
    QCoreApplication::processEvents();
    // Mid-line, clear of the head and the handles.
    const QPoint probe(250, view.height() - 100);
    // Blue is the default colour of a new arrow.
    EXPECT_EQ(view.grab().toImage().pixelColor(probe), QColor(Qt::blue));

    const std::function<void()> changes[] = {
        [&] { shape->setColor(Qt::red); },
        [&] { shape->setOpacity(0.5); },
        [&] { shape->setLineWidth(2); },
        [&] { shape->setRoundRadius(20); },
        [&] { shape->setUseDoubleArrow(true); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        counter.paints = 0;
        changes[i]();
        // Only paints queued by the change are counted, since the counter was zeroed just before
        // it.
        QCoreApplication::processEvents();
        EXPECT_GT(counter.paints, 0);
        // Only the colour change is checked in pixels; for the other changes the test checks only
        // that a repaint happened.
        if (i == 0) {
            EXPECT_EQ(view.grab().toImage().pixelColor(probe), QColor(Qt::red));
        }
    }

    // Once the drawing ended, a change no longer reaches the view.
    view.cancelEditAnnotation();
    QCoreApplication::processEvents();
    counter.paints = 0;
    // After the cancel the view no longer observes the shape, so this change queues no paint.
    shape->setColor(Qt::green);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
}

TEST_F(AnnotationEditorTest, CornerRadiusAndLineWidthAreDrawnAtTheViewScale)
{
    const QRectF spanned(100, 100, 200, 100);
    struct Case {
        int type;
        QSize viewSize;
        double scale;
    };
    // At 992 x 572 the picture draws at scale 0.5; at 1952 x 1112 the picture inside the 16-point
    // margins is 1920 x 1080, so the scale is 1.
    for (const Case& c : { Case { QVAnnotationTypeRectangle, QSize(992, 572), 0.5 },
             Case { QVAnnotationTypeMask, QSize(992, 572), 0.5 },
             Case { QVAnnotationTypeRectangle, QSize(1952, 1112), 1.0 } }) {
        SCOPED_TRACE(c.type);
        view.resize(c.viewSize);
        const auto shape = ofType(c.type);
        shape->setRoundRadius(8);
        shape->setLineWidth(8);
        start(shape);
        // Corners (100, 200) and (300, 100); the span normalises back to the same rectangle.
        span(spanned.bottomLeft(), spanned.topRight());
        const auto stroke = view.annotationStroke();
        QPainterPath expected;
        // Radius and width are in canvas units and are multiplied by the view scale: 8 becomes 4
        // at half size.
        expected.addRoundedRect(spanned, 8 * c.scale, 8 * c.scale);
        EXPECT_EQ(stroke.path, expected);
        EXPECT_DOUBLE_EQ(stroke.lineWidth, 8 * c.scale);
        // Of the two box types here, only the mask is filled.
        EXPECT_EQ(stroke.fill, c.type == QVAnnotationTypeMask);
        EXPECT_EQ(stroke.color, QColor(Qt::blue));
        view.cancelEditAnnotation();
    }

    // An arrow's head grows with the scaled line width.
    view.resize(992, 572);
    const auto shape = arrow();
    shape->setLineWidth(10);
    start(shape);
    click(QPointF(100, 100));
    click(QPointF(300, 100));
    const QRectF head = view.annotationStroke().path.boundingRect();
    // Width 10 at scale 0.5 draws as 5; for a horizontal arrow the path's height comes from the
    // head, expected to be four times that, which is 20.
    EXPECT_NEAR(head.height(), 2 * 2 * 10 * 0.5, 1e-9);
}

TEST_F(AnnotationEditorTest, TitlesAndAnUnknownTypeDrawnAsARectangleWithoutInstructions)
{
    const char* titles[] = { "arrow", "line", "mask", "rectangle", "ellipse" };
    // Types 0 to 4 map to these titles in this order.
    for (int type = 0; type < 5; ++type)
        EXPECT_EQ(QVPlayerView::titleForAnnotationType(type), titles[type]);
    // Types outside that range give a null string.
    EXPECT_TRUE(QVPlayerView::titleForAnnotationType(5).isNull());
    EXPECT_TRUE(QVPlayerView::titleForAnnotationType(-1).isNull());

    const auto shape = ofType(QVAnnotationTypeUnknown);
    start(shape);
    EXPECT_TRUE(view.toolTips().isEmpty());
    EXPECT_FALSE(view.likeLine());
    span(QPointF(100, 100), QPointF(200, 200));
    // The unknown type has no stroke, yet it still spans and completes like a rectangle.
    EXPECT_TRUE(view.annotationStroke().path.isEmpty());
    (void)view.grab(); // the handles alone
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_EQ(results, QList<bool> { false });
    // Canvas (168, 168, 200, 200).
    EXPECT_EQ(shape->bounds(), canvas(QRectF(100, 100, 100, 100)));
}

TEST_F(AnnotationEditorTest, TheInstructionBoxIsCentredOnThePictureAndGoesAtTheFirstClick)
{
    // Checked before any edit: the 400 x 100 box centred in the picture (16, 16, 960, 540) gives x
    // = 16 + (960 − 400) / 2 = 296 and y = 16 + (540 − 100) / 2 = 236.
    EXPECT_EQ(view.boundsOfTooltips(), QRectF(16 + 280, 16 + 220, 400, 100));
    start(rectangle());
    const QImage withBox = view.grab().toImage();
    // A press far from the box still removes the instructions.
    press(QPointF(900, 500));
    EXPECT_TRUE(view.toolTips().isEmpty());
    EXPECT_NE(view.grab().toImage(), withBox);
    // Closes the press so the view is not left mid-gesture.
    release(QPointF(900, 500));
}

} // namespace
