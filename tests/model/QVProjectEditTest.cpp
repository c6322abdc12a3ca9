/*
 * Tests the project's split and audio-detach edits and their undo and redo, plus a concurrency
 * check of composition readers against main-thread edits. Each test gets a fresh project from the
 * fixture. place() attaches a slide to that project and to a track, and ids() reads a track's
 * slide order. Split and detach fill a context struct with what they created, and the undo and
 * redo calls take that same context back. After a split is undone, the test restores the slide's
 * timing itself.
 */
#include "model/QVAudioAttribute.h"
#include "model/QVSlideTransition.h"
#include "tests/model/SlideTestSupport.h"

#include <atomic>
#include <thread>

namespace {

class ProjectEditTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        project = QVProject::init();
    }
    // Sets the project before adding the slide to the track; trackAtIndex appends a track when the
    // index is past the end, so place(..., 1) can create track 1.
    std::shared_ptr<QVSlide> place(const std::shared_ptr<QVSlide>& slide, qsizetype track)
    {
        slide->setProject(project);
        project->trackAtIndex(track)->addSlidesObject(slide);
        return slide;
    }
    // Uses currentTrackAtIndex, which does not create a track, so reading ids never changes the
    // track count.
    QStringList ids(qsizetype track) const
    {
        return project->currentTrackAtIndex(track)->slidesIdentifiers();
    }

    std::shared_ptr<QVProject> project;
};

TEST_F(ProjectEditTest, SplitAddsTheFirstPartBeforeTheSlideAndUndoRedoMoveThatSameSlide)
{
    const auto slide = place(photo(0, 10), 0);
    const QString id = slide->identifier();
    // On a 0–10 s slide, splits 0.4 s after the start and 0.5 or 0.4 s before the end are refused,
    // and a refused split leaves the context without a new slide.
    for (double refused : { 0.4, 9.5, 9.6 }) {
        QVSplitContext untouched;
        EXPECT_FALSE(project->splitSlideWithIdentifier(id, sec(refused), &untouched));
        EXPECT_FALSE(untouched.newSlide);
    }
    EXPECT_FALSE(project->splitSlideWithIdentifier("nobody", sec(3)));

    QVSplitContext context;
    ASSERT_TRUE(project->splitSlideWithIdentifier(id, sec(3), &context));
    ASSERT_TRUE(context.newSlide);
    // The new slide takes the first part and is placed before the original, which keeps its
    // identifier and becomes the later part.
    EXPECT_EQ(ids(0), QStringList({ context.newSlide->identifier(), id }));
    EXPECT_EQ(span(context.newSlide), std::make_pair(0.0, 3.0));
    EXPECT_EQ(span(slide), std::make_pair(3.0, 10.0));
    EXPECT_EQ(context.newSlide->project(), project);
    EXPECT_EQ(context.newSlide->container(), project->currentTrackAtIndex(0));

    // Undo only removes the new slide; the test then sets the 10 s duration back, since the timing
    // is not part of what undo restores here.
    project->undoSplitSlideWithIdentifier(id, context);
    EXPECT_EQ(ids(0), QStringList({ id }));
    slide->fixedEndTimestampSetDuration(sec(10)); // the controller restores the slide's own timing
    EXPECT_EQ(span(slide), std::make_pair(0.0, 10.0));

    // Puts the slide back to 0–7 s as it stood after the split; redo then re-inserts the same new
    // slide and the original ends up at 3–10 s.
    slide->fixedEndTimestampSetDuration(sec(7)); // and its timing after the split, before redo
    project->redoSplitSlideWithIdentifier(id, context);
    EXPECT_EQ(ids(0), QStringList({ context.newSlide->identifier(), id }));
    EXPECT_EQ(span(slide), std::make_pair(3.0, 10.0));

    QVSplitContext atHalf;
    const auto other = place(photo(20, 10), 0);
    // Splitting 0.5 s into a 20–30 s slide is accepted, unlike the 0.4 s case above.
    EXPECT_TRUE(project->splitSlideWithIdentifier(other->identifier(), sec(20.5), &atHalf));
}

// The slide at 0–20 s overlaps the next one at 19–30 s by 1 s. Splitting at 15 s gives 0–15 and
// 15–20 and leaves the neighbour at 19–30.
TEST_F(ProjectEditTest, SplitBesideAnOverlappingNeighbourKeepsTheTrackValid)
{
    const auto slide = place(photo(0, 20), 0);
    const auto next = place(photo(19, 11), 0);
    QVSplitContext context;
    ASSERT_TRUE(project->splitSlideWithIdentifier(slide->identifier(), sec(15), &context));
    EXPECT_EQ(span(context.newSlide), std::make_pair(0.0, 15.0));
    EXPECT_EQ(span(slide), std::make_pair(15.0, 20.0));
    EXPECT_EQ(span(next), std::make_pair(19.0, 30.0));
    EXPECT_EQ(
        ids(0), QStringList({ context.newSlide->identifier(), slide->identifier(), next->identifier() }));
}

TEST_F(ProjectEditTest, DetachPutsTheSoundOnTheFreeTrackBelowAndUndoRedoIt)
{
    const auto clip = place(movie(2, 8, 60), 0);
    // The photo at 20–25 s leaves track 1 empty during the movie's span, so no track has to be
    // added.
    place(photo(20, 5), 1); // track 1 is free at the movie's time
    const auto sound = clip->audioAttributes();
    const QString id = clip->identifier();

    QVDetachContext context;
    ASSERT_TRUE(project->detachAudioWithIdentifier(id, &context));
    // A null newTrack records that no track was inserted, so undo must not remove one.
    EXPECT_FALSE(context.newTrack);
    ASSERT_TRUE(context.newSlide);
    ASSERT_TRUE(context.detachInfo.contains(id));
    EXPECT_EQ(project->countOfTracks(), 2);
    EXPECT_TRUE(ids(1).contains(context.newSlide->identifier()));
    EXPECT_FALSE(clip->audioIsExist());
    EXPECT_EQ(context.newSlide->project(), project);

    project->undoDetachAudioWithContext(context, id);
    // Undo gives the clip back the very attributes read before the detach.
    EXPECT_EQ(clip->audioAttributes(), sound);
    EXPECT_FALSE(ids(1).contains(context.newSlide->identifier()));
    EXPECT_EQ(project->countOfTracks(), 2);

    project->redoDetachAudioWithContext(context, id);
    EXPECT_FALSE(clip->audioIsExist());
    EXPECT_TRUE(ids(1).contains(context.newSlide->identifier()));
}

TEST_F(ProjectEditTest, DetachInsertsARecordedTrackWhenTheTrackBelowIsTaken)
{
    const auto clip = place(movie(2, 8, 60), 0);
    // The blocker spans 0–12 s and covers the movie, so the detached sound needs a new track at
    // index 1, which pushes the blocker down to index 2.
    const auto blocker = place(photo(0, 12), 1);
    const QString id = clip->identifier();

    QVDetachContext context;
    ASSERT_TRUE(project->detachAudioWithIdentifier(id, &context));
    ASSERT_TRUE(context.newTrack);
    EXPECT_EQ(project->countOfTracks(), 3);
    EXPECT_EQ(project->currentTrackAtIndex(1), context.newTrack);
    EXPECT_EQ(ids(1), QStringList({ context.newSlide->identifier() }));
    EXPECT_EQ(ids(2), QStringList({ blocker->identifier() }));

    project->undoDetachAudioWithContext(context, id);
    EXPECT_EQ(project->countOfTracks(), 2);
    EXPECT_TRUE(clip->audioIsExist());
    EXPECT_EQ(ids(1), QStringList({ blocker->identifier() }));

    // Redo inserts the recorded track object again at index 1 rather than making a new one.
    project->redoDetachAudioWithContext(context, id);
    EXPECT_EQ(project->countOfTracks(), 3);
    EXPECT_EQ(project->currentTrackAtIndex(1), context.newTrack);
    EXPECT_EQ(ids(1), QStringList({ context.newSlide->identifier() }));
}

// With a single track there is no track below, so detaching appends one and records it in
// newTrack; undo then takes the count back to 1.
TEST_F(ProjectEditTest, DetachFromTheLastTrackRecordsTheTrackItAddsSoUndoRemovesIt)
{
    const auto clip = place(movie(2, 8, 60), 0);
    QVDetachContext context;
    ASSERT_TRUE(project->detachAudioWithIdentifier(clip->identifier(), &context));
    ASSERT_TRUE(context.newTrack);
    EXPECT_EQ(project->countOfTracks(), 2);
    project->undoDetachAudioWithContext(context, clip->identifier());
    EXPECT_EQ(project->countOfTracks(), 1);
    project->redoDetachAudioWithContext(context, clip->identifier());
    EXPECT_EQ(project->countOfTracks(), 2);
    EXPECT_EQ(ids(1), QStringList({ context.newSlide->identifier() }));
}

// The three refused cases are a photo, a sound-only resource and a movie whose resource has been
// removed from the library. Every refusal leaves the context empty and changes no audio or tracks.
TEST_F(ProjectEditTest, DetachRefusesSlidesWithoutBothStreamsAndGoneResources)
{
    const auto still = place(photo(0, 5), 0);
    library->addMedia("sound", sec(30), true, false);
    const auto soundOnly = place(QVSlide::initWithResourceID("sound"), 1);
    const auto clip = place(movie(40, 5, 60), 0);
    library->remove("movie");
    for (const auto& slide : { still, soundOnly, clip }) {
        QVDetachContext untouched;
        EXPECT_FALSE(project->detachAudioWithIdentifier(slide->identifier(), &untouched));
        EXPECT_FALSE(untouched.newSlide);
        EXPECT_TRUE(untouched.detachInfo.isEmpty());
    }
    EXPECT_TRUE(clip->audioIsExist());
    EXPECT_EQ(project->countOfTracks(), 2);
}

// A reader composes from its own thread (through the side-effect-free readers) while the main
// thread edits timing, lists and tracks; run under ThreadSanitizer to catch races.
TEST_F(ProjectEditTest, ReadersOnAnotherThreadSeeWholeValuesWhileTheMainThreadEdits)
{
    const auto a = place(photo(0, 7), 0);
    const auto b = place(photo(5, 7), 0);
    std::atomic<bool> stop { false };
    std::atomic<int> frames { 0 };
    std::thread reader([&] {
        while (!stop.load()) {
            for (const auto& track : project->currentTracks()) {
                // Scanning to 14 s covers a at 0–7 s and b, whose start moves between 5 and 7 s,
                // so its end stays at or below 14 s.
                for (int64_t t = 0; t < sec(14); t += sec(0.5)) {
                    // The lock is taken anew for each timestamp, so the main thread's locked edits
                    // can interleave between samples.
                    std::lock_guard lock(project->compositionLock());
                    if (const auto transition = track->currentSlideTransitionWithTimestamp(t))
                        (void)transition->compositeImageAtTimestamp(t);
                    for (const auto& slide : track->slidesWithTimestamp(t)) {
                        (void)slide->compositeImageAtTimestamp(t);
                        (void)slide->motionAtTimestamp(t);
                        (void)slide->audioFadeAtTimestamp(t);
                    }
                }
            }
            (void)project->length();
            (void)project->currentFrameRate();
            frames.fetch_add(1);
        }
    });
    // Edits go on until the reader has composed a number of passes alongside them.
    for (int i = 0; i < 200 || frames.load() < 20; ++i) {
        b->setTimestamp(sec(5 + (i % 3)));
        auto motion = QVSlideMotion::initWithTimestamp(sec(1), sec(1), QSizeF(400, 300), a);
        a->addSlideMotion(motion);
        a->clearMotions();
        {
            std::lock_guard lock(project->compositionLock());
            // The opacity change is made under the same lock that the reader holds while
            // composing.
            a->imageAttributes()->setOpacity(0.5 + 0.001 * i);
        }
        // Inserting a track and removing it again keeps the count at 1, which the final check
        // relies on.
        auto extra = project->insertTrackAtIndex(1);
        project->removeTrack(extra);
        QVSplitContext context;
        if (project->splitSlideWithIdentifier(a->identifier(), sec(3), &context)) {
            project->undoSplitSlideWithIdentifier(a->identifier(), context);
            // Brings a back to 0–7 s after each undone split, so the final span check holds.
            a->fixedEndTimestampSetDuration(sec(7));
        }
    }
    stop = true;
    reader.join();
    EXPECT_EQ(span(a), std::make_pair(0.0, 7.0));
    EXPECT_EQ(project->countOfTracks(), 1);
}

} // namespace
