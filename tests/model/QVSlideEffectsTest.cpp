#include "tests/model/SlideTestSupport.h"

namespace {

class SlideEffectsTest : public LibraryTest {
protected:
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
    EXPECT_EQ(clip->addSlideMotion(nullptr), 4);
    const auto list = clip->motions();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->timestamp(), sec(10));
    EXPECT_EQ(list[1], existing);
    EXPECT_EQ(list[2]->timestamp(), sec(14));
    EXPECT_TRUE(clip->isOverlaySlideMotion(existing.get()));
}

TEST_F(SlideEffectsTest, FadesGoBeforeTheirFirstLaterFade)
{
    auto clip = movie(8, 12, 60);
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
    EXPECT_EQ(clip->motionAtTimestamp(sec(12)), m);
    EXPECT_EQ(clip->motionAtTimestamp(sec(14)), m);
    EXPECT_FALSE(clip->motionAtTimestamp(sec(14) + 1));
    EXPECT_FALSE(clip->audioFadeAtTimestamp(sec(12)));
    EXPECT_EQ(clip->audioFadeAtTimestamp(sec(14)), f);
}

TEST_F(SlideEffectsTest, BeforeAfterAndNeighbourLookups)
{
    auto clip = movie(0, 30, 60);
    EXPECT_FALSE(clip->motionBeforeTimestamp(sec(13)));
    auto a = motion(clip, 10, 11);
    auto b = motion(clip, 12, 14);
    ASSERT_EQ(clip->addSlideMotion(a), 0);
    ASSERT_EQ(clip->addSlideMotion(b), 0);
    EXPECT_EQ(clip->motionBeforeTimestamp(sec(13)), a);
    EXPECT_EQ(clip->motionBeforeTimestamp(sec(20)), b);
    EXPECT_FALSE(clip->motionBeforeTimestamp(sec(10)));
    EXPECT_EQ(clip->motionAfterTimestamp(sec(10)), b);
    EXPECT_FALSE(clip->motionAfterTimestamp(sec(12)));
    EXPECT_EQ(clip->motionAfterMotion(a.get()), b);
    EXPECT_EQ(clip->motionBeforeMotion(b.get()), a);
    EXPECT_FALSE(clip->motionAfterMotion(b.get()));
    auto other = movie(0, 30, 60, "other");
    auto foreign = motion(other, 1, 2);
    ASSERT_EQ(other->addSlideMotion(foreign), 0);
    EXPECT_FALSE(clip->motionAfterMotion(foreign.get()));
}

TEST_F(SlideEffectsTest, IdentifierOperationsWorkInListOrder)
{
    auto clip = movie(0, 30, 60);
    QVAudioFadeList fades;
    for (int i = 0; i < 4; ++i) {
        fades.append(fade(clip, 2 * i + 1, 2 * i + 2));
        ASSERT_EQ(clip->addAudioFade(fades.last()), 0);
    }
    const QStringList wanted { fades[3]->identifier(), fades[1]->identifier() };
    EXPECT_EQ(clip->indexesOfAudioFadesWithIdentifiers(wanted), QVIndexSet({ 1, 3 }));
    EXPECT_EQ(clip->audioFadesWithIdentifiers(wanted), QVAudioFadeList({ fades[1], fades[3] }));
    EXPECT_EQ(clip->audioFadesIdentifierWithIndexes({ 0, 2 }),
        QStringList({ fades[0]->identifier(), fades[2]->identifier() }));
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
    EXPECT_EQ(clip->rangeForMotionAtTimestamp(sec(15)), (QVRange { sec(13), sec(2) }));
    auto m = motion(clip, 12, 14);
    ASSERT_EQ(clip->addSlideMotion(m), 0);
    EXPECT_EQ(clip->rangeForMotionAtTimestamp(sec(15)), (QVRange { sec(14), sec(1) }));
    EXPECT_EQ(clip->rangeForMotionAtTimestamp(sec(13)), (QVRange { NSNotFound, 0 }));
    EXPECT_TRUE(log.contains("Allready exist motion, motion can not be overlay."));
    m->setDuration(sec(2.7));
    EXPECT_EQ(clip->rangeForMotionAtTimestamp(sec(15)), (QVRange { NSNotFound, 0 }));
    EXPECT_TRUE(log.contains("Too short."));
    ASSERT_EQ(clip->addAudioFade(fade(clip, 12, 14)), 0);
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
    clip->clearInvalidateMotions();
    EXPECT_EQ(clip->motions(), QVSlideMotionList({ partly }));
    auto early = fade(clip, 5, 8);
    auto inside = fade(clip, 12, 13);
    clip->setAudioFades({ early, inside });
    clip->clearInvalidateFades();
    EXPECT_EQ(clip->audioFades(), QVAudioFadeList({ inside }));
}

} // namespace
