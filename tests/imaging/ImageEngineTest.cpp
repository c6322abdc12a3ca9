/*
 * Checks a lazy image engine whose images are recipes (bitmaps, constant colours, crops,
 * transforms, named filters and custom kernel nodes) that an ImageContext, or the free functions
 * renderImage and renderAlpha, turns into pixels. The helpers in the anonymous namespace build
 * deterministic noise bitmaps, filters set up by name, and float readbacks. Each test builds a
 * recipe, renders it, and compares the result with arithmetic done by hand: extents, the round
 * trip through linear light, compositing and colour maths, blur shape, tiling and thread
 * invariance, resampling against a reference, orientation, caller buffers and non-finite inputs.
 * Rendered QImages store rows top-down while recipe coordinates run y-up, so several checks flip
 * rows. setSeparableResampling changes a setting shared by the whole process, so worstOf switches
 * it back on before it returns.
 */
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageContext.h"
#include "platform/imaging/ImageFilter.h"
#include "platform/imaging/ImageNodesPrivate.h"

#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>

using namespace mv;

namespace {

// The sRGB decoding curve: inputs at or below 0.04045 follow the straight segment and larger ones
// the 2.4 power, so 0.5 decodes to about 0.214.
double toLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Inverse of toLinear. Clamping first keeps an out-of-range linear value, such as one pushed past
// 1 by a brightness offset, from reaching pow with a negative base, which would give NaN.
double toSrgb(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// A byte of an opaque colour computed from linear light.
int srgbByte(double linear)
{
    // Rounds to the nearest byte. Linear 0.5 encodes to about 0.7354, times 255 gives 187.5, and
    // lround makes that 188.
    return int(std::lround(toSrgb(linear) * 255));
}

// Returns the same pixels for the same seed, so the two sides of each comparison see identical
// input. The format parameter lets tests ask for opaque or straight-alpha layouts of those same
// pixels.
QImage noise(int w, int h, QImage::Format format = QImage::Format_RGB32, quint32 seed = 7)
{
    QRandomGenerator rng(seed);
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, 0xff000000u | (rng.generate() & 0xffffffu));
    return img.convertToFormat(format);
}

// Pixel at y-up coordinates of a rendered bitmap.
QRgb at(const QImage& img, int x, int y)
{
    // The row is flipped because QImage rows run downward while the engine's y runs upward. In a
    // 4-row image, y = 0 reads row 3.
    return img.pixel(x, img.height() - 1 - y);
}

// Looks up a filter by name, sets each (key, value) input in order, and returns the filter's
// output image.
ImageRef filter(const QString& name, std::initializer_list<std::pair<QString, QVariant>> inputs)
{
    auto f = ImageFilter::filterWithName(name);
    // The name goes into the failure message so an unknown filter is identified, and the early
    // return keeps a null filter from being used.
    EXPECT_TRUE(f) << name.toStdString();
    if (!f)
        return nullptr;
    for (const auto& [key, value] : inputs)
        f->setValue(value, key);
    return f->outputImage();
}

QVariant img(const ImageRef& i)
{
    return QVariant::fromValue(i);
}

// Packs four components into a FilterVector, the form the colour-matrix and crop inputs take in
// these tests.
QVariant vec(double x, double y, double z, double w)
{
    return QVariant::fromValue(FilterVector(x, y, z, w));
}

// A constant colour has an infinite extent, so cropping it is how the tests get bounded flat
// rectangles, including ones with fractional edges.
ImageRef solid(const QColor& c, const QRectF& r)
{
    return Image::withColor(c)->cropped(r);
}

// Float pixels of an image over a rectangle (for exact sums).
struct Floats {
    // Renders the image into a four-channel float TileBuffer over r. Values then compare before
    // 8-bit quantisation, in the premultiplied linear light that the compositing checks below
    // assume.
    explicit Floats(const ImageRef& image, const QRect& r)
        : buffer(r, 4)
    {
        renderImage(image, buffer);
    }
    // Takes absolute coordinates within r, not offsets from its corner, so f(-20, y) is valid when
    // r starts at -20.
    const float* operator()(int x, int y) { return buffer.tile().at(x, y); }
    TileBuffer buffer;
};

} // namespace

TEST(ImageEngine, ExtentsFollowTheRecipe)
{
    const ImageRef source = Image::withQImage(noise(40, 30));
    EXPECT_EQ(source->extent(), QRectF(0, 0, 40, 30));
    EXPECT_TRUE(Image::withColor(Qt::red)->isInfinite());

    // A crop intersects with the extent: {10, 5, 100, 10} ∩ {0, 0, 40, 30} gives {10, 5, 30, 10}.
    EXPECT_EQ(source->cropped({ 10, 5, 100, 10 })->extent(), QRectF(10, 5, 30, 10));
    // EXPECT_EQ compares the references themselves, so a crop that contains the whole extent must
    // return the very same image object.
    EXPECT_EQ(source->cropped({ -5, -5, 100, 100 }), source) << "a crop holding the extent changes nothing";
    EXPECT_EQ(solid(Qt::red, { 1.5, 2, 3, 4 })->extent(), QRectF(1.5, 2, 3, 4));

    const ImageRef moved = source->transformed(QTransform::fromTranslate(5, -7));
    EXPECT_EQ(moved->extent(), QRectF(5, -7, 40, 30));
    // This matrix maps (x, y) to (-y, x), so the 40 × 30 extent becomes x in [-30, 0] and y in [0,
    // 40].
    const ImageRef turned = source->transformed(QTransform(0, 1, -1, 0, 0, 0)); // 90° ccw
    EXPECT_NEAR(turned->extent().x(), -30, 1e-9);
    EXPECT_NEAR(turned->extent().width(), 30, 1e-9);
    EXPECT_NEAR(turned->extent().height(), 40, 1e-9);

    const ImageRef blurred
        = filter("CIGaussianBlur", { { kCIInputImageKey, img(source) }, { kCIInputRadiusKey, 4.0 } });
    // For radius 4 the extent grows by 12, three times the radius, on every side: 40 + 24 = 64
    // wide and 30 + 24 = 54 high.
    EXPECT_EQ(blurred->extent(), QRectF(-12, -12, 64, 54));

    const ImageRef small = solid(Qt::blue, { 100, 100, 10, 10 });
    const ImageRef over = filter("CISourceOverCompositing",
        { { kCIInputImageKey, img(small) }, { kCIInputBackgroundImageKey, img(source) } });
    // Source-over takes the union of both extents: {0, 0, 40, 30} ∪ {100, 100, 10, 10} = {0, 0,
    // 110, 110}.
    EXPECT_EQ(over->extent(), QRectF(0, 0, 110, 110));
    const ImageRef in = filter("CISourceInCompositing",
        { { kCIInputImageKey, img(Image::withColor(Qt::black)) },
            { kCIInputBackgroundImageKey, img(source) } });
    // Source-in is bounded by the background, so an infinite black foreground still yields the
    // source's 40 × 30 extent.
    EXPECT_EQ(in->extent(), source->extent());
}

TEST(ImageEngine, RenderingAnInfiniteImageWithoutBoundsAnswersNil)
{
    ImageContext context;
    const ImageRef red = Image::withColor(Qt::red);
    // With no rectangle given, render uses the image's extent, and an infinite extent cannot be
    // sized, so the result is a null QImage.
    EXPECT_TRUE(context.render(red).isNull());
    EXPECT_TRUE(context.render(red, infiniteRect()).isNull());
    // Each of these inputs gives a null image rather than a crash: a null recipe, a zero-width
    // rectangle, and a size too large to allocate.
    EXPECT_TRUE(context.render(nullptr, { 0, 0, 4, 4 }).isNull());
    EXPECT_TRUE(context.render(red, { 0, 0, 0, 4 }).isNull());
    EXPECT_TRUE(context.render(red, { 0, 0, 1e9, 1e9 }).isNull()) << "too large to allocate";
    // The bounds may start at negative coordinates. Here they give a 4 × 2 output filled with the
    // constant red.
    const QImage bounded = context.render(red, { -3, -3, 4, 2 });
    ASSERT_EQ(bounded.size(), QSize(4, 2));
    EXPECT_EQ(bounded.pixel(0, 0), qRgba(255, 0, 0, 255));
}

TEST(ImageEngine, EverySrgbByteSurvivesTheTripThroughLinearLight)
{
    // Red runs through every byte value upward and green through every value downward, so each
    // byte must survive sRGB to linear float and back again unchanged.
    QImage ramp(256, 1, QImage::Format_RGB32);
    for (int i = 0; i < 256; ++i)
        ramp.setPixel(i, 0, qRgb(i, 255 - i, i / 2));
    const QImage back = ImageContext().render(Image::withQImage(ramp));
    ASSERT_EQ(back.size(), ramp.size());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(back.pixel(i, 0), ramp.pixel(i, 0)) << i;
}

TEST(ImageEngine, IdentityAndWholePixelTranslationsCopyPixelsExactly)
{
    const QImage source = noise(37, 23);
    const ImageRef image = Image::withQImage(source);
    ImageContext context;
    // Output comes back as ARGB32_Premultiplied, so the source is converted to that format before
    // the exact comparison.
    EXPECT_EQ(context.render(image), source.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // A pure translation only moves the extent. Rendering over the moved extent must reproduce the
    // source pixel for pixel.
    const ImageRef moved = image->transformed(QTransform::fromTranslate(3, -2));
    const QImage out = context.render(moved);
    ASSERT_EQ(out.size(), source.size());
    EXPECT_EQ(out, source.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // A whole-pixel move of something that is not a bitmap is exact too (no resampling blur).
    const ImageRef blurred
        = filter("CIGaussianBlur", { { kCIInputImageKey, img(image) }, { kCIInputRadiusKey, 2.0 } });
    const ImageRef shifted
        = blurred->transformed(QTransform::fromTranslate(5, 4))->transformed(QTransform::fromScale(1, 1));
    const QImage a = context.render(blurred, { 0, 0, 37, 23 });
    const QImage b = context.render(shifted, { 5, 4, 37, 23 });
    EXPECT_EQ(a, b);
}

TEST(ImageEngine, BitmapFormatsDecodeToTheSameColours)
{
    const QColor colour(200, 120, 40, 255);
    const QColor half(200, 120, 40, 128);
    const QImage::Format formats[] = { QImage::Format_RGB32, QImage::Format_ARGB32,
        QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888, QImage::Format_RGBX8888,
        QImage::Format_RGBA8888_Premultiplied, QImage::Format_RGB888 };
    ImageContext context;
    for (QImage::Format f : formats) {
        QImage src(3, 2, QImage::Format_ARGB32);
        src.fill(colour);
        // Every format is converted from the same ARGB32 fill. Pixel (1, 1) is read so the check
        // does not depend on how an edge is treated.
        const QImage out = context.render(Image::withQImage(src.convertToFormat(f)));
        EXPECT_EQ(out.pixel(1, 1), colour.rgba()) << int(f);
    }
    // Only formats that carry alpha can hold the half-transparent colour, so only they are checked
    // with it.
    for (QImage::Format f :
        { QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888 }) {
        QImage src(3, 2, QImage::Format_ARGB32);
        src.fill(half);
        const QImage out = context.render(Image::withQImage(src.convertToFormat(f)));
        const QRgb p = out.pixel(1, 1); // premultiplied
        EXPECT_EQ(qAlpha(p), 128) << int(f);
        // Output is premultiplied, so red is expected near 200 × 128 / 255 ≈ 100.4. A tolerance
        // just over one byte covers rounding.
        EXPECT_NEAR(qRed(p), 200 * 128 / 255.0, 1.01) << int(f);
        EXPECT_NEAR(qGreen(p), 120 * 128 / 255.0, 1.01) << int(f);
    }
}

TEST(ImageEngine, ConstantColoursCompositeInLinearLight)
{
    ImageContext context;
    const ImageRef blue = solid(QColor(0, 0, 255), { 0, 0, 4, 4 });
    // Blue covers x 0–4 and the half red covers x 2–6, so the union is 6 × 4 and the overlap is x
    // 2–4.
    const ImageRef halfRed = solid(QColor(255, 0, 0, 128), { 2, 0, 4, 4 });
    const ImageRef over = filter("CISourceOverCompositing",
        { { kCIInputImageKey, img(halfRed) }, { kCIInputBackgroundImageKey, img(blue) } });
    const QImage out = context.render(over);
    ASSERT_EQ(out.size(), QSize(6, 4));
    // The foreground alpha as a fraction: 128 / 255 ≈ 0.502.
    const double a = 128 / 255.0;
    EXPECT_EQ(at(out, 0, 0), qRgba(0, 0, 255, 255)) << "background alone";
    // In linear light, the overlap gets red a × 1 and blue 1 × (1 − a). Encoded back to sRGB these
    // are about 188 and 187, not the 128 and 127 that mixing sRGB bytes would give.
    EXPECT_EQ(at(out, 3, 1), qRgba(srgbByte(a), 0, srgbByte(1 - a), 255)) << "both";
    // At x = 5 only the half red is present, so premultiplied red is 255 × 128 / 255 = 128 with
    // alpha 128.
    const QRgb alone = at(out, 5, 1);
    EXPECT_EQ(qAlpha(alone), 128);
    EXPECT_NEAR(qRed(alone), 128, 1) << "foreground alone, premultiplied";

    // Source-in keeps the foreground where the background has coverage, weighted by its alpha.
    const ImageRef halfMask = solid(QColor(0, 0, 0, 51), { 0, 0, 2, 2 });
    const ImageRef in = filter("CISourceInCompositing",
        { { kCIInputImageKey, img(Image::withColor(QColor(0, 255, 0))) },
            { kCIInputBackgroundImageKey, img(halfMask) } });
    const QImage silhouette = context.render(in);
    ASSERT_EQ(silhouette.size(), QSize(2, 2));
    EXPECT_EQ(silhouette.pixel(0, 0), qRgba(0, 51, 0, 51));
}

TEST(ImageEngine, ColourMatrixAppliesToStraightColourAndClampsAtRender)
{
    ImageContext context;
    const ImageRef c = solid(QColor(255, 128, 0), { 0, 0, 2, 2 });
    // Swap red and blue.
    const ImageRef swapped = filter("CIColorMatrix",
        { { kCIInputImageKey, img(c) }, { "inputRVector", vec(0, 0, 1, 0) },
            { "inputBVector", vec(1, 0, 0, 0) } });
    // The new red reads input blue (0) and the new blue reads input red (255). Green keeps its
    // 128, so the default green row passes green through.
    EXPECT_EQ(context.render(swapped).pixel(0, 0), qRgba(0, 128, 255, 255));
    // Alpha scaled by 0.5: premultiplied colour halves too.
    const ImageRef half
        = filter("CIColorMatrix", { { kCIInputImageKey, img(c) }, { "inputAVector", vec(0, 0, 0, 0.5) } });
    const QRgb h = context.render(half).pixel(0, 0);
    EXPECT_EQ(qAlpha(h), 128);
    EXPECT_NEAR(qRed(h), 128, 1);
    // Alpha above 1 never makes colour exceed alpha.
    const ImageRef grey = solid(QColor(200, 200, 200, 100), { 0, 0, 2, 2 });
    // Alpha 100 / 255 × 3 ≈ 1.18 goes past 1 and renders as 255. The colour, premultiplied after
    // the clamp, must not exceed it.
    const ImageRef doubled
        = filter("CIColorMatrix", { { kCIInputImageKey, img(grey) }, { "inputAVector", vec(0, 0, 0, 3) } });
    const QRgb d = context.render(doubled).pixel(0, 0);
    EXPECT_EQ(qAlpha(d), 255);
    EXPECT_LE(qRed(d), qAlpha(d));
    // A general matrix (alpha from colour, with bias) works on straight colour as well.
    const ImageRef general = filter("CIColorMatrix",
        { { kCIInputImageKey, img(c) }, { "inputAVector", vec(0.5, 0, 0, 0) },
            { "inputBiasVector", vec(0, 0, 0.2, 0) } });
    const QRgb g = context.render(general).pixel(0, 0);
    EXPECT_EQ(qAlpha(g), 128);
    EXPECT_NEAR(qBlue(g), srgbByte(0.2) * 128 / 255.0, 1.01);
}

TEST(ImageEngine, ColourControlsOffsetContrastAndSaturate)
{
    const QColor colour(180, 90, 30);
    const ImageRef c = solid(colour, { 0, 0, 1, 1 });
    // Expected values are worked in linear light from the sRGB bytes of the colour, because the
    // filter operates on linear values.
    const double r = toLinear(180 / 255.0), g = toLinear(90 / 255.0), b = toLinear(30 / 255.0);
    // Saturation 0 collapses each channel to this weighted sum of the linear channels.
    const double luma = 0.2125 * r + 0.7154 * g + 0.0721 * b;
    struct Case {
        double saturation, brightness, contrast;
        double er, eg, eb;
    } cases[] = {
        { 1, 0, 1, r, g, b },
        { 0, 0, 1, luma, luma, luma },
        { 1, 0.1, 1, r + 0.1, g + 0.1, b + 0.1 },
        { 1, 0, 0, 0.5, 0.5, 0.5 },
        { 1, 0, 1.5, (r - 0.5) * 1.5 + 0.5, (g - 0.5) * 1.5 + 0.5, (b - 0.5) * 1.5 + 0.5 },
    };
    // The cases cover the identity, full desaturation, a brightness offset of 0.1, contrast 0
    // (flat 0.5), and contrast 1.5 pivoting around 0.5.
    for (const Case& k : cases) {
        const ImageRef out = filter("CIColorControls",
            { { kCIInputImageKey, img(c) }, { kCIInputSaturationKey, k.saturation },
                { kCIInputBrightnessKey, k.brightness }, { kCIInputContrastKey, k.contrast } });
        Floats f(out, { 0, 0, 1, 1 });
        // Expectations are clamped to [0, 1], so the filter must clamp too. Linear green is about
        // 0.102, and at contrast 1.5 it gives (0.102 − 0.5) × 1.5 + 0.5 ≈ −0.097, which is
        // expected as 0.
        EXPECT_NEAR(f(0, 0)[0], std::clamp(k.er, 0.0, 1.0), 1e-4);
        EXPECT_NEAR(f(0, 0)[1], std::clamp(k.eg, 0.0, 1.0), 1e-4);
        EXPECT_NEAR(f(0, 0)[2], std::clamp(k.eb, 0.0, 1.0), 1e-4);
        EXPECT_FLOAT_EQ(f(0, 0)[3], 1.f);
    }
}

TEST(ImageEngine, GaussianBlurKeepsMassAndSymmetry)
{
    QImage dot(1, 1, QImage::Format_ARGB32);
    dot.fill(Qt::white);
    // A single opaque white pixel whose lower-left corner sits at (20, 20), so all its alpha mass
    // is 1.
    const ImageRef marker = Image::withQImage(dot)->transformed(QTransform::fromTranslate(20, 20));
    for (double radius : { 1.5, 4.0, 10.0 }) {
        const ImageRef blurred
            = filter("CIGaussianBlur", { { kCIInputImageKey, img(marker) }, { kCIInputRadiusKey, radius } });
        // The 81 × 81 window starting at −20 reaches 40 pixels beyond the dot in every direction,
        // more than three times the largest radius.
        Floats f(blurred, { -20, -20, 81, 81 });
        double mass = 0, m2 = 0;
        for (int y = -20; y < 61; ++y)
            for (int x = -20; x < 61; ++x) {
                const double a = f(x, y)[3];
                mass += a;
                // The second moment along x about the dot's column. Its root, taken below,
                // estimates the blur's sigma, which the radius is compared against.
                m2 += a * (x - 20) * (x - 20);
            }
        // The extent stops at three sigma, where a true Gaussian would lose 0.5 % of its mass; the
        // box passes keep nearly all of it.
        EXPECT_NEAR(mass, 1.0, 2e-3) << radius;
        EXPECT_NEAR(std::sqrt(m2 / mass), radius, radius * 0.12 + 0.3) << "spread near sigma " << radius;
        // Wide blurs run at half resolution, which may move detail finer than a pixel by half
        // a pixel: symmetric within a few percent there, exactly below.
        for (int d = 1; d < 8; ++d) {
            // Only radius 1.5 falls below 4 and must be symmetric to 1e-6. The wider radii get 3 %
            // of the local value.
            const double tol = radius < 4 ? 1e-6 : 0.03 * f(20 + d, 20)[3];
            EXPECT_NEAR(f(20 + d, 20)[3], f(20 - d, 20)[3], tol) << radius << " at " << d;
            EXPECT_NEAR(f(20, 20 + d)[3], f(20, 20 - d)[3], tol) << radius << " at " << d;
            // The horizontal and vertical profiles must agree to 1e-6 at every radius,
            // half-resolution or not.
            EXPECT_NEAR(f(20 + d, 20)[3], f(20, 20 + d)[3], 1e-6) << radius << " at " << d;
        }
        EXPECT_GT(f(20, 20)[3], f(21, 20)[3]);
    }
    // A wide blur of a square follows the Gaussian's profile (erf along each axis).
    const ImageRef square = solid(QColor(255, 255, 255), { 0, 0, 40, 40 });
    for (double sigma : { 3.0, 8.0, 15.0 }) {
        const ImageRef b
            = filter("CIGaussianBlur", { { kCIInputImageKey, img(square) }, { kCIInputRadiusKey, sigma } });
        // One row, y = 19, through the middle of the 40 × 40 square, from 20 pixels before it to
        // 20 beyond.
        Floats f(b, { -20, 19, 80, 1 });
        for (int x = -20; x < 60; x += 3) {
            const double c = x + 0.5;
            // A Gaussian convolved with the interval [0, 40] at the pixel centre c equals half the
            // sum of the two erf terms. For c far inside, both approach 1 and the product
            // approaches 1.
            const double along = 0.5
                * (std::erf((40 - c) / (sigma * std::sqrt(2.0))) + std::erf(c / (sigma * std::sqrt(2.0))));
            // The cross-axis factor uses a distance of 20 from the middle row to each edge. Being
            // half a pixel off centre is absorbed by the 0.02 tolerance.
            const double across = std::erf(20 / (sigma * std::sqrt(2.0)));
            EXPECT_NEAR(f(x, 19)[3], along * across, 0.02) << "sigma " << sigma << " at " << x;
        }
    }
    // A blur of a tint (the shadow path) equals the colour times the blurred coverage.
    const ImageRef white = Image::withQImage(noise(9, 7))->transformed(QTransform::fromTranslate(3, 3));
    // White clipped to the noise image's coverage: opaque white over exactly the noise's 9 × 7
    // extent.
    const ImageRef tint = filter("CISourceInCompositing",
        { { kCIInputImageKey, img(Image::withColor(QColor(255, 255, 255))) },
            { kCIInputBackgroundImageKey, img(white) } });
    // The same result built another way. The matrix zeroes every colour row and biases colour to
    // 1, while the default alpha row keeps the input's coverage.
    const ImageRef whiteOpaque = filter("CIColorMatrix",
        { { kCIInputImageKey, img(white) }, { "inputRVector", vec(0, 0, 0, 0) },
            { "inputGVector", vec(0, 0, 0, 0) }, { "inputBVector", vec(0, 0, 0, 0) },
            { "inputBiasVector", vec(1, 1, 1, 0) } });
    const ImageRef a
        = filter("CIGaussianBlur", { { kCIInputImageKey, img(tint) }, { kCIInputRadiusKey, 3.0 } });
    const ImageRef b
        = filter("CIGaussianBlur", { { kCIInputImageKey, img(whiteOpaque) }, { kCIInputRadiusKey, 3.0 } });
    // Blurring the tint and blurring the general matrix image must agree in all four channels to
    // 1e-5 everywhere, including outside the source.
    Floats fa(a, { -8, -8, 30, 30 }), fb(b, { -8, -8, 30, 30 });
    for (int y = -8; y < 22; ++y)
        for (int x = -8; x < 22; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(fa(x, y)[k], fb(x, y)[k], 1e-5) << x << "," << y;
}

TEST(ImageEngine, TilesAndThreadsDoNotChangeTheResult)
{
    // Blur, rotation, crop and compositing all read beyond their tile.
    const ImageRef photo = Image::withQImage(noise(300, 200));
    // The crop, the rotation with a 0.8 scale, the blurred source-in shadow and both composites
    // make a recipe whose tiles read pixels beyond their own bounds.
    const ImageRef cropped = photo->cropped({ 20, 10, 250, 170 });
    const ImageRef turned = cropped->transformed(QTransform().rotate(7).scale(0.8, 0.8));
    const ImageRef shadow = filter("CIGaussianBlur",
        { { kCIInputImageKey,
              img(filter("CISourceInCompositing",
                  { { kCIInputImageKey, img(Image::withColor(QColor(0, 0, 0, 200))) },
                      { kCIInputBackgroundImageKey, img(turned) } })) },
            { kCIInputRadiusKey, 6.0 } });
    const ImageRef layer = filter("CISourceOverCompositing",
        { { kCIInputImageKey, img(turned) }, { kCIInputBackgroundImageKey, img(shadow) } });
    const ImageRef frame = filter("CISourceOverCompositing",
        { { kCIInputImageKey, img(layer) },
            { kCIInputBackgroundImageKey, img(solid(QColor(10, 60, 90), { 0, 0, 320, 240 })) } });
    // One context uses a single thread with large 512 tiles. The other takes 0 as its argument and
    // uses 16-pixel tiles, so many tile edges cut through the blur.
    ImageContext one(1);
    one.setTileSize(512);
    ImageContext many(0);
    many.setTileSize(16);
    // The rectangle starts 10 pixels left of and below the 320 × 240 background, so the output
    // includes uncovered pixels.
    const QRectF r(-10, -10, 330, 250);
    // Scale 0.37 puts the output grid on non-integer source positions. Scale 0.5 runs the
    // half-scale path.
    for (double scale : { 1.0, 0.5, 0.37 }) {
        const QImage a = one.render(frame, r, scale);
        const QImage b = many.render(frame, r, scale);
        ASSERT_FALSE(a.isNull());
        ASSERT_EQ(a.size(), b.size());
        // Running sums of the blur start at each tile's edge: float rounding may move a byte by one.
        int worst = 0, differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                const int d = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
                worst = std::max(worst, d);
                differing += d > 0;
            }
        EXPECT_LE(worst, 1) << scale;
        // Besides differing by at most one byte, fewer than 0.5 % of the pixels may differ at all.
        EXPECT_LT(differing, a.width() * a.height() / 200) << scale;
    }
}

TEST(ImageEngine, ScaledRenderingMatchesFullSize)
{
    // A blurred square rendered at half scale keeps its colour and its blur's spread.
    const ImageRef square = solid(QColor(255, 255, 255), { 40, 40, 40, 40 });
    const ImageRef blurred
        = filter("CIGaussianBlur", { { kCIInputImageKey, img(square) }, { kCIInputRadiusKey, 8.0 } });
    ImageContext context;
    const QImage full = context.render(blurred, { 0, 0, 120, 120 }, 1.0);
    // At scale 0.5 the 120 × 120 rectangle renders as 60 × 60.
    const QImage half = context.render(blurred, { 0, 0, 120, 120 }, 0.5);
    ASSERT_EQ(half.size(), QSize(60, 60));
    for (int i = 0; i < 60; i += 3) {
        // Half-scale pixel (i, 30) covers full pixels 2i to 2i + 1 in x and 60 to 61 in y. The
        // check averages the two diagonal corners (2i + 1, 61) and (2i, 60), within 8 byte levels.
        const int fy = 2 * 30 + 1, fx = 2 * i + 1;
        EXPECT_NEAR(
            qAlpha(at(half, i, 30)), (qAlpha(at(full, fx, fy)) + qAlpha(at(full, fx - 1, fy - 1))) / 2.0, 8)
            << i;
    }
}

TEST(ImageEngine, OrientationsTurnTheStoredPictureUpright)
{
    // A 3 × 2 picture with a marker in its top-left stored pixel (QImage rows go down).
    QImage stored(3, 2, QImage::Format_RGB32);
    stored.fill(Qt::black);
    // A single white marker at the stored top-left pixel identifies where each orientation sends
    // that corner.
    stored.setPixel(0, 0, qRgb(255, 255, 255));
    struct Case {
        int orientation;
        QSize size;
        QPoint marker; // in the upright picture, QImage rows going down
    } cases[] = {
        { 1, { 3, 2 }, { 0, 0 } },
        { 2, { 3, 2 }, { 2, 0 } },
        { 3, { 3, 2 }, { 2, 1 } },
        { 4, { 3, 2 }, { 0, 1 } },
        { 5, { 2, 3 }, { 0, 0 } },
        { 6, { 2, 3 }, { 1, 0 } },
        { 7, { 2, 3 }, { 1, 2 } },
        { 8, { 2, 3 }, { 0, 2 } },
    };
    ImageContext context;
    for (const Case& c : cases) {
        // Orientations 5 to 8 swap width and height, giving 2 × 3. Orientation 6, for example,
        // puts the marker at the top right of the upright picture.
        const ImageRef upright = Image::oriented(Image::withQImage(stored), c.orientation);
        // The upright extent always starts at the origin, whatever the turn or mirror.
        EXPECT_EQ(upright->extent(), QRectF(QPointF(0, 0), QSizeF(c.size))) << c.orientation;
        const QImage out = context.render(upright);
        ASSERT_EQ(out.size(), c.size) << c.orientation;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                EXPECT_EQ(qRed(out.pixel(x, y)), QPoint(x, y) == c.marker ? 255 : 0)
                    << "orientation " << c.orientation << " at " << x << "," << y;
    }
    // Orientation 6 agrees with Qt's own turn of 90° clockwise.
    const QImage photo = noise(5, 4);
    const QImage turned = context.render(Image::oriented(Image::withQImage(photo), 6));
    // QImage rows run downward, so rotate(90) here turns the picture clockwise as it is viewed.
    EXPECT_EQ(turned,
        photo.transformed(QTransform().rotate(90)).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(ImageEngine, LanczosScalesByScaleAndAspectRatio)
{
    const ImageRef mask = solid(QColor(255, 255, 255), { 0, 0, 960, 540 });
    const ImageRef doubled = filter("CILanczosScaleTransform",
        { { kCIInputImageKey, img(mask) }, { kCIInputScaleKey, 2.0f }, { kCIInputAspectRatioKey, 1.0f } });
    EXPECT_EQ(doubled->extent(), QRectF(0, 0, 1920, 1080));
    // The aspect ratio scales width only: 960 × 3 × 2 / 3 = 1920 wide and 540 × 3 = 1620 high.
    const ImageRef squeezed = filter("CILanczosScaleTransform",
        { { kCIInputImageKey, img(mask) }, { kCIInputScaleKey, 3.0 },
            { kCIInputAspectRatioKey, 2.0 / 3.0 } });
    EXPECT_NEAR(squeezed->extent().width(), 1920, 1e-9);
    EXPECT_NEAR(squeezed->extent().height(), 1620, 1e-9);
    ImageContext context;
    // Scale 0.25 alone takes 64 × 48 to 16 × 12, so leaving the aspect ratio unset keeps
    // proportions.
    const QImage small = context.render(filter("CILanczosScaleTransform",
        { { kCIInputImageKey, img(Image::withQImage(noise(64, 48))) }, { kCIInputScaleKey, 0.25 } }));
    EXPECT_EQ(small.size(), QSize(16, 12));
    // A flat colour stays flat inside, shrunk or enlarged.
    const ImageRef flat = solid(QColor(90, 160, 220), { 0, 0, 64, 48 });
    for (double s : { 0.3, 2.5 }) {
        const QImage out = context.render(
            filter("CILanczosScaleTransform", { { kCIInputImageKey, img(flat) }, { kCIInputScaleKey, s } }));
        // The centre of a flat colour must come back exactly at both scales, so the resampling
        // weights inside the picture sum to one.
        EXPECT_EQ(out.pixel(out.width() / 2, out.height() / 2), qRgb(90, 160, 220)) << s;
    }
}

TEST(ImageEngine, CallerBuffersAndBitmapDrawing)
{
    const ImageRef red = solid(QColor(255, 0, 0), { 0, 0, 3, 2 });
    // Two rows of 16 bytes pre-filled with 0xAB, so any byte the render does not write keeps that
    // value.
    std::vector<uchar> buffer(2 * 16, 0xAB);
    ASSERT_TRUE(ImageContext().render(red, { 0, 0, 3, 2 }, 1.0, buffer.data(), 16, { 3, 2 }));
    // Pixels land in blue, green, red, alpha byte order. Three pixels use bytes 0–11 of a row, so
    // byte 12 is padding.
    EXPECT_EQ(buffer[0], 0); // B
    EXPECT_EQ(buffer[2], 255); // R
    EXPECT_EQ(buffer[3], 255); // A
    EXPECT_EQ(buffer[12], 0xAB) << "row padding untouched";
    // A stride of 8 bytes is shorter than the 12 that a 3-pixel row needs, so render refuses and
    // returns false.
    EXPECT_FALSE(ImageContext().render(red, { 0, 0, 3, 2 }, 1.0, buffer.data(), 8, { 3, 2 }))
        << "rows too short";

    QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(qRgba(0, 0, 255, 255));
    // The context draws into an existing premultiplied QImage instead of allocating its output.
    auto context = ImageContext::withBitmap(&canvas);
    ASSERT_TRUE(context);
    const ImageRef halfGreen = solid(QColor(0, 255, 0, 128), { 0, 0, 2, 2 });
    // The 2 × 2 source region is drawn into the canvas's destination rectangle {2, 2, 2, 2}, which
    // in y-up coordinates is the top-right quarter.
    ASSERT_TRUE(context->drawImage(halfGreen, { 2, 2, 2, 2 }, { 0, 0, 2, 2 }));
    EXPECT_EQ(canvas.pixel(0, 3), qRgba(0, 0, 255, 255)) << "outside the drawn rectangle";
    const QRgb mixed = canvas.pixel(3, 0); // y up: (3, 3) is the top-right pixel
    EXPECT_EQ(qAlpha(mixed), 255);
    // Green 128 and blue 127 are the half green and the remaining blue as plain premultiplied
    // bytes, not the values near 188 that the linear-light mix in the compositing test gives.
    EXPECT_NEAR(qGreen(mixed), 128, 1);
    EXPECT_NEAR(qBlue(mixed), 127, 1);
}

TEST(ImageEngine, FiltersAreMadeByNameWithDefaults)
{
    EXPECT_FALSE(ImageFilter::filterWithName("CINoSuchFilter"));
    auto blur = ImageFilter::filterWithName("CIGaussianBlur");
    ASSERT_TRUE(blur);
    // A newly made blur starts at radius 10, and setDefaults puts that value back after a change.
    EXPECT_DOUBLE_EQ(blur->value(kCIInputRadiusKey).toDouble(), 10.0);
    blur->setValue(3.0, kCIInputRadiusKey);
    blur->setDefaults();
    EXPECT_DOUBLE_EQ(blur->value(kCIInputRadiusKey).toDouble(), 10.0);
    // Without an input image, both outputImage and the output key give nothing.
    EXPECT_FALSE(blur->outputImage()) << "no input image, no output";
    EXPECT_FALSE(blur->value(kCIOutputImageKey).isValid());
    const ImageRef source = solid(Qt::red, { 0, 0, 2, 2 });
    blur->setImage(source);
    blur->setValue(0.0, kCIInputRadiusKey);
    // Radius 0 returns the input reference itself rather than a new node.
    EXPECT_EQ(blur->value(kCIOutputImageKey).value<ImageRef>(), source) << "radius 0 changes nothing";

    // The registry is open: a filter added by name is made like the built-in ones.
    ASSERT_TRUE(ImageFilter::registerFilter("MVTestHalfAlpha",
        { { kCIInputImageKey, QVariant() }, { "inputAmount", 0.5 } }, [](const ImageFilter& f) -> ImageRef {
            auto m = ImageFilter::filterWithName("CIColorMatrix");
            m->setImage(f.imageValue(kCIInputImageKey));
            m->setValue(
                QVariant::fromValue(FilterVector(0, 0, 0, f.doubleValue("inputAmount"))), "inputAVector");
            return m->outputImage();
        }));
    auto added = ImageFilter::filterWithName("MVTestHalfAlpha");
    ASSERT_TRUE(added);
    added->setImage(source);
    // The default inputAmount of 0.5 halves the alpha of opaque red, which renders as byte 128.
    EXPECT_EQ(qAlpha(ImageContext().render(added->outputImage()).pixel(0, 0)), 128);
    EXPECT_TRUE(ImageFilter::filterNames().contains("CICrop"));
}

namespace {

// A kernel that reads its input three pixels to the left: checks the region-of-interest path.
class ShiftKernel : public KernelImage {
public:
    explicit ShiftKernel(const ImageRef& input)
        : KernelImage(input->extent().translated(3, 0), { input })
    {
    }

protected:
    // For an output tile, asks the engine for the input rectangle three pixels further left.
    // Without it, the first three columns of each tile would read input that was never fetched.
    QRect regionOfInterest(int, const QRect& r) const override { return r.translated(-3, 0); }
    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        for (int y = out.rect.y(); y < out.rect.y() + out.rect.height(); ++y)
            for (int x = out.rect.x(); x < out.rect.x() + out.rect.width(); ++x)
                std::copy_n(in[0].at(x - 3, y), 4, out.at(x, y));
    }
};

} // namespace

TEST(ImageEngine, KernelNodesReadTheirRegionOfInterestAcrossTiles)
{
    const QImage source = noise(70, 50);
    const ImageRef shifted = std::make_shared<ShiftKernel>(Image::withQImage(source));
    ImageContext context;
    context.setTileSize(16);
    // The rectangle is the shifted extent, and 16-pixel tiles put many tile edges across it. The
    // output must equal the source exactly.
    const QImage out = context.render(shifted, { 3, 0, 70, 50 });
    EXPECT_EQ(out, source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(ImageEngine, FastOpaqueResamplingAgreesWithTheGeneralPath)
{
    // The same pixels as an opaque and as a straight-alpha bitmap take different sampling code.
    const QImage photo = noise(61, 43);
    // The same opaque pixels reach the sampler as an opaque bitmap and as a straight-alpha bitmap,
    // which take different sampling code.
    const ImageRef opaque = Image::withQImage(photo);
    const ImageRef straight = Image::withQImage(photo.convertToFormat(QImage::Format_ARGB32));
    const QTransform t = QTransform().translate(30, 7).rotate(23).scale(1.3, 0.9);
    for (bool controls : { false, true }) {
        auto chain = [&](const ImageRef& source) {
            // A crop at the fractional x 4.5 leaves partly covered pixels along the edge,
            // exercising alpha in both paths.
            ImageRef pic = source->cropped({ 4.5, 3, 50, 31 });
            if (controls)
                pic = filter("CIColorControls",
                    { { kCIInputImageKey, img(pic) }, { kCIInputSaturationKey, 1.4 },
                        { kCIInputBrightnessKey, 0.1 }, { kCIInputContrastKey, 1.2 } });
            return pic->transformed(t);
        };
        const QRect r = pixelBounds(chain(opaque)->extent());
        Floats a(chain(opaque), r), b(chain(straight), r);
        // Coverage alone (the shadow path) comes from its own code: it must agree too.
        TileBuffer alpha(r, 1);
        renderAlpha(chain(opaque), alpha);
        for (int y = r.y(); y < r.y() + r.height(); ++y)
            for (int x = r.x(); x < r.x() + r.width(); ++x)
                ASSERT_NEAR(alpha.tile().at(x, y)[0], b(x, y)[3], 2e-5) << "alpha at " << x << "," << y;
        for (int y = r.y(); y < r.y() + r.height(); ++y)
            for (int x = r.x(); x < r.x() + r.width(); ++x)
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(a(x, y)[k], b(x, y)[k], 2e-5)
                        << x << "," << y << " channel " << k << " controls " << controls << " alpha "
                        << a(x, y)[3] << " " << b(x, y)[3];
    }
}

TEST(ImageEngine, PanAndZoomResampledOneAxisAtATimeMatchesTheGeneralPath)
{
    // Scale-and-translate transforms take the separable path; the same recipe rendered with it
    // turned off takes the general one. The separable path renders in small odd tiles so that rows
    // kept between output rows and tile edges are exercised too.
    const ImageRef photo = Image::withQImage(noise(67, 45));
    // The same pixels with alpha, stored premultiplied and straight (a title, a shape).
    QImage seeThrough = noise(67, 45, QImage::Format_ARGB32);
    for (int y = 0; y < seeThrough.height(); ++y)
        for (int x = 0; x < seeThrough.width(); ++x)
            seeThrough.setPixel(
                x, y, (seeThrough.pixel(x, y) & 0xffffffu) | uint((x * 37 + y * 11) % 256) << 24);
    const ImageRef straight = Image::withQImage(seeThrough);
    const ImageRef premultiplied
        = Image::withQImage(seeThrough.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    struct Case {
        const char* name;
        QRectF crop; // empty: the whole photo
        QTransform t;
    };
    const Case cases[] = {
        { "enlarged", {}, QTransform(1.7, 0, 0, 1.3, 3.25, -2.5) },
        { "shrunk a little", {}, QTransform(0.8, 0, 0, 0.9, 0.4, 0.7) },
        { "mirrored", {}, QTransform(-1.2, 0, 0, 0.85, 90.3, 1.1) },
        { "flipped upside down", {}, QTransform(0.95, 0, 0, -1.05, 0.2, 50.6) },
        { "cut at fractions", { 4.5, 3.25, 50.5, 31 }, QTransform(1.15, 0, 0, 1.15, -0.3, 0.6) },
        { "cut and shrunk", { 10.25, 0, 40, 44.5 }, QTransform(0.6, 0, 0, 0.7, 2.5, 1.25) },
        { "reduced once", {}, QTransform(0.45, 0, 0, 0.5, 1.5, 0.5) },
        { "reduced twice", { 3, 2.5, 60, 40 }, QTransform(0.2, 0, 0, 0.22, 0.75, 0.5) },
        { "almost the identity", {}, QTransform(1.0001, 0, 0, 0.9999, 0.5, -0.25) },
        { "doubled", {}, QTransform(2, 0, 0, 2, -3, 1) },
    };
    const QVariant opacity = vec(0, 0, 0, 0.9);
    // Both paths of one recipe, colour or alpha alone: the largest difference.
    auto worstOf = [](const ImageRef& pic, int channels, bool wide) {
        // The two-pixel margin also compares the fall-off outside the picture's extent.
        const QRect r = pixelBounds(pic->extent()).adjusted(-2, -2, 2, 2);
        auto draw = [&](const Tile& t) { channels == 4 ? renderImage(pic, t) : renderAlpha(pic, t); };
        setSeparableResampling(false);
        TileBuffer general(r, channels);
        draw(general);
        setSeparableResampling(true, wide);
        TileBuffer fast(r, channels);
        // The separable run renders in 13 × 11 tiles. Intersecting with r clips the last column
        // and row, so tile edges fall at odd places.
        for (int y = r.y(); y < r.y() + r.height(); y += 11)
            for (int x = r.x(); x < r.x() + r.width(); x += 13)
                draw(fast.tile().sub(r.intersected({ x, y, 13, 11 })));
        // Turns separable resampling back on without the wide argument, so the last wide value
        // does not stay in effect for later renders.
        setSeparableResampling(true);
        float worst = 0;
        for (int y = r.y(); y < r.y() + r.height(); ++y)
            for (int x = r.x(); x < r.x() + r.width(); ++x)
                for (int k = 0; k < channels; ++k)
                    worst = std::max(worst, std::fabs(fast.tile().at(x, y)[k] - general.tile().at(x, y)[k]));
        return worst;
    };
    for (const Case& c : cases) {
        for (int finish = 0; finish < 7; ++finish) {
            // 0: nothing (alpha alone too); 1: an opacity; 2: colour controls (a full matrix); 3: an opacity
            // over a plain colour (the movie's background); 4: any image (a colour matrix in its general
            // form), read through a rendered buffer (alpha alone too); 5, 6: bitmaps with alpha.
            const ImageRef source = finish == 5 ? straight : finish == 6 ? premultiplied : photo;
            ImageRef pic = c.crop.isEmpty() ? source : source->cropped(c.crop);
            if (finish == 2)
                pic = filter("CIColorControls",
                    { { kCIInputImageKey, img(pic) }, { kCIInputSaturationKey, 1.3 },
                        { kCIInputBrightnessKey, 0.05 }, { kCIInputContrastKey, 1.1 } });
            if (finish == 4)
                pic = filter("CIColorMatrix",
                    { { kCIInputImageKey, img(pic) }, { "inputAVector", vec(0.3, 0.3, 0, 0.4) } });
            // The transform goes on after any colour step and before opacity or compositing,
            // matching the finishes listed above.
            pic = pic->transformed(c.t);
            if (finish == 1 || finish == 3)
                pic = filter(
                    "CIColorMatrix", { { kCIInputImageKey, img(pic) }, { "inputAVector", opacity } });
            if (finish == 3)
                pic = filter("CISourceOverCompositing",
                    { { kCIInputImageKey, img(pic) },
                        { kCIInputBackgroundImageKey,
                            img(solid(QColor(40, 90, 160), { -50, -50, 300, 300 })) } });
            // With the widest vectors the processor has, and with SSE2 alone. The general path
            // places its samples in single precision: a few 1e-6 apart.
            for (bool wide : { true, false }) {
                EXPECT_LT(worstOf(pic, 4, wide), 1e-5f)
                    << c.name << ", finish " << finish << ", wide " << wide;
                // Coverage alone is compared only for the finishes the comment above marks, 0 and
                // 4 to 6.
                if (finish == 0 || finish >= 4) {
                    EXPECT_LT(worstOf(pic, 1, wide), 1e-5f) << c.name << " alpha alone, wide " << wide;
                }
            }
        }
    }
}

TEST(ImageEngine, OpacityOverALayeredPictureEqualsTheLayersComposedByHand)
{
    // A slide's picture over its soft shadow, at an opacity, over the movie's background: tiles
    // inside the photo skip the shadow and take the opacity and background in the photo's own
    // pass, tiles across its edge split. Every way must give what composing by hand gives.
    const ImageRef pic = Image::withQImage(noise(70, 50))->transformed(QTransform(1.3, 0, 0, 1.2, 10.4, 8.7));
    const ImageRef shadow = filter("CIGaussianBlur",
        { { kCIInputImageKey, img(solid(QColor(0, 0, 0, 160), { 16, 2, 91, 60 })) },
            { kCIInputRadiusKey, 3.0 } });
    const ImageRef layered = filter("CISourceOverCompositing",
        { { kCIInputImageKey, img(pic) }, { kCIInputBackgroundImageKey, img(shadow) } });
    const ImageRef faded = filter(
        "CIColorMatrix", { { kCIInputImageKey, img(layered) }, { "inputAVector", vec(0, 0, 0, 0.9) } });
    const QColor background(30, 60, 20);
    const ImageRef frame = filter("CISourceOverCompositing",
        { { kCIInputImageKey, img(faded) },
            { kCIInputBackgroundImageKey, img(solid(background, { 0, 0, 130, 90 })) } });
    const QRect r(0, 0, 130, 90);
    // The picture and the shadow are rendered once on their own to serve as the inputs of the hand
    // composition.
    Floats p(pic, r), b(shadow, r);
    const LinearColor c = linearColor(background);
    // The background in linear light, used as the bottom layer of the hand composition.
    const float under[4] = { c.r, c.g, c.b, c.a };
    // A tile of 130 covers the whole frame in one pass. Tiles of 24 and 7 split the frame so that
    // some tiles straddle the photo's edge.
    for (int tile : { 130, 24, 7 }) {
        TileBuffer out(r, 4);
        for (int y = 0; y < r.height(); y += tile)
            for (int x = 0; x < r.width(); x += tile)
                renderImage(frame, out.tile().sub(r.intersected({ x, y, tile, tile })));
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x) {
                float layer[4], expected[4];
                for (int k = 0; k < 4; ++k)
                    layer[k] = 0.9f * (p(x, y)[k] + b(x, y)[k] * (1 - p(x, y)[3]));
                for (int k = 0; k < 4; ++k)
                    expected[k] = layer[k] + under[k] * (1 - layer[3]);
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(out.tile().at(x, y)[k], expected[k], 1e-5)
                        << x << "," << y << " channel " << k << " in tiles of " << tile;
            }
    }
}

TEST(ImageEngine, ResamplingAnyImageMatchesBilinearSamplingOfItsPixels)
{
    // A colour matrix in its general form keeps transforms above it, so the resampler reads
    // rendered pixels rather than a bitmap: compare with sampling those pixels directly.
    const ImageRef source = filter("CIColorMatrix",
        { { kCIInputImageKey, img(Image::withQImage(noise(53, 37))) },
            { "inputAVector", vec(0.3, 0.3, 0, 0.4) } });
    const QRect sr = pixelBounds(source->extent());
    // The source's own rendered pixels, read once, serve as the reference that the transformed
    // renders are sampled against.
    Floats pixels(source, sr);
    const QTransform cases[] = {
        QTransform().translate(5, 3).rotate(31).scale(1.7, 1.2),
        QTransform().scale(-0.4, 0.35).rotate(-12), // flipped and shrunk past the vector path
        QTransform().translate(-2.25, 7.5).scale(2, 2),
        QTransform(1, 0, 0, 1, 0.5, -0.25),
    };
    for (const QTransform& t : cases) {
        const ImageRef moved = source->transformed(t);
        const QRect r = pixelBounds(moved->extent());
        Floats out(moved, r);
        TileBuffer alpha(r, 1);
        renderAlpha(moved, alpha);
        const QTransform inv = t.inverted();
        for (int y = r.y(); y < r.y() + r.height(); ++y)
            for (int x = r.x(); x < r.x() + r.width(); ++x) {
                // Maps the output pixel's centre back into source coordinates through the inverse
                // transform.
                const QPointF p = inv.map(QPointF(x + 0.5, y + 0.5));
                float expected[4];
                // Bilinear sampling of the reference pixels gives the value that both the
                // four-channel render and the alpha-only render must match.
                sampleBilinear(pixels.buffer.tile(), p.x(), p.y(), expected);
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(out(x, y)[k], expected[k], 1e-5)
                        << x << "," << y << " of " << t.m11() << "," << t.dx();
                ASSERT_NEAR(alpha.tile().at(x, y)[0], expected[3], 1e-5)
                    << "alpha alone at " << x << "," << y;
            }
    }
}

TEST(ImageEngine, StrongShrinkingReadsReducedCopiesOfKeptBitmapsOnly)
{
    // Fine stripes shrunk 4 times: a kept bitmap averages them through its reduced copies, a
    // transient one (a movie frame) is sampled directly, exactly like any other bitmap layout.
    QImage stripes(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QTransform shrink = QTransform::fromScale(0.25, 0.25);
    const QRect r(2, 2, 12, 12);
    Floats kept(Image::withQImage(stripes)->transformed(shrink), r);
    // The second argument true marks the bitmap as transient. The default, used for the first
    // copy, is a kept bitmap.
    Floats transient(Image::withQImage(stripes, true)->transformed(shrink), r);
    Floats straight(
        Image::withQImage(stripes.convertToFormat(QImage::Format_ARGB32))->transformed(shrink), r);
    // The stripes alternate sRGB bytes 0 and 255, which are linear 0 and 1, so an averaged pixel
    // is 0.5.
    const float mean = 0.5f; // linear light
    for (int y = r.y(); y < r.y() + r.height(); ++y)
        for (int x = r.x(); x < r.x() + r.width(); ++x) {
            // The tolerance is 5e-3 because the reduced copies hold 8-bit sRGB, which cannot
            // represent 0.5 linear exactly.
            EXPECT_NEAR(kept(x, y)[0], mean, 5e-3) << x << "," << y; // reduced copies hold 8-bit sRGB
            // The transient bitmap must match the straight-alpha copy, which is sampled directly
            // rather than averaged.
            EXPECT_NEAR(transient(x, y)[0], straight(x, y)[0], 1e-5) << x << "," << y;
        }
}

TEST(ImageEngine, NonFiniteInputsRenderNothingOrValidPixelsNeverGarbage)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const ImageRef photo = Image::withQImage(noise(8, 8));
    // Each case puts NaN or infinity into a matrix, a crop, a transform, a blur radius or a scale.
    // A filter may refuse, giving null, or produce a recipe that renders.
    const ImageRef cases[] = {
        filter("CIColorMatrix", { { kCIInputImageKey, img(photo) }, { "inputAVector", vec(0, 0, 0, nan) } }),
        filter("CIColorMatrix",
            { { kCIInputImageKey, img(photo) }, { "inputRVector", vec(inf, 0, 0, 0) },
                { "inputAVector", vec(0.5, 0, 0, 0) } }),
        filter("CICrop", { { kCIInputImageKey, img(photo) }, { "inputRectangle", vec(nan, 0, 4, 4) } }),
        filter("CIAffineTransform",
            { { kCIInputImageKey, img(photo) },
                { kCIInputTransformKey, QVariant::fromValue(QTransform(nan, 0, 0, 1, 0, 0)) } }),
        filter("CIGaussianBlur", { { kCIInputImageKey, img(photo) }, { kCIInputRadiusKey, nan } }),
        filter("CILanczosScaleTransform", { { kCIInputImageKey, img(photo) }, { kCIInputScaleKey, inf } }),
    };
    ImageContext context;
    for (const ImageRef& c : cases) {
        if (!c)
            continue; // refused: nothing to draw
        const QImage out = context.render(c, { -2, -2, 12, 12 });
        ASSERT_FALSE(out.isNull());
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                // Premultiplied colour above alpha cannot come from any valid pixel, so each
                // channel must stay at or below alpha.
                ASSERT_LE(qRed(p), qAlpha(p));
                ASSERT_LE(qGreen(p), qAlpha(p));
                ASSERT_LE(qBlue(p), qAlpha(p));
            }
    }
    // A NaN in the render rectangle gives a null image rather than any pixels.
    EXPECT_TRUE(context.render(photo, { nan, 0, 4, 4 }).isNull());
}
