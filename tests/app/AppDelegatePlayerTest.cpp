/*
 * Tests the delegate as the player's data source and as the timeline's delegate. It checks where
 * the player and time display are placed at launch, which items sit under the cursor, and that a
 * drag or rotation between will-change and did-change calls becomes one command. It also checks
 * selection made on the picture, playback that advances the cursor and resets the Play button, and
 * cursor moves from the timeline. The fixture swaps the shared resource provider for a
 * `FakeLibrary` holding a photo and a 20 s song, and restores the previous provider on teardown.
 */
#include "AppTestSupport.h"
#include "app/QVUndoRedoContext.h"
#include "views/QVPlayerController.h"
#include "views/QVTimelineView.h"
#include "views/QVTimerView.h"

#include <QPushButton>

using namespace app_test;

namespace {

// The previous provider is kept so `TearDown` can put it back. Placed slides and the player then
// read resources from the fake library only during the test.
class PlayerSide : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        launch();
        previous = QVResourceProvider::shareResourceMgr();
        library = std::make_shared<FakeLibrary>();
        library->addPhoto(QStringLiteral("photo"));
        library->addMedia(QStringLiteral("song"), sec(20), true, false);
        QVResourceProvider::setShareResourceMgr(library);
        project = delegate->project();
        ASSERT_TRUE(project);
    }
    void TearDown() override
    {
        // The player is stopped and pending events are processed before the shared provider is
        // swapped back.
        delegate->stopPlayer();
        settle();
        QVResourceProvider::setShareResourceMgr(previous);
        AppFixture::TearDown();
    }
    // Every placed slide spans 0 to 5 s, so a cursor at 1 s lies inside each of them, and the
    // project is 5 s long when one slide is placed.
    std::shared_ptr<QVSlide> place(qsizetype track, const QString& resource)
    {
        auto slide = QVSlide::initWithResourceID(resource);
        slide->setTimestamp(0);
        slide->setDuration(sec(5));
        project->trackAtIndex(track)->addSlidesObject(slide);
        slide->setProject(project);
        return slide;
    }
    QVPlayerController* player() { return delegate->playerController(); }
    // The data source is the delegate itself, seen through the player's data source interface.
    QVPlayerContrlDataSource* source() { return delegate.get(); }

    std::shared_ptr<QVResourceProvider> previous;
    std::shared_ptr<FakeLibrary> library;
    std::shared_ptr<QVProject> project;
};

TEST_F(PlayerSide, LaunchPutsThePlayerAndTheTimeDisplayInTheirPlaces)
{
    EXPECT_EQ(player()->view()->parentWidget(), delegate->viewForPlayer());
    EXPECT_EQ(player()->dataSource(), source());
    EXPECT_EQ(player(), delegate->playerController()); // made once
    EXPECT_EQ(delegate->timerView()->parentWidget(), delegate->curTimestampView());
    EXPECT_EQ(delegate->timerView()->size(), QSize(120, 34));
}

// With the photo on track 0 and the song on track 1, both are under the cursor at 1 s, giving two
// items. The song has no picture, so its bounds are empty and its rotation is 0. An index past the
// count also yields an empty rectangle.
TEST_F(PlayerSide, ItemsAreTheSlidesUnderTheCursorWithOrWithoutAPicture)
{
    auto photo = place(0, QStringLiteral("photo"));
    place(1, QStringLiteral("song"));
    project->setTimestampOfCursor(sec(1));
    ASSERT_EQ(source()->playerCountOfVideoSlidesAtCurrentTimestamp(player()), 2);
    EXPECT_FALSE(source()->playerBoundsOfSlideAtIndex(player(), 0).isEmpty());
    EXPECT_EQ(source()->playerBoundsOfSlideAtIndex(player(), 1), QRectF());
    EXPECT_EQ(source()->playerRotateBoundsAtIndex(player(), 1), 0);
    EXPECT_EQ(source()->playerBoundsOfSlideAtIndex(player(), 5), QRectF()); // past the count
}

TEST_F(PlayerSide, APictureDragIsOneCommandAndMarksTheProjectUnsavedWhenKept)
{
    place(0, QStringLiteral("song"));
    auto photo = place(1, QStringLiteral("photo"));
    project->setTimestampOfCursor(sec(1));
    delegate->selectedSlideIdentifiers
        = { project->currentTrackAtIndex(0)->slides().value(0)->identifier(), photo->identifier() };
    project->setNeedSaved(false);
    auto& commands = QVCommandMgr::shareCommandMgr();
    const qsizetype before = commands.undoCount();

    // The song (item 0) takes the first rectangle and leaves it; the photo gets the second.
    source()->playerWillChangePosition(player());
    source()->playerSetBoundsOfSelectedItems(player(), { QRectF(1, 2, 3, 4), QRectF(100, 50, 320, 240) });
    // Two bound updates inside one will-change/did-change pair give one command, and the photo
    // keeps the bounds from the last update.
    source()->playerSetBoundsOfSelectedItems(player(), { QRectF(1, 2, 3, 4), QRectF(110, 60, 320, 240) });
    source()->playerDidChangePosition(player());
    EXPECT_EQ(photo->positionOfSourceAtTimestamp(sec(1)), QRectF(110, 60, 320, 240));
    EXPECT_EQ(commands.undoCount(), before + 1);
    ASSERT_TRUE(commands.lastCommand());
    EXPECT_EQ(commands.lastCommand()->commandType(), QVCommandTypeSlidePositionChanged);
    EXPECT_TRUE(project->needSaved());

    // A click on an item without moving it leaves the history and the saved state alone.
    project->setNeedSaved(false);
    source()->playerWillChangePosition(player());
    source()->playerDidChangePosition(player());
    EXPECT_EQ(commands.undoCount(), before + 1);
    EXPECT_FALSE(project->needSaved());
}

TEST_F(PlayerSide, RotationsArriveAsSinglePrecisionDegrees)
{
    auto photo = place(0, QStringLiteral("photo"));
    project->setTimestampOfCursor(sec(1));
    delegate->selectedSlideIdentifiers = { photo->identifier() };
    project->setNeedSaved(false);
    source()->playerWillChangePosition(player());
    // 45.5 is exactly representable as a float, so the single-precision value reads back as
    // exactly 45.5 in double.
    source()->playerSetRotateOfSelectedItems(player(), { 45.5f });
    source()->playerDidChangePosition(player());
    EXPECT_DOUBLE_EQ(photo->rotateDegressOfSourceAtTimestamp(sec(1)), 45.5);
    EXPECT_DOUBLE_EQ(source()->playerRotateBoundsAtIndex(player(), 0), 45.5);
    EXPECT_TRUE(project->needSaved());
}

TEST_F(PlayerSide, SelectingOnThePictureRecordsOnlyRealChanges)
{
    auto photo = place(0, QStringLiteral("photo"));
    project->setTimestampOfCursor(sec(1));
    auto& commands = QVCommandMgr::shareCommandMgr();
    const qsizetype before = commands.undoCount();
    // Selecting the photo and clearing the selection each record one `Selected` command. Clearing
    // an already empty selection again changes nothing and records nothing.
    source()->playerSelectItemsAtIndexset(player(), { 0, 7 }); // 7: past the items, ignored
    EXPECT_EQ(delegate->selectedSlideIdentifiers, QStringList { photo->identifier() });
    EXPECT_EQ(source()->playerSelectedIndexset(player()), (QVIndexSet { 0 }));
    EXPECT_EQ(commands.undoCount(), before + 1);
    source()->playerSelectItemsAtIndexset(player(), {});
    EXPECT_TRUE(delegate->selectedSlideIdentifiers.isEmpty());
    EXPECT_EQ(commands.undoCount(), before + 2);
    EXPECT_EQ(commands.lastCommand()->commandType(), QVCommandTypeSelected);
    source()->playerSelectItemsAtIndexset(player(), {});
    EXPECT_EQ(commands.undoCount(), before + 2);
}

TEST_F(PlayerSide, PlayingFollowsTheCursorAndCompletionResetsThePlayButton)
{
    place(0, QStringLiteral("photo"));
    // In a 5 s project this leaves 0.2 s to play. The test then waits up to 10 s for playback to
    // end, the button to read Play again, and the cursor to reach the end.
    project->setTimestampOfCursor(sec(4.8));
    delegate->playControlAction();
    EXPECT_TRUE(player()->isPlaying());
    EXPECT_EQ(delegate->playControlBtn()->text(), "Pause");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player()->isPlaying(); }, 10000));
    EXPECT_EQ(delegate->playControlBtn()->text(), "Play");
    EXPECT_GE(project->timestampOfCursor(), project->length());
    settle();
    // After settling, the time display has followed playback and shows at least the starting 4.8
    // s.
    EXPECT_GE(delegate->timerView()->timestamps(), uint64_t(sec(4.8)));
}

} // namespace

namespace {

// The will-change, set and did-change calls move the cursor and update the time display to 2 s.
// While playing, a did-change to 4 s seeks there. With a 5 s slide, about 1 s then remains before
// playback stops.
TEST_F(PlayerSide, TheTimelineCursorMovesThePictureAndSeeksWhilePlaying)
{
    place(0, QStringLiteral("photo"));
    QVTimelineView* timeline = delegate->timelineView();
    delegate->timelineViewTimestampsWillChange(timeline);
    delegate->timelineViewSetTimestampOfCursor(timeline, sec(2));
    delegate->timelineviewTimestampDidChange(timeline, sec(2));
    EXPECT_EQ(delegate->timerView()->timestamps(), uint64_t(sec(2)));
    EXPECT_EQ(project->timestampOfCursor(), sec(2));

    project->setTimestampOfCursor(0);
    delegate->playControlAction();
    ASSERT_TRUE(player()->isPlaying());
    delegate->timelineviewTimestampDidChange(timeline, sec(4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return project->timestampOfCursor() >= sec(4); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player()->isPlaying(); }, 5000)); // 1 s left to play
}

} // namespace
