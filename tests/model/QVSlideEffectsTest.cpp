/*
 * Exercises the motion and audio-fade lists that a QVSlide keeps. It covers status codes from
 * adding, ordering by time, lookups by time and by neighbour, access by identifier, free-range
 * queries, pruning, and the change announcements that observers receive. Clips come from the movie
 * and photo helpers, times are given in seconds through sec, and refusal messages are read back
 * from log. Each effect is created bound to its slide. The announcement tests put one observer on
 * each list key, run every mutator once per list, and require that only the changed list is
 * announced. They also require the old length at the prior notice and the new length at the later
 * one.
 */
#include "tests/model/SlideTestSupport.h"

namespace {

class SlideEffectsTest : public LibraryTest {
protected:
    // The length is the difference of two sec values, so the motion ends exactly at sec(end) with
    // no rounding drift. The 640x360 size is arbitrary, because only times are checked here.
    std::shared_ptr<QVSlideMotion> motion(const std::shared_ptr<QVSlide>& slide, double start, double end)
    {
        return QVSlideMotion::initWithTimestamp(sec(start), sec(end) - sec(start), QSizeF(640, 360), slide);
    }
    std::shared_ptr<QVAudioFade> fade(const std::shared_ptr<QVSlide>& slide, double start, double end)
    {
        return QVAudioFade::initWithTimestamp(sec(start), sec(end) - sec(start), slide);
    }
};

TEST_F(SlideEffectsTest, AddAnswersItsStatusAndKeepsTimeOrder)
{
    // The status cases below show that this clip spans 10 s to 20 s.
    auto clip = movie(10, 10, 60);
    auto existing = motion(clip, 12, 14);
    ASSERT_EQ(clip->addSlideMotion(existing), 0);
    const struct {
        double start, end;
        int32_t status;
    } cases[] = { { 13, 15, 1 }, { 9, 11, 2 }, { 19, 21, 2 }, { 14, 16, 0 }, { 10, 12, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(clip->addSlideMotion(motion(clip, c.start, c.end)), c.status);
    }
    // A null motion is refused with its own status and leaves the list unchanged.
    EXPECT_EQ(clip->addSlideMotion(nullptr), 4);
    const auto list = clip->motions();
    // Three motions remain, sorted by start time. The 10 s motion was added last but comes first,
    // so insertion follows time and not call order.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->timestamp(), sec(10));
    EXPECT_EQ(list[1], existing);
    EXPECT_EQ(list[2]->timestamp(), sec(14));
    EXPECT_TRUE(clip->isOverlaySlideMotion(existing.get()));
}

TEST_F(SlideEffectsTest, FadesGoBeforeTheirFirstLaterFade)
{
    auto clip = movie(8, 12, 60);
    // Three fades go in first. Then one fade earlier than all of them and one at 15-16 are added.
    // Each must land just before the first fade that starts later, which gives order 8, 11, 14,
    // 15, 17 with the new ones at indexes 0 and 3.
    for (const auto& [start, end] : { std::pair { 11.0, 12.0 }, { 14.0, 15.0 }, { 17.0, 18.0 } })
        ASSERT_EQ(clip->addAudioFade(fade(clip, start, end)), 0);
    auto first = fade(clip, 8, 9);
    auto middle = fade(clip, 15, 16);
    EXPECT_EQ(clip->addAudioFade(first), 0);
    EXPECT_EQ(clip->addAudioFade(middle), 0);
    const auto list = clip->audioFades();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(list[3], middle);
}

TEST_F(SlideEffectsTest, ASlideWithoutTheStreamHoldsNoList)
{
    auto still = photo(0, 10);
    // A still photo refuses a fade with status 2. The setter and the inserter store nothing, and
    // no fade list is created. Adding a motion, by contrast, succeeds and creates the motion list.
    EXPECT_EQ(still->addAudioFade(fade(still, 1, 2)), 2);
    still->setAudioFades({ fade(still, 1, 2) });
    still->insertObjectInAudioFadesAtIndex(fade(still, 3, 4), 0);
    EXPECT_FALSE(still->hasAudioFadeList());
    EXPECT_FALSE(still->hasMotionList());
    EXPECT_EQ(still->addSlideMotion(motion(still, 1, 2)), 0);
    EXPECT_TRUE(still->hasMotionList());
}

TEST_F(SlideEffectsTest, TimeLookupsIncludeAMotionsStartButNotAFadesStart)
{
    auto clip = movie(0, 30, 60);
    auto m = motion(clip, 12, 14);
    auto f = fade(clip, 12, 14);
    ASSERT_EQ(clip->addSlideMotion(m), 0);
    ASSERT_EQ(clip->addAudioFade(f), 0);
    // A motion matches both at its start and at its end, but one microsecond past the end matches
    // nothing. A fade does not match at its start but does match at its end.
    EXPECT_EQ(clip->motionAtTimestamp(sec(12)), m);
    EXPECT_EQ(clip->motionAtTimestamp(sec(14)), m);
    EXPECT_FALSE(clip->motionAtTimestamp(sec(14) + 1));
    EXPECT_FALSE(clip->audioFadeAtTimestamp(sec(12)));
    EXPECT_EQ(clip->audioFadeAtTimestamp(sec(14)), f);
}

TEST_F(SlideEffectsTest, BeforeAfterAndNeighbourLookups)
{
    auto clip = movie(0, 30, 60);
    // An empty list has no neighbours, so every lookup here answers null.
    EXPECT_FALSE(clip->motionBeforeTimestamp(sec(13)));
    auto a = motion(clip, 10, 11);
    auto b = motion(clip, 12, 14);
    ASSERT_EQ(clip->addSlideMotion(a), 0);
    ASSERT_EQ(clip->addSlideMotion(b), 0);
    // A motion counts as before a time only once it has ended by then. At 13 s, b is still
    // running, so a is the answer.
    EXPECT_EQ(clip->motionBeforeTimestamp(sec(13)), a);
    EXPECT_EQ(clip->motionBeforeTimestamp(sec(20)), b);
    // At 10 s, a has only started, so nothing qualifies.
    EXPECT_FALSE(clip->motionBeforeTimestamp(sec(10)));
    EXPECT_EQ(clip->motionAfterTimestamp(sec(10)), b);
    // An after lookup needs a strictly later start, so b starting at 12 s is not after 12 s.
    EXPECT_FALSE(clip->motionAfterTimestamp(sec(12)));
    EXPECT_EQ(clip->motionAfterMotion(a.get()), b);
    EXPECT_EQ(clip->motionBeforeMotion(b.get()), a);
    EXPECT_FALSE(clip->motionAfterMotion(b.get()));
    auto other = movie(0, 30, 60, "other");
    auto foreign = motion(other, 1, 2);
    ASSERT_EQ(other->addSlideMotion(foreign), 0);
    // A motion that belongs to another slide has no neighbour in this clip's list.
    EXPECT_FALSE(clip->motionAfterMotion(foreign.get()));
}

TEST_F(SlideEffectsTest, IdentifierOperationsWorkInListOrder)
{
    auto clip = movie(0, 30, 60);
    QVAudioFadeList fades;
    for (int i = 0; i < 4; ++i) {
        // The four fades sit at 1-2, 3-4, 5-6 and 7-8 s, so the list index equals the loop index.
        fades.append(fade(clip, 2 * i + 1, 2 * i + 2));
        ASSERT_EQ(clip->addAudioFade(fades.last()), 0);
    }
    const QStringList wanted { fades[3]->identifier(), fades[1]->identifier() };
    // Lookups by identifier answer in list order, not in the order of the identifier list. Asking
    // for fades 3 and 1 gives indexes {1,3} and fades 1 then 3.
    EXPECT_EQ(clip->indexesOfAudioFadesWithIdentifiers(wanted), QVIndexSet({ 1, 3 }));
    EXPECT_EQ(clip->audioFadesWithIdentifiers(wanted), QVAudioFadeList({ fades[1], fades[3] }));
    EXPECT_EQ(clip->audioFadesIdentifierWithIndexes({ 0, 2 }),
        QStringList({ fades[0]->identifier(), fades[2]->identifier() }));
    // The static helper keeps the order of the list it is given.
    EXPECT_EQ(QVSlide::audioFadeIdentifiersWithAudioFades({ fades[2], fades[0] }),
        QStringList({ fades[2]->identifier(), fades[0]->identifier() }));
    clip->removeFadesWithIdentifiers(wanted);
    EXPECT_EQ(clip->audioFades(), QVAudioFadeList({ fades[0], fades[2] }));
    clip->removeAudioFadeAtIndex(5); // a bad index changes nothing
    EXPECT_EQ(clip->countOfAudioFades(), 2);
}

TEST_F(SlideEffectsTest, FreeRangeEndsAtTheTimeAndRefusesShortOrTakenSpans)
{
    auto clip = movie(0, 30, 60);
    // On an empty clip the free range ends at the time asked for and reaches back 2 s, so 15 s
    // gives 13 s to 15 s.
    EXPECT_EQ(clip->rangeForMotionAtTimestamp(sec(15)), (QVRange { sec(13), sec(2) }));
    auto m = motion(clip, 12, 14);
    ASSERT_EQ(clip->addSlideMotion(m), 0);
    // The motion ending at 14 s cuts the range to start there, which leaves 14 s to 15 s.
    EXPECT_EQ(clip->rangeForMotionAtTimestamp(sec(15)), (QVRange { sec(14), sec(1) }));
    // A time inside an existing motion has no free range and logs the refusal.
    EXPECT_EQ(clip->rangeForMotionAtTimestamp(sec(13)), (QVRange { NSNotFound, 0 }));
    EXPECT_TRUE(log.contains("Allready exist motion, motion can not be overlay."));
    m->setDuration(sec(2.7));
    // Lengthening m to 2.7 s moves its end to 14.7 s. The 0.3 s left before 15 s is refused as too
    // short.
    EXPECT_EQ(clip->rangeForMotionAtTimestamp(sec(15)), (QVRange { NSNotFound, 0 }));
    EXPECT_TRUE(log.contains("Too short."));
    ASSERT_EQ(clip->addAudioFade(fade(clip, 12, 14)), 0);
    // Fades follow the same rule and log their own message.
    EXPECT_EQ(clip->rangeForAudioFadeAtTimestamp(sec(13)), (QVRange { NSNotFound, 0 }));
    EXPECT_TRUE(log.contains("Allready exist audio fade, audio fade can not be overlay."));
}

TEST_F(SlideEffectsTest, ClearInvalidateRemovesOnlyWhatLiesWhollyOutside)
{
    auto clip = movie(11, 7, 60);
    // Placed without the add checks: one touches the start, one overlaps the end, one touches it.
    auto touchingStart = motion(clip, 10, 11);
    auto partly = motion(clip, 17, 19);
    auto touchingEnd = motion(clip, 18, 20);
    clip->setMotions({ touchingStart, partly, touchingEnd });
    // Anything that only touches a clip edge counts as outside. The clip spans 11-18 s, so 10-11
    // and 18-20 are removed while 17-19, partly inside, is kept. The early fade at 5-8 s is
    // removed the same way.
    clip->clearInvalidateMotions();
    EXPECT_EQ(clip->motions(), QVSlideMotionList({ partly }));
    auto early = fade(clip, 5, 8);
    auto inside = fade(clip, 12, 13);
    clip->setAudioFades({ early, inside });
    clip->clearInvalidateFades();
    EXPECT_EQ(clip->audioFades(), QVAudioFadeList({ inside }));
}

// What observers of a to-many key saw: one line per announcement, the list's length at each
// will and did, and whether an insertion or replacement carried its new items.
struct ListLog {
    QStringList lines;
    QList<qsizetype> countAtWill;
    QList<qsizetype> countAtDid;
    bool missingNewItems = false;
};

// The observer writes one line per notice as "will|did kind indexes" and records the list's length
// read back from the observed slide. The length is taken from the motions list only when the key
// is "motions". On a completed insertion or replacement it also checks that the new value carries
// exactly one item per index.
mv::ObserverToken recordList(QVSlide& slide, const QString& key, ListLog& log)
{
    return slide.observe(
        key,
        [&log, key](mv::Observable& object, const QString&, const mv::KeyChange& change, const QString&) {
            // Indexed by the integer value of change.kind. The names come out right only while
            // this order matches the order of mv::ChangeKind's enumerators.
            static const char* const kinds[] = { "set", "insert", "remove", "replace" };
            QStringList indexes;
            for (qsizetype i : change.indexes)
                indexes.append(QString::number(i));
            log.lines.append(QStringLiteral("%1 %2 %3")
                                 .arg(change.isPrior ? "will" : "did", kinds[int(change.kind)], indexes.join(',')));
            const auto& slide = static_cast<QVSlide&>(object);
            const qsizetype count = key == "motions" ? slide.countOfMotions() : slide.countOfAudioFades();
            (change.isPrior ? log.countAtWill : log.countAtDid).append(count);
            if (!change.isPrior
                && (change.kind == mv::ChangeKind::Insertion || change.kind == mv::ChangeKind::Replacement))
                log.missingNewItems = log.missingNewItems || change.newValue.toList().size() != change.indexes.size();
        },
        mv::ObservePrior | mv::ObserveNew);
}

class SlideListAnnouncementTest : public SlideEffectsTest {
public:
    using SlideEffectsTest::fade;
    using SlideEffectsTest::motion;
    // A clip from 0 s to 30 s holding items at 1-2 s, 5-6 s and 9-10 s in both lists.
    void SetUp() override
    {
        // Runs the base SetUp first. The lists are cleared because the table-driven test calls
        // SetUp again for every row and both lists, and without clearing old items would pile up.
        SlideEffectsTest::SetUp();
        motions.clear();
        fades.clear();
        clip = movie(0, 30, 60);
        for (double start : { 1.0, 5.0, 9.0 }) {
            motions.append(motion(clip, start, start + 1));
            fades.append(fade(clip, start, start + 1));
            ASSERT_EQ(clip->addSlideMotion(motions.last()), 0);
            ASSERT_EQ(clip->addAudioFade(fades.last()), 0);
        }
    }
    std::shared_ptr<QVSlide> clip;
    QVSlideMotionList motions;
    QVAudioFadeList fades;
};

TEST_F(SlideListAnnouncementTest, EveryListChangeIsAnnouncedWithItsIndexesAndNoChangeIsSilent)
{
    using Fixture = SlideListAnnouncementTest;
    // Each row runs one operation on motions and the matching operation on fades, and both must
    // give the same announcements. countAfter defaults to 3 for operations that leave the length
    // unchanged.
    struct Row {
        const char* name;
        std::function<void(Fixture&)> onMotions;
        std::function<void(Fixture&)> onFades;
        QStringList expected;
        qsizetype countAfter = 3;
    };
    const QStringList none;
    // Some rows test edge cases. Inserting at 99 is announced at index 3, the list's end. The
    // indexes {2,0,2,9} collapse to "0,2": the duplicate and the out-of-range 9 drop out. Refused
    // adds, bad indexes and replacing with null announce nothing. Replacing the whole list is a
    // "set" with no indexes, which leaves a trailing space.
    const Row rows[] = {
        { "add between",
            [](Fixture& f) { EXPECT_EQ(f.clip->addSlideMotion(f.motion(f.clip, 3, 4)), 0); },
            [](Fixture& f) { EXPECT_EQ(f.clip->addAudioFade(f.fade(f.clip, 3, 4)), 0); },
            { "will insert 1", "did insert 1" }, 4 },
        { "refused add", [](Fixture& f) { EXPECT_EQ(f.clip->addSlideMotion(f.motion(f.clip, 1.5, 3)), 1); },
            [](Fixture& f) { EXPECT_EQ(f.clip->addAudioFade(f.fade(f.clip, 1.5, 3)), 1); }, none },
        { "insert past the end",
            [](Fixture& f) { f.clip->insertObjectInMotionsAtIndex(f.motion(f.clip, 20, 21), 99); },
            [](Fixture& f) { f.clip->insertObjectInAudioFadesAtIndex(f.fade(f.clip, 20, 21), 99); },
            { "will insert 3", "did insert 3" }, 4 },
        { "remove at index", [](Fixture& f) { f.clip->removeObjectFromMotionsAtIndex(1); },
            [](Fixture& f) { f.clip->removeObjectFromAudioFadesAtIndex(1); }, { "will remove 1", "did remove 1" }, 2 },
        { "remove a bad index", [](Fixture& f) { f.clip->removeMotionAtIndex(7); },
            [](Fixture& f) { f.clip->removeAudioFadeAtIndex(-1); }, none },
        { "remove at indexes", [](Fixture& f) { f.clip->removeMotionsAtIndexes({ 2, 0, 2, 9 }); },
            [](Fixture& f) { f.clip->removeAudioFadesAtIndexes({ 2, 0, 2, 9 }); },
            { "will remove 0,2", "did remove 0,2" }, 1 },
        { "remove by identifier",
            [](Fixture& f) { f.clip->removeMotionsWithIdentifiers({ f.motions[1]->identifier() }); },
            [](Fixture& f) { f.clip->removeFadesWithIdentifiers({ f.fades[1]->identifier() }); },
            { "will remove 1", "did remove 1" }, 2 },
        { "replace", [](Fixture& f) { f.clip->replaceObjectInMotionsAtIndex(2, f.motion(f.clip, 9, 10)); },
            [](Fixture& f) { f.clip->replaceObjectInAudioFadesAtIndex(2, f.fade(f.clip, 9, 10)); },
            { "will replace 2", "did replace 2" } },
        { "replace with nothing", [](Fixture& f) { f.clip->replaceObjectInMotionsAtIndex(0, nullptr); },
            [](Fixture& f) { f.clip->replaceObjectInAudioFadesAtIndex(0, nullptr); }, none },
        { "clear", [](Fixture& f) { f.clip->clearMotions(); }, [](Fixture& f) { f.clip->clearAudioFades(); },
            { "will remove 0,1,2", "did remove 0,1,2" }, 0 },
        { "replace all", [](Fixture& f) { f.clip->setMotions({ f.motions[0] }); },
            [](Fixture& f) { f.clip->setAudioFades({ f.fades[0] }); }, { "will set ", "did set " }, 1 },
    };
    for (const Row& row : rows) {
        for (const bool onMotions : { true, false }) {
            SCOPED_TRACE(std::string(row.name) + (onMotions ? " (motions)" : " (fades)"));
            // Re-running SetUp gives each row and each list a fresh clip holding three items.
            SetUp();
            ListLog log;
            ListLog otherLog;
            const auto token = recordList(*clip, onMotions ? "motions" : "audioFades", log);
            // A second observer watches the other list and must stay silent, which shows that an
            // operation is announced only on its own key.
            const auto otherToken = recordList(*clip, onMotions ? "audioFades" : "motions", otherLog);
            (onMotions ? row.onMotions : row.onFades)(*this);
            EXPECT_EQ(log.lines, row.expected);
            // Observers see the old list at the will and the new one at the did.
            for (qsizetype count : log.countAtWill)
                EXPECT_EQ(count, 3);
            for (qsizetype count : log.countAtDid)
                EXPECT_EQ(count, row.countAfter);
            EXPECT_FALSE(log.missingNewItems);
            EXPECT_TRUE(otherLog.lines.isEmpty()) << otherLog.lines.join(" / ").toStdString();
        }
    }
}

TEST_F(SlideListAnnouncementTest, ValueForKeyAnswersTheItemsInListOrder)
{
    // valueForKey boxes each shared_ptr in a QVariant, in list order.
    const QVariantList motionValues = clip->valueForKey("motions").toList();
    ASSERT_EQ(motionValues.size(), 3);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(motionValues[i].value<std::shared_ptr<QVSlideMotion>>(), motions[i]);
    const QVariantList fadeValues = clip->valueForKey("audioFades").toList();
    ASSERT_EQ(fadeValues.size(), 3);
    EXPECT_EQ(fadeValues[2].value<std::shared_ptr<QVAudioFade>>(), fades[2]);
    // A photo has no fade list and answers an empty list rather than failing.
    EXPECT_TRUE(photo(0, 5)->valueForKey("audioFades").toList().isEmpty());
}

TEST_F(SlideListAnnouncementTest, AListObserverSeesTheInsertedItemAndMayReadTheSlide)
{
    // An observer that reads the slide during delivery must not block on the slide's lock.
    std::shared_ptr<QVSlideMotion> seen;
    qsizetype countSeen = -1;
    const auto token = clip->observe("motions",
        [&](mv::Observable&, const QString&, const mv::KeyChange& change, const QString&) {
            if (!change.newValue.toList().isEmpty())
                seen = change.newValue.toList().first().value<std::shared_ptr<QVSlideMotion>>();
            // The count read inside the callback must already be 4. That means the notice arrives
            // after the item has been placed in the list.
            countSeen = clip->countOfMotions();
        });
    auto added = motion(clip, 12, 13);
    ASSERT_EQ(clip->addSlideMotion(added), 0);
    EXPECT_EQ(seen, added);
    EXPECT_EQ(countSeen, 4);
}

} // namespace
