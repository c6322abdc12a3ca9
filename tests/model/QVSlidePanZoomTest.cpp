// Pan and zoom: a photo moved and scaled by a motion shows where the blend of the motion's start and
// end rectangles puts it, to a small fraction of a pixel, whether it is shrunk or enlarged, and
// without a step where the motion starts or ends.

#include "SlideTestSupport.h"
#include "platform/imaging/ImageContext.h"
#include "tests/support/GridPhoto.h"

#include <gtest/gtest.h>

namespace {

using mv::test::GridPhoto;

constexpr int kCanvasW = 320, kCanvasH = 240;
constexpr int64_t kMotionStart = 500'000, kMotionLength = 2'000'000;

// The whole photo at a scale, centred on the canvas a little off the pixel grid.
QRectF placed(const GridPhoto& grid, double scale)
{
    const double w = grid.width * scale, h = grid.height * scale;
    return { (kCanvasW - w) / 2 + 0.3, (kCanvasH - h) / 2 + 0.7, w, h };
}

QRectF blend(const QRectF& a, const QRectF& b, double p)
{
    auto mix = [p](double x, double y) { return x + (y - x) * p; };
    return { mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()) };
}

class PanAndZoom : public LibraryFixture<mv::test::PhotoLibrary> {
protected:
    // A project showing the grid from `from` to `to` of its size across a motion at 0.5 s to 2.5 s
    // of a 3 s slide.
    std::shared_ptr<QVSlide> zoom(double from, double to, bool alpha, QVTimeFunction pacing = QVTimeFunctionLinear)
    {
        library->photos.insert(QStringLiteral("grid"), std::make_shared<mv::test::BitmapPhoto>(grid.image(alpha)));
        project = QVProject::init();
        project->setResolution(QSizeF(kCanvasW, kCanvasH));
        project->setBackgroundColor(Qt::black);
        auto slide = QVSlide::initWithResourceID(QStringLiteral("grid"));
        slide->setDuration(3'000'000);
        project->trackAtIndex(0)->addSlidesObject(slide);
        slide->setProject(project);
        start = placed(grid, from);
        end = placed(grid, to);
        slide->imageAttributes()->setFrame(start);
        motion = QVSlideMotion::initWithTimestamp(
            kMotionStart, kMotionLength, QSizeF(grid.width, grid.height), slide);
        motion->copyAttributeFromOther(slide->imageAttributes().get());
        motion->setTimeFunction(pacing);
        motion->setFrame(end);
        EXPECT_EQ(slide->addSlideMotion(motion), 0);
        return slide;
    }
    // Where the rectangles put the photo at t.
    QRectF expected(int64_t t) const
    {
        return t < kMotionStart ? start : blend(start, end, motion->percentWithTimestamp(t));
    }
    QImage picture(int64_t t) const
    {
        return mv::ImageContext().render(project->compositeImageAtTimestamp(t), QRectF(0, 0, kCanvasW, kCanvasH));
    }

    GridPhoto grid;
    std::shared_ptr<QVProject> project;
    std::shared_ptr<QVSlideMotion> motion;
    QRectF start, end;
};

struct ZoomCase {
    const char* name;
    double from, to;
    bool alpha;
    QVTimeFunction pacing;
};

TEST_F(PanAndZoom, EveryPictureSitsWhereTheMotionsRectanglesPutIt)
{
    // Enlarging and shrinking, across a scale of 1 and across the one where shrinking starts to
    // read a halved copy of the photo, opaque and with alpha (different resampling paths).
    const ZoomCase cases[] = {
        { "zoom in across 1", 0.75, 1.25, false, QVTimeFunctionLinear },
        { "zoom out to a halved copy", 1.2, 0.55, false, QVTimeFunctionEaseInEaseOut },
        { "with alpha, zoom in across 1", 0.8, 1.2, true, QVTimeFunctionLinear },
        { "with alpha, zoom out below a half", 0.7, 0.4, true, QVTimeFunctionEaseOut },
    };
    const int64_t times[] = { 0, kMotionStart - 1, kMotionStart, kMotionStart + 1, 800'000, 1'200'000,
        1'500'000, 1'900'000, 2'300'000, kMotionStart + kMotionLength, kMotionStart + kMotionLength + 1,
        2'900'000 };
    for (const ZoomCase& c : cases) {
        zoom(c.from, c.to, c.alpha, c.pacing);
        for (int64_t t : times) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << t << " us");
            const QImage shown = picture(t);
            ASSERT_FALSE(shown.isNull());
            const auto o = grid.offsets(shown, expected(t));
            ASSERT_TRUE(o.valid());
            EXPECT_LT(std::fabs(o.dx), 0.1);
            EXPECT_LT(std::fabs(o.dy), 0.1);
            EXPECT_LT(o.worst, 0.15);
        }
    }
}

TEST_F(PanAndZoom, ThePictureDoesNotStepWhereTheMotionStartsOrEnds)
{
    zoom(0.75, 1.25, false);
    // Progress 0 and 1 are the rectangles themselves: the pictures either side of each edge are
    // the same picture.
    for (const auto& [outside, inside] : { std::pair<int64_t, int64_t> { kMotionStart - 1, kMotionStart },
             { kMotionStart + kMotionLength + 1, kMotionStart + kMotionLength } }) {
        SCOPED_TRACE(testing::Message() << "at " << inside << " us");
        const QImage a = picture(outside), b = picture(inside);
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                worst = std::max(worst, std::abs(qGreen(a.pixel(x, y)) - qGreen(b.pixel(x, y))));
        EXPECT_LE(worst, 1);
    }
}

} // namespace
