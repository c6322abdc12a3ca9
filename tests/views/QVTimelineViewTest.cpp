/*
 * Drives a timeline view through synthetic mouse, key and drop events against a recording data
 * source over a real project. It checks the calls the view makes, the slide times it writes, the
 * slide-time notifications it posts, its scrolling and the pixels it draws. SetUp installs a fake
 * library as the shared resource manager, then builds the project, the recorder and a 900×260 view
 * at 20 px a second. Every posted notification's userInfo is collected in posts. Test coordinates
 * rely on the 24 px header, the 18 px ruler and 58 px rows.
 */
#include "views/QVTimelineView.h"

#include "model/QVAudioFade.h"
#include "model/QVSlideMotion.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/views/TimelineTestSupport.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

using namespace timelinetest;

// gtest takes ownership of the environment. The pointer is kept only so registration happens
// during static initialisation.
[[maybe_unused]] testing::Environment* const defaultsEnvironment
    = testing::AddGlobalTestEnvironment(new DefaultsEnvironment);

class TimelineViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        library = std::make_shared<FakeLibrary>();
        QVResourceProvider::setShareResourceMgr(library);
        project = QVProject::init();
        project->tracks();
        source = std::make_unique<RecordingTimeline>(project);
        view = std::make_unique<QVTimelineView>();
        // With the scroll bars off, they take no viewport space, so at() maps straight to viewport
        // pixels.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(900, 260);
        view->setUnitsPerPixel(50000); // 20 pixels a second
        view->setDataSource(source.get());
        view->setDelegate(source.get());
        view->registerForDraggedTypes({ QStringLiteral("text/uri-list") });
        view->show();
        // Each slide-time notification must come from this view, and its userInfo is appended in
        // posting order.
        observer = mv::NotificationCenter::defaultCenter().addObserver(
            QVTimelineView::slideTimeChangedNotification(), [this](const mv::Notification& n) {
                EXPECT_EQ(n.object, view.get());
                posts.append(n.userInfo);
            });
    }
    void TearDown() override
    {
        // The view is destroyed before the shared manager is cleared, the reverse of SetUp's
        // order.
        view.reset();
        QVResourceProvider::setShareResourceMgr(nullptr);
    }

    // The name is recorded so the recorder can print calls by name. Times are set before the slide
    // joins its track, and the reload makes the view see it.
    std::shared_ptr<QVSlide> place(
        const QString& name, const std::shared_ptr<QVSlide>& slide, double start, double length, int track)
    {
        source->names.insert(slide->identifier(), name);
        slide->setDuration(sec(length));
        slide->setTimestamp(sec(start));
        slide->setProject(project);
        project->trackAtIndex(track)->addSlidesObject(slide);
        view->reloadData();
        return slide;
    }
    std::shared_ptr<QVSlide> photo(const QString& id, double start, double length, int track = 0)
    {
        library->add(id);
        return place(id, QVSlide::initWithResourceID(id), start, length, track);
    }
    std::shared_ptr<QVSlide> movie(const QString& id, double start, double length, int track = 0)
    {
        library->add(id, sec(600), true, true);
        return place(id, QVSlide::initWithResourceID(id), start, length, track);
    }
    // The middle of a row at a time (viewport coordinates, no scrolling).
    static QPointF at(double seconds, uint64_t row, double dy = 0)
    {
        // For example, at(5, 0) is (24 + 100, 18 + 29) = (124, 47), the centre of row 0 five
        // seconds in.
        return { 24 + seconds * 20, 18 + 58 * double(row) + 29 + dy };
    }
    QImage picture()
    {
        // Pending paints and queued work run first, so the grab shows the current state.
        QCoreApplication::processEvents();
        return view->viewport()->grab().toImage();
    }

    std::shared_ptr<FakeLibrary> library;
    std::shared_ptr<QVProject> project;
    std::unique_ptr<RecordingTimeline> source;
    std::unique_ptr<QVTimelineView> view;
    mv::ObserverToken observer;
    QList<QVariantMap> posts;
};

TEST_F(TimelineViewTest, ClicksSelectAloneAddWithControlAndARangeWithShift)
{
    const auto a = photo("a", 0, 5);
    const auto b = photo("b", 6, 5);
    const auto c = photo("c", 12, 5);
    Mouse mouse(*view);
    // The plain click selects b alone, and the Control-click at 14 s adds c.
    mouse.click(at(8, 0));
    mouse.click(at(14, 0), Qt::ControlModifier);
    EXPECT_EQ(source->namesOf(source->selection), QStringList({ "b", "c" }));
    // A click on blank space clears; a Shift-click with nothing selected has no anchor.
    mouse.click(at(30, 0));
    EXPECT_TRUE(source->selection.isEmpty());
    mouse.click(at(2, 0), Qt::ShiftModifier);
    // With the selection cleared, the range request has no anchor and is recorded with nil first.
    EXPECT_EQ(source->callsStartingWith("range"), QStringList({ "range(nil,a)" }));
    mouse.click(at(2, 0));
    mouse.click(at(14, 0), Qt::ShiftModifier);
    EXPECT_EQ(source->callsStartingWith("range").last(), "range(a,c)");
    EXPECT_EQ(source->namesOf(source->selection), QStringList({ "a", "b", "c" }));
}

TEST_F(TimelineViewTest, APressOnASelectedSlideWithoutMovingNarrowsTheSelectionAtTheRelease)
{
    const auto a = photo("a", 0, 5);
    const auto b = photo("b", 6, 5);
    const auto c = photo("c", 12, 5);
    Mouse mouse(*view);
    source->selection = source->idsOf({ "a", "b", "c" });
    source->calls.clear();
    // A press and release without movement still opens and closes a will/did bracket around the
    // selection. It posts nothing and leaves b's times alone.
    mouse.click(at(8, 0));
    EXPECT_EQ(source->calls, QStringList({ "will(a,b,c)", "select(b)", "did(a,b,c)" }));
    EXPECT_TRUE(posts.isEmpty());
    EXPECT_EQ(b->timestamp(), sec(6));
    EXPECT_EQ(b->duration(), sec(5));

    source->selection = source->idsOf({ "a", "b", "c" });
    source->calls.clear();
    mouse.press(at(8, 0));
    // Control held at the release removes the pressed slide instead of keeping it alone.
    mouse.release(at(8, 0), Qt::ControlModifier);
    EXPECT_EQ(source->namesOf(source->selection), QStringList({ "a", "c" }));
    EXPECT_EQ(source->calls, QStringList({ "will(a,b,c)", "select(a,c)", "did(a,b,c)" }));
}

TEST_F(TimelineViewTest, ABodyDragSnapsToTheFirstAttachPointAndPostsTheCoveredRange)
{
    photo("a", 0, 5);
    const auto b = photo("b", 10, 5);
    Mouse mouse(*view);
    const QPointF left92(-92, 0), left5(-5, 0);
    // The press is inside b (10..15 s), and 12.5 s is 274 px.
    mouse.press(at(12.5, 0));
    // 92 px (4.6 s) to the left: the start at 5.4 s is 0.4 s from a's end, outside the 0.3 s window.
    mouse.move(at(12.5, 0) + left92);
    EXPECT_EQ(b->timestamp(), sec(5.4));
    // The cursor at 5.2 s is nearer to 5.15 s than a's end, but the row's points come first.
    project->setTimestampOfCursor(sec(5.2));
    mouse.release(at(12.5, 0) + left92);
    mouse.press(at(8, 0));
    // 5 px is 0.25 s, so the start would be 5.15 s. That is within 0.3 s of both a's end and the
    // 5.2 s cursor, and it lands on a's end at 5 s.
    mouse.move(at(8, 0) + left5);
    EXPECT_EQ(b->timestamp(), sec(5));
    mouse.release(at(8, 0) + left5);

    ASSERT_EQ(posts.size(), 2);
    // Each post covers the old and new spans together. 10..15 s moved to 5.4..10.4 s gives 5.4..15
    // s. Then 5.4..10.4 moved to 5..10 gives 5..10.4.
    EXPECT_EQ(qvrangeValue(posts[0].value(b->identifier())), (QVRange { sec(5.4), sec(15) - sec(5.4) }));
    EXPECT_EQ(qvrangeValue(posts[1].value(b->identifier())), (QVRange { sec(5), sec(10.4) - sec(5) }));
    EXPECT_EQ(source->callsStartingWith("will"), QStringList({ "will(b)", "will(b)" }));
    EXPECT_EQ(source->callsStartingWith("did"), QStringList({ "did(b)", "did(b)" }));
}

TEST_F(TimelineViewTest, EdgeGripsTrimTheirOwnSideOfTheSlide)
{
    const auto a = photo("a", 10, 5);
    Mouse mouse(*view);
    // a spans 10..15 s, which is 224..324 px. Dragging the left edge 50 px (2.5 s) left puts the
    // start at 7.5 s, and the end stays at 15.
    mouse.press(QPointF(24 + 200, at(0, 0).y())); // exactly on the left edge
    mouse.move(QPointF(24 + 150, at(0, 0).y()));
    mouse.release(QPointF(24 + 150, at(0, 0).y()));
    EXPECT_EQ(a->timestamp(), sec(7.5));
    EXPECT_EQ(a->duration(), sec(7.5));
    // After the trim the right edge is at 324, so 323 is in its grip. 39 px is 1.95 s, so the end
    // goes to 16.95 and the duration to 9.45.
    mouse.press(QPointF(24 + 300 - 1, at(0, 0).y())); // inside the right grip
    mouse.move(QPointF(24 + 338, at(0, 0).y()));
    mouse.release(QPointF(24 + 338, at(0, 0).y()));
    EXPECT_EQ(a->timestamp(), sec(7.5));
    EXPECT_EQ(a->duration(), sec(9.45));
}

TEST_F(TimelineViewTest, RowMovesGoLowestFirstDownwardsAndHighestFirstUpwards)
{
    const auto a = photo("a", 0, 5, 0);
    const auto b = photo("b", 0, 5, 1);
    source->selection = source->idsOf({ "a", "b" });
    Mouse mouse(*view);
    mouse.press(at(2.5, 1));
    mouse.move(at(2.5, 2));
    // Moving down, the lowest selected slide moves first. Moving back up, the highest moves first.
    EXPECT_EQ(source->callsStartingWith("move"), QStringList({ "move(b,2)", "move(a,1)" }));
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(source->idsOf({ "a" }).first()), 1);
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(source->idsOf({ "b" }).first()), 2);
    // Back to the start row: both return, the upper one first.
    source->calls.clear();
    mouse.move(at(2.5, 1));
    mouse.release(at(2.5, 1));
    EXPECT_EQ(source->callsStartingWith("move"), QStringList({ "move(a,0)", "move(b,1)" }));
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(source->idsOf({ "a" }).first()), 0);
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(source->idsOf({ "b" }).first()), 1);

    // Pressed on the upper one and dragged down: the lower one's own row is the pointer's row
    // while nothing has moved yet, so nothing moves.
    source->calls.clear();
    mouse.press(at(2.5, 0));
    mouse.move(at(2.5, 1));
    mouse.release(at(2.5, 1));
    EXPECT_TRUE(source->callsStartingWith("move").isEmpty());
    // Only the pressed slide's target row is checked, and because that target is its current row,
    // no move follows.
    EXPECT_EQ(source->callsStartingWith("canMove"), QStringList({ "canMove(a,1)" }));
}

TEST_F(TimelineViewTest, ADragAboveTheFirstRowAsksNothingAndAddsNoTrack)
{
    photo("a", 0, 5, 1);
    photo("b", 0, 5, 2);
    source->selection = source->idsOf({ "a", "b" });
    const qsizetype tracks = project->countOfTracks();
    Mouse mouse(*view);
    mouse.press(at(2.5, 2));
    mouse.move(at(2.5, 0)); // two rows up: a would go to row -1
    mouse.move(QPointF(at(2.5, 0).x(), 8)); // over the ruler
    mouse.release(QPointF(at(2.5, 0).x(), 8));
    // A target above row 0 is refused before the data source is asked. Hovering the ruler adds no
    // track.
    EXPECT_TRUE(source->callsStartingWith("canMove").isEmpty());
    EXPECT_TRUE(source->callsStartingWith("move").isEmpty());
    EXPECT_EQ(project->countOfTracks(), tracks);
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(source->idsOf({ "a" }).first()), 1);
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(source->idsOf({ "b" }).first()), 2);
    // Pressed on the upper one, one row up is a row: the move happens, the upper slide first.
    mouse.press(at(2.5, 1));
    mouse.move(at(2.5, 0));
    mouse.release(at(2.5, 0));
    // Pressed on a in row 1, one row up is valid for both, so a goes to 0 and then b to 1.
    EXPECT_EQ(source->callsStartingWith("move"), QStringList({ "move(a,0)", "move(b,1)" }));
}

TEST_F(TimelineViewTest, MotionDragsPostTheirRangesAndFadeDragsPostNothing)
{
    const auto m = movie("m", 0, 20);
    auto motion = QVSlideMotion::initWithTimestamp(sec(2), sec(2), QSizeF(640, 360), m);
    ASSERT_EQ(m->addSlideMotion(motion), 0);
    auto fade = QVAudioFade::initWithTimestamp(sec(10), sec(2), m);
    ASSERT_EQ(m->addAudioFade(fade), 0);
    view->reloadData();
    Mouse mouse(*view);
    const double motionY = 18 + 4 + 10 + 5; // inside the motion box, above the fade boxes
    mouse.press(QPointF(at(3, 0).x(), motionY));
    EXPECT_EQ(source->callsStartingWith("selectMotions"),
        QStringList({ "selectMotions(" + motion->identifier() + ")" }));
    mouse.move(QPointF(at(4, 0).x(), motionY));
    mouse.release(QPointF(at(4, 0).x(), motionY));
    EXPECT_EQ(motion->timestamp(), sec(3));
    ASSERT_EQ(posts.size(), 1);
    // The motion moves from 2..4 s to 3..5 s, and the post covers both: location 2 s, length 3 s.
    EXPECT_EQ(qvrangeValue(posts[0].value(motion->identifier())), (QVRange { sec(2), sec(3) }));

    // The fade drag moves the fade by 1 s. Like the motion, it is bracketed by will/did on its
    // slide, but it adds no post.
    const double fadeY = 18 + 4 + 20 + 10;
    mouse.press(QPointF(at(11, 0).x(), fadeY));
    mouse.move(QPointF(at(12, 0).x(), fadeY));
    mouse.release(QPointF(at(12, 0).x(), fadeY));
    EXPECT_EQ(fade->timestamp(), sec(11));
    EXPECT_EQ(posts.size(), 1);
    EXPECT_EQ(source->callsStartingWith("will"), QStringList({ "will(m)", "will(m)" }));
    EXPECT_EQ(source->callsStartingWith("did"), QStringList({ "did(m)", "did(m)" }));
}

TEST_F(TimelineViewTest, TheRulerGestureIsWillSetsAndDidWithTheLastTime)
{
    photo("a", 0, 5);
    Mouse mouse(*view);
    // y 8 is on the ruler above the rows. x 124 is 5 s and x 222 is 9.9 s. Each move sets the
    // cursor, and the release reports the last time.
    mouse.press(QPointF(124, 8));
    mouse.move(QPointF(222, 8)); // 9.9 s snaps to nothing; a's end at 5 s is far
    mouse.move(QPointF(126, 8)); // 5.1 s snaps to 5 s
    mouse.release(QPointF(126, 8));
    EXPECT_EQ(source->calls,
        QStringList(
            { "cursorWill", "cursor(5000000)", "cursor(9900000)", "cursor(5000000)", "cursorDid(5000000)" }));
    EXPECT_EQ(project->timestampOfCursor(), sec(5));
    source->calls.clear();
    // x 10 lies in the header, left of the body, so the time is 0.
    mouse.click(QPointF(10, 8)); // left of the body: time 0
    EXPECT_EQ(source->calls, QStringList({ "cursorWill", "cursor(0)", "cursorDid(0)" }));
}

TEST_F(TimelineViewTest, HeaderButtonsAndTheirHoverAreas)
{
    photo("a", 0, 5, 0);
    project->trackAtIndex(1);
    view->reloadData();
    EXPECT_EQ(view->trackAreasForTrackHeader().size(), 2 + 3 + 2); // rows 0, 1 and the empty row
    for (int i = 0; i < 5; ++i)
        view->reloadData();
    // Repeated reloads replace the hover areas rather than adding more.
    EXPECT_EQ(view->trackAreasForTrackHeader().size(), 7);
    Mouse mouse(*view);
    // The header's icons are laid out 2 px inside its bounds.
    const QRectF header = view->boundsOfTrackHeaderAtIndex(0).adjusted(2, 2, -2, -2);
    mouse.click(QVTimelineGeometry::boundsOfMuteWithTrackHeader(header).center());
    EXPECT_TRUE(project->currentTrackAtIndex(0)->muteAudio());
    const auto first = project->currentTrackAtIndex(0);
    mouse.click(QVTimelineGeometry::boundsOfDownWithTrackHeader(header).center());
    EXPECT_EQ(source->calls, QStringList({ "mute(1,0)", "moveTrack(0,down)" }));
    EXPECT_EQ(project->currentTrackAtIndex(1), first);

    RecordingTimeline empty(QVProject::init());
    view->setDataSource(&empty);
    // Switching data source rebuilds the areas from the new project.
    EXPECT_EQ(view->trackAreasForTrackHeader().size(), 4); // one track and the empty row
    view->setDataSource(source.get());
}

TEST_F(TimelineViewTest, RightPressesOnBlankSpaceAndOnSlidesAndTheirTransition)
{
    const auto a = photo("a", 0, 6);
    photo("b", 5, 6);
    Mouse mouse(*view);
    mouse.click(QPointF(124, at(0, 3).y()), {}, Qt::RightButton);
    // The right press on blank space clears the selection first. It then asks for the blank menu
    // with the time at x 124 (5 s) and the row under the pointer.
    EXPECT_EQ(source->calls, QStringList({ "select()", "blankMenu(5000000,3)" }));
    source->calls.clear();
    mouse.click(at(2, 0), {}, Qt::RightButton);
    EXPECT_EQ(source->calls, QStringList({ "select(a)", "slideMenu" }));
    // The overlap 5 s … 6 s is a's out-transition: the notice comes later, on the main queue.
    source->calls.clear();
    // a spans 0..6 s and b spans 5..11 s. The click at 5.5 s sets a as current at once, but the
    // transition menu runs only once queued events are processed.
    mouse.click(at(5.5, 0), {}, Qt::RightButton);
    EXPECT_EQ(view->currentSlide(), a);
    EXPECT_TRUE(source->callsStartingWith("transitionMenu").isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(source->callsStartingWith("transitionMenu"), QStringList({ "transitionMenu(a)" }));
    // A left click on blank space clears the current slide.
    mouse.click(at(30, 0));
    EXPECT_FALSE(view->currentSlide());
}

// Counts key presses delivered to it, to see whether a key reaches another widget.
class KeyCounter : public QWidget {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

TEST_F(TimelineViewTest, WhileAGestureIsOpenNoKeyAndNoOtherPressGetsThrough)
{
    photo("a", 0, 5);
    KeyCounter other;
    Mouse mouse(*view);
    mouse.press(at(2, 0));
    ASSERT_TRUE(view->gestureOpen());
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    // The Control-Z sent to another widget must not reach it while the press is held.
    QApplication::sendEvent(&other, &undo);
    QKeyEvent remove(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &remove);
    EXPECT_EQ(other.keys, 0);
    mouse.press(at(2, 0), {}, Qt::RightButton); // a second button starts nothing
    mouse.release(at(2, 0), {}, Qt::RightButton);
    EXPECT_TRUE(source->callsStartingWith("slideMenu").isEmpty());
    EXPECT_TRUE(view->gestureOpen());
    mouse.release(at(2, 0));
    EXPECT_FALSE(view->gestureOpen());
    QApplication::sendEvent(&other, &undo);
    EXPECT_EQ(other.keys, 1);
    // The one gesture produced exactly one will and one did despite the keys and the second
    // button.
    EXPECT_EQ(source->callsStartingWith("will").size(), 1);
    EXPECT_EQ(source->callsStartingWith("did").size(), 1);
}

TEST_F(TimelineViewTest, AGestureCutShortStillClosesItsBracket)
{
    photo("a", 0, 5);
    Mouse mouse(*view);
    mouse.press(at(2, 0));
    mouse.move(at(3, 0));
    // Hiding the view mid-drag ends the gesture and still sends its did.
    view->hide();
    EXPECT_FALSE(view->gestureOpen());
    EXPECT_EQ(source->callsStartingWith("did"), QStringList({ "did(a)" }));
}

TEST_F(TimelineViewTest, DropsGoToTheDataSourceWithTheTimeClampedToZero)
{
    QMimeData files;
    files.setData(QStringLiteral("text/uri-list"), "file:///tmp/x.png\r\n");
    // A drag-enter precedes each drop. The result is whether the drop was accepted.
    const auto drop = [this](QPointF at, const QMimeData& data) {
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
        return event.isAccepted();
    };
    // x 10 is left of the body, so the time is clamped to 0, on row 1. x 124 is 5 s, on row 0.
    EXPECT_TRUE(drop(QPointF(10, at(0, 1).y()), files));
    EXPECT_TRUE(drop(QPointF(124, at(0, 0).y()), files));
    EXPECT_EQ(source->calls, QStringList({ "drop(0,1)", "drop(5000000,0)" }));
    source->acceptDrops = false;
    EXPECT_FALSE(drop(QPointF(124, at(0, 0).y()), files));
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(drop(QPointF(124, at(0, 0).y()), text));
    view->setEditingEnabled(false);
    source->acceptDrops = true;
    EXPECT_FALSE(drop(QPointF(124, at(0, 0).y()), files));
    // The count is 3: the two accepted drops and the one the source refused. Plain text and a
    // disabled view never reach the source.
    EXPECT_EQ(source->callsStartingWith("drop").size(), 3);
    // Disabled, the view ignores presses too.
    Mouse(*view).click(at(2, 0));
    EXPECT_EQ(source->callsStartingWith("select").size(), 0);
}

TEST_F(TimelineViewTest, ZoomIsStoredAndTheNextViewStartsWithIt)
{
    auto& defaults = mv::UserDefaults::standardUserDefaults();
    // With no stored zoom, a new view starts at 50000. Setting the zoom value stores the units,
    // and new views read them back.
    defaults.removeObjectForKey(QVTimelineView::unitPerPixelKey());
    EXPECT_EQ(QVTimelineView().unitsPerPixel(), 50000);
    view->setZoomValue(0.75);
    EXPECT_EQ(view->unitsPerPixel(), 25500);
    EXPECT_EQ(defaults.integerForKey(QVTimelineView::unitPerPixelKey()), 25500);
    EXPECT_EQ(QVTimelineView().unitsPerPixel(), 25500);
    defaults.setInteger(7, QVTimelineView::unitPerPixelKey());
    // A stored value below the range is clamped to 1000 when read.
    EXPECT_EQ(QVTimelineView().unitsPerPixel(), 1000);
    defaults.removeObjectForKey(QVTimelineView::unitPerPixelKey());
}

TEST_F(TimelineViewTest, ScrollingToATimeMovesOnlyWhenItIsOnOrBeyondAnEdge)
{
    photo("long", 0, 200);
    QScrollBar* bar = view->horizontalScrollBar();
    bar->setValue(200);
    // The scroll value is 200, so the left edge shows content x 200, the time (200 − 24) × 50000.
    // At 201 px the time is visible and nothing moves.
    view->scrollToTimestamp((201 - 24) * 50000); // one pixel inside the left edge
    EXPECT_EQ(bar->value(), 200);
    view->scrollToTimestamp((200 - 24) * 50000); // on the edge
    // On the edge the view scrolls to put the time 300 px (a third of 900) from the left. 200 −
    // 300 clamps to 0.
    EXPECT_EQ(bar->value(), 0);
    view->scrollToTimestamp(sec(100)); // x = 2024, beyond the right edge: a third in from the left
    EXPECT_EQ(bar->value(), 2024 - 300);
    // The document is as wide as the project and never a widget of that width.
    EXPECT_DOUBLE_EQ(view->bounds().width(), 4000 + 300);
    EXPECT_LE(view->viewport()->width(), 900);
}

TEST_F(TimelineViewTest, ALongProjectAtTheClosestZoomScrollsBeyondWidgetSizeLimits)
{
    // 5 h is 18000 s. At 1000 units a pixel that is 1000 px a second, or 18,000,000 px, beyond
    // 16777215.
    photo("hours", 0, 5 * 3600);
    view->setUnitsPerPixel(1000); // 18,000,000 pixels, past what a widget may be
    view->reloadData();
    QScrollBar* bar = view->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 16777215);
    bar->setValue(bar->maximum());
    const QImage shown = picture();
    EXPECT_EQ(shown.size(), view->viewport()->size());
    // At the far end, the 900 px viewport at 1000 px a second shows 0.9 s. The document ends 0.3 s
    // past the project, so the view starts about 0.6 s before 18000 s.
    EXPECT_NEAR(double(view->rangeOfVisibleDocument().location), double(sec(5 * 3600 - 0.6)), double(sec(1)));
}

QColor pixel(const QImage& image, QPointF at)
{
    // The point is rounded to the nearest whole pixel.
    return image.pixelColor(at.toPoint());
}

TEST_F(TimelineViewTest, PixelsShowRowsSelectionOutlinesAndMutedWaveforms)
{
    const auto sound = movie("m", 0, 20);
    const auto quiet = movie("q", 0, 20, 1);
    quiet->audioAttributes()->setMuteAudio(true);
    source->selection = source->idsOf({ "m" });
    view->reloadData();
    const QImage shown = picture();
    // An empty part of a row: the row fill (0.29 grey).
    EXPECT_EQ(pixel(shown, at(30, 0)), QColor(74, 74, 74));
    // The selected slide's outline on its top edge, away from the corners.
    const QColor outline = pixel(shown, QPointF(24 + 200, 18 + 4));
    EXPECT_GT(outline.red(), 200);
    EXPECT_GT(outline.green(), 200);
    EXPECT_LT(outline.blue(), 120);
    // Waveforms: green over the grey box, grey where the slide is muted.
    const QColor wave = pixel(shown, QPointF(24 + 300, at(0, 0).y() + 8));
    const QColor muted = pixel(shown, QPointF(24 + 300, at(0, 1).y() + 8));
    EXPECT_GT(wave.green() - wave.red(), 40);
    EXPECT_LE(std::abs(muted.green() - muted.red()), 3);
    EXPECT_GT(muted.red(), 160);
    // A muted track greys every waveform on it.
    project->currentTrackAtIndex(0)->setMuteAudio(true);
    view->reloadData();
    const QColor greyed = pixel(picture(), QPointF(24 + 300, at(0, 0).y() + 8));
    EXPECT_LE(std::abs(greyed.green() - greyed.red()), 3);
}

TEST_F(TimelineViewTest, MovingTheCursorRepaintsAStripWithoutAskingForSlides)
{
    photo("a", 0, 20);
    // Once the thumbnail is in, nothing else is on its way.
    ASSERT_TRUE(runMainUntil([&] { return pixel(picture(), QPointF(24 + 20, 18 + 4 + 20)).blue() > 150; }));
    source->slideQueries = 0;
    project->setTimestampOfCursor(sec(10));
    view->flushToTimestampCursor();
    const QImage shown = picture();
    EXPECT_EQ(source->slideQueries, 0);
    // x 224 is 10 s, where the cursor was moved. The strip repaint must draw its line without any
    // slide query.
    const QColor cursor = pixel(shown, QPointF(24 + 200, 200));
    EXPECT_GT(cursor.red(), cursor.blue() + 60); // the cursor's gold line
    source->selection = source->idsOf({ "a" });
    // A selection change and reload does query slides again.
    view->reloadData();
    picture();
    EXPECT_GT(source->slideQueries, 0);
}

TEST_F(TimelineViewTest, ThumbnailsArriveLaterAndNeverHoldUpDrawing)
{
    // The thumbnail for "slow" blocks on the semaphore. The first picture is taken before it is
    // signalled, so drawing must not wait for it.
    auto gate = std::make_shared<mv::Semaphore>(0);
    auto thumbSource = library->add("slow");
    thumbSource->m_thumbnailColor = QColor(20, 40, 220);
    thumbSource->m_thumbnailGate = [gate] { gate->wait(); };
    place("slow", QVSlide::initWithResourceID("slow"), 0, 20, 0);
    const QPointF inside(24 + 20, 18 + 4 + 20);
    const QColor before = pixel(picture(), inside);
    EXPECT_LT(before.blue(), 200);
    gate->signal();
    // After the signal the thumbnail's blue appears within the main loop's polling.
    EXPECT_TRUE(runMainUntil([&] { return pixel(picture(), inside).blue() > 200; }));
}

} // namespace
