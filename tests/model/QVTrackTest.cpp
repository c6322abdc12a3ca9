/*
 * Exercises the track model through the library fixture: which slides may be inserted, where they
 * land in start order, lookups by time, index, identifier and neighbour, transitions between
 * overlapping slides, transition removal with undo and redo, length notifications and archiving.
 * Each test builds a fresh track from start/end pairs in seconds, and the photo helper takes a
 * start and a duration. Overlapping neighbours get a transition between them, as the transition
 * tests show. The archive test removes a resource from the fixture's library between archiving and
 * unarchiving, so decoding sees the library as it is at that moment.
 */
#include "model/QVSlideTransition.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "tests/model/SlideTestSupport.h"

namespace {

using TrackTest = LibraryTest;

// One insertion scenario: the slides already on the track as start/end seconds, the candidate's
// start and end, and whether canInsertSlide should accept it.
struct InsertCase {
    const char* name;
    std::vector<std::pair<double, double>> slides;
    double start, end;
    bool accepted;
};

// The cases pin down the rule: a candidate is refused when it wholly covers a slide, lies wholly
// inside one, or starts inside the overlap of two neighbours (6 lies in the 5 to 7 overlap of the
// first case). A partial overlap with one slide, or across two touching slides, is accepted.
TEST_F(TrackTest, InsertionCheckRefusesCoveringNestingAndReachingIntoTransitions)
{
    const InsertCase cases[] = {
        { "reaches into the transition", { { 0, 7 }, { 5, 12 } }, 6, 9, false },
        { "overlaps one neighbour partly", { { 0, 7 }, { 5, 12 } }, 10, 20, true },
        { "covers the later slide", { { 0, 7 }, { 5, 12 } }, 4, 13, false },
        { "covers the middle slide", { { 0, 10 }, { 20, 30 }, { 40, 50 } }, 12, 35, false },
        { "overlaps the middle slide partly", { { 0, 10 }, { 20, 30 }, { 40, 50 } }, 12, 25, true },
        { "covers the only slide", { { 20, 30 } }, 0, 35, false },
        { "overlaps the only slide partly", { { 20, 30 } }, 0, 25, true },
        { "lies inside a slide", { { 20, 30 } }, 22, 25, false },
        { "spans two touching slides partly", { { 0, 10 }, { 10, 20 } }, 8, 12, true },
        { "goes into an empty track", {}, 0, 5, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh track per case, so no slides carry over from earlier cases.
        auto track = QVTrack::init();
        for (const auto& [start, end] : c.slides)
            track->addSlidesObject(photo(start, end - start));
        // The candidate is only checked, never added, so the track stays as built.
        EXPECT_EQ(track->canInsertSlide(photo(c.start, c.end - c.start)), c.accepted);
    }
}

TEST_F(TrackTest, ASlideOverItsOwnPlaceFitsOnlyWhenIgnored)
{
    // The slide at index 1 spans 10 to 15.
    auto track = trackOf({ { 0, 7 }, { 10, 15 } });
    const auto slide = track->slideAtIndex(1);
    // A slide already on the track collides with its own span.
    EXPECT_FALSE(track->canInsertSlide(slide));
    // The second argument lists identifiers to skip; passing the slide's own one makes its current
    // span count as free.
    EXPECT_TRUE(track->canInsertSlide(slide, { slide->identifier() }));
}

TEST_F(TrackTest, AddKeepsStartOrderAndTakesTheSlide)
{
    // Starts 0, 5 and 9; the new slide also starts at 5 and lands at index 2, after the existing
    // slide with the same start.
    auto track = trackOf({ { 0, 4 }, { 5, 8 }, { 9, 12 } });
    auto slide = photo(5, 1);
    track->addSlidesObject(slide);
    EXPECT_EQ(track->indexOfSlide(slide.get()), 2);
    // Adding also sets the slide's container to the track.
    EXPECT_EQ(slide->container(), track);
    // A slide never added answers NSNotFound, compared after conversion to qsizetype.
    EXPECT_EQ(track->indexOfSlide(photo(1, 1).get()), qsizetype(NSNotFound));
}

TEST_F(TrackTest, AddAtAnIndexPlacesTheSlideAmongItsNamesakesInTimeOnly)
{
    // Starts 0, 5, 5, 9: a slide starting at 5 may go to index 1, 2 or 3 and nowhere else.
    const struct {
        qsizetype asked;
        qsizetype placed;
    } cases[] = { { -1, 3 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 3 }, { 99, 3 } };
    // Asked indices outside 1 to 3 are clamped: 0 becomes 1, while 4, 99 and -1 all become 3, so
    // -1 places the slide after its namesakes like the plain add.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        auto track = trackOf({ { 0, 4 }, { 5, 8 }, { 9, 12 } });
        // A second slide starting at 5, giving the starts 0, 5, 5, 9 the cases rely on.
        track->addSlidesObject(photo(5, 2));
        auto slide = photo(5, 1);
        track->addSlidesObject(slide, c.asked);
        EXPECT_EQ(track->indexOfSlide(slide.get()), c.placed);
        EXPECT_EQ(slide->container(), track);
        // Five slides: three from trackOf, the extra one at 5 and the one just placed.
        EXPECT_EQ(track->countOfSlides(), 5);
    }
    // A start no other slide has leaves no choice.
    auto track = trackOf({ { 0, 4 }, { 9, 12 } });
    auto slide = photo(5, 1);
    // With starts 0 and 9, a slide at 5 can only sit at index 1, so the asked 0 is overridden.
    track->addSlidesObject(slide, 0);
    EXPECT_EQ(track->indexOfSlide(slide.get()), 1);
}

TEST_F(TrackTest, LookupsByTimeIndexAndNeighbour)
{
    auto track = trackOf({ { 0, 7 }, { 5, 12 }, { 12, 20 } });
    const auto a = track->slideAtIndex(0);
    const auto b = track->slideAtIndex(1);
    const auto c = track->slideAtIndex(2);
    // At 6 both the first and second slides cover the time, since they overlap from 5 to 7.
    EXPECT_EQ(track->slidesWithTimestamp(sec(6)), QVSlideList({ a, b }));
    // Spans are half-open: b ends at 12, so only c answers at 12.
    EXPECT_EQ(track->slidesWithTimestamp(sec(12)), QVSlideList({ c }));
    EXPECT_TRUE(track->slidesWithTimestamp(sec(25)).isEmpty());
    // a ends at 7, so the single-slide lookup at 7 finds b.
    EXPECT_EQ(track->slideWithTimestamp(sec(7)), b);
    EXPECT_EQ(track->slideBeforeSlide(b.get()), a);
    EXPECT_FALSE(track->slideBeforeSlide(a.get()));
    EXPECT_FALSE(track->slideAfterSlide(c.get()));
    EXPECT_TRUE(track->isLastSlide(c.get()));
    // An index past the end answers null.
    EXPECT_FALSE(track->slideAtIndex(3));
    // Length is the end of the last slide, 20 seconds.
    EXPECT_EQ(track->length(), sec(20));
    EXPECT_EQ(track->slideWithIdentifier(b->identifier()), b);
    // The result follows track order, not the order in which the identifiers were asked.
    EXPECT_EQ(track->slidesWithIdentifiers({ c->identifier(), a->identifier() }), QVSlideList({ a, c }));
}

TEST_F(TrackTest, SlideIdsRunFromTheFirstToTheSecondInEitherDirection)
{
    auto track = trackOf({ { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 } });
    const QStringList ids = track->slidesIdentifiers();
    // The walk goes toward lower indices when the first identifier comes later on the track.
    EXPECT_EQ(track->slideIDsFromID(ids[3], ids[1]), QStringList({ ids[3], ids[2], ids[1] }));
    EXPECT_EQ(track->slideIDsFromID(ids[0], ids[2]), QStringList({ ids[0], ids[1], ids[2] }));
    EXPECT_EQ(track->slideIDsFromID(ids[2], ids[2]), QStringList({ ids[2] }));
    // An empty first identifier yields only the second one.
    EXPECT_EQ(track->slideIDsFromID(QString(), ids[1]), QStringList({ ids[1] }));
    EXPECT_TRUE(track->slideIDsFromID(QString(), QString()).isEmpty());
    // An identifier that is not on the track makes the whole range empty.
    EXPECT_TRUE(track->slideIDsFromID(ids[0], "elsewhere").isEmpty());
}

TEST_F(TrackTest, TransitionsAreFoundByTimeIdentifierAndSlides)
{
    // Overlaps 5 to 7 and 11 to 12 give exactly two transitions, checked below.
    auto track = trackOf({ { 0, 7 }, { 5, 12 }, { 11, 20 } });
    const auto transitions = track->slideTransitions();
    ASSERT_EQ(transitions.size(), 2);
    const auto a = track->slideAtIndex(0);
    const auto b = track->slideAtIndex(1);
    EXPECT_EQ(track->slideTransitionWithTimestamp(sec(5)), transitions[0]);
    // 7 is the end of the first overlap, which is half-open like the slides.
    EXPECT_FALSE(track->slideTransitionWithTimestamp(sec(7)));
    EXPECT_EQ(track->slideTransitionWithTimestamp(sec(11.5)), transitions[1]);
    EXPECT_EQ(track->slideTransitionWithIdentifier(transitions[1]->identifier()), transitions[1]);
    EXPECT_EQ(track->indexOfSlideTransition(transitions[1].get()), 1);
    // transitionToSlide is the one leading into b; transitionFromSlide is the one leaving it.
    EXPECT_EQ(track->transitionToSlide(b.get()), transitions[0]);
    EXPECT_EQ(track->transitionFromSlide(b.get()), transitions[1]);
    // Looked up by the identifier of the earlier slide of the pair.
    EXPECT_EQ(track->transitionFromSlideWithIdentifier(a->identifier()), transitions[0]);
    EXPECT_FALSE(track->slideTransitionAtIndex(2));
    // currentSlideTransitions matches the full list here.
    EXPECT_EQ(track->currentSlideTransitions(), transitions);
}

TEST_F(TrackTest, RemovingATransitionMovesTheLaterSlideAndUndoRestoresTheSameTransition)
{
    auto track = trackOf({ { 0, 7 }, { 5, 12 } });
    const auto a = track->slideAtIndex(0);
    const auto b = track->slideAtIndex(1);
    const auto transition = a->outTransition();
    // A name set on the transition, used below to show undo brings back this same object.
    transition->setTransitionName("Push(Top)");

    QVTransitionRemovalContext context;
    track->removeSlideTransition(a, &context);
    // b moves from 5 to 7, where a ends, so the two no longer overlap.
    EXPECT_EQ(span(b), std::make_pair(7.0, 12.0));
    EXPECT_FALSE(a->outTransition());
    EXPECT_EQ(context.transition, transition);
    EXPECT_EQ(context.slide, b);
    // The context records b's starts as the test expects them: oldValue 7 and newValue 5.
    EXPECT_EQ(context.oldValue, sec(7));
    EXPECT_EQ(context.newValue, sec(5));

    // Undo puts b back at 5 and reattaches the very transition object, name included.
    track->undoRemoveSlideTransitionWithContext(context);
    EXPECT_EQ(span(b), std::make_pair(5.0, 12.0));
    EXPECT_EQ(a->outTransition(), transition);
    EXPECT_EQ(a->outTransition()->transitionName(), "Push(Top)");

    // Redo repeats the move with the same context.
    track->redoRemoveSlideTransitionWithContext(context);
    EXPECT_EQ(span(b), std::make_pair(7.0, 12.0));
    EXPECT_FALSE(a->outTransition());

    QVTransitionRemovalContext untouched;
    untouched.oldValue = 42;
    // a has no outgoing transition any more, so this call writes nothing into the context and the
    // 42 set before survives.
    track->removeSlideTransition(a, &untouched);
    EXPECT_EQ(untouched.oldValue, 42);
}

TEST_F(TrackTest, LengthIsAnnouncedWhenTheLastSlideMovesOrTheListChanges)
{
    auto track = trackOf({ { 0, 4 }, { 5, 8 } });
    int announcements = 0;
    auto token = track->observe("length",
        [&](mv::Observable&, const QString&, const mv::KeyChange&, const QString&) { ++announcements; });
    // The first slide does not end the track; shrinking it to 3 seconds keeps the length at 8, so
    // nothing is announced.
    track->slideAtIndex(0)->setDuration(sec(3));
    EXPECT_EQ(announcements, 0);
    // The last slide now ends at 9, which changes the length and announces once.
    track->slideAtIndex(1)->setDuration(sec(4));
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(track->length(), sec(9));
    // Removing both slides in one call announces once, not once per slide.
    track->removeSlidesWithIdentifiers(track->slidesIdentifiers());
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(track->length(), 0);
    // A removed slide is no longer observed.
    auto gone = photo(0, 1);
    track->addSlidesObject(gone);
    EXPECT_EQ(announcements, 3);
    track->removeSlide(gone);
    const int before = announcements;
    // After removeSlide, the slide's own changes no longer reach the track's length observer.
    gone->setDuration(sec(2));
    EXPECT_EQ(announcements, before);
}

TEST_F(TrackTest, RemovalByResourceAnswersTheRemovedSlidesInOrder)
{
    auto track = QVTrack::init();
    // The third argument is the resource identifier that removeAllSlideWithResourceID matches on.
    auto a = photo(0, 2, "A");
    auto b = photo(3, 2, "B");
    auto c = photo(6, 2, "A");
    for (const auto& s : { a, b, c })
        track->addSlidesObject(s);
    // Both slides using resource A are returned in track order; b stays.
    EXPECT_EQ(track->removeAllSlideWithResourceID("A"), QVSlideList({ a, c }));
    EXPECT_EQ(track->slides(), QVSlideList({ b }));
    // The returned slide still reports the track as its container after removal.
    EXPECT_EQ(a->container(), track);
}

TEST_F(TrackTest, ArchiveRoundTripKeepsOrderDropsInvalidSlidesAndLinksTransitions)
{
    // Registration is asserted before any decoding is attempted.
    ASSERT_TRUE(QVTrack::registerArchiveClass());
    auto track = QVTrack::init();
    track->setMuteAudio(true);
    auto a = photo(0, 7, "keep");
    auto gone = photo(20, 2, "gone");
    auto b = photo(5, 10, "keep");
    track->addSlidesObject(a);
    track->addSlidesObject(b);
    // Added out of time order; the track sorts them by start as 0, 5, 20.
    track->addSlidesObject(gone);
    a->outTransition()->setTransitionName("Move In(Right)");
    // The archive is written while all three resources still exist in the library.
    const QByteArray data = mv::KeyedArchiver::archivedData(mv::CodingPtr(track));
    ASSERT_FALSE(data.isEmpty());
    // Removing the resource after archiving leaves gone without its resource at decode time, and
    // the decoded track drops it.
    library->remove("gone");

    auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVTrack>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->identifier(), track->identifier());
    EXPECT_TRUE(back->muteAudio());
    EXPECT_EQ(back->slidesIdentifiers(), QStringList({ a->identifier(), b->identifier() }));
    const auto first = back->slideAtIndex(0);
    // Decoded slides point to the decoded track, not the original.
    EXPECT_EQ(first->container(), back);
    const auto transition = first->storedOutTransition();
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->transitionName(), "Move In(Right)");
    // The decoded transition links the decoded slides: inSlide is the first and outSlide the
    // second.
    EXPECT_EQ(transition->inSlide(), first);
    EXPECT_EQ(transition->outSlide(), back->slideAtIndex(1));
    // Truncated data decodes to null.
    EXPECT_FALSE(mv::KeyedUnarchiver::unarchivedObjectOfClass<QVTrack>(data.left(40)));
}

} // namespace
