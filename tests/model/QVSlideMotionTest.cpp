/*
 * Checks QVSlideMotion alone and inside a slide: how it is created, how its pacing curves behave,
 * and how its time setters clamp against the slide's ends and the neighbouring motions. Slides
 * come from ImageAttributeTestSlide, whose start can be moved directly and whose addMotion stores
 * a motion as given. All times are microseconds, with S and MS as units. A motion's timestamp is
 * stored relative to its slide, so moving the slide moves the motion. Without a slide, only the
 * 500 ms minimum duration applies.
 */
#include "model/QVSlideMotion.h"

#include "ImageAttributeTestSlide.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using TestSlide = ImageAttributeTestSlide;

constexpr int64_t S = 1000000; // one second in microseconds
constexpr int64_t MS = 1000;

TEST(QVSlideMotion, StartIsStoredRelativeToTheSlide)
{
    auto slide = TestSlide::make(10 * S, 10 * S);
    // Created at 11 s in a slide that starts at 10 s, so the stored offset is 1 s. After the slide
    // moves to 20 s, the motion reads 21 s.
    auto motion = QVSlideMotion::initWithTimestamp(11 * S, 2 * S, QSizeF(400, 300), slide);
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->timestamp(), 11 * S);
    slide->start = 20 * S;
    EXPECT_EQ(motion->timestamp(), 21 * S);
    EXPECT_EQ(motion->duration(), 2 * S);
    EXPECT_EQ(motion->timeFunction(), QVTimeFunctionLinear);
    EXPECT_EQ(motion->identifier().size(), 36);
}

TEST(QVSlideMotion, InitializersRefuseTheZeroSizeAndDefaultToTwoSeconds)
{
    // A zero size makes both initializers answer null. initWithSize starts the motion at 0 with a
    // 2 s length, and every instance gets its own identifier.
    EXPECT_EQ(QVSlideMotion::initWithTimestamp(0, S, QSizeF(0, 0), nullptr), nullptr);
    EXPECT_EQ(QVSlideMotion::initWithSize(QSizeF(0, 0), nullptr), nullptr);
    auto motion = QVSlideMotion::initWithSize(QSizeF(400, 300), nullptr);
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->timestamp(), 0);
    EXPECT_EQ(motion->duration(), 2 * S);
    EXPECT_NE(motion->identifier(), QVSlideMotion::initWithSize(QSizeF(1, 1), nullptr)->identifier());
    // The duration is stored without clamps.
    EXPECT_EQ(QVSlideMotion::initWithTimestamp(0, 1, QSizeF(1, 1), nullptr)->duration(), 1);
}

TEST(QVSlideMotion, PercentIsZeroBeforeOneAfterAndPacedInside)
{
    struct Case {
        QVTimeFunction function;
        int64_t t;
        double percent;
    };
    // A motion from 10 s to 12 s.
    const Case cases[] = {
        { QVTimeFunctionLinear, 9 * S, 0 },
        { QVTimeFunctionLinear, 10 * S, 0 },
        { QVTimeFunctionLinear, 11 * S, 0.5 },
        { QVTimeFunctionLinear, 12 * S, 1 },
        { QVTimeFunctionLinear, 12 * S + 1, 1 },
        { QVTimeFunctionEaseIn, 11 * S, 0.3125 },
        { QVTimeFunctionEaseOut, 11 * S, 0.6875 },
        { QVTimeFunctionEaseOut, 10 * S + 500 * MS, 0.3671875 },
        { QVTimeFunctionEaseInEaseOut, 11 * S, 0.5 },
        { 7, 11 * S, 0.5 },
        { QVTimeFunctionEaseIn, 10 * S, 0 },
        { QVTimeFunctionEaseIn, 12 * S, 1 },
        { QVTimeFunctionEaseIn, 13 * S, 1 },
    };
    auto motion = QVSlideMotion::initWithTimestamp(10 * S, 2 * S, QSizeF(400, 300), nullptr);
    for (const Case& c : cases) {
        motion->setTimeFunction(c.function);
        EXPECT_DOUBLE_EQ(motion->percentWithTimestamp(c.t), c.percent) << c.function << " at " << c.t;
    }
}

TEST(QVSlideMotion, PercentOfAMotionWithoutLengthIsNeverNaN)
{
    // A zero-length motion is already complete at its own start, and answers 1 there instead of
    // NaN. A negative length behaves the same.
    auto motion = QVSlideMotion::initWithTimestamp(10 * S, 0, QSizeF(400, 300), nullptr);
    for (QVTimeFunction f : { QVTimeFunctionLinear, QVTimeFunctionEaseIn, QVTimeFunctionEaseInEaseOut }) {
        motion->setTimeFunction(f);
        EXPECT_EQ(motion->percentWithTimestamp(10 * S - 1), 0);
        EXPECT_EQ(motion->percentWithTimestamp(10 * S), 1);
        EXPECT_EQ(motion->percentWithTimestamp(10 * S + 1), 1);
    }
    auto negative = QVSlideMotion::initWithTimestamp(10 * S, -S, QSizeF(400, 300), nullptr);
    EXPECT_EQ(negative->percentWithTimestamp(10 * S), 1);
}

// A slide from 10 s to 20 s with motions at 11-12 s, 14-16 s and 18-19 s.
class QVSlideMotionClamps : public ::testing::Test {
protected:
    void SetUp() override
    {
        slide = TestSlide::make(10 * S, 10 * S);
        first = slide->addMotion(11 * S, 1 * S);
        middle = slide->addMotion(14 * S, 2 * S);
        last = slide->addMotion(18 * S, 1 * S);
    }
    std::shared_ptr<TestSlide> slide;
    std::shared_ptr<QVSlideMotion> first, middle, last;
};

TEST_F(QVSlideMotionClamps, DurationStopsAtTheNextMotionOrTheSlideEndButNotBelowTheMinimum)
{
    struct Case {
        const char* name;
        int64_t requested, stored;
    };
    // The middle motion starts at 14 s and the next one at 18 s, so its longest allowed length is
    // 4 s. Lengths under 500 ms, including negative ones, are raised to 500 ms. INT64_MAX is still
    // cut to 4 s.
    const Case middleCases[] = {
        { "fits", 3 * S, 3 * S },
        { "passes the next start", 10 * S, 4 * S },
        { "below the minimum", 200 * MS, 500 * MS },
        { "negative", -S, 500 * MS },
        { "huge", INT64_MAX, 4 * S },
    };
    for (const Case& c : middleCases) {
        middle->setDuration(c.requested);
        EXPECT_EQ(middle->duration(), c.stored) << c.name;
    }
    last->setDuration(5 * S);
    EXPECT_EQ(last->duration(), 2 * S); // ends at the slide's end

    // The minimum wins even when the next motion starts sooner.
    auto tight = TestSlide::make(0, 10 * S);
    auto a = tight->addMotion(1 * S, 300 * MS);
    tight->addMotion(1 * S + 300 * MS, 1 * S);
    a->setDuration(200 * MS);
    // The 500 ms result reaches past the next motion's start at 1.3 s.
    EXPECT_EQ(a->duration(), 500 * MS);
}

TEST_F(QVSlideMotionClamps, StartStaysBetweenThePreviousEndAndTheNextStart)
{
    // The previous motion ends at 12 s, so 11.5 s is raised to 12 s. A 2 s motion must end by 18
    // s, so 17 s is lowered to 16 s.
    middle->setTimestamp(11 * S + 500 * MS);
    EXPECT_EQ(middle->timestamp(), 12 * S); // after the previous motion's end
    middle->setTimestamp(17 * S);
    EXPECT_EQ(middle->timestamp(), 16 * S); // ends at the next motion's start
    middle->setTimestamp(13 * S);
    EXPECT_EQ(middle->timestamp(), 13 * S);
    // The slide ends at 20 s, so a 1 s motion can start no later than 19 s.
    last->setTimestamp(19 * S + 500 * MS);
    EXPECT_EQ(last->timestamp(), 19 * S); // ends at the slide's end

    // When the room is too small the next motion wins over the previous one.
    auto crowded = TestSlide::make(0, 10 * S);
    crowded->addMotion(1 * S, 1 * S);
    auto between = crowded->addMotion(2 * S, 2 * S);
    crowded->addMotion(3 * S, 1 * S); // leaves 1 s for a 2 s motion
    // A 2 s motion starting at 2 s would run past the next start at 3 s, so its start is pulled
    // back to 3 - 2 = 1 s. That is inside the previous motion, which ends at 2 s.
    between->setTimestamp(2 * S);
    EXPECT_EQ(between->timestamp(), 1 * S);
}

TEST_F(QVSlideMotionClamps, FirstMotionMayStartBeforeItsSlide)
{
    // The first motion has no lower bound at the slide's start. It keeps 5 s, an offset of -5 s,
    // which reads 7 s once the slide starts at 12 s.
    first->setTimestamp(5 * S);
    EXPECT_EQ(first->timestamp(), 5 * S);
    slide->start = 12 * S;
    EXPECT_EQ(first->timestamp(), 7 * S);
}

TEST_F(QVSlideMotionClamps, FixedEndResizeKeepsTheEndAndStopsAtThePreviousEnd)
{
    // The middle motion ends at 16 s. A 3 s length therefore starts it at 13 s. A 10 s length
    // stops at the previous end of 12 s, which leaves 4 s.
    middle->fixedEndTimestampToSetDuration(3 * S);
    EXPECT_EQ(middle->timestamp(), 13 * S);
    EXPECT_EQ(middle->duration(), 3 * S);
    middle->fixedEndTimestampToSetDuration(10 * S);
    EXPECT_EQ(middle->timestamp(), 12 * S); // the previous motion's end
    EXPECT_EQ(middle->duration(), 4 * S);

    // For the first motion the slide's start at 10 s is the limit, which gives 10 s to 12 s.
    first->fixedEndTimestampToSetDuration(10 * S);
    EXPECT_EQ(first->timestamp(), 10 * S); // the slide's start
    EXPECT_EQ(first->duration(), 2 * S);

    // A 100 ms request is raised to 500 ms, so the end stays at 19 s and the start moves to 18.5
    // s.
    last->fixedEndTimestampToSetDuration(100 * MS);
    EXPECT_EQ(last->timestamp(), 18 * S + 500 * MS);
    EXPECT_EQ(last->duration(), 500 * MS);
}

TEST_F(QVSlideMotionClamps, SqueezedFixedEndResizeGetsTheMinimumAndPassesItsOldEnd)
{
    auto tight = TestSlide::make(0, 10 * S);
    tight->addMotion(1 * S, 1 * S);
    auto squeezed = tight->addMotion(2 * S, 300 * MS); // stored unclamped
    // The previous motion ends at 2 s. A 1 s length would start at 1.3 s, so the start is held at
    // 2 s. The resulting 0.3 s is then raised to the 500 ms minimum, which ends the motion at 2.5
    // s instead of 2.3 s.
    squeezed->fixedEndTimestampToSetDuration(S);
    EXPECT_EQ(squeezed->timestamp(), 2 * S);
    EXPECT_EQ(squeezed->duration(), 500 * MS);
}

TEST_F(QVSlideMotionClamps, CopyKeepsTimesAndValuesWithANewIdentifier)
{
    middle->setTimeFunction(QVTimeFunctionEaseOut);
    middle->setOpacity(0.25);
    middle->setFrame(QRectF(1, 2, 3, 4));
    // copyWithZone answers a base-class pointer, so the copy is cast back before it is checked.
    // The copy keeps the same container but gets a fresh 36-character identifier.
    auto copy = std::dynamic_pointer_cast<QVSlideMotion>(middle->copyWithZone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->timestamp(), 14 * S);
    EXPECT_EQ(copy->duration(), 2 * S);
    EXPECT_EQ(copy->timeFunction(), QVTimeFunctionEaseOut);
    EXPECT_EQ(copy->opacity(), 0.25);
    EXPECT_EQ(copy->frame(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(copy->container(), slide);
    EXPECT_NE(copy->identifier(), middle->identifier());
    EXPECT_EQ(copy->identifier().size(), 36);

    // Not in the list, the copy is clamped only by the slide's end.
    copy->setTimestamp(11 * S);
    EXPECT_EQ(copy->timestamp(), 11 * S);
    copy->setDuration(30 * S);
    // The slide ends at 20 s, so starting at 11 s leaves at most 9 s.
    EXPECT_EQ(copy->duration(), 9 * S);
}

TEST_F(QVSlideMotionClamps, CopyFromAnotherMotionGoesThroughTheClamps)
{
    auto outside = QVSlideMotion::initWithTimestamp(17 * S, 3 * S, QSizeF(400, 300), nullptr);
    outside->setTimeFunction(QVTimeFunctionEaseIn);
    middle->copyAttributeFromOther(outside.get());
    EXPECT_EQ(middle->timeFunction(), QVTimeFunctionEaseIn);
    // 17 s would run into the last motion: the start is held so it ends at 18 s, then the
    // duration is cut at the same start.
    EXPECT_EQ(middle->timestamp(), 16 * S);
    EXPECT_EQ(middle->duration(), 2 * S);

    // From a plain image attribute only the image values come over.
    auto plain = QVImageAttribute::initWithSize(QSizeF(400, 300), nullptr);
    plain->setRotateDegree(30);
    middle->copyAttributeFromOther(plain.get());
    EXPECT_EQ(middle->rotateDegree(), 30);
    // A plain image attribute has no times, so the timestamp stays where the last copy put it.
    EXPECT_EQ(middle->timestamp(), 16 * S);
}

TEST(QVSlideMotion, WithoutASlideOnlyTheMinimumApplies)
{
    auto motion = QVSlideMotion::initWithTimestamp(5 * S, 2 * S, QSizeF(400, 300), nullptr);
    // With no slide there is no upper clamp for either the start or the length. Only the 500 ms
    // minimum still applies, which turns 0 into 500 ms.
    motion->setTimestamp(100 * S);
    EXPECT_EQ(motion->timestamp(), 100 * S);
    motion->setDuration(1000 * S);
    EXPECT_EQ(motion->duration(), 1000 * S);
    motion->setDuration(0);
    EXPECT_EQ(motion->duration(), 500 * MS);
    motion->setTimestamp(INT64_MAX);
    EXPECT_EQ(motion->timestamp(), INT64_MAX);
    EXPECT_EQ(motion->percentWithTimestamp(INT64_MAX), 0);
}

TEST(QVSlideMotion, PacingNamesFollowTheTable)
{
    struct Case {
        QVTimeFunction function;
        const char* name;
    };
    const Case cases[] = {
        { QVTimeFunctionLinear, "Linear pacing" },
        { QVTimeFunctionEaseIn, "Ease-in pacing" },
        { QVTimeFunctionEaseOut, "Ease-out pacing" },
        { QVTimeFunctionEaseInEaseOut, "Ease-in-ease out pacing" },
    };
    // Each name maps back to its function, so the table has to stay one-to-one.
    for (const Case& c : cases) {
        EXPECT_EQ(QVSlideMotion::nameFromTimeFunction(c.function), c.name);
        EXPECT_EQ(QVSlideMotion::nameToTimeFunction(c.name), c.function);
    }
    // Values outside the table give a null string.
    EXPECT_TRUE(QVSlideMotion::nameFromTimeFunction(7).isNull());
    EXPECT_TRUE(QVSlideMotion::nameFromTimeFunction(-1).isNull());
    // Names that are not in the table fall back to ease-in: the empty string, a null string, and a
    // name that differs only in case.
    EXPECT_EQ(QVSlideMotion::nameToTimeFunction(""), QVTimeFunctionEaseIn);
    EXPECT_EQ(QVSlideMotion::nameToTimeFunction(QString()), QVTimeFunctionEaseIn);
    EXPECT_EQ(QVSlideMotion::nameToTimeFunction("linear pacing"), QVTimeFunctionEaseIn);
}

TEST(QVSlideMotion, TimesByKeyUseTheClampingSetters)
{
    auto slide = TestSlide::make(0, 10 * S);
    auto motion = slide->addMotion(1 * S, 2 * S);
    // Setting times by key goes through the same clamping setters, so a 100 ms duration becomes
    // 500 ms. An empty QVariant is accepted and the duration stays at the minimum.
    EXPECT_EQ(motion->valueForKey("timestamp").toLongLong(), 1 * S);
    EXPECT_TRUE(motion->setValueForKey("duration", QVariant::fromValue<qint64>(100 * MS)));
    EXPECT_EQ(motion->duration(), 500 * MS);
    EXPECT_TRUE(motion->setValueForKey("duration", QVariant()));
    EXPECT_EQ(motion->duration(), 500 * MS);
    // A string that is not a time is refused. The identifier cannot be written through a key, but
    // it can be read through one.
    EXPECT_FALSE(motion->setValueForKey("timestamp", QString("x")));
    EXPECT_FALSE(motion->setValueForKey("identifier", QString("ID")));
    EXPECT_TRUE(motion->setValueForKey("opacity", 0.5));
    EXPECT_EQ(motion->opacity(), 0.5);
    EXPECT_EQ(motion->valueForKey("identifier").toString(), motion->identifier());
}

} // namespace
