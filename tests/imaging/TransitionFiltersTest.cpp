/*
 * Exercises the transition filters through ImageFilter. transition() builds a named filter from an
 * input picture, a target picture, a case's extra inputs and a time, and render() draws the output
 * for a rectangle through an ImageContext with a chosen tile size. cases() lists each filter with
 * inputs that make it visibly work on the 96 × 64 kFrame. The tests check each transition's end
 * points and middle, and that tiled and whole renders match exactly. They also check which side a
 * swipe or curl uncovers by angle, one-pixel edge blending, missing inputs, and the mask-driven
 * order of disintegration.
 */
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageContext.h"
#include "platform/imaging/ImageFilter.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <gtest/gtest.h>

using namespace mv;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A picture with detail everywhere (gradients and rings), so that a misplaced sample shows.
QImage detailed(int w, int h, QColor a, QColor b)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    // A diagonal gradient from a to b, with white elliptical rings every 7 pixels of radius around
    // (0.4w, 0.6h), so each area has its own colours.
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255), 1.5));
    for (int r = 4; r < w; r += 7)
        p.drawEllipse(QPointF(w * 0.4, h * 0.6), r, r * 0.7);
    return image;
}

ImageRef shading()
{
    // A 32 × 32 disc lit from near its upper left and transparent outside the circle, used as a
    // shading or mask image.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QRadialGradient g(QPointF(12, 12), 16);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(40, 40, 40));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(0, 0, 32, 32));
    return Image::withQImage(image);
}

// The frame the transitions are checked over; both pictures in Pictures have the same 96 × 64
// size.
const QRectF kFrame(0, 0, 96, 64);

struct Case {
    const char* filter;
    std::vector<std::pair<QString, QVariant>> inputs;
};

QVariant vec(const QRectF& r)
{
    return QVariant::fromValue(FilterVector(r));
}

QVariant point(double x, double y)
{
    return QVariant::fromValue(FilterVector(x, y));
}

// Every filter with inputs that make it do its work on the 96 × 64 frame.
std::vector<Case> cases()
{
    // One shading image is shared by the ripple and page curl cases.
    const QVariant shade = QVariant::fromValue(shading());
    return {
        { "CIDissolveTransition", {} },
        { "CISwipeTransition",
            { { kCIInputExtentKey, vec(kFrame) }, { kCIInputAngleKey, 0.4 }, { kCIInputWidthKey, 12.0 },
                { "inputOpacity", 0.5 } } },
        { "CIBarsSwipeTransition",
            { { kCIInputAngleKey, 0.3 }, { kCIInputWidthKey, 9.0 }, { "inputBarOffset", 5.0 } } },
        { "CICopyMachineTransition",
            { { kCIInputExtentKey, vec(kFrame) }, { kCIInputAngleKey, 2.0 }, { kCIInputWidthKey, 20.0 } } },
        { "CIModTransition", { { kCIInputCenterKey, point(48, 32) }, { kCIInputRadiusKey, 15.0 } } },
        { "CIFlashTransition", { { kCIInputCenterKey, point(48, 32) }, { kCIInputExtentKey, vec(kFrame) } } },
        { "CIRippleTransition",
            { { "inputShadingImage", shade }, { kCIInputCenterKey, point(40, 30) },
                { kCIInputExtentKey, vec(kFrame) }, { kCIInputWidthKey, 20.0 },
                { kCIInputScaleKey, 10.0 } } },
        { "CIPageCurlTransition",
            { { "inputShadingImage", shade }, { kCIInputExtentKey, vec(kFrame) }, { kCIInputAngleKey, -0.7 },
                { kCIInputRadiusKey, 12.0 } } },
        { "CIPageCurlWithShadowTransition",
            { { kCIInputExtentKey, vec(kFrame) }, { kCIInputAngleKey, 2.3 }, { kCIInputRadiusKey, 12.0 },
                { "inputShadowSize", 0.6 }, { "inputShadowAmount", 0.8 },
                { "inputShadowExtent", vec(kFrame) } } },
        { "CIAccordionFoldTransition", { { "inputNumberOfFolds", 5.0 }, { "inputFoldShadowAmount", 0.4 } } },
        { "CIDisintegrateWithMaskTransition",
            { { kCIInputMaskImageKey,
                  QVariant::fromValue(shading()->transformed(QTransform::fromScale(3, 2))) },
                { "inputShadowOffset", point(4, -4) } } },
    };
}

ImageRef transition(const Case& c, const ImageRef& in, const ImageRef& target, double t)
{
    // An unknown filter name gives a null result, as does a missing input picture, as a later test
    // checks.
    auto f = ImageFilter::filterWithName(c.filter);
    if (!f)
        return nullptr;
    f->setImage(in, kCIInputImageKey);
    f->setImage(target, kCIInputTargetImageKey);
    for (const auto& [key, value] : c.inputs)
        f->setValue(value, key);
    // Time runs from 0, where the input is shown, to 1, where the target is shown, as the first
    // test checks.
    f->setValue(t, kCIInputTimeKey);
    return f->outputImage();
}

QImage render(const ImageRef& image, const QRectF& rect, int tile = 128)
{
    // Each call gets a fresh context; the default tile of 128 covers the whole 96 × 64 frame in
    // one tile.
    ImageContext context(1);
    context.setTileSize(tile);
    return context.render(image, rect);
}

// Largest difference of any channel of any pixel.
int maxDifference(const QImage& a, const QImage& b)
{
    // 256 is one more than any channel difference can be, so a size mismatch always exceeds
    // tolerances of 0 or 1.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Rows are read as 32-bit pixels, and alpha is compared along with the colour channels.
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max(
                { worst, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                    std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x])) });
        }
    }
    return worst;
}

// The pixel with lower-left corner (x, y), y up, of a render of kFrame.
QRgb at(const QImage& image, int x, int y)
{
    // Rows are flipped: in a 64-row render, y = 0 reads row 63 and y = 63 reads row 0.
    return image.pixel(x, image.height() - 1 - y);
}

bool isRed(QRgb p)
{
    // Loose thresholds accept colours near pure red or blue; a blend between them counts as
    // neither.
    return qRed(p) > 200 && qBlue(p) < 40;
}

bool isBlue(QRgb p)
{
    return qBlue(p) > 200 && qRed(p) < 40;
}

struct Pictures {
    // The input runs from red to yellow and the target from blue to green, so the two never agree
    // closely anywhere.
    ImageRef in = Image::withQImage(detailed(96, 64, QColor(200, 40, 30), QColor(250, 200, 60)));
    ImageRef target = Image::withQImage(detailed(96, 64, QColor(20, 60, 200), QColor(40, 200, 120)));
};

} // namespace

TEST(TransitionFilters, EveryFilterShowsTheInputAtTimeZeroAndTheTargetAtTimeOne)
{
    const Pictures p;
    const QImage input = render(p.in, kFrame), target = render(p.target, kFrame);
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.filter);
        const ImageRef start = transition(c, p.in, p.target, 0), end = transition(c, p.in, p.target, 1);
        ASSERT_TRUE(start && end);
        // The output covers exactly the frame both pictures share.
        EXPECT_EQ(start->extent(), kFrame);
        // A difference of at most 1 allows rounding; the end points must show one picture
        // unchanged.
        EXPECT_LE(maxDifference(render(start, kFrame), input), 1);
        EXPECT_LE(maxDifference(render(end, kFrame), target), 1);
        // Half-way is neither.
        const QImage middle = render(transition(c, p.in, p.target, 0.5), kFrame);
        // More than 20 on some channel of some pixel shows the half-way picture differs from both
        // end pictures.
        EXPECT_GT(maxDifference(middle, input), 20);
        EXPECT_GT(maxDifference(middle, target), 20);
    }
}

TEST(TransitionFilters, TilesRenderTheSamePictureAsOneWholeFrame)
{
    // Pictures of different places and sizes, so edges and the union extent are in play.
    const ImageRef in = Image::withQImage(detailed(90, 60, QColor(200, 40, 30), QColor(250, 200, 60)))
                            ->transformed(QTransform::fromTranslate(3, 2));
    // The target is smaller and offset by (15, 8), the input by (3, 2), so the two extents differ
    // in both place and size.
    const ImageRef target = Image::withQImage(detailed(70, 50, QColor(20, 60, 200), QColor(40, 200, 120)))
                                ->transformed(QTransform::fromTranslate(15, 8));
    for (const Case& c : cases()) {
        for (double t : { 0.2, 0.55, 0.8 }) {
            SCOPED_TRACE(testing::Message() << c.filter << " at " << t);
            const ImageRef image = transition(c, in, target, t);
            ASSERT_TRUE(image);
            const QRectF whole = image->extent();
            // Tiles of 7 and 16 cut the extent with many seams, while 4096 draws it as one tile;
            // the results must match bit for bit.
            EXPECT_EQ(maxDifference(render(image, whole, 7), render(image, whole, 4096)), 0);
            EXPECT_EQ(maxDifference(render(image, whole, 16), render(image, whole, 4096)), 0);
        }
    }
}

TEST(TransitionFilters, TheSweptSideAtHalfTimeFollowsTheAngle)
{
    // A flat red input and blue target cropped to the frame make the two sides easy to tell apart.
    const ImageRef red = Image::withColor(QColor(255, 0, 0))->cropped(kFrame);
    const ImageRef blue = Image::withColor(QColor(0, 0, 255))->cropped(kFrame);
    // Where the target has arrived first and where the input is still whole, by angle.
    const struct {
        double angle;
        QPoint arrived, left;
    } sweeps[] = {
        { 0, { 4, 32 }, { 91, 32 } }, // towards the right: the target comes in on the left
        { kPi, { 91, 32 }, { 4, 32 } },
        { kPi / 2, { 48, 4 }, { 48, 59 } }, // upwards
        { kPi * 1.5, { 48, 59 }, { 48, 4 } },
    };
    for (const char* filter : { "CISwipeTransition", "CIBarsSwipeTransition", "CICopyMachineTransition" }) {
        for (const auto& s : sweeps) {
            SCOPED_TRACE(testing::Message() << filter << " at angle " << s.angle);
            // Opacity and bar offset of 0 with width 8 are passed to each of the three swipe
            // filters alike.
            const Case c { filter,
                { { kCIInputExtentKey, vec(kFrame) }, { kCIInputAngleKey, s.angle },
                    { kCIInputWidthKey, 8.0 }, { "inputOpacity", 0.0 }, { "inputBarOffset", 0.0 } } };
            const QImage image = render(transition(c, red, blue, 0.5), kFrame);
            // at() counts y upward, so angle π/2 sweeps upward: the target has reached y = 4 near
            // the bottom while y = 59 near the top is still red.
            EXPECT_TRUE(isBlue(at(image, s.arrived.x(), s.arrived.y())));
            EXPECT_TRUE(isRed(at(image, s.left.x(), s.left.y())));
        }
    }
    // Page curls lift the corner the angle points at first.
    const struct {
        double angle;
        QPoint lifted, flat;
    } curls[] = {
        { -kPi / 4, { 93, 2 }, { 3, 61 } },
        { kPi * 0.75, { 3, 61 }, { 93, 2 } },
        { kPi / 4, { 93, 61 }, { 3, 2 } },
        { -kPi * 0.75, { 3, 2 }, { 93, 61 } },
    };
    for (const char* filter : { "CIPageCurlTransition", "CIPageCurlWithShadowTransition" }) {
        for (const auto& s : curls) {
            SCOPED_TRACE(testing::Message() << filter << " at angle " << s.angle);
            const Case c { filter,
                { { kCIInputExtentKey, vec(kFrame) }, { kCIInputAngleKey, s.angle },
                    { kCIInputRadiusKey, 6.0 } } };
            // At time 0.3 only part of the page has curled, so the far corner still shows the
            // input.
            const QImage image = render(transition(c, red, blue, 0.3), kFrame);
            // In y-up coordinates angle −π/4 aims at the lower-right corner (93, 2), which must
            // show the target, while the opposite corner (3, 61) stays the input.
            EXPECT_TRUE(isBlue(at(image, s.lifted.x(), s.lifted.y())));
            EXPECT_TRUE(isRed(at(image, s.flat.x(), s.flat.y())));
        }
    }
}

TEST(TransitionFilters, EdgesAreSpreadOverAPixelNotStepped)
{
    // A vertical swipe edge at a fractional place gives one mixed column between the two sides.
    const ImageRef red = Image::withColor(QColor(255, 0, 0))->cropped(kFrame);
    const ImageRef blue = Image::withColor(QColor(0, 0, 255))->cropped(kFrame);
    const Case c { "CISwipeTransition",
        { { kCIInputExtentKey, vec(kFrame) }, { kCIInputAngleKey, 0.0 }, { kCIInputWidthKey, 0.0 } } };
    // Time 0.4321 with width 0 puts the edge part-way across a column, so exactly one column on
    // row 30 is a blend of red and blue.
    const QImage image = render(transition(c, red, blue, 0.4321), kFrame);
    int mixed = 0;
    for (int x = 0; x < 96; ++x) {
        const QRgb p = at(image, x, 30);
        mixed += !isRed(p) && !isBlue(p);
    }
    EXPECT_EQ(mixed, 1);
}

TEST(TransitionFilters, MissingShadingOrMaskStillDrawsAndMissingPicturesDrawNothing)
{
    const Pictures p;
    for (const char* filter :
        { "CIRippleTransition", "CIPageCurlTransition", "CIDisintegrateWithMaskTransition" }) {
        SCOPED_TRACE(filter);
        auto f = ImageFilter::filterWithName(filter);
        ASSERT_TRUE(f);
        f->setImage(p.in, kCIInputImageKey);
        f->setImage(p.target, kCIInputTargetImageKey);
        // No shading or mask image is given, yet each of these filters must still return an image
        // that renders.
        f->setValue(QVariant::fromValue(FilterVector(kFrame)), kCIInputExtentKey);
        f->setValue(0.5, kCIInputTimeKey);
        const ImageRef image = f->outputImage();
        ASSERT_TRUE(image);
        EXPECT_FALSE(render(image, kFrame).isNull());
    }
    for (const Case& c : cases()) {
        // With either picture missing, every filter returns no image.
        EXPECT_FALSE(transition(c, nullptr, p.target, 0.5)) << c.filter;
        EXPECT_FALSE(transition(c, p.in, nullptr, 0.5)) << c.filter;
    }
}

TEST(TransitionFilters, DisintegrateBreaksUpTheInputInTheOrderOfTheMask)
{
    // A mask dark on the left and bright on the right: the left goes first.
    QImage ramp(96, 64, QImage::Format_RGB32);
    // The grey level rises from 0 at x = 0 to 255 at x = 95.
    for (int x = 0; x < 96; ++x)
        for (int y = 0; y < 64; ++y)
            ramp.setPixel(x, y, qRgb(x * 255 / 95, x * 255 / 95, x * 255 / 95));
    const ImageRef red = Image::withColor(QColor(255, 0, 0))->cropped(kFrame);
    const ImageRef blue = Image::withColor(QColor(0, 0, 255))->cropped(kFrame);
    const Case c { "CIDisintegrateWithMaskTransition",
        { { kCIInputMaskImageKey, QVariant::fromValue(Image::withQImage(ramp)) },
            { "inputShadowDensity", 0.0 } } };
    const QImage image = render(transition(c, red, blue, 0.5), kFrame);
    // At half time the dark left side (x = 5) already shows the target while the bright right side
    // (x = 90) still shows the input; shadow density is set to 0 for this case.
    EXPECT_TRUE(isBlue(at(image, 5, 30)));
    EXPECT_TRUE(isRed(at(image, 90, 30)));
}

TEST(TransitionFilters, DisintegrateReadsAKeptMaskAsItReadsTheMaskItself)
{
    // A finite picture pair keeps the mask's levels from frame to frame; over an unbounded
    // target the mask is read from tiles each time. Inside the frame both must agree, at every
    // time the kept levels serve (the same mask image at 0.3, then at 0.6).
    const Pictures p;
    const ImageRef mask = shading()->transformed(QTransform::fromScale(3, 2));
    const ImageRef flat = Image::withColor(QColor(20, 90, 200));
    for (double t : { 0.3, 0.6 }) {
        SCOPED_TRACE(t);
        const Case c { "CIDisintegrateWithMaskTransition",
            { { kCIInputMaskImageKey, QVariant::fromValue(mask) }, { "inputShadowOffset", point(5, -3) } } };
        const ImageRef kept = transition(c, p.in, flat->cropped(kFrame), t);
        const ImageRef read = transition(c, p.in, flat, t);
        ASSERT_TRUE(kept && read);
        // Confirms the second transition really is the unbounded one before the two are compared.
        ASSERT_TRUE(read->isInfinite());
        const QImage a = render(kept, kFrame, 16), b = render(read, kFrame, 16);
        // Both renders use 16-pixel tiles and may differ by 1 for rounding.
        EXPECT_LE(maxDifference(a, b), 1);
        EXPECT_GT(maxDifference(a, render(p.in, kFrame)), 20); // partly gone
    }
}
