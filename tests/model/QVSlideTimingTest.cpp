/*
 * Tests the limits on a slide's time: a start of at least zero, a shortest length of 0.5 s, the
 * source's length and in-point, and the neighbouring slides in a track. It also covers saturation
 * near INT64_MAX, mapping between slide time and source time, resizing with the end fixed, and
 * when a split is allowed or refused. Case tables run each case on a new track under SCOPED_TRACE.
 * Times are given in seconds through sec, which the log messages show to be microseconds.
 */
#include "model/QVBaseFunction.h"
#include "tests/model/SlideTestSupport.h"

namespace {

using SlideTimingTest = LibraryTest;

TEST_F(SlideTimingTest, ASlideWithoutNeighboursIsHeldOnlyByZeroTheShortestLengthAndItsSource)
{
    auto still = photo(3, 4);
    // A negative start is clamped to 0, and a length of 0.2 s is raised to 0.5 s. A still has no
    // source limit, so 10000 s is accepted.
    still->setTimestamp(-sec(5));
    EXPECT_EQ(still->timestamp(), 0);
    still->setDuration(sec(0.2));
    EXPECT_EQ(still->duration(), sec(0.5));
    still->setDuration(sec(10000));
    EXPECT_EQ(still->duration(), sec(10000));

    auto clip = movie(0, 5, 10);
    // The source is 10 s long with the in-point at 2 s, so at most 8 s remain.
    clip->setTimestampOfSource(sec(2));
    clip->setDuration(sec(9));
    EXPECT_EQ(clip->duration(), sec(8));
}

// All times are in seconds. The before and after spans are (start, end) pairs, and each one is
// added as a photo of length end minus start.
struct StartCase {
    const char* name;
    std::vector<std::pair<double, double>> before, after; // spans of the neighbours
    double start, length; // of the slide under test
    // The start passed to setTimestamp and the start expected after clamping.
    double requested, expected;
};

TEST_F(SlideTimingTest, StartsAreClampedAgainstTheNeighbours)
{
    // Worked bounds: with the previous slide ending at 10 and a length of 4, the start can't be
    // below 6. With the next slide ending at 22, it can't be above 18. With the slide two ahead
    // starting at 26 and a length of 8, the start can't be above 18.
    const StartCase cases[] = {
        { "may not end before the previous slide ends", { { 0, 10 } }, {}, 6, 4, 3, 6 },
        { "may not overlap the slide two places back", { { 0, 2 }, { 1, 10 } }, {}, 2, 9, 1.5, 2 },
        { "may not start after the next slide starts", {}, { { 20, 30 } }, 10, 4, 25, 20 },
        { "may not end after the next slide ends", {}, { { 20, 22 } }, 10, 4, 25, 18 },
        { "may not overlap the slide two places ahead", {}, { { 20, 30 }, { 26, 40 } }, 5, 8, 19, 18 },
        { "is free between its neighbours", { { 0, 10 } }, { { 30, 40 } }, 12, 4, 15, 15 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own track, filled in order with the earlier slides, the slide under
        // test and the later slides.
        auto track = QVTrack::init();
        for (const auto& [start, end] : c.before)
            track->addSlidesObject(photo(start, end - start));
        auto slide = photo(c.start, c.length);
        track->addSlidesObject(slide);
        for (const auto& [start, end] : c.after)
            track->addSlidesObject(photo(start, end - start));
        slide->setTimestamp(sec(c.requested));
        EXPECT_EQ(slide->timestamp(), sec(c.expected));
    }
}

TEST_F(SlideTimingTest, DurationsAreClampedAgainstThePreviousEndAndTheNextSlides)
{
    // Slide 1 starts at 10 s, so its length is bounded below by the 12 s end before it and above
    // by the 29 s start two places on. Slide 2 starts at 18 s and can't run past the 40 s end of
    // slide 3.
    auto track = trackOf({ { 5, 12 }, { 10, 20 }, { 18, 30 }, { 29, 40 } });
    const auto slide = track->slideAtIndex(1);
    slide->setDuration(sec(1));
    EXPECT_EQ(slide->duration(), sec(2)); // may not end before the previous slide (12 s)
    slide->setDuration(sec(100));
    EXPECT_EQ(slide->duration(), sec(19)); // may not reach the slide two places ahead (29 s)
    const auto third = track->slideAtIndex(2);
    third->setDuration(sec(100));
    EXPECT_EQ(third->duration(), sec(22)); // may not end after the next slide ends (40 s)
}

TEST_F(SlideTimingTest, TimeBoundsSaturateInsteadOfOverflowing)
{
    auto still = photo(0, 4);
    const int64_t late = INT64_MAX - sec(1);
    // sec(1) before INT64_MAX is kept as given. The later duration is then capped so that start
    // plus duration still fits in int64_t.
    still->setTimestamp(late);
    EXPECT_EQ(still->timestamp(), late);
    still->setDuration(sec(10));
    EXPECT_GT(still->duration(), 0);
    EXPECT_LE(still->duration(), INT64_MAX - late);
}

TEST_F(SlideTimingTest, SourceTimesMapBothWaysAndOutsideTimesAnswerTheEdges)
{
    auto clip = movie(10, 5, 60);
    // The clip plays 10 to 15 s from an in-point of 3 s, so a source time is t - 10 + 3: 12 s
    // gives 5 s, and the end, 15 s, gives 8 s.
    clip->setTimestampOfSource(sec(3));
    EXPECT_EQ(clip->timestampToSourceTimestamp(sec(12)), sec(5));
    EXPECT_EQ(clip->timestampToSourceTimestamp(sec(15)), sec(8));
    EXPECT_EQ(clip->timestampFromSourceTimestamp(sec(8)), sec(15));
    // A time outside the slide gives the in-point and logs a warning. A source time before the
    // in-point gives the slide's start.
    EXPECT_EQ(clip->timestampToSourceTimestamp(sec(16)), sec(3));
    EXPECT_TRUE(log.contains("Warning: Timestamp(16000000) not in slide range(10000000-15000000)"));
    EXPECT_EQ(clip->timestampFromSourceTimestamp(sec(1)), sec(10));
    EXPECT_TRUE(log.contains("Warning: Timestamp(1000000) not in source range(3000000-8000000)"));
}

TEST_F(SlideTimingTest, DurationOfSourceFollowsTheKindAndLogsAMissingResource)
{
    EXPECT_EQ(photo(0, 1)->durationOfSource(), QVBaseFunction::noDurationLimited());
    auto clip = movie(0, 5, 42);
    EXPECT_EQ(clip->durationOfSource(), sec(42));
    library->remove("movie");
    // With the resource gone, the source length falls to 0 and the missing identifier is logged.
    EXPECT_EQ(clip->durationOfSource(), 0);
    EXPECT_TRUE(log.contains("Error identifier: movie"));
    // A slide whose source left keeps the shortest length instead of a negative one.
    clip->setDuration(sec(3));
    EXPECT_EQ(clip->duration(), sec(0.5));
}

TEST_F(SlideTimingTest, FixedEndResizeKeepsTheEndAndMovesAMediaInPoint)
{
    auto clip = movie(10, 10, 60);
    // Span 10 to 20 s with the in-point at 4 s. Keeping the end at 20 s with a 6 s length moves
    // the start to 14 s and the in-point by the same 4 s, to 8 s.
    clip->setTimestampOfSource(sec(4));
    clip->fixedEndTimestampSetDuration(sec(6));
    EXPECT_EQ(span(clip), std::make_pair(14.0, 20.0));
    EXPECT_EQ(clip->timestampOfSource(), sec(8));
    // Earlier than where the source begins it cannot start.
    clip->fixedEndTimestampSetDuration(sec(100));
    EXPECT_EQ(span(clip), std::make_pair(6.0, 20.0));
    EXPECT_EQ(clip->timestampOfSource(), 0);
    clip->fixedEndTimestampSetDuration(sec(100));
    EXPECT_EQ(span(clip), std::make_pair(6.0, 20.0));
}

TEST_F(SlideTimingTest, FixedEndResizeKeepsMotionsAndFadesWhereTheyWereOnTheTimeline)
{
    auto clip = movie(10, 10, 60);
    auto motion = QVSlideMotion::initWithTimestamp(sec(16), sec(2), QSizeF(640, 360), clip);
    ASSERT_EQ(clip->addSlideMotion(motion), 0);
    auto fade = QVAudioFade::initWithTimestamp(sec(17), sec(1), clip);
    ASSERT_EQ(clip->addAudioFade(fade), 0);
    // The start moves from 10 to 15 s, and the motion and fade keep their absolute times on the
    // timeline.
    clip->fixedEndTimestampSetDuration(sec(5));
    EXPECT_EQ(motion->timestamp(), sec(16));
    EXPECT_EQ(fade->timestamp(), sec(17));
}

// at is the split time in seconds, and splits says whether a split is expected there.
struct SplitCase {
    double at;
    bool splits;
};

TEST_F(SlideTimingTest, SplitNeedsHalfASecondOnEitherSide)
{
    const SplitCase cases[]
        = { { 5.4, false }, { 5.5, true }, { 9, true }, { 14.4, true }, { 14.5, false }, { 20, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        auto still = photo(5, 10);
        // The first part comes back as a new slide, and the original slide becomes the second
        // part.
        auto first = still->splitAtTimestamp(sec(c.at));
        EXPECT_EQ(first != nullptr, c.splits);
        if (first) {
            EXPECT_EQ(span(first), std::make_pair(5.0, c.at));
            EXPECT_EQ(span(still), std::make_pair(c.at, 15.0));
            EXPECT_NE(first->identifier(), still->identifier());
        } else {
            EXPECT_EQ(span(still), std::make_pair(5.0, 15.0));
        }
    }
}

TEST_F(SlideTimingTest, SplitOfAMediaSlideMovesTheSecondPartsInPoint)
{
    auto clip = movie(5, 10, 60);
    clip->setTimestampOfSource(sec(1));
    // Splitting at 9 s, 4 s after the 5 s start, moves the second part's in-point from 1 to 5 s,
    // while the first part keeps 1 s.
    auto first = clip->splitAtTimestamp(sec(9));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timestampOfSource(), sec(1));
    EXPECT_EQ(clip->timestampOfSource(), sec(5));
}

TEST_F(SlideTimingTest, SplitKeepsEachMotionOnThePartsItTouches)
{
    auto still = photo(5, 10);
    auto early = QVSlideMotion::initWithTimestamp(sec(6), sec(2), QSizeF(400, 300), still);
    auto across = QVSlideMotion::initWithTimestamp(sec(8), sec(2), QSizeF(400, 300), still);
    ASSERT_EQ(still->addSlideMotion(early), 0);
    ASSERT_EQ(still->addSlideMotion(across), 0);
    // The motion from 6 to 8 s touches only the first part, 5 to 9 s. The motion from 8 to 10 s
    // crosses 9 s, so both parts get it, and the second part keeps the same object.
    auto first = still->splitAtTimestamp(sec(9));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->countOfMotions(), 2);
    ASSERT_EQ(still->countOfMotions(), 1);
    EXPECT_EQ(still->motions().first(), across);
}

TEST_F(SlideTimingTest, SplitNextToAnOverlappingNeighbourPlacesTheSecondPartExactly)
{
    // The second part must not be held back by the neighbour that starts at 19 s.
    auto track = trackOf({ { 0, 20 }, { 19, 30 } });
    const auto slide = track->slideAtIndex(0);
    auto first = slide->splitAtTimestamp(sec(15));
    ASSERT_TRUE(first);
    EXPECT_EQ(span(first), std::make_pair(0.0, 15.0));
    EXPECT_EQ(span(slide), std::make_pair(15.0, 20.0));
    // Added back, the first part goes before the slide's second part and before the neighbour that
    // starts at 19 s.
    track->addSlidesObject(first);
    EXPECT_EQ(track->slidesIdentifiers(),
        QStringList({ first->identifier(), slide->identifier(), track->slideAtIndex(2)->identifier() }));
}

TEST_F(SlideTimingTest, SplitRefusesWhenTheFirstPartWouldLieInsideTheNeighbour)
{
    auto track = trackOf({ { 5, 16 }, { 10, 20 } });
    const auto slide = track->slideAtIndex(1);
    const auto previousTransition = track->slideAtIndex(0)->outTransition();
    ASSERT_TRUE(previousTransition);
    // The first part would run 10 to 12 s, entirely inside 5 to 16 s, so the split is refused. The
    // span and the previous slide's transition stay as they were.
    EXPECT_FALSE(slide->splitAtTimestamp(sec(12)));
    EXPECT_EQ(span(slide), std::make_pair(10.0, 20.0));
    EXPECT_EQ(track->slideAtIndex(0)->outTransition(), previousTransition);
}

TEST_F(SlideTimingTest, ARefusedSplitLeavesMotionsThatTouchWhereTheyWere)
{
    // Refused (the first part would lie inside the earlier slide); on the way the slide's start
    // moved, and putting the motions back one by one met the next one still standing early.
    auto track = trackOf({ { 5, 16 }, { 10, 20 } });
    const auto slide = track->slideAtIndex(1);
    // The two motions touch at 14.5 s.
    auto a = QVSlideMotion::initWithTimestamp(sec(12.5), sec(2), QSizeF(400, 300), slide);
    auto b = QVSlideMotion::initWithTimestamp(sec(14.5), sec(2), QSizeF(400, 300), slide);
    ASSERT_EQ(slide->addSlideMotion(a), 0);
    ASSERT_EQ(slide->addSlideMotion(b), 0);
    EXPECT_FALSE(slide->splitAtTimestamp(sec(12)));
    EXPECT_EQ(a->timestamp(), sec(12.5));
    EXPECT_EQ(b->timestamp(), sec(14.5));
    EXPECT_EQ(span(slide), std::make_pair(10.0, 20.0));
}

TEST_F(SlideTimingTest, ARefusedSplitLeavesAMotionReachingOutOfTheSlideWhereItWas)
{
    // A motion past the slide's end (a resize from the start leaves such): the end bound of its
    // setter would pull it in.
    auto track = trackOf({ { 5, 16 }, { 10, 20 } });
    const auto slide = track->slideAtIndex(1);
    // Its own picture size differs from the slide's (a text slide's motion keeps the size the
    // text had when it was made); putting it back must not touch that either.
    auto motion = QVSlideMotion::initWithTimestamp(sec(18), sec(2), QSizeF(123, 45), slide);
    ASSERT_EQ(slide->addSlideMotion(motion), 0);
    // The slide now ends at 19.5 s, so the motion from 18 to 20 s reaches past it. The assertion
    // confirms the resize left the motion in place.
    slide->setDuration(sec(9.5));
    ASSERT_EQ(motion->timestamp(), sec(18));
    const QSizeF size = motion->oriSize();
    EXPECT_FALSE(slide->splitAtTimestamp(sec(12)));
    EXPECT_EQ(motion->timestamp(), sec(18));
    EXPECT_EQ(motion->oriSize(), size);
}

TEST_F(SlideTimingTest, SplitRefusesWhenTheSecondPartWouldLieInsideTheNextSlide)
{
    // At or after the next slide's start the second part would lie inside that slide.
    for (const double at : { 16.0, 17.0 }) {
        SCOPED_TRACE(at);
        // The slide runs 10 to 20 s and the next one starts at 16 s.
        auto track = trackOf({ { 10, 20 }, { 16, 25 } });
        const auto slide = track->slideAtIndex(0);
        const auto transition = slide->outTransition();
        ASSERT_TRUE(transition);
        EXPECT_FALSE(slide->splitAtTimestamp(sec(at)));
        EXPECT_EQ(span(slide), std::make_pair(10.0, 20.0));
        EXPECT_EQ(slide->outTransition(), transition);
    }
    // Just before it the split is fine.
    auto track = trackOf({ { 10, 20 }, { 16, 25 } });
    EXPECT_TRUE(track->slideAtIndex(0)->splitAtTimestamp(sec(15.5)));
}

} // namespace
