/*
 * Checks where the moving and fading transitions place and blend their two pictures, by composing
 * coloured test pictures at chosen progress points and probing the result with expectLayout. Each
 * case builds a fresh source with a red earlier picture and a blue later one at given rectangles.
 * It then makes the effect by name with a duration, composes at r times that duration, and
 * compares the image with the rectangles moved by the expected offsets. Moves follow the eased
 * progress and fades are linear in time. The fade tests also cover the end of its time range, its
 * log line and a missing picture.
 */
#include "TransitionTestPictures.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using mv::test::LogCapture;

const QRectF kFrame(0, 0, 1920, 1080);
const QRectF kInset(480, 270, 960, 540); // a later slide covering the middle quarter

// Eased progress of the moving effects at r = 0.5: 1.5 r - 0.5 r^3.
constexpr double kHalfway = 0.6875;

// The later picture is the one the effects lay on top; both opacities stay at 1 unless a test sets
// them.
std::shared_ptr<TestPictures> picturesAt(const QRectF& input, const QRectF& output)
{
    auto pictures = std::make_shared<TestPictures>();
    pictures->input = colourPicture(kInputColor, input);
    pictures->output = colourPicture(kOutputColor, output);
    return pictures;
}

QRectF moved(const QRectF& r, double dx, double dy)
{
    return r.translated(dx, dy);
}

// Offsets are added to each rectangle at progress r; outputMove belongs to the later, top picture.
struct MoveCase {
    const char* name;
    QRectF input;
    QRectF output;
    double r;
    QPointF outputMove;
    QPointF inputMove; // Move In never moves the input
};

// The effect lasts 2000000, and the timestamp is r times that, so r = 0.5 composes at 1000000.
void expectMoves(const MoveCase& c)
{
    SCOPED_TRACE(testing::Message() << c.name << " at r = " << c.r);
    const auto pictures = picturesAt(c.input, c.output);
    const auto effect = effectWith(c.name, pictures, 2000000);
    const mv::ImageRef picture = effect->compositeImageAtTimestamp(int64_t(c.r * 2000000));
    expectLayout(picture, { moved(c.output, c.outputMove.x(), c.outputMove.y()), kOutputColor },
        { moved(c.input, c.inputMove.x(), c.inputMove.y()), kInputColor });
}

} // namespace

TEST(QVTransitionPush, BothPicturesMoveByThePicturesOwnExtentsTowardsTheNamedSide)
{
    // Full frame at r = 0.5: the later picture goes from -1920 to 0, giving -1920 + 0.6875 * 1920
    // = -600, and the earlier goes from 0 to 1920, reaching 1320. With the inset later slide (x
    // 480, w 960) Left starts at -(480 + 960) = -1440, giving -1440 * 0.3125 = -450, while the
    // earlier ends at 1440, giving 990. Top starts at 810, so the inset's bottom edge at 270
    // begins at 1080, giving 253.125; the earlier ends at -810, giving -556.875.
    const MoveCase cases[] = {
        // Full-frame pictures: the worked values.
        { "Push(Left)", kFrame, kFrame, 0, { -1920, 0 }, { 0, 0 } },
        { "Push(Left)", kFrame, kFrame, 0.5, { -600, 0 }, { 1320, 0 } },
        { "Push(Left)", kFrame, kFrame, 1, { 0, 0 }, { 1920, 0 } },
        { "Push(Right)", kFrame, kFrame, 0, { 1920, 0 }, { 0, 0 } },
        { "Push(Right)", kFrame, kFrame, 0.5, { 600, 0 }, { -1320, 0 } },
        { "Push(Right)", kFrame, kFrame, 1, { 0, 0 }, { -1920, 0 } },
        { "Push(Top)", kFrame, kFrame, 0, { 0, 1080 }, { 0, 0 } },
        { "Push(Top)", kFrame, kFrame, 1, { 0, 0 }, { 0, -1080 } },
        { "Push(Bottom)", kFrame, kFrame, 0, { 0, -1080 }, { 0, 0 } },
        { "Push(Bottom)", kFrame, kFrame, 1, { 0, 0 }, { 0, 1080 } },
        // A later slide covering the middle: starts come from its own size and the farther edge.
        { "Push(Left)", kFrame, kInset, 0.5, { -450, 0 }, { 990, 0 } },
        { "Push(Right)", kFrame, kInset, 0.5, { 450, 0 }, { -990, 0 } },
        { "Push(Top)", kFrame, kInset, 0.5, { 0, 253.125 }, { 0, -556.875 } },
        { "Push(Bottom)", kFrame, kInset, 0.5, { 0, -253.125 }, { 0, 556.875 } },
        { "Push(Right)", kFrame, kInset, 0, { 1440, 0 }, { 0, 0 } },
    };
    for (const MoveCase& c : cases)
        expectMoves(c);
}

TEST(QVTransitionMoveIn, OnlyTheLaterPictureMovesAsInPush)
{
    // The later picture's offsets match Push at the same r and rectangles: Top with the inset
    // starts at 810 and is at 810 * 0.3125 = 253.125 halfway. Every input offset is zero.
    const MoveCase cases[] = {
        { "Move In(Top)", kFrame, kInset, 0, { 0, 810 }, { 0, 0 } },
        { "Move In(Top)", kFrame, kInset, 0.5, { 0, 253.125 }, { 0, 0 } },
        { "Move In(Top)", kFrame, kInset, 1, { 0, 0 }, { 0, 0 } },
        { "Move In(Left)", kFrame, kFrame, 0.5, { -600, 0 }, { 0, 0 } },
        { "Move In(Left)", kFrame, kInset, 0, { -1440, 0 }, { 0, 0 } },
        { "Move In(Right)", kFrame, kInset, 0.5, { 450, 0 }, { 0, 0 } },
        { "Move In(Right)", kFrame, kFrame, 0, { 1920, 0 }, { 0, 0 } },
        { "Move In(Bottom)", kFrame, kInset, 0.5, { 0, -253.125 }, { 0, 0 } },
        { "Move In(Bottom)", kFrame, kFrame, 1, { 0, 0 }, { 0, 0 } },
    };
    for (const MoveCase& c : cases)
        expectMoves(c);
}

TEST(QVTransitionReveal, TheEarlierPictureMovesOutAndFadesOverTheLaterOne)
{
    // The later picture stays whole at the full frame underneath while the earlier eases out. Left
    // at 0.5 gives -1920 * 0.6875 = -1320 and Top gives 1080 * 0.6875 = 742.5. An inset earlier
    // picture at r = 1 leaves across the farther frame edge: Right moves its left edge from 480 to
    // 1920 (1440), and Top moves its bottom edge from 270 to 1080 (810).
    const struct {
        const char* name;
        QRectF input;
        double r;
        QPointF inputMove;
    } cases[] = {
        { "Reveal(Left)", kFrame, 0, { 0, 0 } }, { "Reveal(Left)", kFrame, 0.5, { -1320, 0 } },
        { "Reveal(Left)", kFrame, 1, { -1920, 0 } },
        { "Reveal(Left)", kInset, 1, { -1920, 0 } }, // left edge ends at -I.w - I.x
        { "Reveal(Right)", kFrame, 0.5, { 1320, 0 } },
        { "Reveal(Right)", kInset, 1, { 1440, 0 } }, // onto the farther right edge of the two
        { "Reveal(Top)", kFrame, 0.5, { 0, 742.5 } }, { "Reveal(Top)", kInset, 1, { 0, 810 } },
        { "Reveal(Bottom)", kFrame, 0.5, { 0, -742.5 } }, { "Reveal(Bottom)", kFrame, 1, { 0, -1080 } },
        { "Reveal(Bottom)", kInset, 1, { 0, -1080 } }, // bottom edge ends at -I.h - I.y
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at r = " << c.r);
        const auto pictures = picturesAt(c.input, kFrame);
        // The earlier picture's expected opacity is (1 - p) * 0.8, so at r = 0.5 it is 0.3125 *
        // 0.8 = 0.25.
        pictures->inputAlpha = 0.8;
        const double p = QVTransitionBase::finalPercent(c.r, QVTimeFunctionEaseOut);
        // The default duration here is 1000000, so the timestamp is r * 1000000.
        const mv::ImageRef picture
            = effectWith(c.name, pictures)->compositeImageAtTimestamp(int64_t(c.r * 1000000));
        expectLayout(picture,
            { moved(c.input, c.inputMove.x(), c.inputMove.y()), kInputColor, (1 - p) * 0.8 },
            { kFrame, kOutputColor });
    }
}

TEST(QVTransitionMoving, EachSlidesOpacityStaysOnItsPictureThroughTheMove)
{
    // The later slide at 0.5 arrives half transparent over the earlier one.
    auto pictures = picturesAt(kFrame, kFrame);
    pictures->outputAlpha = 0.5;
    for (double r : { 0.0, 0.5, 1.0 }) {
        // v runs -1920, -600, 0 for r = 0, 0.5, 1, while the later picture's opacity stays 0.5 at
        // each step.
        const double v
            = QVTransition::fromValue(-1920, 0, QVTransitionBase::finalPercent(r, QVTimeFunctionEaseOut));
        expectLayout(effectWith("Move In(Left)", pictures)->compositeImageAtTimestamp(int64_t(r * 1000000)),
            { moved(kFrame, v, 0), kOutputColor, 0.5 }, { kFrame, kInputColor });
    }
    // Push blends the earlier picture before moving it.
    pictures = picturesAt(kFrame, kFrame);
    // At 500000 the earlier picture is at 1320 and keeps its own 0.25 opacity there.
    pictures->inputAlpha = 0.25;
    expectLayout(effectWith("Push(Left)", pictures)->compositeImageAtTimestamp(500000),
        { moved(kFrame, -600, 0), kOutputColor }, { moved(kFrame, 1320, 0), kInputColor, 0.25 });
}

// Input spans x 0 to 40 and output x 20 to 60, so x 20 to 40 shows both with the output on top.
// Over 4 seconds, t = 1000000 is r = 0.25: the input is at 0.8 * 0.75 = 0.6 and the output at
// 0.25.
TEST(QVTransitionFade, TheEarlierPictureFadesOutAsTheLaterFadesInLinearly)
{
    // Offset pictures so each shows alone on one side and both in the middle.
    const QRectF input(0, 0, 40, 30), output(20, 0, 40, 30);
    const auto pictures = picturesAt(input, output);
    pictures->inputAlpha = 0.8;
    const auto effect = effectWith("Fade", pictures, 4000000);
    const struct {
        int64_t t;
        double inputAlpha, outputAlpha;
    } cases[] = { { 0, 0.8, 0 }, { 1000000, 0.6, 0.25 }, { 2000000, 0.4, 0.5 }, { 4000000, 0, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        expectLayout(effect->compositeImageAtTimestamp(c.t), { output, kOutputColor, c.outputAlpha },
            { input, kInputColor, c.inputAlpha });
    }
}

TEST(QVTransitionFade, OpaquePicturesLeaveTheEarlierOneUnblendedAtTheStart)
{
    const auto pictures = picturesAt(kFrame, kFrame);
    // 1000000 is r = 0.5 of 2000000, so coverage is 0.5 + 0.25 = 0.75 and alpha is 0.75 * 255 =
    // 191.25, expected as 191.
    const auto effect = effectWith("Fade", pictures, 2000000);
    // Coverage r + (1 - r)^2: a quarter of the pictures below shows through at the midpoint.
    EXPECT_EQ(pixelAt(effect->compositeImageAtTimestamp(1000000), 5, 5).alpha(), 191);
    // At the two ends nothing is blended: t = 0 gives the earlier colour exactly and t = duration
    // gives the later one.
    EXPECT_EQ(pixelAt(effect->compositeImageAtTimestamp(0), 5, 5), kInputColor);
    EXPECT_EQ(pixelAt(effect->compositeImageAtTimestamp(2000000), 5, 5), kOutputColor);
}

// The duration itself is still in range and logs nothing; one microsecond past it gives a null
// image and exactly one log line.
TEST(QVTransitionFade, PastItsDurationTheFadeLogsAndAnswersNothing)
{
    LogCapture capture;
    const auto pictures = picturesAt(kFrame, kFrame);
    const auto effect = effectWith("Fade", pictures, 2000000);
    EXPECT_TRUE(effect->compositeImageAtTimestamp(2000000));
    EXPECT_TRUE(capture.lines().isEmpty());
    EXPECT_FALSE(effect->compositeImageAtTimestamp(2000001));
    EXPECT_EQ(capture.lines(), QStringList { "Out of transition timestamp" });
}

TEST(QVTransitionFade, WithOnlyOnePictureTheFadeFollowsTheLaterSlide)
{
    auto pictures = std::make_shared<TestPictures>();
    pictures->output = colourPicture(kOutputColor, kFrame);
    const auto effect = effectWith("Fade", pictures, 1000000);
    // With only the later picture, the midpoint shows it at half opacity, within 1 of 128.
    EXPECT_NEAR(pixelAt(effect->compositeImageAtTimestamp(500000), 5, 5).alpha(), 128, 1);
    // With the pictures swapped so that only the earlier one remains, the fade answers nothing.
    pictures->input = pictures->output;
    pictures->output = nullptr;
    EXPECT_FALSE(effect->compositeImageAtTimestamp(500000));
}
