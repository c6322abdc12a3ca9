/*
 * Tests the static image helpers of the transition base class: crop and colour fill extents,
 * opacity blending, placement with rotation, shadows, source-over compositing, pacing curves and
 * cubic Bézier points. Local helpers build a one-pixel marker picture, measure the alpha-weighted
 * centre of a render, and read back single pixels, so geometry is checked through where coverage
 * ends up rather than by looking at transforms. Image coordinates run with y up, which is why the
 * marker flips its row and why shadow offsets with negative y move down.
 */
#include "model/QVTransitionBase.h"

#include "platform/imaging/ImageContext.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

using mv::ImageRef;

namespace {

// A transparent picture with one opaque white pixel at (x, y), y up.
ImageRef marker(int w, int h, int x, int y)
{
    // Premultiplied ARGB, so the transparent fill is all zeros.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // QImage rows run top-down, so row h − 1 − y puts the pixel at y counted from the bottom.
    img.setPixel(x, h - 1 - y, qRgba(255, 255, 255, 255));
    return mv::Image::withQImage(img);
}

// The alpha-weighted centre of an image's pixels (in float, before any 8-bit rounding).
QPointF centroid(const ImageRef& image)
{
    const QRect r = mv::pixelBounds(image->extent());
    // A four-channel buffer covering the integer pixel rectangle of the extent.
    mv::TileBuffer buffer(r, 4);
    mv::renderImage(image, buffer);
    double sx = 0, sy = 0, mass = 0;
    for (int y = r.y(); y < r.y() + r.height(); ++y)
        for (int x = r.x(); x < r.x() + r.width(); ++x) {
            // Channel 3 is coverage; each pixel counts at its centre, hence the half-pixel
            // offsets, so a marker in column 30 has its centre at 30.5.
            const double a = buffer.tile().at(x, y)[3];
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            mass += a;
        }
    // A fully transparent image has no centre and answers NaN for both coordinates.
    return mass > 0 ? QPointF(sx / mass, sy / mass) : QPointF(NAN, NAN);
}

QRgb pixel(const ImageRef& image, int x, int y)
{
    const QImage out = mv::ImageContext().render(image, QRectF(x, y, 1, 1));
    // A null render reads as 0, transparent black.
    return out.isNull() ? 0 : out.pixel(0, 0);
}

ImageRef opaque(const QColor& c, const QRectF& r)
{
    return QVTransitionBase::colorImage(c, r);
}

} // namespace

TEST(QVTransitionBase, CropAndColourFillAnswerExactExtents)
{
    // Cropping nothing gives nothing.
    EXPECT_FALSE(QVTransitionBase::cropImage(nullptr, { 0, 0, 1, 1 }));
    const ImageRef fill = QVTransitionBase::colorImage(QColor(10, 20, 30), { 1.5, 2.25, 10, 20 });
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->extent(), QRectF(1.5, 2.25, 10, 20));
    // An invalid QColor gives no image rather than a fill.
    EXPECT_FALSE(QVTransitionBase::colorImage(QColor(), { 0, 0, 4, 4 }));
    const ImageRef cut = QVTransitionBase::cropImage(fill, { 5, 5, 100, 3 });
    // The crop is the intersection: the fill ends at 1.5 + 10 = 11.5, so from x 5 the width is
    // 6.5; height 3 fits inside 2.25 to 22.25.
    EXPECT_EQ(cut->extent(), QRectF(5, 5, 6.5, 3));
    EXPECT_EQ(pixel(cut, 6, 6), qRgb(10, 20, 30));
}

TEST(QVTransitionBase, BlendScalesCoverageAndKeepsOpaquePicturesUntouched)
{
    const ImageRef red = opaque(QColor(255, 0, 0), { 0, 0, 4, 4 });
    // Factors within about a millionth of 1 return the input object itself, unchanged.
    EXPECT_EQ(QVTransitionBase::blendImage(red, 1.0000005), red) << "the very same object";
    EXPECT_EQ(QVTransitionBase::blendImage(red, 0.9999995), red);
    EXPECT_FALSE(QVTransitionBase::blendImage(nullptr, 0.5));

    const ImageRef half = QVTransitionBase::blendImage(red, 0.5);
    ASSERT_TRUE(half);
    EXPECT_NE(half, red);
    // At 0.5 red and coverage both halve to 128.
    EXPECT_EQ(pixel(half, 1, 1), qRgba(128, 0, 0, 128));

    const ImageRef none = QVTransitionBase::blendImage(red, 0);
    // Factor 0 keeps the extent but leaves it fully transparent.
    EXPECT_EQ(none->extent(), red->extent());
    EXPECT_EQ(pixel(none, 1, 1), qRgba(0, 0, 0, 0));
}

TEST(QVTransitionBase, BlendAboveOneSaturatesSoColourNeverExceedsCoverage)
{
    // Coverage 100 out of 255, so tripling overshoots.
    const ImageRef grey = opaque(QColor(200, 200, 200, 100), { 0, 0, 4, 4 });
    const ImageRef tripled = QVTransitionBase::blendImage(grey, 3);
    const QRgb alone = pixel(tripled, 1, 1);
    // 100 × 3 exceeds 255 and the coverage is clamped to full.
    EXPECT_EQ(qAlpha(alone), 255);
    EXPECT_LE(qRed(alone), qAlpha(alone));
    // Laid over blue, the saturated picture covers it: no negative weight leaks the blue out.
    const ImageRef over
        = QVTransitionBase::sourceOverImage(tripled, opaque(QColor(0, 0, 255), { 0, 0, 4, 4 }));
    const QRgb p = pixel(over, 1, 1);
    // Equal channels show a grey with no blue leaking from below.
    EXPECT_EQ(qBlue(p), qRed(p));
    EXPECT_EQ(qGreen(p), qRed(p));
}

TEST(QVTransitionBase, PlacementMapsTheSourceRectangleThenTurnsAboutTheDestinationCentre)
{
    const ImageRef img = marker(100, 50, 30, 10);
    // Null input, a zero-width destination and a negative-height source all give no image.
    EXPECT_FALSE(QVTransitionBase::transformImage(nullptr, { 0, 0, 100, 50 }, { 0, 0, 1, 1 }, 0));
    EXPECT_FALSE(QVTransitionBase::transformImage(img, { 0, 0, 100, 50 }, { 10, 20, 0, 100 }, 0));
    EXPECT_FALSE(QVTransitionBase::transformImage(img, { 0, 0, 100, -1 }, { 10, 20, 10, 100 }, 0));

    // Doubled and moved: the picture's lower-left corner goes to (10, 20).
    const ImageRef doubled
        = QVTransitionBase::transformImage(img, { 0, 0, 100, 50 }, { 10, 20, 200, 100 }, 0);
    ASSERT_TRUE(doubled);
    // Angle 0 yields exactly the destination rectangle as extent.
    EXPECT_EQ(doubled->extent(), QRectF(10, 20, 200, 100));
    const QPointF m0 = centroid(doubled);
    // The marker centre 30.5 doubles to 61, plus the origin 10 gives 71; for y, 10.5 doubles to
    // 21, plus 20 gives 41.
    EXPECT_NEAR(m0.x(), 10 + 2 * 30.5, 1e-3);
    EXPECT_NEAR(m0.y(), 20 + 2 * 10.5, 1e-3);

    // The same placement turned 90° counter-clockwise about (110, 70).
    const ImageRef turned
        = QVTransitionBase::transformImage(img, { 0, 0, 100, 50 }, { 10, 20, 200, 100 }, 90);
    const QRectF e = turned->extent();
    // The 200 by 100 rectangle turned a quarter about (110, 70) becomes 100 by 200, with its
    // corner at (110 − 50, 70 − 100).
    EXPECT_NEAR(e.x(), 60, 1e-3);
    EXPECT_NEAR(e.y(), -30, 1e-3);
    EXPECT_NEAR(e.width(), 100, 1e-3);
    EXPECT_NEAR(e.height(), 200, 1e-3);
    const QPointF m90 = centroid(turned);
    // A counter-clockwise quarter turn maps an offset (dx, dy) from the centre to (−dy, dx).
    EXPECT_NEAR(m90.x(), 110 - (m0.y() - 70), 1e-3);
    EXPECT_NEAR(m90.y(), 70 + (m0.x() - 110), 1e-3);

    // At scale 1 a marker stays one sharp pixel, also after a quarter turn.
    const ImageRef moved = QVTransitionBase::transformImage(img, { 0, 0, 100, 50 }, { 10, 20, 100, 50 }, 0);
    // At scale 1 the marker at (30, 10) moves by (10, 20) to (40, 30), and its old place is empty.
    EXPECT_EQ(pixel(moved, 40, 30), qRgba(255, 255, 255, 255));
    EXPECT_EQ(pixel(moved, 30, 10), 0u);
    const ImageRef quarter
        = QVTransitionBase::transformImage(img, { 0, 0, 100, 50 }, { 10, 20, 100, 50 }, 90);
    // Centre (60, 45); pixel centre (40.5, 30.5) turns to (74.5, 25.5).
    EXPECT_GE(qAlpha(pixel(quarter, 74, 25)), 254);
}

TEST(QVTransitionBase, ShadowsAreTheMovedBlurredSilhouetteInTheShadowColour)
{
    const QRectF dest(0, 0, 10, 10);
    const ImageRef picture = opaque(QColor(0, 200, 0), dest);
    // The shadow rectangle is the destination shifted by the offset: (10, 10) plus (5, −5) gives
    // (15, 5).
    EXPECT_EQ(
        QVTransitionBase::positionOfShadow(mv::Shadow { QSizeF(5, -5), 0, Qt::black }, { 10, 10, 100, 100 }),
        QRectF(15, 5, 100, 100));
    EXPECT_EQ(
        QVTransitionBase::positionOfShadow(std::nullopt, { 10, 10, 100, 100 }), QRectF(10, 10, 100, 100));
    // No shadow, no shadow image.
    EXPECT_FALSE(QVTransitionBase::shadowImage(picture, std::nullopt, dest));

    const mv::Shadow sharp { QSizeF(5, -5), 0, QColor(255, 0, 0, 128) };
    const ImageRef silhouette = QVTransitionBase::shadowImage(picture, sharp, dest);
    ASSERT_TRUE(silhouette);
    // With radius 0 the silhouette keeps the picture's size, shifted by the offset.
    EXPECT_EQ(silhouette->extent(), QRectF(5, -5, 10, 10));
    // Half-opaque red reads back as 128, 0, 0, 128.
    EXPECT_EQ(pixel(silhouette, 6, -4), qRgba(128, 0, 0, 128));
    // (4, 0) lies left of the moved silhouette, which starts at x 5.
    EXPECT_EQ(pixel(silhouette, 4, 0), 0u);

    const mv::Shadow soft { QSizeF(5, -5), 3, QColor(0, 0, 0, 255) };
    const ImageRef blurred = QVTransitionBase::shadowImage(picture, soft, dest);
    // Radius 3 grows each side by 9: x 5 − 9 = −4, and width 10 + 18 = 28.
    EXPECT_EQ(blurred->extent(), QRectF(-4, -14, 28, 28)) << "spreads about three radii";
    EXPECT_GT(qAlpha(pixel(blurred, 3, -6)), 0);
    // The corner of the silhouette at (5, −5) is blurred below full coverage.
    EXPECT_LT(qAlpha(pixel(blurred, 5, -5)), 255);
    EXPECT_GT(qAlpha(pixel(blurred, 10, 0)), qAlpha(pixel(blurred, 5, -5))) << "densest in the middle";
}

TEST(QVTransitionBase, SourceOverWithMissingInputs)
{
    const ImageRef a = opaque(Qt::red, { 0, 0, 2, 2 });
    const ImageRef b = opaque(Qt::blue, { 1, 0, 2, 2 });
    // With no background the foreground is returned as the same object.
    EXPECT_EQ(QVTransitionBase::sourceOverImage(a, nullptr), a);
    // With no foreground the result is null, even when a background exists.
    EXPECT_FALSE(QVTransitionBase::sourceOverImage(nullptr, b));
    const ImageRef both = QVTransitionBase::sourceOverImage(a, b);
    // The extent is the union of (0, 0, 2, 2) and (1, 0, 2, 2).
    EXPECT_EQ(both->extent(), QRectF(0, 0, 3, 2));
    // Column 1 is under both and shows the red foreground; column 2 only has blue.
    EXPECT_EQ(pixel(both, 1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(pixel(both, 2, 0), qRgb(0, 0, 255));
}

TEST(QVTransitionBase, PacingCurvesFollowTheTable)
{
    const struct {
        double progress;
        QVTimeFunction function;
        double eased;
    } cases[] = {
        { 0.5, 0, 0.5 },
        { 0.5, 1, 0.3125 },
        { 0.5, 2, 0.6875 },
        { 0.5, 3, 0.5 },
        { 0.5, 7, 0.5 },
        { 0.5, -4, 0.5 },
        { 0.25, 2, 0.3671875 },
        { 1.2, 0, 1.2 },
        { 0.1, 0, 0.1 },
    };
    // Code 2 computes 1.5t − 0.5t³: at 0.5 that is 0.75 − 0.0625 = 0.6875, at 0.25 it is
    // 0.3671875. Code 3 is 3t² − 2t³, giving 0.5 at the midpoint. Codes 7 and −4 leave 0.5 as code
    // 0 does, and code 0 passes 1.2 through unclamped.
    for (const auto& c : cases)
        EXPECT_EQ(QVTransitionBase::finalPercent(c.progress, c.function), c.eased)
            << c.progress << " with " << c.function;
    // Every listed code, including 9, keeps both ends fixed.
    for (QVTimeFunction f : { 0, 1, 2, 3, 9 }) {
        EXPECT_EQ(QVTransitionBase::finalPercent(0, f), 0.0) << f;
        EXPECT_EQ(QVTransitionBase::finalPercent(1, f), 1.0) << f;
    }
    // The single-precision steps show: 0.1 through ease-out is the float result widened, not
    // the double-precision polynomial.
    const float t = 0.1f;
    const float expected = (0.f * t * t + -0.5f * (t * t * t)) + 1.5f * t;
    EXPECT_EQ(QVTransitionBase::finalPercent(0.1, 2), double(expected));
    // The double-precision polynomial differs in its last bits, so exact equality tells the two
    // apart.
    EXPECT_NE(QVTransitionBase::finalPercent(0.1, 2), 1.5 * 0.1 - 0.5 * 0.001);
    // Outside 0 to 1 the cubic extrapolates.
    EXPECT_NEAR(QVTransitionBase::finalPercent(2, 3), 3 * 4 - 2 * 8, 1e-6);
}

TEST(QVTransitionBase, PointOnCubicBezierComputesBothCoordinates)
{
    const std::array<QPointF, 4> p { QPointF(0, 0), QPointF(0.5, 0), QPointF(0.5, 1), QPointF(1, 1) };
    const QPointF mid = QVTransitionBase::pointOnCubicBezier(p, 0.5f);
    // Bernstein weights 1/8, 3/8, 3/8, 1/8 give x = 3/16 + 3/16 + 1/8 = 0.5 and y = 3/8 + 1/8 =
    // 0.5.
    EXPECT_EQ(mid, QPointF(0.5, 0.5));
    const std::array<QPointF, 4> shifted { QPointF(10, 20), QPointF(10, 20), QPointF(10, 20),
        QPointF(13, 26) };
    // At t = 1 only the last control point has weight, so the repeated earlier points have no
    // effect.
    const QPointF end = QVTransitionBase::pointOnCubicBezier(shifted, 1.0f);
    EXPECT_EQ(end, QPointF(13, 26));
}
