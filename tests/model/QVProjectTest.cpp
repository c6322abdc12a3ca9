/*
 * Tests the project model: its defaults, the rules for the track list and frame rate, length and
 * cursor stepping, observer notices for derived keys, slide moves and lookups across tracks, range
 * selection, and title. Each test starts from a fresh project. layout() appends one track per row,
 * holding photo slides at the given start and end seconds. ids() reads a track's slide order
 * without creating tracks.
 */
#include "media/QVSampleDescription.h"
#include "model/QVSlideTransition.h"
#include "tests/model/SlideTestSupport.h"

#include <cmath>
#include <limits>

namespace {

class ProjectTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        project = QVProject::init();
    }
    // A project whose tracks hold photo slides at the given spans.
    void layout(std::initializer_list<std::initializer_list<std::pair<double, double>>> rows)
    {
        for (const auto& row : rows) {
            // Inserting at the current count appends, so row i becomes track i.
            auto track = project->insertTrackAtIndex(project->countOfTracks());
            for (const auto& [start, end] : row) {
                auto slide = photo(start, end - start);
                slide->setProject(project);
                track->addSlidesObject(slide);
            }
        }
    }
    QStringList ids(qsizetype track) const
    {
        return project->currentTrackAtIndex(track)->slidesIdentifiers();
    }

    std::shared_ptr<QVProject> project;
};

TEST_F(ProjectTest, ANewProjectHasTheDefaultsAndOneTrackOnFirstRead)
{
    // A new project reports no tracks until tracks() is read. That read creates one default track,
    // while currentTracks() does not.
    EXPECT_EQ(project->countOfTracks(), 0);
    EXPECT_TRUE(project->currentTracks().isEmpty());
    EXPECT_EQ(project->tracks().size(), 1);
    EXPECT_EQ(project->countOfTracks(), 1);
    EXPECT_EQ(project->resolution(), QSizeF(1920, 1080));
    EXPECT_EQ(project->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(project->version(), "1.0.0");
    EXPECT_EQ(project->frameRate(), 30);
    EXPECT_EQ(project->timestampOfCursor(), 0);
    EXPECT_EQ(project->videoCodecID(), 0);
    EXPECT_FALSE(project->needSaved());
    EXPECT_EQ(project->title(), "Untitled");
    EXPECT_EQ(project->length(), 0);
    EXPECT_EQ(project->formatLength(), "Duration: 00:00:00.00");
}

TEST_F(ProjectTest, TrackLookupAppendsOneTrackAndInsertionsClampTheirIndex)
{
    project->insertTrackAtIndex(0);
    project->insertTrackAtIndex(1);
    // With two tracks, asking for index 7 appends exactly one track, at index 2, and not enough
    // tracks to reach 7.
    const auto appended = project->trackAtIndex(7);
    EXPECT_EQ(project->countOfTracks(), 3);
    EXPECT_EQ(project->currentTrackAtIndex(2), appended);
    auto extra = QVTrack::init();
    // Index 10 is clamped to the end, so extra lands at index 3, and index 4 then reads as null.
    project->insertObjectInTracksAtIndex(extra, 10);
    EXPECT_EQ(project->currentTrackAtIndex(3), extra);
    EXPECT_EQ(project->indexOfTrackWithIdentifier(extra->identifier()), 3);
    EXPECT_FALSE(project->currentTrackAtIndex(4));
    EXPECT_EQ(project->countOfTracks(), 4);
}

TEST_F(ProjectTest, MovingATrackSwapsNeighboursAndRefusesTheEdges)
{
    // A true second argument moves a track toward index 0. The first track can't move up, the last
    // can't move down, and an index out of range or an empty project is refused.
    EXPECT_FALSE(project->moveTrackWithIndex(0, false)); // empty project
    EXPECT_FALSE(project->moveTrackWithIndex(0, true));
    auto a = project->insertTrackAtIndex(0);
    auto b = project->insertTrackAtIndex(1);
    EXPECT_FALSE(project->moveTrackWithIndex(0, true));
    EXPECT_FALSE(project->moveTrackWithIndex(1, false));
    EXPECT_FALSE(project->moveTrackWithIndex(5, true));
    EXPECT_FALSE(project->moveTrackWithIndex(-1, false));
    EXPECT_EQ(project->currentTracks(), QVTrackList({ a, b }));
    EXPECT_TRUE(project->moveTrackWithIndex(1, true));
    EXPECT_EQ(project->currentTracks(), QVTrackList({ b, a }));
    EXPECT_TRUE(project->moveTrackWithIndex(0, false));
    EXPECT_EQ(project->currentTracks(), QVTrackList({ a, b }));
}

TEST_F(ProjectTest, FrameRateIsClampedAndAnUnusableRateReadsAsThirty)
{
    const struct {
        double set, read;
    } cases[] = { { 5, 10 }, { 120, 60 }, { 25, 25 }, { std::numeric_limits<double>::quiet_NaN(), 30 } };
    for (const auto& c : cases) {
        project->setFrameRate(c.set);
        EXPECT_EQ(project->frameRate(), c.read);
    }
    project->setFrameRate(25);
    // A frame is one million units divided by the rate, truncated: 1000000/25 = 40000 and
    // 1000000/30 = 33333.
    EXPECT_EQ(project->unitsPerFrame(), 40000);
    project->setFrameRate(30);
    EXPECT_EQ(project->unitsPerFrame(), 33333);
    // Values a document may hold: unusable ones read as 30 (and are stored back), 5 stays 5.
    const struct {
        double stored, read;
    } stored[]
        = { { 0, 30 }, { 1e-9, 30 }, { -3, 30 }, { std::numeric_limits<double>::infinity(), 30 }, { 5, 5 } };
    for (const auto& c : stored) {
        // restoreFrameRate skips the lower clamp, so a stored 5 stays 5. Zero, tiny, negative and
        // infinite values read as 30 and are written back, which the key-value read confirms.
        project->restoreFrameRate(c.stored);
        EXPECT_EQ(project->currentFrameRate(), c.read);
        EXPECT_EQ(project->frameRate(), c.read);
        EXPECT_EQ(project->valueForKey("frameRate").toDouble(), c.read);
    }
}

TEST_F(ProjectTest, LengthFollowsTheLongestTrackAndIsAnnounced)
{
    // With slides at 0–4 s and 1–9 s, the length is the latest end, 9 s.
    layout({ { { 0, 4 } }, { { 1, 9 } } });
    EXPECT_EQ(project->length(), sec(9));
    int announcements = 0;
    auto token = project->observe("formatLength",
        [&](mv::Observable&, const QString&, const mv::KeyChange&, const QString&) { ++announcements; });
    // A 10 s duration from a 1 s start ends at 11 s, and that change is announced once on
    // formatLength.
    project->currentTrackAtIndex(1)->slideAtIndex(0)->setDuration(sec(10));
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(project->length(), sec(11));
    project->removeObjectFromTracksAtIndex(1);
    EXPECT_EQ(announcements, 2);
    EXPECT_EQ(project->length(), sec(4));
    project->setTimestampOfCursor(sec(4));
    // At the end of the project the next cursor position stays at the length; from 0 it advances
    // one frame at the default 30 fps.
    EXPECT_EQ(project->nextTimestampOfCursor(), sec(4));
    project->setTimestampOfCursor(0);
    EXPECT_EQ(project->nextTimestampOfCursor(), 33333);
    // Compared unsigned: a cursor before the start lies beyond the end.
    project->setTimestampOfCursor(-100000);
    EXPECT_EQ(project->nextTimestampOfCursor(), sec(4));
    project->setTimestampOfCursor(INT64_MAX);
    EXPECT_EQ(project->nextTimestampOfCursor(), sec(4));
    auto description = QVSampleDescription::initWithSampleRate(48000, 2, 1);
    // 4 s at 48000 samples per second gives 192000 samples.
    EXPECT_EQ(project->numberOfSamplesWithDescription(*description), 4 * 48000);
}

TEST_F(ProjectTest, ResolutionAndItsMembersAnnounceEachOther)
{
    QStringList told;
    auto w = project->observe("width",
        [&](mv::Observable&, const QString& key, const mv::KeyChange&, const QString&) { told.append(key); });
    auto r = project->observe("resolution",
        [&](mv::Observable&, const QString& key, const mv::KeyChange&, const QString&) { told.append(key); });
    // setResolution notifies both keys once. setHeight changes the resolution, and that notifies
    // both keys again, for two notices each.
    project->setResolution(QSizeF(640, 480));
    project->setHeight(360);
    EXPECT_EQ(project->resolution(), QSizeF(640, 360));
    // Through the resolution, a change of the height reaches the width's observers too.
    EXPECT_EQ(told.count("width"), 2);
    EXPECT_EQ(told.count("resolution"), 2);
}

TEST_F(ProjectTest, CanMoveAnswersForTheEmptyRowWithoutAddingATrack)
{
    layout({ { { 0, 5 } }, { { 0, 10 } } });
    const QString id = ids(0).first();
    // Rows 2 and 9 are past the last track and count as an empty row, so the answer is yes without
    // adding a track.
    EXPECT_TRUE(project->canMoveSlideWithIdentifier(id, 2, {}));
    EXPECT_TRUE(project->canMoveSlideWithIdentifier(id, 9, {}));
    EXPECT_FALSE(project->canMoveSlideWithIdentifier(id, -1, {}));
    EXPECT_FALSE(project->canMoveSlideWithIdentifier(id, qsizetype(NSNotFound), {}));
    EXPECT_FALSE(project->canMoveSlideWithIdentifier("nobody", 2, {}));
    EXPECT_EQ(project->countOfTracks(), 2);
    // Track 1's 0–10 s slide overlaps, and on track 0 the slide collides with itself unless its
    // own id is in the ignore list.
    EXPECT_FALSE(project->canMoveSlideWithIdentifier(id, 1, {}));
    EXPECT_FALSE(project->canMoveSlideWithIdentifier(id, 0, {}));
    EXPECT_TRUE(project->canMoveSlideWithIdentifier(id, 0, { id }));
}

TEST_F(ProjectTest, MovingASlideToTheRowBelowAppendsATrack)
{
    layout({ { { 0, 5 } } });
    const QString id = ids(0).first();
    // Moving to the slide's own track leaves it in place; row 1 is past the end, so a track is
    // appended to receive the slide.
    project->moveSlideWithIdentifier(id, 0); // its own track: refused
    EXPECT_EQ(ids(0), QStringList({ id }));
    project->moveSlideWithIdentifier(id, 1);
    EXPECT_EQ(project->countOfTracks(), 2);
    EXPECT_TRUE(ids(0).isEmpty());
    EXPECT_EQ(ids(1), QStringList({ id }));
    EXPECT_EQ(project->trackWithSlideIdentifier(id), project->currentTrackAtIndex(1));
    EXPECT_EQ(project->slideWithIdentifier(id)->container(), project->currentTrackAtIndex(1));
}

TEST_F(ProjectTest, LookupsSearchTracksFromTheTop)
{
    layout({ { { 0, 7 }, { 5, 12 } }, { { 6, 8 } } });
    // At 6 s, track 0 gives two slides and track 1 gives one. Results come from the top track
    // first, so the lower track's slide is last.
    const auto slides = project->slidesAtTimestamps(sec(6));
    ASSERT_EQ(slides.size(), 3);
    EXPECT_EQ(slides[2]->identifier(), ids(1).first());
    // The overlapping 0–7 and 5–12 s slides on track 0 yield the transition looked up here.
    const auto transition = project->currentTrackAtIndex(0)->slideTransitions().first();
    EXPECT_EQ(project->trackWithSlideTransition(transition.get()), project->currentTrackAtIndex(0));
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier(ids(1).first()), 1);
    EXPECT_EQ(project->indexOfTrackWithSlideIdentifier("nobody"), qsizetype(NSNotFound));
    EXPECT_EQ(project->slidesWithIdentifiers({ ids(1).first(), ids(0).first() }).size(), 2);
}

TEST_F(ProjectTest, RangeSelectionRunsAcrossTracksInBothDirections)
{
    // Track 1 is empty. Ranges run in track-then-position order between the two ids, in the
    // direction given, and skip the empty track.
    layout({ { { 0, 1 }, { 2, 3 } }, {}, { { 0, 1 }, { 2, 3 }, { 4, 5 } } });
    const QStringList top = ids(0);
    const QStringList low = ids(2);
    EXPECT_EQ(project->slidesIdentifiersFromID(top[1], low[1]), QStringList({ top[1], low[0], low[1] }));
    EXPECT_EQ(project->slidesIdentifiersFromID(low[1], top[1]), QStringList({ low[1], low[0], top[1] }));
    EXPECT_EQ(project->slidesIdentifiersFromID(low[2], low[0]), QStringList({ low[2], low[1], low[0] }));
    // An unknown end id gives an empty list, while an empty end id gives just the start slide.
    EXPECT_TRUE(project->slidesIdentifiersFromID(top[0], "nobody").isEmpty());
    EXPECT_EQ(project->slidesIdentifiersFromID(top[0], QString()), QStringList({ top[0] }));
}

TEST_F(ProjectTest, TitleIsTheFileNameWithoutItsExtension)
{
    // The title drops the folder and the extension, and the extension is reported without its dot.
    project->setProjectFile("/some/folder/My Film.miroVantel");
    EXPECT_EQ(project->title(), "My Film");
    EXPECT_EQ(QVProject::extension(), "miroVantel");
}

} // namespace
