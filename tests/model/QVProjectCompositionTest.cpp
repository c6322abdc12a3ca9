/*
 * Tests how a project composes its tracks, slides, motions and transitions into one picture at a
 * given time. It also tests how a slide turns edits of its position, rotation and colour controls
 * into changes on its own attributes or on a motion. The fixture builds a 160 by 90 project and
 * attaches slides to numbered tracks through add. Each motion starts as a copy of the slide's
 * frame, so its rectangle equals the slide's until a test changes it. Colours are checked by
 * sampling single pixels of composed images, and times are built with sec.
 */
#include "CompositionTestSupport.h"
#include "model/QVSlidePositionContext.h"
#include "model/QVSlideTransition.h"

#include <thread>

namespace {

class ProjectCompositionTest : public CompositionTest {
protected:
    std::shared_ptr<QVProject> project()
    {
        auto p = QVProject::init();
        p->setResolution(QSizeF(160, 90));
        return p;
    }
    static void add(
        const std::shared_ptr<QVProject>& p, qsizetype track, const std::shared_ptr<QVSlide>& slide)
    {
        // A new project has one track, yet the second test adds to index 1, so it relies on
        // trackAtIndex giving a usable track at the next index as well.
        auto t = p->trackAtIndex(track);
        t->addSlidesObject(slide);
        // The slide gets its project as well as its track, so both links are in place before any
        // frame is composed.
        slide->setProject(p);
    }
    std::shared_ptr<QVSlideMotion> motion(const std::shared_ptr<QVSlide>& slide, double start, double length)
    {
        // The 40 by 30 size passed here is replaced at once by the slide's frame, so the motion
        // starts as an unchanged copy of the slide's placement; the test expects addSlideMotion to
        // report 0 for it.
        auto m = QVSlideMotion::initWithTimestamp(sec(start), sec(length), QSizeF(40, 30), slide);
        m->setFrame(slide->imageAttributes()->frame());
        EXPECT_EQ(slide->addSlideMotion(m), 0);
        return m;
    }
};

TEST_F(ProjectCompositionTest, PastTheEndOnlyTheBackgroundIsAnsweredAndDrawingSaysWhetherTimeIsInside)
{
    auto p = project();
    p->setBackgroundColor(QColor(0, 0, 255));
    add(p, 0, solid(Qt::red, 0, 10, QRectF(0, 0, 160, 90)));
    const auto background = p->backgroundImage();
    ASSERT_TRUE(background);
    EXPECT_EQ(p->backgroundImage(), background); // made once
    // Past the 0 to 10 s slide, the composite is the very background object rather than a fresh
    // image.
    EXPECT_EQ(p->compositeImageAtTimestamp(sec(12)), background);
    EXPECT_EQ(pixel(p->compositeImageAtTimestamp(sec(5)), 80, 45), QColor(Qt::red));
    // At exactly the end no slide covers the time.
    EXPECT_EQ(pixel(p->compositeImageAtTimestamp(sec(10)), 80, 45), QColor(0, 0, 255));

    // The return value of drawFrameAtTimestamp says whether the time lies inside the project, but
    // the background is painted into the bitmap either way.
    QImage bitmap(160, 90, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    auto context = mv::ImageContext::withBitmap(&bitmap);
    EXPECT_FALSE(p->drawFrameAtTimestamp(sec(12), *context));
    EXPECT_EQ(bitmap.pixelColor(80, 45), QColor(0, 0, 255));
    // 9.9 s still lies inside the slide's 0 to 10 s range, so the red slide is drawn over the blue
    // background.
    EXPECT_TRUE(p->drawFrameAtTimestamp(sec(9.9), *context));
    EXPECT_EQ(bitmap.pixelColor(80, 45), QColor(Qt::red));
}

TEST_F(ProjectCompositionTest, TheTopTrackCoversTheOnesBelowWhichCoverTheBackground)
{
    auto p = project();
    // Red spans x 0 to 80 on the top track and green spans x 40 to 120 below it: they overlap from
    // 40 to 80, green is alone from 80 to 120, and nothing covers 120 to 160.
    add(p, 0, solid(Qt::red, 0, 5, QRectF(0, 0, 80, 90)));
    add(p, 1, solid(Qt::green, 0, 5, QRectF(40, 0, 80, 90)));
    const auto frame = p->compositeImageAtTimestamp(sec(1));
    EXPECT_EQ(pixel(frame, 60, 45), QColor(Qt::red)); // both: the top track wins
    EXPECT_EQ(pixel(frame, 100, 45), QColor(Qt::green)); // lower track only
    EXPECT_EQ(pixel(frame, 140, 45), QColor(Qt::black)); // background
    // The same frame at half size keeps its layout.
    mv::ImageContext context(2);
    // Rendering at scale 0.5 gives 80 by 45. Half-size pixel (30, 22) samples full-size (60, 44)
    // in the overlap, and (50, 22) samples (100, 44) where only green lies.
    const QImage half = context.render(frame, QRectF(0, 0, 160, 90), 0.5);
    ASSERT_EQ(half.size(), QSize(80, 45));
    EXPECT_EQ(half.pixelColor(30, 22), QColor(Qt::red));
    EXPECT_EQ(half.pixelColor(50, 22), QColor(Qt::green));
}

TEST_F(ProjectCompositionTest, WithoutBackgroundTracksStandAloneAndNothingIsNil)
{
    auto p = project();
    // An invalid QColor turns the background off entirely.
    p->setBackgroundColor(QColor());
    add(p, 0, solid(Qt::red, 0, 5, QRectF(0, 0, 80, 90)));
    EXPECT_FALSE(p->backgroundImage());
    const auto frame = p->compositeImageAtTimestamp(sec(1));
    ASSERT_TRUE(frame);
    // With no background underneath, the frame's extent shrinks to the one slide's rectangle
    // instead of the project's 160 by 90.
    EXPECT_EQ(frame->extent(), QRectF(0, 0, 80, 90));
    EXPECT_EQ(pixel(frame, 120, 45).alpha(), 0);
    // At 7 s the 0 to 5 s slide has ended and there is no background, so the result is null rather
    // than an empty image.
    EXPECT_FALSE(p->compositeImageAtTimestamp(sec(7)));
    EXPECT_FALSE(p->compositeImageAtTimestamp(sec(4.999999) + 2)); // past the end, no background
}

TEST_F(ProjectCompositionTest, ASlideAloneIsBlendedByItsOpacityButNotAtOne)
{
    auto p = project();
    auto slide = solid(Qt::white, 0, 5, QRectF(0, 0, 160, 90));
    add(p, 0, slide);
    auto track = p->currentTracks().first();
    EXPECT_EQ(pixel(track->compositeImageAtTimestamp(sec(1)), 80, 45).alpha(), 255);
    slide->imageAttributes()->setOpacity(0.5);
    // At opacity 0.5 the alpha is 255 × 0.5 = 127.5, accepted as 128 within one.
    EXPECT_NEAR(pixel(track->compositeImageAtTimestamp(sec(1)), 80, 45).alpha(), 128, 1);
    EXPECT_EQ(track->opacityOfSourceAtTimestamp(sec(1)), 0.5);
    // Outside the slide's time, opacityOfSourceAtTimestamp falls back to 1.0, while compositing
    // yields no image at all.
    EXPECT_EQ(track->opacityOfSourceAtTimestamp(sec(6)), 1.0);
    EXPECT_FALSE(track->compositeImageAtTimestamp(sec(6)));
}

TEST_F(ProjectCompositionTest, WhereTwoSlidesMeetTheTransitionIsDrawn)
{
    auto p = project();
    add(p, 0, solid(Qt::red, 0, 5, QRectF(0, 0, 160, 90)));
    // Red runs 0 to 5 s and blue 4 to 9 s, so the track has a transition over the overlap from 4
    // to 5 s.
    add(p, 0, solid(Qt::blue, 4, 5, QRectF(0, 0, 160, 90)));
    auto track = p->currentTracks().first();
    // Both at the transition's first instant and halfway through, the track's composite must
    // render pixel for pixel like the transition's own composite.
    for (const double at : { 4.0, 4.5 }) {
        SCOPED_TRACE(at);
        const auto transition = track->currentSlideTransitionWithTimestamp(sec(at));
        ASSERT_TRUE(transition);
        mv::ImageContext context(1);
        const QImage expected
            = context.render(transition->compositeImageAtTimestamp(sec(at)), QRectF(0, 0, 160, 90));
        const QImage drawn = context.render(track->compositeImageAtTimestamp(sec(at)), QRectF(0, 0, 160, 90));
        EXPECT_EQ(drawn, expected);
    }
    // Halfway through the default fade both colours show.
    const QColor half = pixel(track->compositeImageAtTimestamp(sec(4.5)), 80, 45);
    EXPECT_GT(half.red(), 40);
    EXPECT_GT(half.blue(), 40);
    // 3.9 s is before the overlap. At 5 s red has ended, its end being exclusive, so blue shows
    // alone.
    EXPECT_EQ(pixel(track->compositeImageAtTimestamp(sec(3.9)), 80, 45), QColor(Qt::red));
    EXPECT_EQ(pixel(track->compositeImageAtTimestamp(sec(5)), 80, 45), QColor(Qt::blue));
    EXPECT_EQ(track->rotateDegreeAtTimestamp(sec(4.5)), 0);
}

TEST_F(ProjectCompositionTest, TheBackgroundCacheFollowsSizeAndColourAcrossThreads)
{
    auto p = project();
    p->setBackgroundColor(Qt::red);
    EXPECT_EQ(p->backgroundImage()->extent(), QRectF(0, 0, 160, 90));
    p->setResolution(QSizeF(320, 180));
    EXPECT_EQ(p->backgroundImage()->extent(), QRectF(0, 0, 320, 180));
    p->setBackgroundColor(Qt::green);
    EXPECT_EQ(pixel(p->backgroundImage(), 1, 1), QColor(Qt::green));

    // Resolution is 320 by 180 when the reader thread starts, and the loop below only alternates
    // it with 640 by 360. Any null image or other extent seen while the setters run counts as
    // wrong.
    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 };
    std::thread composer([&] {
        while (!stop.load()) {
            const auto image = p->backgroundImage();
            const QRectF extent = image ? image->extent() : QRectF();
            if (extent != QRectF(0, 0, 320, 180) && extent != QRectF(0, 0, 640, 360))
                ++wrong;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // i % 2 alternates the size and i % 3 the colour, so size and colour changes fall out of
        // step with each other.
        p->setResolution(i % 2 ? QSizeF(320, 180) : QSizeF(640, 360));
        p->setBackgroundColor(i % 3 ? Qt::green : Qt::blue);
    }
    stop = true;
    composer.join();
    EXPECT_EQ(wrong.load(), 0);
}

// --- The slide's own picture -------------------------------------------------------------------

TEST_F(ProjectCompositionTest, PositionsInsideAndOutsideMotions)
{
    // The slide runs from 10 to 15 s. Reading at exactly 15 s still returns its frame, while one
    // raw unit past 15 s or before 10 s returns an empty rectangle.
    auto slide = solid(Qt::red, 10, 5, QRectF(10, 20, 30, 40));
    EXPECT_EQ(slide->positionOfSourceAtTimestamp(sec(15)), QRectF(10, 20, 30, 40));
    EXPECT_EQ(slide->positionOfSourceAtTimestamp(sec(15) + 1), QRectF());
    EXPECT_EQ(slide->positionOfSourceAtTimestamp(sec(10) - 1), QRectF());
    // The 11 to 13 s motion copies the slide's frame, so before, during and after it the blended
    // rectangle is the same.
    motion(slide, 11, 2);
    // Inside the motion the blend of its rectangles, with nothing added: the picture does not
    // step by half a pixel where the motion starts and ends.
    EXPECT_EQ(slide->positionOfSourceAtTimestamp(sec(12)), QRectF(10, 20, 30, 40));
    EXPECT_EQ(slide->positionOfSourceAtTimestamp(sec(10.5)), QRectF(10, 20, 30, 40));
    EXPECT_EQ(slide->positionOfSourceAtTimestamp(sec(14)), QRectF(10, 20, 30, 40));

    std::shared_ptr<QVSlidePositionContext> untouched;
    // Although the position reads back at exactly 15 s, setting it there leaves the context null
    // and the frame untouched.
    slide->setPositionOfSource(QRectF(0, 0, 1, 1), sec(15), &untouched);
    EXPECT_FALSE(untouched);
    EXPECT_EQ(slide->imageAttributes()->frame(), QRectF(10, 20, 30, 40));
}

TEST_F(ProjectCompositionTest, AFrameSetInsideAMotionReadsBackAsSet)
{
    // The preview's handles read the frame, the user drags, the frame is set: it must not creep.
    auto slide = solid(Qt::red, 10, 5, QRectF(10, 20, 30, 40));
    motion(slide, 11, 2);
    // Three rounds of reading and setting at 12 s must leave the rectangle unchanged, so setting
    // exactly inverts reading; a new rectangle then reads back as given.
    for (int drag = 0; drag < 3; ++drag)
        slide->setPositionOfSource(slide->positionOfSourceAtTimestamp(sec(12)), sec(12));
    EXPECT_EQ(slide->positionOfSourceAtTimestamp(sec(12)), QRectF(10, 20, 30, 40));
    slide->setPositionOfSource(QRectF(50, 60, 70, 80), sec(12));
    EXPECT_EQ(slide->positionOfSourceAtTimestamp(sec(12)), QRectF(50, 60, 70, 80));
}

TEST_F(ProjectCompositionTest, ColourControlsBlendTowardAMotionThatHasThemOn)
{
    auto slide = solid(Qt::red, 0, 10, QRectF(0, 0, 160, 90));
    // Defaults are brightness 0, contrast 1 and saturation 1 with controls off. Without controls,
    // colorControlImage hands back the same image object.
    EXPECT_EQ(slide->brightnessOfSourceAtTimestamp(sec(1)), 0);
    EXPECT_EQ(slide->contrastOfSourceAtTimestamp(sec(1)), 1);
    EXPECT_EQ(slide->saturationOfSourceAtTimestamp(sec(1)), 1);
    EXPECT_FALSE(slide->colorControlsValidateWithTimestamp(sec(1)));
    const auto plain = mv::Image::withColor(Qt::red);
    EXPECT_EQ(slide->colorControlImage(plain, sec(20)), plain);

    // The linear motion runs 2 to 4 s, so at 3 s its progress is 0.5. That gives brightness 0 +
    // 0.5 × 0.4 = 0.2 and contrast 1 + 0.5 × (2 − 1) = 1.5, while the unset saturation stays 1.
    auto m = motion(slide, 2, 2);
    m->setTimeFunction(QVTimeFunctionLinear);
    m->setUseColorControls(true);
    m->setBrightness(0.4);
    m->setContrast(2);
    EXPECT_TRUE(slide->colorControlsValidateWithTimestamp(sec(3)));
    EXPECT_NEAR(slide->brightnessOfSourceAtTimestamp(sec(3)), 0.2, 1e-9);
    EXPECT_NEAR(slide->contrastOfSourceAtTimestamp(sec(3)), 1.5, 1e-9);
    EXPECT_NEAR(slide->saturationOfSourceAtTimestamp(sec(3)), 1.0, 1e-9);
    // After the motion its values hold.
    EXPECT_NEAR(slide->brightnessOfSourceAtTimestamp(sec(6)), 0.4, 1e-9);
    // The composed picture is brightened.
    const QColor lit = pixel(slide->compositeImageAtTimestamp(sec(6)), 80, 45);
    // Brightening pure red keeps red at 255 and lifts green above 50.
    EXPECT_EQ(lit.red(), 255);
    EXPECT_GT(lit.green(), 50);
}

TEST_F(ProjectCompositionTest, DraggingNearAMotionStartEditsTheStartAndFurtherInSolvesTheEnd)
{
    // The slide starts at x 100 and its linear motion runs from 10 to 10.5 s.
    auto slide = solid(Qt::red, 10, 5, QRectF(100, 0, 40, 30));
    auto m = motion(slide, 10, 0.5);
    m->setTimeFunction(QVTimeFunctionLinear);
    std::shared_ptr<QVSlidePositionContext> context;

    // 0.05 s in: the attribute before the motion changes.
    slide->setPositionOfSource(QRectF(120, 0, 40, 30), sec(10.05), &context);
    // The context records which object took the edit, for undo and redo. At 0.05 s into the 0.5 s
    // motion (progress 0.1), the target is the image attribute.
    ASSERT_TRUE(context);
    EXPECT_EQ(context->target(), slide->imageAttributes());
    EXPECT_EQ(slide->imageAttributes()->frame(), QRectF(120, 0, 40, 30));
    QVSlide::undoPositionWithContext(context);
    EXPECT_EQ(slide->imageAttributes()->frame(), QRectF(100, 0, 40, 30));

    // 0.25 s in, progress 0.5: x 150 is reached by a motion ending at x 200.
    slide->setPositionOfSource(QRectF(150, 0, 40, 30), sec(10.25), &context);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->target(), m);
    // Solving 100 + 0.5 × (x − 100) = 150 gives x = 200. posOld keeps the motion's previous frame
    // for undo.
    EXPECT_DOUBLE_EQ(m->frame().x(), 200);
    EXPECT_EQ(context->posOld(), QRectF(100, 0, 40, 30));
    QVSlide::undoPositionWithContext(context);
    EXPECT_EQ(m->frame(), QRectF(100, 0, 40, 30));
    QVSlide::redoPositionWithContext(context);
    EXPECT_DOUBLE_EQ(m->frame().x(), 200);
    // Redo also accepts a null context.
    QVSlide::redoPositionWithContext(nullptr);

    // Rotation at exactly the motion's start edits the attribute before.
    slide->setRotateDegressOfSource(30, sec(10), &context);
    EXPECT_EQ(context->target(), slide->imageAttributes());
    EXPECT_EQ(slide->imageAttributes()->rotateDegree(), 30);
}

TEST_F(ProjectCompositionTest, AnEasedMotionNearItsStartNeverThrowsTheFrameOrRotationAway)
{
    auto slide = solid(Qt::red, 0, 10, QRectF(100, 0, 40, 30));
    auto m = motion(slide, 0, 4);
    m->setTimeFunction(QVTimeFunctionEaseIn); // progress 0.0009 at 0.1 s
    // At 0.1 s the eased progress is tiny, so position and rotation land on the attribute and the
    // motion keeps its start values.
    slide->setPositionOfSource(QRectF(110, 0, 40, 30), sec(0.1));
    slide->setRotateDegressOfSource(10, sec(0.1));
    EXPECT_EQ(m->frame(), QRectF(100, 0, 40, 30));
    EXPECT_EQ(m->rotateDegree(), 0);
    EXPECT_EQ(slide->imageAttributes()->frame(), QRectF(110, 0, 40, 30));
    EXPECT_EQ(slide->imageAttributes()->rotateDegree(), 10);
    // Well into it the motion itself takes the change, within bounds.
    slide->setRotateDegressOfSource(20, sec(2));
    EXPECT_GT(m->rotateDegree(), 20);
    EXPECT_LT(m->rotateDegree(), 400);
}

TEST_F(ProjectCompositionTest, AnEmptyCropOrFrameMakesNoPictureAndShadowsAreDrawnBelow)
{
    // The slide covers x 40 to 80 and y 30 to 60, with an opaque shadow offset by 10 and −10 and
    // no blur.
    auto slide = solid(Qt::red, 0, 10, QRectF(40, 30, 40, 30));
    slide->imageAttributes()->setShadowValidate(true);
    slide->imageAttributes()->setShadowColor(QColor(0, 0, 0, 255));
    slide->imageAttributes()->setShadowOffsetX(10);
    slide->imageAttributes()->setShadowOffsetY(-10);
    slide->imageAttributes()->setBlurRadius(0);
    const auto picture = slide->compositeImageAtTimestamp(sec(1));
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->extent().width(), 40); // the shadow widens it
    EXPECT_EQ(pixel(picture, 60, 45), QColor(Qt::red));
    EXPECT_GT(pixel(picture, 85, 25).alpha(), 200); // shadow, below right
    // The opposite corner, outside both the slide and its shadow, stays fully transparent.
    EXPECT_EQ(pixel(picture, 35, 65).alpha(), 0);

    auto shadow = QVSlide::createImage(QSizeF(20, 10), slide->shadowOfSourceAtTimestamp(sec(1)));
    ASSERT_TRUE(shadow);
    // With a shadow, createImage makes a picture; without one (nullopt) it makes nothing.
    EXPECT_FALSE(QVSlide::createImage(QSizeF(20, 10), std::nullopt));

    // A zero-height frame gives no picture, even with a shadow set.
    slide->imageAttributes()->setFrame(QRectF(40, 30, 40, 0));
    EXPECT_FALSE(slide->compositeImageAtTimestamp(sec(1)));
}

} // namespace
