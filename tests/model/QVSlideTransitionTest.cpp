/*
 * Tests the transition object that joins two overlapping slides: its span, which picture the
 * composite and the drawing take at each time, the attribute readers inside and outside the
 * overlap, how the effect object is kept and renewed, the answers it gives as the effect's data
 * source, construction and archiving. The fixture builds a track with spans 0 to 7 s and 5 to 12
 * s. It gives the two slides different frames so that a picture's extent shows which slide it came
 * from, and it takes the out-transition of the earlier slide.
 */
#include "model/QVSlideTransition.h"

#include "model/QVTransition.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ImageContext.h"
#include "tests/model/SlideTestSupport.h"

#include <cmath>

namespace {

class SlideTransitionTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        track = trackOf({ { 0, 7 }, { 5, 12 } });
        earlier = track->slideAtIndex(0);
        later = track->slideAtIndex(1);
        earlier->imageAttributes()->setFrame(QRectF(0, 0, 100, 100));
        later->imageAttributes()->setFrame(QRectF(200, 0, 50, 50));
        transition = earlier->outTransition();
        ASSERT_TRUE(transition);
    }

    std::shared_ptr<QVTrack> track;
    std::shared_ptr<QVSlide> earlier;
    std::shared_ptr<QVSlide> later;
    std::shared_ptr<QVSlideTransition> transition;
};

TEST_F(SlideTransitionTest, SpanRunsFromTheLaterStartToTheEarlierEndAndFollowsTheSlides)
{
    // Values in microseconds: the span starts at the later slide's start (5 s) and lasts until the
    // earlier slide's end, 7 - 5 = 2 s. Moving the later slide to 6 s leaves 1 s.
    EXPECT_EQ(transition->timestamps(), 5000000);
    EXPECT_EQ(transition->duration(), 2000000);
    later->setTimestamp(sec(6));
    EXPECT_EQ(transition->timestamps(), 6000000);
    EXPECT_EQ(transition->duration(), 1000000);
    EXPECT_TRUE(transition->validate());
}

TEST_F(SlideTransitionTest, PicturesComeFromTheEarlierSlideTheEffectAndTheLaterSlide)
{
    // The base effect draws nothing, which shows exactly where the effect is asked.
    transition->setTransitionName("None");
    const struct {
        int64_t t;
        const char* from; // "earlier", "effect", "later"
    } cases[]
        = { { 4999999, "earlier" }, { 5000000, "effect" }, { 7000000, "effect" }, { 7000001, "later" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto image = transition->compositeImageAtTimestamp(c.t);
        if (std::string(c.from) == "effect") {
            EXPECT_FALSE(image);
        } else {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->extent(),
                std::string(c.from) == "earlier" ? QRectF(0, 0, 100, 100) : QRectF(200, 0, 50, 50));
        }
    }
}

TEST_F(SlideTransitionTest, DrawingFollowsTheSameRouteWithTheSlidesOpacity)
{
    later->imageAttributes()->setOpacity(0.5);
    // y up: the bitmap's bottom rows hold y = 0..50.
    auto alphaAt = [&](int64_t t, int x) {
        QImage bitmap(300, 120, QImage::Format_ARGB32_Premultiplied);
        bitmap.fill(Qt::transparent);
        auto context = mv::ImageContext::withBitmap(&bitmap);
        transition->drawFrameAtTimestamp(t, *context);
        // x = 50 lies inside the earlier slide's frame and x = 225 inside the later one's. At 8 s
        // only the later slide draws, at its 0.5 opacity, so about 128.
        return qAlpha(bitmap.pixel(x, 100));
    };
    EXPECT_EQ(alphaAt(sec(4), 50), 255);
    EXPECT_EQ(alphaAt(sec(4), 225), 0);
    EXPECT_EQ(alphaAt(sec(8), 50), 0);
    EXPECT_NEAR(alphaAt(sec(8), 225), 128, 2);
    transition->setTransitionName("None");
    EXPECT_EQ(alphaAt(sec(6), 50), 0);
    EXPECT_EQ(alphaAt(sec(6), 225), 0);
}

TEST_F(SlideTransitionTest, InsideTheOverlapOpacityIsOneRotationZeroAndNoShadow)
{
    earlier->imageAttributes()->setOpacity(0.3);
    earlier->imageAttributes()->setRotateDegree(12.9);
    later->imageAttributes()->setRotateDegree(-12.9);
    earlier->imageAttributes()->setShadowValidate(true);
    earlier->imageAttributes()->setShadowColor(QColor(Qt::black));
    // Outside the overlap the readers give the slide's own values, with rotation cut to whole
    // degrees: 12.9 gives 12 and -12.9 gives -12.
    EXPECT_DOUBLE_EQ(transition->opacityOfSourceAtTimestamp(sec(4)), 0.3);
    EXPECT_EQ(transition->rotateDegressAtTimestamp(sec(4)), 12);
    EXPECT_EQ(transition->rotateDegressAtTimestamp(sec(8)), -12);
    EXPECT_TRUE(transition->shadowOfSourceAtTimestamp(sec(4)));
    EXPECT_EQ(transition->opacityOfSourceAtTimestamp(sec(6)), 1.0);
    EXPECT_EQ(transition->rotateDegressAtTimestamp(sec(6)), 0);
    EXPECT_FALSE(transition->shadowOfSourceAtTimestamp(sec(6)));
    // Inside the overlap the position is the union of (0, 0, 100, 100) and (200, 0, 50, 50). Once
    // the later frame has zero width, it is left out of the union.
    EXPECT_EQ(transition->positionOfSourceAtTimestamp(sec(6)), QRectF(0, 0, 250, 100));
    EXPECT_EQ(transition->positionOfSourceAtTimestamp(sec(4)), QRectF(0, 0, 100, 100));
    later->imageAttributes()->setWidth(0);
    EXPECT_EQ(transition->positionOfSourceAtTimestamp(sec(6)), QRectF(0, 0, 100, 100));
}

TEST_F(SlideTransitionTest, TheEffectIsKeptWhileItsNameMatchesAndAlwaysHasTheCurrentLength)
{
    const auto fade = transition->transition();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->name(), "Fade");
    // The effect is built from the name, takes the transition as its data source, and is reused
    // while the name stays the same. Its duration follows the current overlap.
    EXPECT_EQ(fade->dataSource().get(), static_cast<QVTransitionDataSource*>(transition.get()));
    EXPECT_EQ(fade->duration(), sec(2));
    EXPECT_EQ(transition->transition(), fade);
    later->setTimestamp(sec(6));
    EXPECT_EQ(transition->transition()->duration(), sec(1));

    transition->setTransitionName("Push(Left)");
    const auto push = transition->transition();
    EXPECT_NE(push, fade);
    EXPECT_EQ(push->name(), "Push(Left)");
    EXPECT_EQ(push->dataSource().get(), static_cast<QVTransitionDataSource*>(transition.get()));
}

TEST_F(SlideTransitionTest, DataSourceAnswersTheSlidesAtTimesFromTheOverlapStart)
{
    later->imageAttributes()->setOpacity(0.5);
    // Data-source times count from the overlap start at 5 s: 0 gives the earlier picture and 2 s
    // (7 s) the later one. At 3 s (8 s) the earlier slide has ended, so null.
    EXPECT_EQ(transition->inputImageAtTimestamp(0)->extent(), QRectF(0, 0, 100, 100));
    EXPECT_EQ(transition->outputImageAtTimestamp(sec(2))->extent(), QRectF(200, 0, 50, 50));
    EXPECT_EQ(transition->alphaOfOutputImageAtTimestamp(sec(1)), 0.5);
    EXPECT_EQ(transition->alphaOfInputImageAtTimestamp(sec(1)), 1.0);
    EXPECT_FALSE(transition->inputImageAtTimestamp(sec(3))); // past the earlier slide's end
}

TEST_F(SlideTransitionTest, AnOverlapOfNoLengthShowsTheLaterSlide)
{
    auto a = photo(0, 5, "a");
    auto b = photo(5, 5, "b");
    // The spans 0 to 5 s and 5 to 10 s only touch, so the length is 0, and the composite at 5 s is
    // b's frame.
    auto touching = QVSlideTransition::initWithSlideIn(a, b);
    ASSERT_TRUE(touching);
    EXPECT_EQ(touching->duration(), 0);
    const auto image = touching->compositeImageAtTimestamp(sec(5));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), b->imageAttributes()->frame());
}

TEST_F(SlideTransitionTest, ConstructionNeedsBothSlides)
{
    EXPECT_FALSE(QVSlideTransition::initWithSlideIn(earlier, nullptr));
    EXPECT_TRUE(log.contains("Must have in and out slide"));
}

TEST_F(SlideTransitionTest, ArchiveKeepsNamesAndIdentifierButNoLinks)
{
    ASSERT_TRUE(QVSlideTransition::registerArchiveClass());
    transition->setTransitionName("Reveal(Bottom)");
    // The archive keeps the identifier, both slide identifiers and the name, but not the slide
    // links. Without slides the duration reads as 0.
    const QByteArray data = mv::KeyedArchiver::archivedData(mv::CodingPtr(transition));
    auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVSlideTransition>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->identifier(), transition->identifier());
    EXPECT_EQ(back->inSlideID(), earlier->identifier());
    EXPECT_EQ(back->outSlideID(), later->identifier());
    EXPECT_EQ(back->transitionName(), "Reveal(Bottom)");
    EXPECT_FALSE(back->inSlide());
    EXPECT_FALSE(back->outSlide());
    EXPECT_EQ(back->duration(), 0);
    // Handed to the earlier slide, it gets its links on the next read.
    earlier->setOutTransition(back);
    EXPECT_EQ(earlier->outTransition(), back);
    EXPECT_EQ(back->inSlide(), earlier);
    EXPECT_EQ(back->outSlide(), later);
}

} // namespace
