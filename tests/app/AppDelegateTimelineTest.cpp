/*
 * Tests AppDelegate as the timeline view's data source and delegate: track and slide queries,
 * cursor gestures, slide moves and drags, mute and track moves, real mouse presses on the
 * viewport, undo during an open gesture, and the selection handed to panels. Each test starts with
 * a launched project and its view, and counts steps on the shared command manager's undo and redo
 * stacks. Gestures run in a will-change, change, did-change order. The tests check that a gesture
 * ends as a single step and that a no-op or refused change leaves both stacks and the saved flag
 * alone.
 */
#include "app/QVUndoRedoContext.h"
#include "model/QVAudioFade.h"
#include "tests/app/AppTestSupport.h"
#include "views/QVTimelineView.h"

#include <QMouseEvent>

namespace {

using namespace app_test;

// Extends AppFixture with a launched project, its timeline view, helpers that place text slides,
// and counters for the shared undo and redo stacks.
class TimelineControllerTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        launch();
        project = delegate->project();
        ASSERT_TRUE(project);
        view = delegate->timelineView();
    }

    // A text slide (7 s) at a start on a track.
    std::shared_ptr<QVSlide> text(double start, int track)
    {
        auto slide = QVSlide::initWithText(QVTextAttribute::init());
        slide->setTimestamp(sec(start));
        slide->setProject(project);
        // Added straight to the track, so placing a slide records no undo step.
        project->trackAtIndex(track)->addSlidesObject(slide);
        return slide;
    }
    qsizetype undos() const { return QVCommandMgr::shareCommandMgr().undoCount(); }
    qsizetype redos() const { return QVCommandMgr::shareCommandMgr().redoCount(); }
    // One redo on the stack, so tests can see it survive.
    void leaveARedo()
    {
        // A selection change is an undoable step; undoing it moves that one step onto the redo
        // stack.
        const auto slide = text(30, 0);
        delegate->timelineViewSelectSlidesWithIdentifiers(view, { slide->identifier() });
        delegate->undo();
        ASSERT_EQ(redos(), 1);
    }

    std::shared_ptr<QVProject> project;
    QVTimelineView* view = nullptr;
};

TEST_F(TimelineControllerTest, TheTimelineSitsInTheWindowAndAnswersForTheProject)
{
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), delegate->timelineHost());
    EXPECT_EQ(view->dataSource(), delegate.get());
    const auto slide = text(2, 0);
    // Two tracks after launch. Row 1 is empty, so slide 0 on it answers null, and so does slide 5
    // on row 0.
    EXPECT_EQ(delegate->timelineViewNumberOfTracks(view), 2u);
    EXPECT_EQ(delegate->timelineViewNumberOfSlidesAtTrackIndex(view, 1), 0u);
    EXPECT_FALSE(delegate->timelineViewSlideAtIndexTrackAtIndex(view, 0, 1));
    EXPECT_FALSE(delegate->timelineViewSlideAtIndexTrackAtIndex(view, 5, 0));
    EXPECT_EQ(delegate->timelineViewSlideAtIndexTrackAtIndex(view, 0, 0), slide);
    // One 7 s slide starting at 2 s ends at 9 s, which gives the length.
    EXPECT_EQ(delegate->timelineViewLength(view), sec(9));
    // An unknown identifier gives NSNotFound, widened to uint64_t for the comparison.
    EXPECT_EQ(delegate->timelineViewIndexOfTrackWithSlideID(view, "nobody"), uint64_t(NSNotFound));
    // A mute click on the empty row records nothing.
    delegate->timelineViewSetMuteAtTrackIndex(view, true, 1);
    EXPECT_EQ(undos(), 0);
}

TEST_F(TimelineControllerTest, ACursorClickLeavesBothStacksAndADragIsOneStep)
{
    leaveARedo();
    // A click that leaves the cursor where it was (0) records nothing and keeps the redo left
    // above.
    delegate->timelineViewTimestampsWillChange(view);
    delegate->timelineViewSetTimestampOfCursor(view, 0);
    delegate->timelineviewTimestampDidChange(view, 0);
    EXPECT_EQ(undos(), 0);
    EXPECT_EQ(redos(), 1);

    // A drag through 1 s to 3 s becomes one step from 0 to 3 s; moving the cursor does not mark
    // the document unsaved.
    delegate->timelineViewTimestampsWillChange(view);
    delegate->timelineViewSetTimestampOfCursor(view, sec(1));
    delegate->timelineViewSetTimestampOfCursor(view, sec(3));
    delegate->timelineviewTimestampDidChange(view, sec(3));
    EXPECT_EQ(undos(), 1);
    EXPECT_EQ(project->timestampOfCursor(), sec(3));
    EXPECT_FALSE(project->needSaved());
    delegate->undo();
    EXPECT_EQ(project->timestampOfCursor(), 0);
    delegate->redo();
    EXPECT_EQ(project->timestampOfCursor(), sec(3));
}

TEST_F(TimelineControllerTest, ACursorGestureWhileThePreviewPlaysGetsItsOwnCommand)
{
    delegate->timelineViewTimestampsWillChange(view);
    delegate->timelineViewSetTimestampOfCursor(view, sec(5));
    delegate->timelineviewTimestampDidChange(view, sec(5));
    ASSERT_EQ(undos(), 1);
    const auto first = QVCommandMgr::shareCommandMgr().lastCommand();

    bool playing = true;
    // While the preview plays, the new gesture must not merge into the earlier cursor step: a
    // second command appears, and the first still holds 0 to 5 s.
    delegate->isPreviewPlaying = [&playing] { return playing; };
    delegate->timelineViewTimestampsWillChange(view);
    delegate->timelineViewSetTimestampOfCursor(view, sec(8));
    delegate->timelineviewTimestampDidChange(view, sec(8));
    EXPECT_EQ(undos(), 2);
    EXPECT_EQ(first->context()->timestampOld, 0);
    EXPECT_EQ(first->context()->timestampNew, sec(5));
    playing = false;
    // The two undos walk back from 8 s to 5 s and then to 0.
    delegate->undo();
    EXPECT_EQ(project->timestampOfCursor(), sec(5));
    delegate->undo();
    EXPECT_EQ(project->timestampOfCursor(), 0);
    // Cleared so the hook does not outlive the local it captures by reference.
    delegate->isPreviewPlaying = nullptr;
}

TEST_F(TimelineControllerTest, ARefusedMoveIsNotRecordedAndAnUnchangedDragLeavesNoStep)
{
    const auto a = text(0, 0);
    const auto b = text(0, 1);
    leaveARedo();
    // Cleared after leaveARedo so only the move under test can set the flag.
    project->setNeedSaved(false);
    const QStringList ids { a->identifier() };
    delegate->selectedSlideIdentifiers = ids;
    delegate->timelineViewSlidesPropertiesWillChanged(view, ids);
    // b fills row 1 at the same time: the project refuses.
    delegate->timelineViewMoveSlideWithIdentifierToIndexOfTrack(view, a->identifier(), 1);
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(a->identifier()), 0);
    // After a refused move the did-change finds nothing changed: no step is added, the redo
    // survives and the flag stays clear.
    delegate->timelineViewSlidesPropertiesDidChanged(view, ids);
    EXPECT_EQ(undos(), 0);
    EXPECT_EQ(redos(), 1);
    EXPECT_FALSE(project->needSaved());

    // A move that happens is one step, and marks the document.
    delegate->timelineViewSlidesPropertiesWillChanged(view, ids);
    // Row 2 is free, so the move is accepted. It becomes one step, empties the redo stack and
    // records the new track identifier in the slide's context.
    delegate->timelineViewMoveSlideWithIdentifierToIndexOfTrack(view, a->identifier(), 2);
    delegate->timelineViewSlidesPropertiesDidChanged(view, ids);
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(a->identifier()), 2);
    ASSERT_EQ(undos(), 1);
    EXPECT_EQ(redos(), 0);
    const auto context = QVCommandMgr::shareCommandMgr().lastCommand()->context();
    EXPECT_EQ(context->slideContextWithTargetIdentifier(a->identifier())->trackIdentifierNew,
        project->currentTrackAtIndex(2)->identifier());
    EXPECT_TRUE(project->needSaved());
}

TEST_F(TimelineControllerTest, ADragIsUndoneAndRedoneWithItsRowAndTimes)
{
    const auto a = text(0, 0);
    const QStringList ids { a->identifier() };
    delegate->selectedSlideIdentifiers = ids;
    delegate->timelineViewSlidesPropertiesWillChanged(view, ids);
    a->setTimestamp(sec(4)); // what the view writes during the drag
    delegate->timelineViewMoveSlideWithIdentifierToIndexOfTrack(view, a->identifier(), 1);
    // The step keeps the 0 s start and row 0 from before the will-change, so undo restores time
    // and row together.
    delegate->timelineViewSlidesPropertiesDidChanged(view, ids);
    ASSERT_EQ(undos(), 1);
    delegate->undo();
    EXPECT_EQ(a->timestamp(), 0);
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(a->identifier()), 0);
    delegate->redo();
    EXPECT_EQ(a->timestamp(), sec(4));
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(a->identifier()), 1);
}

TEST_F(TimelineControllerTest, MuteAndTrackMovesAreStepsThatMarkTheDocument)
{
    text(0, 0);
    text(0, 1);
    project->setNeedSaved(false);
    delegate->timelineViewSetMuteAtTrackIndex(view, false, 0); // already so
    delegate->timelineViewMoveTrackWithIndexUp(view, 0, true); // refused at the top
    // Neither no-op records a step or marks the document.
    EXPECT_EQ(undos(), 0);
    EXPECT_FALSE(project->needSaved());

    const auto top = project->currentTrackAtIndex(0);
    delegate->timelineViewSetMuteAtTrackIndex(view, true, 0);
    EXPECT_TRUE(top->muteAudio());
    EXPECT_TRUE(project->needSaved());
    project->setNeedSaved(false);
    // With the last argument false, track 0 ends up at row 1.
    delegate->timelineViewMoveTrackWithIndexUp(view, 0, false);
    EXPECT_EQ(project->currentTrackAtIndex(1), top);
    EXPECT_TRUE(project->needSaved());
    EXPECT_EQ(undos(), 2);
    // Undo runs newest first: the track move, then the mute.
    delegate->undo();
    EXPECT_EQ(project->currentTrackAtIndex(0), top);
    delegate->undo();
    EXPECT_FALSE(top->muteAudio());
    delegate->redo();
    delegate->redo();
    EXPECT_TRUE(top->muteAudio());
    EXPECT_EQ(project->currentTrackAtIndex(1), top);
}

TEST_F(TimelineControllerTest, APressWithoutMovementOnTheRulerOrASlideChangesNoStack)
{
    const auto a = text(0, 0);
    leaveARedo();
    delegate->timelineViewSelectSlidesWithIdentifiers(view, { a->identifier() });
    const qsizetype before = undos();
    project->setNeedSaved(false);
    // The window is shown and laid out so the event positions land on the slide and the ruler.
    window->resize(1000, 700);
    window->show();
    settle();
    QWidget* port = view->viewport();
    // Press and release at one point with no movement between, so any gesture they open is a bare
    // press.
    const auto click = [port](QPointF at) {
        QMouseEvent press(
            QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(port, &press);
        QMouseEvent release(
            QEvent::MouseButtonRelease, at, port->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(port, &release);
    };
    click(QPointF(24 + 40, 40)); // on the slide, already the whole selection
    click(QPointF(24, 8)); // on the ruler, where the cursor is
    EXPECT_EQ(undos(), before);
    EXPECT_EQ(redos(), 0); // the selection step above went on top; nothing since
    EXPECT_FALSE(project->needSaved());
    // The gesture is closed once the release arrives.
    EXPECT_FALSE(view->gestureOpen());
}

TEST_F(TimelineControllerTest, UndoWaitsWhileATimelineGestureIsOpen)
{
    const auto a = text(0, 0);
    delegate->timelineViewSelectSlidesWithIdentifiers(view, { a->identifier() });
    window->resize(1000, 700);
    window->show();
    settle();
    QWidget* port = view->viewport();
    const QPointF at(24 + 40, 40);
    QMouseEvent press(
        QEvent::MouseButtonPress, at, port->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    // Only the press is sent, so the gesture stays open.
    QApplication::sendEvent(port, &press);
    ASSERT_TRUE(view->gestureOpen());
    // While the gesture is open, undo does nothing: the selection step stays.
    delegate->undo();
    EXPECT_EQ(delegate->selectedSlideIdentifiers, QStringList({ a->identifier() }));
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, port->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(port, &release);
    // After the release the same undo goes through and removes the selection step.
    delegate->undo();
    EXPECT_TRUE(delegate->selectedSlideIdentifiers.isEmpty());
}

TEST_F(TimelineControllerTest, PanelsGetTheSelectionInProjectOrder)
{
    // The library is swapped for a FakeLibrary so the "song" media exists; the real one is put
    // back at the end.
    const auto realLibrary = QVResourceProvider::shareResourceMgr();
    auto library = std::make_shared<FakeLibrary>();
    QVResourceProvider::setShareResourceMgr(library);
    library->addMedia("song", sec(60), true, false);
    const auto lower = text(0, 1);
    const auto upper = text(0, 0);
    auto song = QVSlide::initWithResourceID("song");
    song->setTimestamp(sec(10));
    song->setProject(project);
    project->trackAtIndex(1)->addSlidesObject(song);
    auto fade = QVAudioFade::initWithTimestamp(sec(10), sec(2), song);
    ASSERT_EQ(song->addAudioFade(fade), 0);

    // The selection is out of order and includes an unknown "gone". The hand-over drops the
    // unknown id and lists the slides in project order: upper on track 0 first, then lower and
    // song on track 1.
    delegate->selectedSlideIdentifiers
        = { song->identifier(), lower->identifier(), upper->identifier(), "gone" };
    const auto handOver = delegate->selectionHandOver();
    EXPECT_EQ(handOver.slides, QVSlideList({ upper, lower, song }));
    EXPECT_EQ(handOver.firstSlide, upper);
    EXPECT_EQ(handOver.imageAttributes.size(), 2); // the sound has no picture
    EXPECT_EQ(handOver.textAttributes, QList({ upper->text(), lower->text() }));

    // Selecting the fade on song makes it the only selected fade object, with no motion objects,
    // and the hand-over lists it as firstSlideFades.
    delegate->timelineViewSelectSlideAudioFadesWithIdentifiers(view, song, { fade->identifier() });
    EXPECT_EQ(delegate->selectedAudioFadeObjects(), QList({ fade }));
    EXPECT_TRUE(delegate->selectedMotionObjects().isEmpty());
    EXPECT_EQ(delegate->selectionHandOver().firstSlideFades, QStringList({ fade->identifier() }));
    // addSelectedSlides appends song even though it is already selected, so it appears twice, and
    // the fade selection is cleared.
    delegate->addSelectedSlides({ song });
    EXPECT_EQ(delegate->selectedSlideIdentifiers, QStringList({ song->identifier(), song->identifier() }));
    EXPECT_TRUE(delegate->selectedFadesIdentifiers.isEmpty());
    delegate->timelineViewSelectSlideAudioFadesWithIdentifiers(view, song, { fade->identifier() });
    // removeSelectedSlides drops both entries of song, along with the fade selection made again
    // just above.
    delegate->removeSelectedSlides({ song });
    EXPECT_TRUE(delegate->selectedSlideIdentifiers.isEmpty());
    EXPECT_TRUE(delegate->selectedFadesIdentifiers.isEmpty());
    QVResourceProvider::setShareResourceMgr(realLibrary);
}

} // namespace
