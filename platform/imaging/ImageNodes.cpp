/*
 * Renders the nodes of an image graph (bitmaps, plain colours, crops, colour matrices, affine
 * transforms, composites, blurs, half-size reductions and Lanczos scaling) into tiles of
 * premultiplied linear float pixels. Each node's render fills a Tile's rect with four channels,
 * and renderAlpha fills one channel of coverage; nodes pull pixels from their inputs through
 * renderImage and mv::renderAlpha. The make factories fold chains before a node is built, and
 * applyTransform pushes geometry down toward the leaves. opaqueRect lets a composite skip a
 * background that an opaque foreground hides, and renderFinished fuses a colour matrix and a plain
 * colour beneath into the resampling pass. Two process-wide flags choose the separable or general
 * resampling path and the wide-vector kernels.
 */
#include "platform/imaging/ImageNodesPrivate.h"
#include "platform/imaging/SrgbPrivate.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace mv {

namespace {

// Integer intersection in x, y, width, height form. A disjoint or touching pair gives a default,
// empty QRect. For example, (0, 0, 10, 10) and (5, 5, 10, 10) give (5, 5, 5, 5).
QRect intersect(const QRect& a, const QRect& b)
{
    const int x0 = std::max(a.x(), b.x());
    const int y0 = std::max(a.y(), b.y());
    const int x1 = std::min(a.x() + a.width(), b.x() + b.width());
    const int y1 = std::min(a.y() + a.height(), b.y() + b.height());
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

// An infinite side acts as the identity, so an unbounded node never widens or narrows a bound. The
// tests are written as !(x1 > x0) so that a NaN coordinate also yields an empty rect.
QRectF intersectF(const QRectF& a, const QRectF& b)
{
    if (isInfiniteRect(a))
        return b;
    if (isInfiniteRect(b))
        return a;
    const double x0 = std::max(a.x(), b.x());
    const double y0 = std::max(a.y(), b.y());
    const double x1 = std::min(a.x() + a.width(), b.x() + b.width());
    const double y1 = std::min(a.y() + a.height(), b.y() + b.height());
    if (!(x1 > x0) || !(y1 > y0))
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

// A side with no positive area, NaN sizes included, is ignored and the other side is answered. An
// infinite side absorbs the other, so QRectF::united never sees the huge infinite coordinates.
QRectF uniteF(const QRectF& a, const QRectF& b)
{
    const bool ea = !(a.width() > 0 && a.height() > 0);
    const bool eb = !(b.width() > 0 && b.height() > 0);
    if (ea)
        return b;
    if (eb)
        return a;
    if (isInfiniteRect(a) || isInfiniteRect(b))
        return infiniteRect();
    return a.united(b);
}

// Blurs at least this wide run at half resolution.
constexpr double kCoarseSigma = 4.0;

// Coverage at or above this hides what lies beneath (float noise of resampling aside).
constexpr float kOpaque = 1.f - 1e-6f;

// Off only in tests that compare the separable path with the general one.
std::atomic<bool> g_separable { true };
// When false, separableKernels picks the SSE or scalar row kernels even on a processor with AVX2.
// Both flags are read relaxed at each tile, so a change applies from the next tile on.
std::atomic<bool> g_wideVectors { true };

// Exclusive bottom edge of a rect. Every row loop below runs from rect.y() up to this value.
int yEnd(const QRect& r)
{
    return r.y() + r.height();
}

// Alpha is clamped into [0, 1] first, then each colour into [0, alpha], so the pixel stays a valid
// premultiplied value. For example, (1.2, 0.3, -0.1, 0.8) becomes (0.8, 0.3, 0, 0.8).
inline void clampPremultiplied(float* p)
{
    const float a = std::clamp(p[3], 0.f, 1.f);
    p[3] = a;
    p[0] = std::clamp(p[0], 0.f, a);
    p[1] = std::clamp(p[1], 0.f, a);
    p[2] = std::clamp(p[2], 0.f, a);
}

} // namespace

// Uses Qt's own classification of the matrix, so a matrix that is numerically identity but typed
// otherwise answers false.
bool isIdentity(const QTransform& t)
{
    return t.type() == QTransform::TxNone;
}

// TxNone, TxTranslate or TxScale: no rotation, shear or projection. Negative scales (flips) still
// count as axis-aligned.
bool isAxisAligned(const QTransform& t)
{
    return t.type() <= QTransform::TxScale;
}

// Only a pure translation (or none) qualifies, and only when both offsets lie within 1e-9 of
// integers. Offsets beyond 1e8 are refused so the int conversion cannot overflow. For example, dx
// = 3.0000000001 gives 3, while dx = 2.5 answers false. The outputs are left untouched when the
// answer is false.
bool isWholePixelTranslation(const QTransform& t, int* dx, int* dy)
{
    if (t.type() > QTransform::TxTranslate)
        return false;
    const double x = t.dx(), y = t.dy();
    if (std::fabs(x) > 1e8 || std::fabs(y) > 1e8)
        return false;
    const double rx = std::round(x), ry = std::round(y);
    if (std::fabs(x - rx) > 1e-9 || std::fabs(y - ry) > 1e-9)
        return false;
    *dx = int(rx);
    *dy = int(ry);
    return true;
}

// Types up to TxRotate are accepted, and TxShear as well because Qt may classify a scaled rotation
// that way. Projective types are refused. Translation plays no part. A uniform scale by 2 gives l1
// = l2 = 4 and a zero dot product, so the scale is 2. A scale of (2, 3) fails because 4 differs
// from 9. A mirror with scale 1 also passes.
bool isSimilarity(const QTransform& t, double* scale)
{
    if (t.type() > QTransform::TxRotate && t.type() != QTransform::TxShear)
        return false;
    // Rows (m11, m21) and (m12, m22) orthogonal and of equal length.
    const double a = t.m11(), b = t.m21(), c = t.m12(), d = t.m22();
    const double l1 = a * a + b * b, l2 = c * c + d * d;
    // Both tolerances are relative to the squared lengths, so the test behaves the same for tiny
    // and huge scales.
    if (std::fabs(l1 - l2) > 1e-9 * std::max(l1, l2) || std::fabs(a * c + b * d) > 1e-9 * l1)
        return false;
    *scale = std::sqrt(l1);
    // False only when the linear part is zero.
    return *scale > 0;
}

// --- BitmapImage ------------------------------------------------------------------------------------

BitmapImage::BitmapImage(const QImage& image, int originX, int originY, bool transient)
    : Image(QRectF(originX, originY, image.width(), image.height()))
    , m_x(originX)
    , m_y(originY)
    , m_width(image.width())
    , m_height(image.height())
    , m_transient(transient)
{
    // Formats read in place: their pixel layout and whether bytes are in RGBA order.
    struct Direct {
        // The table maps formats whose bytes decodePixel can read directly to their alpha layout
        // and byte order.
        QImage::Format format;
        Layout layout;
        bool rgba;
    };
    static constexpr Direct kDirect[] = {
        { QImage::Format_RGB32, Layout::Opaque, false },
        { QImage::Format_ARGB32, Layout::Straight, false },
        { QImage::Format_ARGB32_Premultiplied, Layout::Premultiplied, false },
        { QImage::Format_RGBX8888, Layout::Opaque, true },
        { QImage::Format_RGBA8888, Layout::Straight, true },
        { QImage::Format_RGBA8888_Premultiplied, Layout::Premultiplied, true },
    };
    // The search is linear over six entries and runs once per bitmap.
    const auto direct = std::find_if(
        std::begin(kDirect), std::end(kDirect), [&](const Direct& d) { return d.format == image.format(); });
    // A listed format is kept as given. Any other format is converted once here, so every later
    // decode sees one of the six layouts.
    if (direct != std::end(kDirect)) {
        m_image = image;
        m_layout = direct->layout;
        m_rgba = direct->rgba;
    } else if (image.hasAlphaChannel()) {
        // Any other format with alpha becomes premultiplied ARGB32, and any other format without
        // alpha becomes RGB32 (opaque). Both store red at byte 2.
        m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_layout = Layout::Premultiplied;
        m_rgba = false;
    } else {
        m_image = image.convertToFormat(QImage::Format_RGB32);
        m_layout = Layout::Opaque;
        m_rgba = false;
    }
    // The cached pointer and stride are taken after m_image is final, because convertToFormat
    // yields a different image. Scanline reads rely on them while m_image is unchanged.
    m_bits = m_image.constBits();
    m_bpl = m_image.bytesPerLine();
}

namespace {

// Decodes one 8-bit pixel to premultiplied linear float. Red is at byte ri, green at byte 1, blue
// at byte bi and alpha at byte 3. Straight alpha linearizes the encoded byte, then multiplies by
// alpha. Premultiplied bytes hold the encoded value times alpha, so they are divided by alpha
// first; for example, alpha 128 with red 64 gives an encoded fraction of 0.5, which is linearized
// by interpolation and then multiplied by 128/255. Alpha 255 and alpha 0 skip the division.
template <BitmapImage::Layout L>
inline void decodePixel(const srgb::Tables& t, const uchar* p, int ri, int bi, float* o)
{
    if constexpr (L == BitmapImage::Layout::Opaque) {
        o[0] = t.toLinear8[p[ri]];
        o[1] = t.toLinear8[p[1]];
        o[2] = t.toLinear8[p[bi]];
        o[3] = 1.f;
    } else if constexpr (L == BitmapImage::Layout::Straight) {
        const float a = p[3] * (1.f / 255.f);
        o[0] = t.toLinear8[p[ri]] * a;
        o[1] = t.toLinear8[p[1]] * a;
        o[2] = t.toLinear8[p[bi]] * a;
        o[3] = a;
    } else {
        const int a8 = p[3];
        if (a8 == 255) {
            o[0] = t.toLinear8[p[ri]];
            o[1] = t.toLinear8[p[1]];
            o[2] = t.toLinear8[p[bi]];
            o[3] = 1.f;
        } else if (a8 == 0) {
            o[0] = o[1] = o[2] = o[3] = 0.f;
        } else {
            const float a = a8 * (1.f / 255.f);
            const float inv = 1.f / float(a8);
            o[0] = srgb::toLinearInterpolated(t, p[ri] * inv) * a;
            o[1] = srgb::toLinearInterpolated(t, p[1] * inv) * a;
            o[2] = srgb::toLinearInterpolated(t, p[bi] * inv) * a;
            o[3] = a;
        }
    }
}

// The layout is a template argument, so the switch on layout runs once per tile rather than once
// per pixel. out.rect must lie inside the bitmap's pixel rect, since x0 indexes straight into each
// row.
template <BitmapImage::Layout L> void decodeRows(const BitmapImage& b, const Tile& out)
{
    const srgb::Tables& t = srgb::tables();
    const int ri = b.isRgbaOrder() ? 0 : 2, bi = 2 - ri;
    const int x0 = out.rect.x() - b.pixelRect().x();
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        const uchar* s = b.scanline(y) + qsizetype(x0) * 4;
        float* d = out.row(y);
        for (int x = 0; x < out.rect.width(); ++x)
            decodePixel<L>(t, s + 4 * x, ri, bi, d + 4 * x);
    }
}

} // namespace

// Both flags are plain atomics, so this may be called while tiles render on other threads; each
// tile reads them once.
void setSeparableResampling(bool on, bool wideVectors)
{
    g_separable = on;
    g_wideVectors = wideVectors;
}

// Answers the pixel area known to be fully opaque, found by node type through dynamic_cast. An
// unknown node answers empty, which only means the layers beneath it get rendered. A constant
// colour with alpha at or above 1 is opaque over the pixel bounds of the infinite rect.
QRect opaqueRect(const Image& image)
{
    if (auto* b = dynamic_cast<const BitmapImage*>(&image))
        return b->isOpaque() ? b->pixelRect() : QRect();
    if (auto* c = dynamic_cast<const ConstantImage*>(&image))
        return c->color().a >= 1.f ? pixelBounds(infiniteRect()) : QRect();
    if (auto* c = dynamic_cast<const CropImage*>(&image))
        return c->opaqueRect();
    if (auto* m = dynamic_cast<const MatrixImage*>(&image))
        return m->opaqueRect();
    if (auto* a = dynamic_cast<const AffineImage*>(&image))
        return a->opaqueRect();
    if (auto* c = dynamic_cast<const CompositeImage*>(&image))
        return c->opaqueRect();
    return {};
}

// Decodes the single pixel (x, y), given in the bitmap's pixel coordinates. x - m_x is the column
// within the row.
void BitmapImage::decode(int x, int y, float* o) const
{
    const srgb::Tables& t = srgb::tables();
    const int ri = m_rgba ? 0 : 2, bi = 2 - ri;
    const uchar* p = scanline(y) + qsizetype(x - m_x) * 4;
    switch (m_layout) {
    case Layout::Opaque:
        decodePixel<Layout::Opaque>(t, p, ri, bi, o);
        break;
    case Layout::Straight:
        decodePixel<Layout::Straight>(t, p, ri, bi, o);
        break;
    case Layout::Premultiplied:
        decodePixel<Layout::Premultiplied>(t, p, ri, bi, o);
        break;
    }
}

// Returns the k-th halved copy, built on first use and cached under m_reducedLock. Only opaque
// bitmaps are reduced; others answer this. A transient bitmap answers null, and resampleOpaque
// then samples the full bitmap. New levels are built from the last one made. For example, 1000 ×
// 600 with k = 3 gives 500 × 300, then 250 × 150, then 125 × 75.
const BitmapImage* BitmapImage::reduced(int k) const
{
    if (k <= 0 || m_layout != Layout::Opaque)
        return this;
    // Reduced copies pay off only for bitmaps drawn again and again (a photo); a transient one
    // (a movie frame) is sampled directly rather than wait for them.
    if (m_transient)
        return nullptr;
    std::lock_guard lock(m_reducedLock);
    // A cached level is answered without building anything. Index k - 1 is the k-th halving.
    if (m_reduced.size() >= size_t(k))
        return m_reduced[size_t(k - 1)].get();
    const BitmapImage* from = m_reduced.empty() ? this : m_reduced.back().get();
    while (m_reduced.size() < size_t(k)) {
        // Halving rounds up. A width of 5 gives 3, and the last output column averages column 4
        // with itself.
        const int w = (from->m_width + 1) / 2, h = (from->m_height + 1) / 2;
        QImage level(w, h, QImage::Format_RGB32);
        const srgb::Tables& t = srgb::tables();
        constexpr float K = float(srgb::Tables::kEncodeSize);
        const int ri = from->m_rgba ? 0 : 2, bi = 2 - ri;
        for (int j = 0; j < h; ++j) {
            // y-up rows 2j and 2j + 1 of the finer level (the last one repeats at an odd edge).
            const uchar* r0 = from->scanline(from->m_y + 2 * j);
            const uchar* r1 = from->scanline(from->m_y + std::min(2 * j + 1, from->m_height - 1));
            uchar* d = level.scanLine(h - 1 - j);
            for (int i = 0; i < w; ++i) {
                // b is clamped to the last column, so at an odd edge the right tap repeats the
                // left one.
                const int a = 2 * i, b = std::min(2 * i + 1, from->m_width - 1);
                // The four taps of a 2 × 2 box: top-left, top-right, bottom-left, bottom-right.
                const int idx[4] = { a * 4, b * 4, a * 4, b * 4 };
                const uchar* rows[4] = { r0, r0, r1, r1 };
                float acc[3] = {};
                for (int q = 0; q < 4; ++q) {
                    const uchar* p = rows[q] + idx[q];
                    // Averaging happens in linear light, so halving does not darken fine detail as
                    // averaging encoded bytes would.
                    acc[0] += t.toLinear8[p[ri]];
                    acc[1] += t.toLinear8[p[1]];
                    acc[2] += t.toLinear8[p[bi]];
                }
                // The linear mean is scaled to the encode table's size and rounded to the nearest
                // entry (+0.5). It is stored as RGB32 bytes (blue, green, red, opaque), matching
                // the non-RGBA order that the level's own decode expects.
                d[4 * i + 2] = t.encode8[int(acc[0] * 0.25f * K + 0.5f)];
                d[4 * i + 1] = t.encode8[int(acc[1] * 0.25f * K + 0.5f)];
                d[4 * i + 0] = t.encode8[int(acc[2] * 0.25f * K + 0.5f)];
                d[4 * i + 3] = 255;
            }
        }
        // Each level has its origin at 0, 0 and is not transient. resampleOpaque converts
        // coordinates into it with the original bitmap's origin and 1 / 2^k.
        m_reduced.push_back(std::make_shared<BitmapImage>(level, 0, 0));
        from = m_reduced.back().get();
        // Halving stops once a side is down to 2 pixels, so the loop ends however large k is.
        if (w <= 2 || h <= 2)
            break;
    }
    // Answers the deepest level built so far, which is the k-th unless the size limit stopped the
    // loop first.
    return m_reduced.back().get();
}

// Dispatches once on layout, so the per-pixel decoding in decodeRows is specialised.
void BitmapImage::render(const Tile& out) const
{
    switch (m_layout) {
    case Layout::Opaque:
        decodeRows<Layout::Opaque>(*this, out);
        break;
    case Layout::Straight:
        decodeRows<Layout::Straight>(*this, out);
        break;
    case Layout::Premultiplied:
        decodeRows<Layout::Premultiplied>(*this, out);
        break;
    }
}

// Straight and premultiplied bitmaps store alpha the same way in byte 3, so one loop serves both.
// An opaque bitmap writes 1 without reading memory.
void BitmapImage::renderAlpha(const Tile& out) const
{
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* d = out.row(y);
        if (m_layout == Layout::Opaque) {
            std::fill(d, d + out.rect.width(), 1.f);
            continue;
        }
        const uchar* s = scanline(y) + qsizetype(out.rect.x() - m_x) * 4;
        for (int x = 0; x < out.rect.width(); ++x)
            d[x] = s[4 * x + 3] * (1.f / 255.f);
    }
}

// A whole-pixel shift becomes a new bitmap over the same QImage at a moved origin, so no
// resampling happens. Any other transform wraps this bitmap in an AffineImage.
ImageRef BitmapImage::applyTransform(const QTransform& t) const
{
    int dx, dy;
    if (isWholePixelTranslation(t, &dx, &dy))
        return std::make_shared<BitmapImage>(m_image, m_x + dx, m_y + dy, m_transient);
    return AffineImage::make(self(), t);
}

// A bitmap is its own window: AffineImage samples its pixel rect directly instead of rendering
// into a buffer.
const BitmapImage* BitmapImage::bitmapWindow(QRect* window) const
{
    *window = pixelRect();
    return this;
}

// --- ConstantImage ----------------------------------------------------------------------------------

ConstantImage::ConstantImage(const LinearColor& color)
    : Image(infiniteRect())
    , m_color(color)
{
}

// One colour copied into every pixel of the tile. The node is unbounded, so any rect is valid.
void ConstantImage::render(const Tile& out) const
{
    const float c[4] = { m_color.r, m_color.g, m_color.b, m_color.a };
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* d = out.row(y);
        for (int x = 0; x < out.rect.width(); ++x)
            std::memcpy(d + 4 * x, c, sizeof c);
    }
}

// Coverage is the colour's alpha everywhere.
void ConstantImage::renderAlpha(const Tile& out) const
{
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y)
        std::fill(out.row(y), out.row(y) + out.rect.width(), m_color.a);
}

// A uniform, unbounded colour looks the same under any transform, so the node answers itself.
ImageRef ConstantImage::applyTransform(const QTransform&) const
{
    return self();
}

// --- CropImage ---------------------------------------------------------------------------------------

CropImage::CropImage(const ImageRef& input, const QRectF& rect)
    : Image(intersectF(rect, input->extent()))
    , m_input(input)
    , m_rect(rect)
    , m_window(pixelsInside(rect))
{
}

// A null input gives null. An infinite rect, or a rect that holds the input's extent and whose
// pixel window covers the input's pixel bounds, changes nothing and answers the input. A crop of a
// crop becomes one crop of the inner input with the two rects intersected, so chains stay one node
// deep. An empty intersection becomes a default QRectF.
ImageRef CropImage::make(const ImageRef& input, const QRectF& rect)
{
    if (!input)
        return nullptr;
    if (isInfiniteRect(rect))
        return input;
    const QRectF e = input->extent();
    if (!isInfiniteRect(e) && e.width() > 0 && e.height() > 0 && rect.contains(e)
        && pixelsInside(rect).contains(pixelBounds(e)))
        return input;
    if (auto* inner = dynamic_cast<const CropImage*>(input.get())) {
        const QRectF both = intersectF(rect, inner->m_rect);
        return std::make_shared<CropImage>(inner->m_input, both.isEmpty() ? QRectF() : both);
    }
    return std::make_shared<CropImage>(input, rect);
}

// Pixels outside m_window must read as transparent. The whole tile is cleared only when part of it
// falls outside, and the input renders only into the kept sub-tile.
void CropImage::render(const Tile& out) const
{
    const QRect keep = intersect(out.rect, m_window);
    if (keep.isEmpty()) {
        out.clear();
        return;
    }
    if (keep != out.rect) {
        out.clear();
    }
    renderImage(m_input, out.sub(keep));
}

// The same windowing as render, for coverage.
void CropImage::renderAlpha(const Tile& out) const
{
    const QRect keep = intersect(out.rect, m_window);
    if (keep.isEmpty()) {
        out.clear();
        return;
    }
    if (keep != out.rect)
        out.clear();
    mv::renderAlpha(m_input, out.sub(keep));
}

// An axis-aligned transform maps the crop rect to another rect, so the crop stays a crop over the
// transformed input. A rotated crop is not a rect, so it is wrapped in an AffineImage.
ImageRef CropImage::applyTransform(const QTransform& t) const
{
    if (isAxisAligned(t))
        return make(m_input->transformed(t), mapRect(t, m_rect));
    return AffineImage::make(self(), t);
}

// The bitmap is found through the input, and its window narrowed by this crop. This lets a cropped
// bitmap be sampled in place with taps kept inside the crop.
const BitmapImage* CropImage::bitmapWindow(QRect* window) const
{
    QRect inner;
    const BitmapImage* b = m_input->bitmapWindow(&inner);
    if (!b)
        return nullptr;
    *window = intersect(inner, m_window);
    return b;
}

// Opaque only where the input is opaque and the crop keeps its pixels.
QRect CropImage::opaqueRect() const
{
    return intersect(m_window, mv::opaqueRect(*m_input));
}

// --- MatrixImage ---------------------------------------------------------------------------------------

MatrixImage::MatrixImage(const ImageRef& input, const Matrix& m)
    : Image(input->extent())
    , m_input(input)
    , m_m(m)
{
}

// The 4 × 4 matrix is row-major and acts on premultiplied RGBA: output channel r is the sum over k
// of m[r * 4 + k] · v[k]. The identity answers the input. A matrix over a matrix becomes one
// product, with the outer matrix applied after the inner one, and make recurses to fold further. A
// constant colour has the matrix applied once and is clamped into a new constant node.
ImageRef MatrixImage::make(const ImageRef& input, const Matrix& m)
{
    if (!input)
        return nullptr;
    static const Matrix identity { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    if (m == identity)
        return input;
    if (auto* inner = dynamic_cast<const MatrixImage*>(input.get())) {
        Matrix p {};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k)
                    p[r * 4 + c] += m[r * 4 + k] * inner->m_m[k * 4 + c];
        // The product is built before any clamping, so the folded node clamps once at the end.
        return make(inner->m_input, p);
    }
    if (auto* constant = dynamic_cast<const ConstantImage*>(input.get())) {
        const LinearColor c = constant->color();
        const float v[4] = { c.r, c.g, c.b, c.a };
        float o[4];
        for (int r = 0; r < 4; ++r)
            o[r] = m[r * 4] * v[0] + m[r * 4 + 1] * v[1] + m[r * 4 + 2] * v[2] + m[r * 4 + 3] * v[3];
        clampPremultiplied(o);
        return Image::withLinearColor({ o[0], o[1], o[2], o[3] });
    }
    return std::make_shared<MatrixImage>(input, m);
}

namespace {

// In the SSE path, c0 to c3 hold the matrix columns, and each output is the sum of column k times
// the broadcast channel k. Shuffles 0x00, 0x55, 0xAA and 0xFF broadcast red, green, blue and
// alpha. The clamp then matches clampPremultiplied in the scalar path.
void applyMatrix(const Tile& out, const float* m)
{
#if defined(__SSE2__)
    const __m128 c0 = _mm_setr_ps(m[0], m[4], m[8], m[12]);
    const __m128 c1 = _mm_setr_ps(m[1], m[5], m[9], m[13]);
    const __m128 c2 = _mm_setr_ps(m[2], m[6], m[10], m[14]);
    const __m128 c3 = _mm_setr_ps(m[3], m[7], m[11], m[15]);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* p = out.row(y);
        for (int x = 0; x < out.rect.width(); ++x, p += 4) {
            const __m128 v = _mm_loadu_ps(p);
            __m128 o = _mm_mul_ps(c0, _mm_shuffle_ps(v, v, 0x00));
            o = _mm_add_ps(o, _mm_mul_ps(c1, _mm_shuffle_ps(v, v, 0x55)));
            o = _mm_add_ps(o, _mm_mul_ps(c2, _mm_shuffle_ps(v, v, 0xAA)));
            o = _mm_add_ps(o, _mm_mul_ps(c3, _mm_shuffle_ps(v, v, 0xFF)));
            // Alpha into [0, 1], then every channel (alpha included) into [0, alpha].
            const __m128 a = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(o, o, 0xFF), zero), one);
            // The alpha lane is clamped against itself, so it keeps its [0, 1] value.
            _mm_storeu_ps(p, _mm_min_ps(_mm_max_ps(o, zero), a));
        }
    }
#else
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* p = out.row(y);
        for (int x = 0; x < out.rect.width(); ++x, p += 4) {
            const float r = p[0], g = p[1], b = p[2], a = p[3];
            float o[4];
            for (int k = 0; k < 4; ++k)
                o[k] = m[4 * k] * r + m[4 * k + 1] * g + m[4 * k + 2] * b + m[4 * k + 3] * a;
            clampPremultiplied(o);
            std::memcpy(p, o, sizeof o);
        }
    }
#endif
}

} // namespace

namespace {

// out = out over c.
void overConstant(const Tile& out, const float* c)
{
#if defined(__SSE2__)
    // Premultiplied "over": d + c · (1 - d.alpha). For example, d = (0.2, 0, 0, 0.5) over c = (0,
    // 0, 1, 1) gives (0.2, 0, 0.5, 1).
    const __m128 one = _mm_set1_ps(1.f), cv = _mm_loadu_ps(c);
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* d = out.row(y);
        for (int x = 0; x < out.rect.width(); ++x, d += 4) {
            const __m128 dv = _mm_loadu_ps(d);
            _mm_storeu_ps(d, _mm_add_ps(dv, _mm_mul_ps(cv, _mm_sub_ps(one, _mm_shuffle_ps(dv, dv, 0xFF)))));
        }
    }
#else
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* d = out.row(y);
        for (int x = 0; x < out.rect.width(); ++x, d += 4) {
            const float k = 1.f - d[3];
            for (int i = 0; i < 4; ++i)
                d[i] += c[i] * k;
        }
    }
#endif
}

// Renders `image` (whose pixel bounds hold out.rect), then puts it through a colour matrix and
// over a plain colour (either may be null), fused into the node's own pass where it has one.
void renderFinished(const ImageRef& image, const Tile& out, const float* matrix, const float* under)
{
    // An affine node or a composite takes the matrix and the colour beneath into its own pass. A
    // MatrixImage does so only when no outer matrix is pending; otherwise its own matrix would be
    // applied in place of the outer one, so it takes the general route below.
    if (auto* affine = dynamic_cast<const AffineImage*>(image.get())) {
        affine->renderFinished(out, matrix, under);
        return;
    }
    if (auto* composite = dynamic_cast<const CompositeImage*>(image.get())) {
        composite->renderFinished(out, matrix, under);
        return;
    }
    if (auto* m = dynamic_cast<const MatrixImage*>(image.get()); m && !matrix) {
        m->renderFinished(out, under);
        return;
    }
    // General route: render, then apply the matrix, then lay the colour beneath, in that order,
    // since "over" follows the colour change.
    renderImage(image, out);
    if (matrix)
        applyMatrix(out, matrix);
    if (under)
        overConstant(out, under);
}

} // namespace

void MatrixImage::renderFinished(const Tile& out, const float* under) const
{
    // Same extent as the input, so out lies inside the input's pixel bounds.
    mv::renderFinished(m_input, out, m_m.data(), under);
}

// Without anything pending, rendering is renderFinished with no colour beneath.
void MatrixImage::render(const Tile& out) const
{
    renderFinished(out, nullptr);
}

QRect MatrixImage::opaqueRect() const
{
    // Alpha out = m12 r + m13 g + m14 b + m15 a, clamped to 1: opaque stays opaque when alpha
    // alone counts, at least once.
    if (m_m[12] != 0 || m_m[13] != 0 || m_m[14] != 0 || !(m_m[15] >= 1.f))
        return {};
    return mv::opaqueRect(*m_input);
}

// When output alpha depends on input alpha alone, only the input's coverage is rendered, then
// scaled by m15 and clamped. For example, m15 = 0.5 turns full coverage into 0.5. Otherwise the
// base class's renderAlpha is used.
void MatrixImage::renderAlpha(const Tile& out) const
{
    if (m_m[12] != 0 || m_m[13] != 0 || m_m[14] != 0) {
        Image::renderAlpha(out);
        return;
    }
    mv::renderAlpha(m_input, out);
    const float k = m_m[15];
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* p = out.row(y);
        for (int x = 0; x < out.rect.width(); ++x)
            p[x] = std::clamp(p[x] * k, 0.f, 1.f);
    }
}

// A colour matrix acts on each pixel separately, so it commutes with geometry and the transform
// goes to the input.
ImageRef MatrixImage::applyTransform(const QTransform& t) const
{
    return make(m_input->transformed(t), m_m);
}

// --- ColorMatrixImage ----------------------------------------------------------------------------------

ColorMatrixImage::ColorMatrixImage(const ImageRef& input, const std::array<float, 20>& m)
    : Image(input->extent())
    , m_input(input)
    , m_m(m)
{
}

// The 5-column matrix acts on straight colour: the fifth column is a constant offset. Each pixel
// is unpremultiplied (alpha 0 gives colour 0), transformed, clamped to [0, 1] per channel and
// premultiplied again by the new alpha. For example, (0.25, 0, 0, 0.5) unpremultiplies to (0.5, 0,
// 0, 0.5), and an identity with zero offsets gives back (0.25, 0, 0, 0.5).
void ColorMatrixImage::render(const Tile& out) const
{
    renderImage(m_input, out);
    const float* m = m_m.data();
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* p = out.row(y);
        for (int x = 0; x < out.rect.width(); ++x, p += 4) {
            const float a = p[3];
            const float inv = a > 0 ? 1.f / a : 0.f;
            const float v[4] = { p[0] * inv, p[1] * inv, p[2] * inv, a };
            float o[4];
            for (int k = 0; k < 4; ++k)
                o[k] = m[5 * k] * v[0] + m[5 * k + 1] * v[1] + m[5 * k + 2] * v[2] + m[5 * k + 3] * v[3]
                    + m[5 * k + 4];
            const float na = std::clamp(o[3], 0.f, 1.f);
            p[0] = std::clamp(o[0], 0.f, 1.f) * na;
            p[1] = std::clamp(o[1], 0.f, 1.f) * na;
            p[2] = std::clamp(o[2], 0.f, 1.f) * na;
            p[3] = na;
        }
    }
}

// --- AffineImage -----------------------------------------------------------------------------------------

AffineImage::AffineImage(const ImageRef& input, const QTransform& t)
    : Image(mapRect(t, input->extent()))
    , m_input(input)
    , m_t(t)
    , m_inverse(t.inverted())
{
}

// The extent is the input's mapped by t, and the inverse is kept because sampling maps output
// pixels back into the input. The identity answers the input. A singular or nearly singular
// transform (|det| < 1e-12) answers null rather than a node that cannot be inverted.
ImageRef AffineImage::make(const ImageRef& input, const QTransform& t)
{
    if (!input)
        return nullptr;
    if (isIdentity(t))
        return input;
    if (!t.isInvertible() || std::fabs(t.determinant()) < 1e-12)
        return nullptr;
    return std::make_shared<AffineImage>(input, t);
}

ImageRef AffineImage::applyTransform(const QTransform& t) const
{
    // Qt composes row vectors, so m_t * t applies m_t first and then t. The combined transform
    // goes to the input, letting its own applyTransform simplify it.
    return m_input->transformed(m_t * t);
}

// A whole-pixel shift moves the opaque rect exactly. A rotation or shear gives nothing. Under a
// scale, only sample points half a pixel or more inside the opaque rect have all four bilinear
// taps opaque, so the rect is shrunk by 0.5, mapped, and shrunk by a further 1e-3. For example,
// (0, 0, 10, 10) under a scale of 2 maps to (1, 1, 18, 18) before that margin.
QRect AffineImage::opaqueRect() const
{
    const QRect in = mv::opaqueRect(*m_input);
    if (in.isEmpty())
        return {};
    int dx, dy;
    if (isWholePixelTranslation(m_t, &dx, &dy))
        return in.translated(dx, dy);
    if (!isAxisAligned(m_t))
        return {};
    // Every bilinear tap inside: sample points half a pixel or more inside the opaque pixels,
    // with a margin for rounding of the sample positions.
    const QRectF inner = QRectF(in).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!(inner.width() > 0) || !(inner.height() > 0))
        return {};
    return pixelsInside(mapRect(m_t, inner).adjusted(1e-3, 1e-3, -1e-3, -1e-3));
}

namespace {

// Bilinear taps of one sample point. Answers false when the point is too far from the source.
struct Taps {
    // Taps form the 2 × 2 block at (i0, j0). The weights are for (i0, j0), (i0 + 1, j0), (i0, j0 +
    // 1) and (i0 + 1, j0 + 1), and sum to 1.
    int i0, j0;
    float w[4];
};

// floor for values well inside the int range, without a library call.
inline int ifloor(double v)
{
    // Truncation rounds toward zero, so 1 is taken off when that rounded a negative value up. For
    // example, -1.5 truncates to -1, is below it, and gives -2, while -2.0 stays -2.
    const int i = int(v);
    return i - (v < double(i));
}

inline void taps(double u, double v, Taps& t)
{
    // Pixel centres lie at i + 0.5, so subtracting 0.5 turns a position into texel space. The
    // clamp to ±1e9 keeps ifloor within the int range for far-off points.
    const double su = std::clamp(u - 0.5, -1e9, 1e9), sv = std::clamp(v - 0.5, -1e9, 1e9);
    t.i0 = ifloor(su);
    t.j0 = ifloor(sv);
    // For example, u = 3.75 gives su = 3.25, so i0 = 3 and fx = 0.25: the left column weighs 0.75
    // and the right 0.25, each times its row weight.
    const float fx = float(su - t.i0), fy = float(sv - t.j0);
    t.w[0] = (1 - fx) * (1 - fy);
    t.w[1] = fx * (1 - fy);
    t.w[2] = (1 - fx) * fy;
    t.w[3] = fx * fy;
}

// Samples a tile buffer (zero outside it) with C channels.
template <int C> struct TileSource {
    // x1 and y1 are the last columns and rows inside the tile (inclusive).
    const Tile& tile;
    int x0, y0, x1, y1;
    explicit TileSource(const Tile& t)
        : tile(t)
        , x0(t.rect.x())
        , y0(t.rect.y())
        , x1(t.rect.x() + t.rect.width() - 1)
        , y1(t.rect.y() + t.rect.height() - 1)
    {
    }
    inline void sample(const Taps& t, float* o) const
    {
        for (int k = 0; k < C; ++k)
            o[k] = 0.f;
        // i0 < x1 and j0 < y1 mean the taps at +1 are inside too, so all four are read without
        // tests. Otherwise each tap outside the tile contributes zero.
        if (t.i0 >= x0 && t.j0 >= y0 && t.i0 < x1 && t.j0 < y1) {
            const float* p0 = tile.at(t.i0, t.j0);
            const float* p1 = p0 + tile.stride;
#if defined(__SSE2__)
            if constexpr (C == 4) {
                __m128 acc = _mm_mul_ps(_mm_set1_ps(t.w[0]), _mm_loadu_ps(p0));
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(t.w[1]), _mm_loadu_ps(p0 + 4)));
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(t.w[2]), _mm_loadu_ps(p1)));
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(t.w[3]), _mm_loadu_ps(p1 + 4)));
                _mm_storeu_ps(o, acc);
                return;
            }
#endif
            for (int k = 0; k < C; ++k)
                o[k] = t.w[0] * p0[k] + t.w[1] * p0[C + k] + t.w[2] * p1[k] + t.w[3] * p1[C + k];
            return;
        }
        for (int q = 0; q < 4; ++q) {
            const int i = t.i0 + (q & 1), j = t.j0 + (q >> 1);
            if (i < x0 || j < y0 || i > x1 || j > y1)
                continue;
            const float* p = tile.at(i, j);
            for (int k = 0; k < C; ++k)
                o[k] += t.w[q] * p[k];
        }
    }
};

// Samples a bitmap window directly (no intermediate buffer).
template <BitmapImage::Layout L> struct BitmapSource {
    // Each sample decodes its four texels again, so this suits sparse reads of bitmaps with alpha.
    // x0b is the bitmap's left edge, used to turn a column into a byte offset.
    const BitmapImage& b;
    const srgb::Tables& t;
    int x0, y0, x1, y1, ri, bi, x0b;
    BitmapSource(const BitmapImage& bitmap, const QRect& w)
        : b(bitmap)
        , t(srgb::tables())
        , x0(w.x())
        , y0(w.y())
        , x1(w.x() + w.width() - 1)
        , y1(w.y() + w.height() - 1)
        , ri(bitmap.isRgbaOrder() ? 0 : 2)
        , bi(2 - ri)
        , x0b(bitmap.pixelRect().x())
    {
    }
    inline void sample(const Taps& tp, float* o) const
    {
        o[0] = o[1] = o[2] = o[3] = 0.f;
        const int bx = x0b;
        // The same rule as TileSource: the fast path when the whole 2 × 2 block lies in the
        // window, otherwise taps outside the window add nothing.
        if (tp.i0 >= x0 && tp.j0 >= y0 && tp.i0 < x1 && tp.j0 < y1) {
            const uchar* r0 = b.scanline(tp.j0) + qsizetype(tp.i0 - bx) * 4;
            const uchar* r1 = b.scanline(tp.j0 + 1) + qsizetype(tp.i0 - bx) * 4;
            float p[4][4];
            decodePixel<L>(t, r0, ri, bi, p[0]);
            decodePixel<L>(t, r0 + 4, ri, bi, p[1]);
            decodePixel<L>(t, r1, ri, bi, p[2]);
            decodePixel<L>(t, r1 + 4, ri, bi, p[3]);
            for (int k = 0; k < 4; ++k)
                o[k] = tp.w[0] * p[0][k] + tp.w[1] * p[1][k] + tp.w[2] * p[2][k] + tp.w[3] * p[3][k];
            return;
        }
        for (int q = 0; q < 4; ++q) {
            const int i = tp.i0 + (q & 1), j = tp.j0 + (q >> 1);
            if (i < x0 || j < y0 || i > x1 || j > y1)
                continue;
            float p[4];
            decodePixel<L>(t, b.scanline(j) + qsizetype(i - bx) * 4, ri, bi, p);
            for (int k = 0; k < 4; ++k)
                o[k] += tp.w[q] * p[k];
        }
    }
};

// The inner loops of the separable path. Column weights are kept in pairs of columns: for columns
// 2p and 2p + 1, W[16p ...] holds the left weights (4 × each column's) and W[16p + 8 ...] the
// right ones, so that one 8-wide register takes two pixels.
inline const float* leftWeights(const float* w, int x)
{
    // For example, x = 3 gives 16 · 1 + 4 = 20: its left weights are W[20..23] and its right
    // weights W[28..31], beside those of column 2 at W[16..19] and W[24..27].
    return w + 16 * (x >> 1) + 4 * (x & 1);
}

// h[x] = left · decoded[i0[x]] + right · decoded[i1[x]] (i0, i1 in floats).
void interpolateAcross(const float* decoded, const int* i0, const int* i1, const float* w, float* h, int n)
{
    // i0 and i1 are float offsets (texel index × 4) into decoded, so no multiplication happens
    // inside the loop.
    for (int x = 0; x < n; ++x, h += 4) {
        const float* l = leftWeights(w, x);
        const float* a = decoded + i0[x];
        const float* b = decoded + i1[x];
#if defined(__SSE2__)
        _mm_storeu_ps(h,
            _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(l), _mm_loadu_ps(a)),
                _mm_mul_ps(_mm_loadu_ps(l + 8), _mm_loadu_ps(b))));
#else
        for (int c = 0; c < 4; ++c)
            h[c] = l[c] * a[c] + l[8 + c] * b[c];
#endif
    }
}

// d = w0 · h0 + w1 · h1 per channel (n pixels), alpha held at 1 when asked, then over `under`.
void lerpDown(const float* h0, const float* h1, float* d, int n, const float* w0, const float* w1, bool hold,
    const float* under)
{
#if defined(__SSE2__)
    // With hold set, every channel is capped at 1, alpha included. The colour beneath is laid
    // after the cap, as in overConstant.
    const __m128 one = _mm_set1_ps(1.f), vw0 = _mm_loadu_ps(w0), vw1 = _mm_loadu_ps(w1);
    const __m128 beneath = under ? _mm_loadu_ps(under) : _mm_setzero_ps();
    for (int x = 0; x < n; ++x, d += 4, h0 += 4, h1 += 4) {
        __m128 v = _mm_add_ps(_mm_mul_ps(vw0, _mm_loadu_ps(h0)), _mm_mul_ps(vw1, _mm_loadu_ps(h1)));
        if (hold)
            v = _mm_min_ps(v, one);
        if (under)
            v = _mm_add_ps(v, _mm_mul_ps(beneath, _mm_sub_ps(one, _mm_shuffle_ps(v, v, 0xFF))));
        _mm_storeu_ps(d, v);
    }
#else
    for (int x = 0; x < n; ++x, d += 4, h0 += 4, h1 += 4) {
        for (int c = 0; c < 4; ++c) {
            d[c] = w0[c] * h0[c] + w1[c] * h1[c];
            if (hold)
                d[c] = std::min(d[c], 1.f);
        }
        if (under) {
            const float k = 1.f - d[3];
            for (int c = 0; c < 4; ++c)
                d[c] += under[c] * k;
        }
    }
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MV_SEPARABLE_AVX2 1
// The same loops two pixels at a time, for processors with AVX2 and FMA (chosen at run time).
__attribute__((target("avx2,fma"))) void interpolateAcrossAvx2(
    const float* decoded, const int* i0, const int* i1, const float* w, float* h, int n)
{
    // Two pixels per 256-bit register. For even x, w + 8x equals leftWeights(w, x), and its eight
    // floats are the left weights of x and x + 1; the next eight are their right weights. The
    // fused multiply-add computes right · b + left · a.
    int x = 0;
    for (; x + 2 <= n; x += 2, h += 8) {
        const __m256 a = _mm256_insertf128_ps(
            _mm256_castps128_ps256(_mm_loadu_ps(decoded + i0[x])), _mm_loadu_ps(decoded + i0[x + 1]), 1);
        const __m256 b = _mm256_insertf128_ps(
            _mm256_castps128_ps256(_mm_loadu_ps(decoded + i1[x])), _mm_loadu_ps(decoded + i1[x + 1]), 1);
        const float* l = w + 8 * x;
        _mm256_storeu_ps(h, _mm256_fmadd_ps(_mm256_loadu_ps(l + 8), b, _mm256_mul_ps(_mm256_loadu_ps(l), a)));
    }
    // An odd last pixel goes through the 128-bit form with the same weights layout.
    if (x < n) {
        const float* l = leftWeights(w, x);
        const __m128 a = _mm_loadu_ps(decoded + i0[x]), b = _mm_loadu_ps(decoded + i1[x]);
        _mm_storeu_ps(h, _mm_fmadd_ps(_mm_loadu_ps(l + 8), b, _mm_mul_ps(_mm_loadu_ps(l), a)));
    }
}

__attribute__((target("avx2,fma"))) void lerpDownAvx2(const float* h0, const float* h1, float* d, int n,
    const float* w0, const float* w1, bool hold, const float* under)
{
    const __m256 one = _mm256_set1_ps(1.f);
    // The 4-float weights are broadcast into both halves, so both pixels get the same per-channel
    // weights.
    const __m256 vw0 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(w0));
    const __m256 vw1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(w1));
    const __m256 beneath
        = under ? _mm256_broadcast_ps(reinterpret_cast<const __m128*>(under)) : _mm256_setzero_ps();
    int x = 0;
    for (; x + 2 <= n; x += 2, d += 8, h0 += 8, h1 += 8) {
        __m256 v = _mm256_fmadd_ps(vw1, _mm256_loadu_ps(h1), _mm256_mul_ps(vw0, _mm256_loadu_ps(h0)));
        if (hold)
            v = _mm256_min_ps(v, one);
        if (under)
            v = _mm256_fmadd_ps(beneath, _mm256_sub_ps(one, _mm256_permute_ps(v, 0xFF)), v);
        _mm256_storeu_ps(d, v);
    }
    if (x < n) {
        const __m128 one4 = _mm_set1_ps(1.f);
        __m128 v = _mm_fmadd_ps(_mm256_castps256_ps128(vw1), _mm_loadu_ps(h1),
            _mm_mul_ps(_mm256_castps256_ps128(vw0), _mm_loadu_ps(h0)));
        if (hold)
            v = _mm_min_ps(v, one4);
        if (under)
            v = _mm_fmadd_ps(
                _mm256_castps256_ps128(beneath), _mm_sub_ps(one4, _mm_shuffle_ps(v, v, 0xFF)), v);
        _mm_storeu_ps(d, v);
    }
}

bool hasAvx2()
{
    // Tested once. The static's initialisation is thread-safe, so concurrent first calls agree.
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

// The row kernels of the one-axis resamplers, wide where the processor has them.
struct SeparableKernels {
    // Both kernel sets share one signature, so callers hold either set in the same variables.
    decltype(&interpolateAcross) across;
    decltype(&lerpDown) down;
};
SeparableKernels separableKernels()
{
#if defined(MV_SEPARABLE_AVX2)
    // The wide kernels are chosen only when the processor has AVX2 and FMA and the test flag
    // allows them.
    if (hasAvx2() && g_wideVectors.load(std::memory_order_relaxed))
        return { interpolateAcrossAvx2, lerpDownAvx2 };
#endif
    return { interpolateAcross, lerpDown };
}

// Two source rows interpolated across, kept while the next output rows still read them.
struct KeptRows {
    // rows are two scratch rows of interpolated pixels. at holds the source row each slot
    // currently holds, with INT_MIN meaning none.
    float* rows[2];
    int at[2] = { INT_MIN, INT_MIN };

    // Rows j0 and j1, made by fill(row, j) into a slot the other does not hold where missing.
    template <class Fill> std::pair<const float*, const float*> pair(int j0, int j1, Fill&& fill)
    {
        // Rows already held are reused. A missing row goes into the slot not holding the other
        // requested row, so filling one never overwrites its partner. For example, with slots
        // holding {5, 6} and a request for (6, 7), row 6 stays in slot 1 and row 7 is filled into
        // slot 0.
        int k0 = index(j0), k1 = index(j1);
        if (k0 < 0) {
            k0 = k1 == 0 ? 1 : 0;
            at[k0] = j0;
            fill(rows[k0], j0);
        }
        if (k1 < 0) {
            k1 = 1 - k0;
            at[k1] = j1;
            fill(rows[k1], j1);
        }
        return { rows[k0], rows[k1] };
    }
    // Slot holding source row j, or -1.
    int index(int j) const { return at[0] == j ? 0 : at[1] == j ? 1 : -1; }
};
#endif

// Pan and zoom (scale and translation only) separates by axis: the column taps and their weights
// (coverage included) are worked out once per tile; each source row the tile reaches is decoded
// and interpolated across once and kept while the next output rows still read it; an output row
// is then one vertical lerp of two such rows, put through the colour matrix in the same pass. The
// weights are those of the general path, applied one axis at a time.
void resampleOpaqueSeparable(const Tile& out, const QTransform& inv, const BitmapImage& level,
    const QRect& roi, double scale, double ox, double oy, const float* edges, const float* matrix,
    const float* under)
{
    // The edges are in full-resolution source pixels from the bitmap's corner, half a pixel beyond
    // the window. Coverage min(u - lx, hx - u), clamped to [0, 1], is then 0 half a pixel outside
    // the window's edge and 1 half a pixel inside it.
    const float lx = edges[0], hx = edges[1], ly = edges[2], hy = edges[3];
    const int n = out.rect.width();
    const int rx0 = roi.x(), rx1 = roi.x() + roi.width() - 1;
    const int ry0 = roi.y(), ry1 = yEnd(roi) - 1;
    // Scratch of this leaf function only (it renders no other node): grows once per thread.
    struct Scratch {
        std::vector<int> i0, i1;
        std::vector<float> weights, decoded, rows;
    };
    // The scratch is sized to the largest tile seen on this thread and never shrinks. Weights take
    // 8 · (n + 1) floats because each pair of columns uses 16. For example, n = 5 has 3 pairs,
    // which is 48 floats.
    thread_local Scratch s;
    if (s.i0.size() < size_t(n)) {
        s.i0.resize(size_t(n));
        s.i1.resize(size_t(n));
        s.weights.resize(size_t(n + 1) * 8);
    }
    if (s.decoded.size() < size_t(roi.width()) * 4)
        s.decoded.resize(size_t(roi.width()) * 4);
    if (s.rows.size() < size_t(n) * 8)
        s.rows.resize(size_t(n) * 8);
    int* I0 = s.i0.data();
    int* I1 = s.i1.data();
    float* W = s.weights.data(); // see leftWeights; the coverage is in both weights
    float* decoded = s.decoded.data();
    // Two rows of n pixels × 4 floats each.
    KeptRows kept { { s.rows.data(), s.rows.data() + qsizetype(n) * 4 } };

    int lo = INT_MAX, hi = INT_MIN; // the texel columns covered pixels read
    for (int x = 0; x < n; ++x) {
        // u is the source x of the output pixel centre, from the bitmap's corner at full
        // resolution. l = u · scale - 0.5 is the same point in level texel space.
        const double u = inv.m11() * (out.rect.x() + x + 0.5) + inv.dx() - ox;
        const float fu = float(u);
        const float c = std::clamp(std::min(fu - lx, hx - fu), 0.f, 1.f);
        // A clamp of NaN stays NaN, and the comparison turns it into 0.
        const float cx = c > 0.f ? c : 0.f; // NaN too
        const double l = u * scale - 0.5;
        const int i = ifloor(std::clamp(l, -1e9, 1e9));
        const float fx = float(l - i);
        // Taps are clamped to the region of interest and stored relative to it. Coverage, not the
        // clamp, decides how much an edge texel counts.
        I0[x] = std::clamp(i, rx0, rx1) - rx0;
        I1[x] = std::clamp(i + 1, rx0, rx1) - rx0;
        // The same address leftWeights gives, as a writable pointer.
        float* weights = W + (leftWeights(W, x) - W);
        std::fill_n(weights, 4, (1.f - fx) * cx);
        std::fill_n(weights + 8, 4, fx * cx);
        // Only covered columns widen [lo, hi], so texels seen only by weightless columns are not
        // decoded.
        if (cx > 0.f) {
            lo = std::min(lo, I0[x]);
            hi = std::max(hi, I1[x]);
        }
    }
    // No column is covered: the tile is transparent, or the colour beneath alone.
    if (lo > hi) {
        out.clear();
        if (under)
            overConstant(out, under);
        return;
    }
    // Uncovered columns weigh nothing but must still read decoded texels.
    for (int x = 0; x < n; ++x) {
        // Clamping keeps weightless columns reading decoded texels, and × 4 turns indices into
        // float offsets.
        I0[x] = std::clamp(I0[x], lo, hi) * 4;
        I1[x] = std::clamp(I1[x], lo, hi) * 4;
    }

    const auto [across, down] = separableKernels();
    const float* lut = srgb::tables().toLinear8;
    const int ri = level.isRgbaOrder() ? 0 : 2, bi = 2 - ri;
    const int levelY = level.pixelRect().y();
    // The prefetch below looks ahead in the direction the output rows walk the source.
    [[maybe_unused]] const int rowStep = inv.m22() < 0 ? -1 : 1; // the way output rows walk the source
    // Row j of the level, decoded and interpolated across into h.
    auto fill = [&](float* h, int j) {
        const uchar* p = level.scanline(levelY + j) + qsizetype(rx0 + lo) * 4;
        float* d = decoded + qsizetype(lo) * 4;
        for (int i = lo; i <= hi; ++i, p += 4, d += 4) {
            d[0] = lut[p[ri]];
            d[1] = lut[p[1]];
            d[2] = lut[p[bi]];
        }
#if defined(__SSE2__)
        // Rows of a big photo come from memory, each in a short piece: ask for the piece two rows
        // on while this one is worked on.
        if (const int ahead = j + 2 * rowStep; ahead >= ry0 && ahead <= ry1) {
            const char* q
                = reinterpret_cast<const char*>(level.scanline(levelY + ahead) + qsizetype(rx0 + lo) * 4);
            for (qsizetype b = 0; b < qsizetype(hi - lo + 1) * 4; b += 64)
                _mm_prefetch(q + b, _MM_HINT_T0);
        }
#endif
        // One horizontal pass per source row. The kept rows reuse it for every output row between
        // the two source rows.
        across(decoded, I0, I1, W, h, n);
    };
    // Opaque texels: alpha is written once for the tile.
    for (int i = lo; i <= hi; ++i)
        decoded[4 * i + 3] = 1.f;

    // A matrix that only scales each channel, alpha the most and none above 1 (an opacity), keeps
    // a valid pixel valid: it folds into the vertical weights.
    bool diagonal = true;
    // matrix[c * 5] picks the diagonal entries 0, 5, 10 and 15 of the 4 × 4 matrix. An opacity of
    // 0.5 is diag(0.5, 0.5, 0.5, 0.5) and folds; a channel scaled above alpha's factor does not.
    float scaleBy[4] = { 1.f, 1.f, 1.f, 1.f };
    if (matrix) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (r != c && matrix[r * 4 + c] != 0.f)
                    diagonal = false;
        for (int c = 0; c < 4; ++c)
            scaleBy[c] = matrix[c * 5];
        if (!(scaleBy[3] <= 1.f))
            diagonal = false;
        for (int c = 0; c < 3; ++c)
            if (!(scaleBy[c] >= 0.f) || !(scaleBy[c] <= scaleBy[3]))
                diagonal = false;
    }
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), onef = _mm_set1_ps(1.f);
    const __m128 beneath = under ? _mm_loadu_ps(under) : zero;
    // The finished pixel, over the colour beneath when there is one.
    auto put = [&](float* d, __m128 v) {
        if (under)
            v = _mm_add_ps(v, _mm_mul_ps(beneath, _mm_sub_ps(onef, _mm_shuffle_ps(v, v, 0xFF))));
        _mm_storeu_ps(d, v);
    };
    __m128 mc[4] = {};
    if (matrix) {
        const float* m = matrix;
        mc[0] = _mm_setr_ps(m[0], m[4], m[8], m[12]);
        mc[1] = _mm_setr_ps(m[1], m[5], m[9], m[13]);
        mc[2] = _mm_setr_ps(m[2], m[6], m[10], m[14]);
        mc[3] = _mm_setr_ps(m[3], m[7], m[11], m[15]);
    }
#endif
    // v is the source y of the row centre from the bitmap's corner, and cy is its coverage.
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* d = out.row(y);
        const double v = inv.m22() * (y + 0.5) + inv.dy() - oy;
        const float fv = float(v);
        const float cy = std::clamp(std::min(fv - ly, hy - fv), 0.f, 1.f);
        // A row outside the window is written whole as the colour beneath, or as zeros, without
        // touching the source.
        if (!(cy > 0.f)) {
            if (under)
                for (int x = 0; x < n; ++x)
                    std::memcpy(d + 4 * x, under, 4 * sizeof(float));
            else
                std::memset(d, 0, sizeof(float) * size_t(n) * 4);
            continue;
        }
        const double m = v * scale - 0.5;
        const int j = ifloor(std::clamp(m, -1e9, 1e9));
        const float fy = float(m - j);
        // The rows are clamped to the region of interest, so edge rows repeat. Coverage already
        // weights them down beyond the window.
        const int j0 = std::clamp(j, ry0, ry1), j1 = std::clamp(j + 1, ry0, ry1);
        auto [h0, h1] = kept.pair(j0, j1, fill);
        const float w0 = (1.f - fy) * cy, w1 = fy * cy;
        // Under a diagonal matrix, the per-channel scale is multiplied into the two vertical
        // weights, so the matrix costs nothing extra.
        if (diagonal) {
            // Alpha a rounding error above 1 is held at 1 under a matrix, as the general path's
            // clamp does.
            alignas(16) float vw0[4], vw1[4];
            for (int c = 0; c < 4; ++c) {
                vw0[c] = w0 * scaleBy[c];
                vw1[c] = w1 * scaleBy[c];
            }
            down(h0, h1, d, n, vw0, vw1, matrix != nullptr, under);
            continue;
        }
#if defined(__SSE2__)
        // Any other matrix is applied to each lerped pixel in the same pass, with the same clamp
        // as applyMatrix.
        const __m128 vw0 = _mm_set1_ps(w0), vw1 = _mm_set1_ps(w1);
        for (int x = 0; x < n; ++x, d += 4, h0 += 4, h1 += 4) {
            const __m128 acc
                = _mm_add_ps(_mm_mul_ps(vw0, _mm_loadu_ps(h0)), _mm_mul_ps(vw1, _mm_loadu_ps(h1)));
            __m128 o = _mm_mul_ps(mc[0], _mm_shuffle_ps(acc, acc, 0x00));
            o = _mm_add_ps(o, _mm_mul_ps(mc[1], _mm_shuffle_ps(acc, acc, 0x55)));
            o = _mm_add_ps(o, _mm_mul_ps(mc[2], _mm_shuffle_ps(acc, acc, 0xAA)));
            o = _mm_add_ps(o, _mm_mul_ps(mc[3], _mm_shuffle_ps(acc, acc, 0xFF)));
            const __m128 a = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(o, o, 0xFF), zero), onef);
            put(d, _mm_min_ps(_mm_max_ps(o, zero), a));
        }
#else
        for (int x = 0; x < n; ++x, d += 4, h0 += 4, h1 += 4) {
            for (int c = 0; c < 4; ++c)
                d[c] = w0 * h0[c] + w1 * h1[c];
            // The scalar path wraps the single pixel in a 1 × 1 tile so that applyMatrix and
            // overConstant can be reused.
            applyMatrix(Tile { QRect(0, 0, 1, 1), d, 4, 4 }, matrix);
            if (under)
                overConstant(Tile { QRect(0, 0, 1, 1), d, 4, 4 }, under);
        }
#endif
    }
}

// An opaque bitmap window, possibly through a reduced level. The texels a tile needs are decoded
// once into a float buffer; taps are clamped to the window (no colour from outside it leaks in)
// and the result is weighted by the window's exact coverage, which equals bilinear sampling with
// transparent pixels outside the window.
void resampleOpaque(const Tile& out, const QTransform& inv, const BitmapImage& bitmap, const QRect& w, int k,
    const float* matrix, const float* under)
{
    // A transient bitmap has no reduced levels and is sampled at full resolution (k = 0).
    const BitmapImage* level = bitmap.reduced(k);
    if (!level) {
        level = &bitmap;
        k = 0;
    }
    // Level pixels per source pixel. For example, k = 2 gives 0.25.
    const double scale = 1.0 / double(1 << k);
    const double ox = bitmap.pixelRect().x(), oy = bitmap.pixelRect().y();
    const QRect lr = level->pixelRect();
    // Clamp range of taps, in level pixels from the level's corner.
    const int cx0 = std::clamp(ifloor((w.x() - ox) * scale), 0, lr.width() - 1);
    const int cy0 = std::clamp(ifloor((w.y() - oy) * scale), 0, lr.height() - 1);
    const int cx1 = std::clamp(int(std::ceil((w.x() + w.width() - ox) * scale)) - 1, cx0, lr.width() - 1);
    const int cy1 = std::clamp(int(std::ceil((w.y() + w.height() - oy) * scale)) - 1, cy0, lr.height() - 1);
    // Taps this tile can reach.
    const QRectF need = mapRect(inv, QRectF(out.rect));
    // The region the tile can reach is grown by 1 texel before and 2 after, to cover the +1
    // bilinear tap and rounding.
    const int tx0 = ifloor((need.x() - ox) * scale - 0.5) - 1;
    const int ty0 = ifloor((need.y() - oy) * scale - 0.5) - 1;
    const int tx1 = ifloor((need.x() + need.width() - ox) * scale - 0.5) + 2;
    const int ty1 = ifloor((need.y() + need.height() - oy) * scale - 0.5) + 2;
    // The texels actually decoded are those the tile reaches, clamped to the window's range.
    const int rx0 = std::clamp(tx0, cx0, cx1), rx1 = std::clamp(tx1, cx0, cx1);
    const int ry0 = std::clamp(ty0, cy0, cy1), ry1 = std::clamp(ty1, cy0, cy1);
    const QRect roi(rx0, ry0, rx1 - rx0 + 1, ry1 - ry0 + 1);
    const float lx = float(w.x() - ox) - 0.5f, hx = float(w.x() + w.width() - ox) + 0.5f;
    const float ly = float(w.y() - oy) - 0.5f, hy = float(w.y() + w.height() - oy) + 0.5f;
    // Pan and zoom goes to the separable path, which reads the level itself; the decoded buffer
    // below serves the general path.
    if (isAxisAligned(inv) && g_separable.load(std::memory_order_relaxed)) {
        const float edges[4] = { lx, hx, ly, hy };
        resampleOpaqueSeparable(out, inv, *level, roi, scale, ox, oy, edges, matrix, under);
        return;
    }

    // Texels are indexed by level pixel, so tex.at takes level coordinates directly.
    TileBuffer texels(roi, 4);
    {
        const srgb::Tables& t = srgb::tables();
        const float* lut = t.toLinear8;
        const int ri = level->isRgbaOrder() ? 0 : 2, bi = 2 - ri;
        for (int j = roi.y(); j < yEnd(roi); ++j) {
            // Level rows are addressed from the level's own origin: the bitmap's origin at k = 0,
            // and 0, 0 for a reduced level.
            const uchar* s = level->scanline(lr.y() + j) + qsizetype(roi.x()) * 4;
            float* d = texels.tile().row(j);
#if defined(__SSE2__)
            // Each row is a short piece of a big bitmap: ask for the one two rows on meanwhile.
            if (j + 2 < yEnd(roi)) {
                const char* q
                    = reinterpret_cast<const char*>(level->scanline(lr.y() + j + 2) + qsizetype(roi.x()) * 4);
                for (qsizetype b = 0; b < qsizetype(roi.width()) * 4; b += 64)
                    _mm_prefetch(q + b, _MM_HINT_T0);
            }
#endif
            for (int i = 0; i < roi.width(); ++i, s += 4, d += 4) {
                d[0] = lut[s[ri]];
                d[1] = lut[s[1]];
                d[2] = lut[s[bi]];
                d[3] = 1.f;
            }
        }
    }
    const Tile& tex = texels.tile();
    const double du = inv.m11(), dv = inv.m12();
    const int n = out.rect.width();

    // One pixel: u, v relative to the bitmap's corner.
    auto one = [&](double u, double v, float* d) {
        const float fu = float(u), fv = float(v);
        const float cov = std::clamp(std::min(fu - lx, hx - fu), 0.f, 1.f)
            * std::clamp(std::min(fv - ly, hy - fv), 0.f, 1.f);
        if (cov <= 0.f) {
            d[0] = d[1] = d[2] = d[3] = 0.f;
            return;
        }
        Taps tp;
        taps(u * scale, v * scale, tp);
        const int i0 = std::clamp(tp.i0, rx0, rx1), i1 = std::clamp(tp.i0 + 1, rx0, rx1);
        const int j0 = std::clamp(tp.j0, ry0, ry1), j1 = std::clamp(tp.j0 + 1, ry0, ry1);
        const float* p[4] = { tex.at(i0, j0), tex.at(i1, j0), tex.at(i0, j1), tex.at(i1, j1) };
        for (int c = 0; c < 4; ++c)
            d[c] = (tp.w[0] * p[0][c] + tp.w[1] * p[1][c] + tp.w[2] * p[2][c] + tp.w[3] * p[3][c]) * cov;
        if (matrix)
            applyMatrix(Tile { QRect(0, 0, 1, 1), d, 4, 4 }, matrix);
    };

#if defined(__SSE2__)
    const __m128 vlx = _mm_set1_ps(lx), vhx = _mm_set1_ps(hx), vly = _mm_set1_ps(ly), vhy = _mm_set1_ps(hy);
    const __m128 zero = _mm_setzero_ps(), onef = _mm_set1_ps(1.f), half = _mm_set1_ps(0.5f);
    const __m128 vscale = _mm_set1_ps(float(scale));
    const __m128i lo_x = _mm_set1_epi32(rx0), hi_x = _mm_set1_epi32(rx1);
    const __m128i lo_y = _mm_set1_epi32(ry0), hi_y = _mm_set1_epi32(ry1);
    const __m128i one32 = _mm_set1_epi32(1);
    const __m128 step = _mm_setr_ps(0, 1, 2, 3);
    __m128 mc[4] = {};
    if (matrix) {
        const float* m = matrix;
        mc[0] = _mm_setr_ps(m[0], m[4], m[8], m[12]);
        mc[1] = _mm_setr_ps(m[1], m[5], m[9], m[13]);
        mc[2] = _mm_setr_ps(m[2], m[6], m[10], m[14]);
        mc[3] = _mm_setr_ps(m[3], m[7], m[11], m[15]);
    }
    // SSE2 has no 32-bit integer min or max, so clamping selects with compare masks.
    auto clampi = [](__m128i v, __m128i lo, __m128i hi) {
        __m128i m = _mm_cmplt_epi32(v, lo);
        v = _mm_or_si128(_mm_and_si128(m, lo), _mm_andnot_si128(m, v));
        m = _mm_cmpgt_epi32(v, hi);
        return _mm_or_si128(_mm_and_si128(m, hi), _mm_andnot_si128(m, v));
    };
    // A true comparison is all ones (-1 as an integer), so adding the mask subtracts 1 where
    // truncation rounded a negative value up.
    auto floori = [](__m128 v) {
        const __m128i t = _mm_cvttps_epi32(v);
        return _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(v, _mm_cvtepi32_ps(t))));
    };
    // texBase is offset so that texBase + j · stride + i · 4 addresses texel (i, j) in level
    // coordinates. The clamped indices are then used unchanged.
    const float* texBase = tex.data - qsizetype(roi.y()) * tex.stride - qsizetype(roi.x()) * 4;
    const int texStride = int(tex.stride);
#endif
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        // u0 and v0 are the source position of the row's first pixel centre. Each further pixel
        // adds du and dv.
        const double cx = out.rect.x() + 0.5, cy = y + 0.5;
        const double u0 = inv.m11() * cx + inv.m21() * cy + inv.dx() - ox;
        const double v0 = inv.m12() * cx + inv.m22() * cy + inv.dy() - oy;
        float* d = out.row(y);
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= n; x += 4, d += 16) {
            const __m128 U
                = _mm_add_ps(_mm_set1_ps(float(u0 + du * x)), _mm_mul_ps(step, _mm_set1_ps(float(du))));
            const __m128 V
                = _mm_add_ps(_mm_set1_ps(float(v0 + dv * x)), _mm_mul_ps(step, _mm_set1_ps(float(dv))));
            const __m128 ax
                = _mm_min_ps(_mm_max_ps(_mm_min_ps(_mm_sub_ps(U, vlx), _mm_sub_ps(vhx, U)), zero), onef);
            const __m128 ay
                = _mm_min_ps(_mm_max_ps(_mm_min_ps(_mm_sub_ps(V, vly), _mm_sub_ps(vhy, V)), zero), onef);
            const __m128 cov = _mm_mul_ps(ax, ay);
            // When all four lanes have zero coverage, the four pixels are written as transparent
            // without any reads.
            if (_mm_movemask_ps(_mm_cmpgt_ps(cov, zero)) == 0) {
                for (int q = 0; q < 4; ++q)
                    _mm_storeu_ps(d + 4 * q, zero);
                continue;
            }
            const __m128 L = _mm_sub_ps(_mm_mul_ps(U, vscale), half);
            const __m128 M = _mm_sub_ps(_mm_mul_ps(V, vscale), half);
            const __m128i i0 = floori(L), j0 = floori(M);
            const __m128 fx = _mm_sub_ps(L, _mm_cvtepi32_ps(i0));
            const __m128 fy = _mm_sub_ps(M, _mm_cvtepi32_ps(j0));
            alignas(16) int I0[4], I1[4], J0[4], J1[4];
            // The shift left by 2 multiplies the column by 4 floats per texel. Row indices stay in
            // texels and are multiplied by the stride later.
            _mm_store_si128(reinterpret_cast<__m128i*>(I0), _mm_slli_epi32(clampi(i0, lo_x, hi_x), 2));
            _mm_store_si128(reinterpret_cast<__m128i*>(I1),
                _mm_slli_epi32(clampi(_mm_add_epi32(i0, one32), lo_x, hi_x), 2));
            _mm_store_si128(reinterpret_cast<__m128i*>(J0), clampi(j0, lo_y, hi_y));
            _mm_store_si128(reinterpret_cast<__m128i*>(J1), clampi(_mm_add_epi32(j0, one32), lo_y, hi_y));
            const __m128 gx = _mm_sub_ps(onef, fx), gy = _mm_sub_ps(onef, fy);
            const __m128 w0 = _mm_mul_ps(_mm_mul_ps(gx, gy), cov), w1 = _mm_mul_ps(_mm_mul_ps(fx, gy), cov);
            const __m128 w2 = _mm_mul_ps(_mm_mul_ps(gx, fy), cov), w3 = _mm_mul_ps(_mm_mul_ps(fx, fy), cov);
            // Weights broadcast from registers, lane by lane (the lane must be a constant).
            auto pixel = [&](auto lane) {
                constexpr int q = decltype(lane)::value;
                constexpr int b = q * 0x55;
                const float* r0 = texBase + qsizetype(J0[q]) * texStride;
                const float* r1 = texBase + qsizetype(J1[q]) * texStride;
                __m128 acc = _mm_mul_ps(_mm_shuffle_ps(w0, w0, b), _mm_loadu_ps(r0 + I0[q]));
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(w1, w1, b), _mm_loadu_ps(r0 + I1[q])));
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(w2, w2, b), _mm_loadu_ps(r1 + I0[q])));
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(w3, w3, b), _mm_loadu_ps(r1 + I1[q])));
                if (matrix) {
                    __m128 o = _mm_mul_ps(mc[0], _mm_shuffle_ps(acc, acc, 0x00));
                    o = _mm_add_ps(o, _mm_mul_ps(mc[1], _mm_shuffle_ps(acc, acc, 0x55)));
                    o = _mm_add_ps(o, _mm_mul_ps(mc[2], _mm_shuffle_ps(acc, acc, 0xAA)));
                    o = _mm_add_ps(o, _mm_mul_ps(mc[3], _mm_shuffle_ps(acc, acc, 0xFF)));
                    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(o, o, 0xFF), zero), onef);
                    acc = _mm_min_ps(_mm_max_ps(o, zero), a);
                }
                _mm_storeu_ps(d + 4 * q, acc);
            };
            pixel(std::integral_constant<int, 0>());
            pixel(std::integral_constant<int, 1>());
            pixel(std::integral_constant<int, 2>());
            pixel(std::integral_constant<int, 3>());
        }
#endif
        // The remaining pixels of the row, or all of them without SSE.
        for (; x < n; ++x, d += 4)
            one(u0 + du * x, v0 + dv * x, d);
    }
    // On the general path the colour beneath is laid once over the finished tile rather than per
    // pixel.
    if (under)
        overConstant(out, under);
}

// How many times a bitmap may be halved before sampling, from the source pixels per output pixel
// along the axis that shrinks least.
int reductionLevel(const QTransform& inv)
{
    // sx and sy are the lengths of the inverse's rows: source pixels stepped per output pixel
    // along each output axis. The smaller is used, so the axis that shrinks least decides.
    const double sx = std::hypot(inv.m11(), inv.m12()), sy = std::hypot(inv.m21(), inv.m22());
    const double footprint = std::min(sx, sy);
    // The level whose texels are at most 4/3 of an output pixel: a little enlargement of a
    // box-averaged level aliases less than bilinear shrinking by up to 2.
    int k = 0;
    // The loop steps up while the footprint is at least 0.75 · 2^(k+1), at most to 8 levels. For
    // example, a footprint of 3.5 passes 1.5 and 3 but not 6, so k = 2: texels of 4 source pixels,
    // about 1.14 output pixels wide.
    while (k < 8 && footprint >= 0.75 * double(2 << k))
        ++k;
    return k;
}

// Coverage of a window of opaque pixels (the alpha of an opaque bitmap, cropped): bilinear
// sampling of a box is the product of two clamped ramps, computed without touching memory.
void resampleWindowAlpha(const Tile& out, const QTransform& inv, const QRect& w)
{
    // Relative to the window's corner so that floats keep their precision.
    const double ox = w.x(), oy = w.y();
    // With u measured from the window's left edge, coverage min(u + 0.5, W + 0.5 - u), clamped to
    // [0, 1], is the bilinear sampling of the box. For example, W = 10 gives 0 at u = -0.5, 1 at u
    // = 0.5 and 0 again at u = 10.5.
    const float hx = float(w.width()) + 0.5f, hy = float(w.height()) + 0.5f;
    const float du = float(inv.m11()), dv = float(inv.m12());
    const int n = out.rect.width();
    if (isAxisAligned(inv) && g_separable.load(std::memory_order_relaxed)) {
        // Pan and zoom: a column ramp worked out once, times each row's ramp.
        thread_local std::vector<float> ramp;
        if (ramp.size() < size_t(n))
            ramp.resize(size_t(n));
        for (int x = 0; x < n; ++x) {
            const float u = float(inv.m11() * (out.rect.x() + x + 0.5) + inv.dx() - ox);
            const float a = std::clamp(std::min(u + 0.5f, hx - u), 0.f, 1.f);
            // As in resampleOpaqueSeparable: a NaN coverage becomes 0.
            ramp[size_t(x)] = a > 0.f ? a : 0.f; // NaN too
        }
        for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
            const float v = float(inv.m22() * (y + 0.5) + inv.dy() - oy);
            const float a = std::clamp(std::min(v + 0.5f, hy - v), 0.f, 1.f);
            const float ay = a > 0.f ? a : 0.f;
            float* d = out.row(y);
            for (int x = 0; x < n; ++x)
                d[x] = ramp[size_t(x)] * ay;
        }
        return;
    }
    // Any other transform: each pixel maps back separately, four at a time with SSE. Only
    // arithmetic is involved, so no bounds tests are needed.
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        const double cx = out.rect.x() + 0.5, cy = y + 0.5;
        const double u0 = inv.m11() * cx + inv.m21() * cy + inv.dx() - ox;
        const double v0 = inv.m12() * cx + inv.m22() * cy + inv.dy() - oy;
        float* d = out.row(y);
        int x = 0;
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f), half = _mm_set1_ps(0.5f);
        const __m128 vhx = _mm_set1_ps(hx), vhy = _mm_set1_ps(hy);
        const __m128 step = _mm_setr_ps(0, 1, 2, 3);
        for (; x + 4 <= n; x += 4) {
            const __m128 U
                = _mm_add_ps(_mm_set1_ps(float(u0 + inv.m11() * x)), _mm_mul_ps(step, _mm_set1_ps(du)));
            const __m128 V
                = _mm_add_ps(_mm_set1_ps(float(v0 + inv.m12() * x)), _mm_mul_ps(step, _mm_set1_ps(dv)));
            const __m128 ax
                = _mm_min_ps(_mm_max_ps(_mm_min_ps(_mm_add_ps(U, half), _mm_sub_ps(vhx, U)), zero), one);
            const __m128 ay
                = _mm_min_ps(_mm_max_ps(_mm_min_ps(_mm_add_ps(V, half), _mm_sub_ps(vhy, V)), zero), one);
            _mm_storeu_ps(d + x, _mm_mul_ps(ax, ay));
        }
#endif
        for (; x < n; ++x) {
            const float u = float(u0 + inv.m11() * x), v = float(v0 + inv.m12() * x);
            const float ax = std::clamp(std::min(u + 0.5f, hx - u), 0.f, 1.f);
            const float ay = std::clamp(std::min(v + 0.5f, hy - v), 0.f, 1.f);
            d[x] = ax * ay;
        }
    }
}

// The generic per-pixel loop for any transform and any source with a sample method. u and v are
// accumulated by du and dv in doubles along each row.
template <int C, class Source> void resampleRows(const Tile& out, const QTransform& inv, const Source& src)
{
    const double du = inv.m11(), dv = inv.m12();
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        const double cx = out.rect.x() + 0.5, cy = y + 0.5;
        double u = inv.m11() * cx + inv.m21() * cy + inv.dx();
        double v = inv.m12() * cx + inv.m22() * cy + inv.dy();
        float* d = out.row(y);
        Taps t;
        for (int x = 0; x < out.rect.width(); ++x, u += du, v += dv, d += C) {
            taps(u, v, t);
            src.sample(t, d);
        }
    }
}

} // namespace

namespace {

// Bilinear resampling of a buffer whose outermost pixels are zero padding (see resample).
template <int C> void resampleBuffer(const Tile& out, const QTransform& inv, const Tile& src)
{
    // x1 and y1 are the last columns and rows at which i0 and j0 may start, so that the +1 tap
    // stays in the buffer.
    const int x0 = src.rect.x(), y0 = src.rect.y();
    const int x1 = x0 + src.rect.width() - 2, y1 = y0 + src.rect.height() - 2; // last valid i0, j0
    const double du = inv.m11(), dv = inv.m12();
    const int n = out.rect.width();
    auto one = [&](double u, double v, float* d) {
        Taps t;
        taps(u, v, t);
        const int i = std::clamp(t.i0, x0, x1), j = std::clamp(t.j0, y0, y1);
        // A tap clamped back onto the buffer lands in the zero padding, so its weight counts for
        // nothing; only taps that fall inside are used as they are.
        const bool exact = i == t.i0 && j == t.j0;
        const float* p0 = src.at(i, j);
        const float* p1 = p0 + src.stride;
        if (exact) {
            for (int k = 0; k < C; ++k)
                d[k] = t.w[0] * p0[k] + t.w[1] * p0[C + k] + t.w[2] * p1[k] + t.w[3] * p1[C + k];
        } else {
            float o[C];
            TileSource<C>(src).sample(t, o);
            std::memcpy(d, o, sizeof o);
        }
    };
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        const double cx = out.rect.x() + 0.5, cy = y + 0.5;
        const double u0 = inv.m11() * cx + inv.m21() * cy + inv.dx();
        const double v0 = inv.m12() * cx + inv.m22() * cy + inv.dy();
        float* d = out.row(y);
        int x = 0;
#if defined(__SSE2__)
        const __m128 step = _mm_setr_ps(0, 1, 2, 3), onef = _mm_set1_ps(1.f);
        const __m128i lox = _mm_set1_epi32(x0), hix = _mm_set1_epi32(x1);
        const __m128i loy = _mm_set1_epi32(y0), hiy = _mm_set1_epi32(y1);
        const float* base = src.data - qsizetype(y0) * src.stride - qsizetype(x0) * C;
        const int stride = int(src.stride);
        // Relative to the first pixel of the row so that floats keep their precision; the floor
        // below holds while four steps stay within 8 pixels.
        const bool vector = std::fabs(du) < 2.5 && std::fabs(dv) < 2.5;
        for (; vector && x + 4 <= n; x += 4, d += 4 * C) {
            const double ub = u0 + du * x - 0.5, vb = v0 + dv * x - 0.5;
            const int ib = ifloor(ub), jb = ifloor(vb);
            const __m128 U
                = _mm_add_ps(_mm_set1_ps(float(ub - ib)), _mm_mul_ps(step, _mm_set1_ps(float(du))));
            const __m128 V
                = _mm_add_ps(_mm_set1_ps(float(vb - jb)), _mm_mul_ps(step, _mm_set1_ps(float(dv))));
            const __m128i fu = _mm_cvttps_epi32(_mm_add_ps(U, _mm_set1_ps(8.f))); // floor for U > -8
            const __m128i fv = _mm_cvttps_epi32(_mm_add_ps(V, _mm_set1_ps(8.f)));
            const __m128i i0 = _mm_add_epi32(_mm_sub_epi32(fu, _mm_set1_epi32(8)), _mm_set1_epi32(ib));
            const __m128i j0 = _mm_add_epi32(_mm_sub_epi32(fv, _mm_set1_epi32(8)), _mm_set1_epi32(jb));
            const __m128 fx = _mm_sub_ps(U, _mm_cvtepi32_ps(_mm_sub_epi32(fu, _mm_set1_epi32(8))));
            const __m128 fy = _mm_sub_ps(V, _mm_cvtepi32_ps(_mm_sub_epi32(fv, _mm_set1_epi32(8))));
            // All four inside the buffer: the fast path. Otherwise per pixel with clamping.
            const __m128i inside
                = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(i0, _mm_sub_epi32(lox, _mm_set1_epi32(1))),
                                    _mm_cmplt_epi32(i0, _mm_add_epi32(hix, _mm_set1_epi32(1)))),
                    _mm_and_si128(_mm_cmpgt_epi32(j0, _mm_sub_epi32(loy, _mm_set1_epi32(1))),
                        _mm_cmplt_epi32(j0, _mm_add_epi32(hiy, _mm_set1_epi32(1)))));
            // A group with any lane off the buffer falls back to per-pixel sampling with clamping.
            if (_mm_movemask_ps(_mm_castsi128_ps(inside)) != 15) {
                for (int q = 0; q < 4; ++q)
                    one(u0 + du * (x + q), v0 + dv * (x + q), d + q * C);
                continue;
            }
            alignas(16) int I[4], J[4];
            alignas(16) float W0[4], W1[4], W2[4], W3[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(I), i0);
            _mm_store_si128(reinterpret_cast<__m128i*>(J), j0);
            const __m128 gx = _mm_sub_ps(onef, fx), gy = _mm_sub_ps(onef, fy);
            _mm_store_ps(W0, _mm_mul_ps(gx, gy));
            _mm_store_ps(W1, _mm_mul_ps(fx, gy));
            _mm_store_ps(W2, _mm_mul_ps(gx, fy));
            _mm_store_ps(W3, _mm_mul_ps(fx, fy));
            // With four channels each tap is one 4-wide load. With one channel the taps are
            // adjacent floats.
            if constexpr (C == 4) {
                for (int q = 0; q < 4; ++q) {
                    const float* p0 = base + qsizetype(J[q]) * stride + qsizetype(I[q]) * 4;
                    const float* p1 = p0 + stride;
                    __m128 acc = _mm_mul_ps(_mm_set1_ps(W0[q]), _mm_loadu_ps(p0));
                    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(W1[q]), _mm_loadu_ps(p0 + 4)));
                    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(W2[q]), _mm_loadu_ps(p1)));
                    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(W3[q]), _mm_loadu_ps(p1 + 4)));
                    _mm_storeu_ps(d + 4 * q, acc);
                }
            } else {
                for (int q = 0; q < 4; ++q) {
                    const float* p0 = base + qsizetype(J[q]) * stride + qsizetype(I[q]) * C;
                    const float* p1 = p0 + stride;
                    d[q] = W0[q] * p0[0] + W1[q] * p0[1] + W2[q] * p1[0] + W3[q] * p1[1];
                }
            }
        }
#endif
        for (; x < n; ++x, d += C)
            one(u0 + du * x, v0 + dv * x, d);
    }
}

// The same for scale and translation alone, one axis at a time (the enlargement of a blur made at
// half size, a transition shown at preview size): column taps and weights once per tile, each
// buffer row interpolated across once, then a vertical lerp. Taps outside the buffer weigh
// nothing, as in the general path.
template <int C> void resampleBufferSeparable(const Tile& out, const QTransform& inv, const Tile& src)
{
    // Unlike the opaque path, a tap outside the buffer gets zero weight. Its index is still
    // clamped so that it reads valid memory.
    const int n = out.rect.width();
    const int bx0 = src.rect.x(), bx1 = bx0 + src.rect.width() - 1;
    const int by0 = src.rect.y(), by1 = yEnd(src.rect) - 1;
    // Scratch of this leaf function only: grows once per thread.
    struct Scratch {
        std::vector<int> i0, i1;
        std::vector<float> weights, rows;
    };
    thread_local Scratch s;
    if (s.i0.size() < size_t(n)) {
        s.i0.resize(size_t(n));
        s.i1.resize(size_t(n));
        s.weights.resize(size_t(n + 1) * 8);
    }
    // Two kept rows of n pixels × C channels each.
    if (s.rows.size() < size_t(n) * 2 * C)
        s.rows.resize(size_t(n) * 2 * C);
    int* I0 = s.i0.data();
    int* I1 = s.i1.data();
    // For one channel, only the first float of each weight quad is read (w[0] and w[8]).
    float* W = s.weights.data(); // see leftWeights (one channel: the first of each four)
    KeptRows kept { { s.rows.data(), s.rows.data() + qsizetype(n) * C } };
    for (int x = 0; x < n; ++x) {
        // The buffer is in the input's coordinates, so no origin is subtracted. The -0.5 turns a
        // position into texel space.
        const double l = inv.m11() * (out.rect.x() + x + 0.5) + inv.dx() - 0.5;
        const int i = ifloor(std::clamp(l, -1e9, 1e9));
        const float fx = float(l - i);
        I0[x] = (std::clamp(i, bx0, bx1) - bx0) * C;
        I1[x] = (std::clamp(i + 1, bx0, bx1) - bx0) * C;
        float* w = W + (leftWeights(W, x) - W);
        std::fill_n(w, 4, i >= bx0 && i <= bx1 ? 1.f - fx : 0.f);
        std::fill_n(w + 8, 4, i + 1 >= bx0 && i + 1 <= bx1 ? fx : 0.f);
    }
    const auto [across, down] = separableKernels();
    auto fill = [&](float* h, int j) {
        const float* row = src.row(j);
        if constexpr (C == 4) {
            across(row, I0, I1, W, h, n);
        } else {
            for (int x = 0; x < n; ++x) {
                const float* w = leftWeights(W, x);
                h[x] = w[0] * row[I0[x]] + w[8] * row[I1[x]];
            }
        }
    };
    for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
        float* d = out.row(y);
        const double m = inv.m22() * (y + 0.5) + inv.dy() - 0.5;
        const int j = ifloor(std::clamp(m, -1e9, 1e9));
        const float fy = float(m - j);
        const float w0 = j >= by0 && j <= by1 ? 1.f - fy : 0.f;
        const float w1 = j + 1 >= by0 && j + 1 <= by1 ? fy : 0.f;
        // A row whose both taps lie outside the buffer is zero and reads nothing.
        if (w0 == 0.f && w1 == 0.f) {
            std::memset(d, 0, sizeof(float) * size_t(n) * C);
            continue;
        }
        const int j0 = std::clamp(j, by0, by1), j1 = std::clamp(j + 1, by0, by1);
        const auto [h0, h1] = kept.pair(j0, j1, fill);
        if constexpr (C == 4) {
            alignas(16) const float vw0[4] = { w0, w0, w0, w0 }, vw1[4] = { w1, w1, w1, w1 };
            // No hold and no colour beneath: this path renders a node's own output, and finish
            // applies both afterwards.
            down(h0, h1, d, n, vw0, vw1, false, nullptr);
        } else {
            for (int x = 0; x < n; ++x)
                d[x] = w0 * h0[x] + w1 * h1[x];
        }
    }
}

} // namespace

// The cases are tried in order. First, a whole-pixel shift renders the input straight into the
// output. Next comes an opaque bitmap window, which resampleOpaque finishes itself, so it returns
// without finish. Then an opaque bitmap's alpha is computed from ramps, and other bitmaps with
// alpha are sampled in place. Last, anything else is rendered into a padded buffer and resampled.
template <int C> void AffineImage::resample(const Tile& out, const float* matrix, const float* under) const
{
    // Alpha alone takes neither a matrix nor a colour beneath.
    auto finish = [&] {
        if constexpr (C == 4) {
            if (matrix)
                applyMatrix(out, matrix);
            if (under)
                overConstant(out, under);
        }
    };
    int dx, dy;
    if (isWholePixelTranslation(m_t, &dx, &dy)) {
        // Moves whole pixels: the input renders straight into the output memory.
        const Tile moved { out.rect.translated(-dx, -dy), out.data, out.stride, out.channels };
        if constexpr (C == 4)
            renderImage(m_input, moved);
        else
            mv::renderAlpha(m_input, moved);
        finish();
        return;
    }
    const QRectF need = mapRect(m_inverse, QRectF(out.rect));
    // The output rect is mapped back and grown by one pixel for the bilinear taps. It is then
    // clipped to the input's pixels, so the buffer holds only what exists.
    QRect roi = pixelBounds(need).adjusted(-1, -1, 1, 1);
    roi = intersect(roi, pixelBounds(m_input->extent()));
    // The tile maps entirely off the input: transparent, then the matrix and the colour beneath as
    // usual.
    if (roi.isEmpty()) {
        out.clear();
        finish();
        return;
    }
    QRect window;
    if constexpr (C == 4)
        if (const BitmapImage* b = m_input->bitmapWindow(&window); b && b->isOpaque()) {
            resampleOpaque(out, m_inverse, *b, window, reductionLevel(m_inverse), matrix, under);
            return;
        }
    // Pan and zoom of a bitmap with alpha (a title, a shape) by less than half: its pixels are
    // decoded once into the buffer below and resampled one axis at a time, rather than four
    // decodes for every output pixel.
    const bool separable = isAxisAligned(m_inverse) && g_separable.load(std::memory_order_relaxed)
        && std::fabs(m_inverse.m11()) <= 2 && std::fabs(m_inverse.m22()) <= 2;
    if (const BitmapImage* b = m_input->bitmapWindow(&window); b && !(C == 4 && separable)) {
        // An opaque bitmap's coverage is a box, computed without reading its pixels.
        if (C == 1 && b->isOpaque()) {
            resampleWindowAlpha(out, m_inverse, window);
            return;
        }
        if constexpr (C == 4) {
            switch (b->layout()) {
            case BitmapImage::Layout::Opaque:
                break; // handled above
            case BitmapImage::Layout::Straight:
                resampleRows<4>(out, m_inverse, BitmapSource<BitmapImage::Layout::Straight>(*b, window));
                break;
            case BitmapImage::Layout::Premultiplied:
                resampleRows<4>(out, m_inverse, BitmapSource<BitmapImage::Layout::Premultiplied>(*b, window));
                break;
            }
            finish();
            return;
        }
    }
    // One pixel of zero padding: taps clamped into the buffer then read zero wherever the input
    // has no pixels, so the inner loop needs no bounds tests.
    TileBuffer src(roi.adjusted(-1, -1, 1, 1), C);
    if constexpr (C == 4)
        renderImage(m_input, src);
    else
        mv::renderAlpha(m_input, src);
    if (isAxisAligned(m_inverse) && g_separable.load(std::memory_order_relaxed))
        resampleBufferSeparable<C>(out, m_inverse, src.tile());
    else
        resampleBuffer<C>(out, m_inverse, src.tile());
    finish();
}

void AffineImage::render(const Tile& out) const
{
    // Colour with nothing to fuse.
    resample<4>(out, nullptr, nullptr);
}

void AffineImage::renderFinished(const Tile& out, const float* matrix, const float* under) const
{
    resample<4>(out, matrix, under);
}

void AffineImage::renderAlpha(const Tile& out) const
{
    // Coverage takes the same path with one channel, minus the opaque-bitmap colour case.
    resample<1>(out, nullptr, nullptr);
}

// --- CompositeImage ----------------------------------------------------------------------------------------

CompositeImage::CompositeImage(Mode mode, const ImageRef& fg, const ImageRef& bg)
    : Image(mode == Mode::SourceOver ? uniteF(fg->extent(), bg->extent())
                                     : intersectF(fg->extent(), bg->extent()))
    , m_mode(mode)
    , m_fg(fg)
    , m_bg(bg)
    , m_fgOpaque(mv::opaqueRect(*fg))
{
    // SourceIn is opaque only where both layers are. Over is opaque wherever either layer is, but
    // the union of two rects need not be a rect, so the larger one by area is kept.
    const QRect bgOpaque = mv::opaqueRect(*bg);
    if (mode == Mode::SourceIn) {
        m_opaque = intersect(m_fgOpaque, bgOpaque);
    } else {
        // Either layer opaque makes the result opaque; keep the larger of the two.
        auto area = [](const QRect& r) { return r.isEmpty() ? 0.0 : double(r.width()) * double(r.height()); };
        m_opaque = area(bgOpaque) > area(m_fgOpaque) ? bgOpaque : m_fgOpaque;
    }
}

ImageRef CompositeImage::make(Mode mode, const ImageRef& fg, const ImageRef& bg)
{
    // For "over", a missing layer leaves the other. For SourceIn, a missing layer leaves nothing.
    if (mode == Mode::SourceOver) {
        if (!fg)
            return bg;
        if (!bg)
            return fg;
    } else if (!fg || !bg) {
        return nullptr;
    }
    return std::make_shared<CompositeImage>(mode, fg, bg);
}

namespace {

// d = s over d (frontIsDest: d over s, kept in d), n pixels.
inline void overRow(float* d, const float* s, int n, bool frontIsDest)
{
#if defined(__SSE2__)
    // With frontIsDest, the foreground already in d stays in front of s. Otherwise s goes over d.
    // For example, d = (0, 0, 0.5, 0.5) in front of s = (1, 0, 0, 1) gives (0.5, 0, 0.5, 1).
    const __m128 one = _mm_set1_ps(1.f);
    for (int x = 0; x < n; ++x, d += 4, s += 4) {
        const __m128 dv = _mm_loadu_ps(d), sv = _mm_loadu_ps(s);
        if (frontIsDest)
            _mm_storeu_ps(d, _mm_add_ps(dv, _mm_mul_ps(sv, _mm_sub_ps(one, _mm_shuffle_ps(dv, dv, 0xFF)))));
        else
            _mm_storeu_ps(d, _mm_add_ps(sv, _mm_mul_ps(dv, _mm_sub_ps(one, _mm_shuffle_ps(sv, sv, 0xFF)))));
    }
#else
    for (int x = 0; x < n; ++x, d += 4, s += 4) {
        const float* front = frontIsDest ? d : s;
        const float* back = frontIsDest ? s : d;
        const float k = 1.f - front[3];
        float o[4];
        for (int c = 0; c < 4; ++c)
            o[c] = front[c] + back[c] * k;
        std::memcpy(d, o, sizeof o);
    }
#endif
}

// Calls f with each non-empty part of r outside inner (which lies inside r): below, above, left,
// right.
template <class F> void forEachStrip(const QRect& r, const QRect& inner, F f)
{
    // The two full-width strips come first (from r's bottom edge up to inner's y, then from
    // inner's end to r's end). The left and right strips span only inner's rows, so no two strips
    // overlap and, with inner, they cover r.
    const QRect strips[4] = {
        { r.x(), r.y(), r.width(), inner.y() - r.y() },
        { r.x(), yEnd(inner), r.width(), yEnd(r) - yEnd(inner) },
        { r.x(), inner.y(), inner.x() - r.x(), inner.height() },
        { inner.x() + inner.width(), inner.y(), r.x() + r.width() - inner.x() - inner.width(),
            inner.height() },
    };
    for (const QRect& strip : strips)
        if (strip.width() > 0 && strip.height() > 0)
            f(strip);
}

// Whether an image is one colour over all of `rect`, and which.
bool constantOver(const Image& image, const QRect& rect, LinearColor* color)
{
    // A crop of a constant still counts, as long as its window holds the whole rect.
    if (auto* constant = dynamic_cast<const ConstantImage*>(&image)) {
        *color = constant->color();
        return true;
    }
    if (auto* crop = dynamic_cast<const CropImage*>(&image))
        return crop->window().contains(rect) && crop->input() && constantOver(*crop->input(), rect, color);
    return false;
}

} // namespace

void CompositeImage::render(const Tile& out) const
{
    // SourceIn: every channel of the foreground is multiplied by the background's coverage.
    if (m_mode == Mode::SourceIn) {
        renderImage(m_fg, out);
        TileBuffer alpha(out.rect, 1);
        mv::renderAlpha(m_bg, alpha);
        for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
            float* p = out.row(y);
            const float* a = alpha.tile().row(y);
            for (int x = 0; x < out.rect.width(); ++x, p += 4) {
                p[0] *= a[x];
                p[1] *= a[x];
                p[2] *= a[x];
                p[3] *= a[x];
            }
        }
        return;
    }
    const QRect fr = intersect(out.rect, pixelBounds(m_fg->extent()));
    // The foreground covers the whole tile.
    if (fr == out.rect) {
        LinearColor c;
        // Where the foreground is not opaque throughout and the background is one colour, that
        // colour is fused under the foreground's pass and the background is not rendered.
        if (!m_fgOpaque.contains(out.rect) && constantOver(*m_bg, out.rect, &c)) {
            // A plain colour beneath (the movie's background): laid under in the foreground's own
            // pass, nothing rendered.
            const float under[4] = { c.r, c.g, c.b, c.a };
            mv::renderFinished(m_fg, out, nullptr, under);
            return;
        }
        // The foreground first: where it is opaque the background is hidden and never rendered
        // (a layer's interior skips its own shadow and every layer below).
        renderImage(m_fg, out);
        if (m_fgOpaque.contains(out.rect))
            return;
        // x0 and x1 are column offsets within the tile; y0 and y1 are absolute rows. Together they
        // bound the pixels still seen through the foreground.
        int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
        const int w = out.rect.width(), top = yEnd(out.rect) - 1;
        // [4 * w - 1] is the alpha of a row's last pixel.
        const bool cornersSeeThrough = out.at(out.rect.x(), out.rect.y())[3] < kOpaque
            && out.row(out.rect.y())[4 * w - 1] < kOpaque && out.at(out.rect.x(), top)[3] < kOpaque
            && out.row(top)[4 * w - 1] < kOpaque;
        if (cornersSeeThrough) {
            // The corners alone make the whole tile the region seen through (a faded layer).
            x0 = 0;
            x1 = w - 1;
            y0 = out.rect.y();
            y1 = top;
        }
        // Otherwise, the scan finds the bounding box of pixels whose alpha is below kOpaque.
        for (int y = out.rect.y(); y < yEnd(out.rect) && !cornersSeeThrough; ++y) {
            const float* p = out.row(y);
            int first = -1, last = -1;
            for (int x = 0; x < out.rect.width(); ++x)
                if (p[4 * x + 3] < kOpaque) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            if (first < 0)
                continue;
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
            y0 = std::min(y0, y);
            y1 = y;
        }
        // Every pixel is opaque, so the background is never rendered.
        if (x1 < x0)
            return;
        const QRect seen(out.rect.x() + x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        TileBuffer bg(seen, 4);
        renderImage(m_bg, bg);
        // The background is rendered only over the see-through box and composited behind what is
        // already in out.
        for (int y = seen.y(); y < yEnd(seen); ++y)
            overRow(out.at(seen.x(), y), bg.tile().row(y), seen.width(), true);
        return;
    }
    LinearColor c;
    // The foreground covers only part of the tile over a plain colour: the foreground's part gets
    // the colour fused beneath, and the strips around it get the colour alone.
    if (!fr.isEmpty() && constantOver(*m_bg, out.rect, &c)) {
        // Across the foreground's edge over a plain colour: the colour laid under in the
        // foreground's own pass, and alone beside it.
        const float under[4] = { c.r, c.g, c.b, c.a };
        mv::renderFinished(m_fg, out.sub(fr), nullptr, under);
        forEachStrip(out.rect, fr, [&](const QRect& strip) { renderImage(m_bg, out.sub(strip)); });
        return;
    }
    // General case: the whole background, then the foreground's part over it.
    renderImage(m_bg, out);
    if (fr.isEmpty())
        return;
    TileBuffer fg(fr, 4);
    renderImage(m_fg, fg);
    for (int y = fr.y(); y < yEnd(fr); ++y)
        overRow(out.at(fr.x(), y), fg.tile().row(y), fr.width(), false);
}

void CompositeImage::renderAlpha(const Tile& out) const
{
    // SourceIn multiplies the two coverages over the whole tile. "Over" adds s + d · (1 - s) only
    // where the foreground has pixels.
    mv::renderAlpha(m_bg, out);
    const QRect fr = m_mode == Mode::SourceIn ? out.rect : intersect(out.rect, pixelBounds(m_fg->extent()));
    if (fr.isEmpty())
        return;
    TileBuffer fg(fr, 1);
    mv::renderAlpha(m_fg, fg);
    for (int y = fr.y(); y < yEnd(fr); ++y) {
        float* d = out.at(fr.x(), y);
        const float* s = fg.tile().row(y);
        for (int x = 0; x < fr.width(); ++x)
            d[x] = m_mode == Mode::SourceIn ? d[x] * s[x] : s[x] + d[x] * (1.f - s[x]);
    }
}

ImageRef CompositeImage::applyTransform(const QTransform& t) const
{
    // Compositing commutes with geometry, so both layers are transformed and recombined through
    // make.
    return make(m_mode, m_fg->transformed(t), m_bg->transformed(t));
}

bool CompositeImage::isTint(LinearColor* color, ImageRef* alphaSource) const
{
    // A SourceIn of a constant colour over some coverage is a tint. Blur and reduction then work
    // on one channel and multiply by the colour at the end.
    if (m_mode != Mode::SourceIn)
        return false;
    auto* c = dynamic_cast<const ConstantImage*>(m_fg.get());
    if (!c)
        return false;
    *color = c->color();
    *alphaSource = m_bg;
    return true;
}

void CompositeImage::renderFinished(const Tile& out, const float* matrix, const float* under) const
{
    auto general = [&](const Tile& part) {
        render(part);
        if (matrix)
            applyMatrix(part, matrix);
        if (under)
            overConstant(part, under);
    };
    const QRect hidden = m_mode == Mode::SourceOver ? intersect(out.rect, m_fgOpaque) : QRect();
    // Where the foreground hides the background across the whole tile, (fg over bg) · M is fg · M.
    if (hidden == out.rect) {
        // The background is hidden: (fg over bg) · M is fg · M.
        mv::renderFinished(m_fg, out, matrix, under);
        return;
    }
    // When the hidden part is under half the tile, splitting costs more than it saves. For
    // example, 100 × 256 hidden in a 256 × 256 tile gives 51200 < 65536, so the tile is rendered
    // whole.
    if (hidden.isEmpty()
        || 2 * qint64(hidden.width()) * hidden.height() < qint64(out.rect.width()) * out.rect.height()) {
        general(out);
        return;
    }
    // A tile across the foreground's edge: its hidden part as above, the strips around it in full.
    mv::renderFinished(m_fg, out.sub(hidden), matrix, under);
    forEachStrip(out.rect, hidden, [&](const QRect& strip) { general(out.sub(strip)); });
}

// --- BlurImage
// -------------------------------------------------------------------------------------------------

BlurImage::Box BlurImage::box(double sigma)
{
    // Three box passes approximate the Gaussian, each carrying a third of its variance. The radius
    // is the largest r whose box variance r(r + 1)/3 is at most v. The fractional edge weight then
    // makes up the rest, from v = (sumSquares + 2e(r + 1)²) / (2r + 1 + 2e). For example, σ = 3
    // gives v = 3, r = 2, sumSquares = 10, and e = 5/12.
    const double v = sigma * sigma / 3.0; // variance of each pass
    Box b;
    b.radius = std::max(0, int(std::floor((std::sqrt(1.0 + 12.0 * v) - 1.0) * 0.5)));
    const double r = b.radius;
    const double sumSquares = r * (r + 1) * (2 * r + 1) / 3.0;
    const double denominator = 2.0 * (r + 1) * (r + 1) - 2.0 * v;
    b.edge
        = denominator > 0 ? float(std::clamp((v * (2 * r + 1) - sumSquares) / denominator, 0.0, 1.0)) : 0.f;
    return b;
}

// The extent grows by 3σ. reach is 3 · (radius + 1): each pass reads radius + 1 rows beyond the
// centre, edge tap included. A wide blur of a finite input is built as a blur of a half-size copy
// enlarged by 2. For example, σ = 8 gives sqrt(64 - 1.42) / 2 ≈ 3.96 at half size, under
// kCoarseSigma, so no further level is made.
BlurImage::BlurImage(const ImageRef& input, double sigma)
    : Image(input->isInfinite() ? infiniteRect()
                                : input->extent().adjusted(-3 * sigma, -3 * sigma, 3 * sigma, 3 * sigma))
    , m_input(input)
    , m_sigma(sigma)
    , m_box(box(sigma))
{
    m_reach = 3 * (m_box.radius + 1);
    if (sigma >= kCoarseSigma && !input->isInfinite()) {
        // A wide Gaussian holds no detail finer than a few pixels: blur a copy of half the size
        // and enlarge the result (a quarter of the work, the same picture within rounding). The
        // reduction and the enlargement add their own spread (0.75 + 0.67 px²), taken off here.
        const double coarse = std::sqrt(std::max(sigma * sigma - 1.42, 1.0)) * 0.5;
        m_coarse
            = AffineImage::make(std::make_shared<BlurImage>(std::make_shared<ReduceImage>(input), coarse),
                QTransform::fromScale(2, 2));
    }
}

// Tiny, zero, negative, NaN or infinite sigma answers the input. Sigma is capped at 4096.
ImageRef BlurImage::make(const ImageRef& input, double sigma)
{
    if (!input)
        return nullptr;
    if (!(sigma > 1e-6) || !std::isfinite(sigma))
        return input;
    return std::make_shared<BlurImage>(input, std::min(sigma, 4096.0));
}

ImageRef BlurImage::applyTransform(const QTransform& t) const
{
    double s;
    // Under a similarity, the blur stays a blur of the transformed input with sigma times the
    // scale. Any other transform wraps this node in an AffineImage.
    if (isSimilarity(t, &s))
        return make(m_input->transformed(t), m_sigma * s);
    return AffineImage::make(self(), t);
}

namespace {

// One box pass down columns [0, count) of a buffer of `rows` rows: zero beyond the first and last
// row. Running sums make the cost independent of the radius; the loops run across a whole row at
// once, so they vectorize.
void boxColumns(
    const float* in, float* out, qsizetype stride, int rows, qsizetype count, BlurImage::Box box, float* sum)
{
    // The running sum covers rows y - radius to y + radius inside the buffer. The division is
    // always by the full width (2r + 1 + 2·edge), so rows beyond the buffer count as zero.
    const int radius = box.radius;
    const float edge = box.edge;
    const float inv = 1.f / (float(2 * radius + 1) + 2.f * edge);
    std::fill(sum, sum + count, 0.f);
    // The sum is primed with the rows above the first output's centre, so the first step only adds
    // row radius.
    for (int r = 0; r < std::min(radius, rows); ++r) {
        const float* s = in + r * stride;
        for (qsizetype i = 0; i < count; ++i)
            sum[i] += s[i];
    }
    for (int y = 0; y < rows; ++y) {
        if (y + radius < rows) {
            const float* s = in + (y + radius) * stride;
            for (qsizetype i = 0; i < count; ++i)
                sum[i] += s[i];
        }
        float* d = out + y * stride;
        const float* before = y - radius - 1 >= 0 ? in + (y - radius - 1) * stride : nullptr;
        const float* after = y + radius + 1 < rows ? in + (y + radius + 1) * stride : nullptr;
        // The edge taps at y ± (radius + 1) weigh edge each, and a tap beyond the buffer is left
        // out.
        if (edge > 0.f && before && after) {
            for (qsizetype i = 0; i < count; ++i)
                d[i] = (sum[i] + edge * (before[i] + after[i])) * inv;
        } else if (edge > 0.f && (before || after)) {
            const float* e = before ? before : after;
            for (qsizetype i = 0; i < count; ++i)
                d[i] = (sum[i] + edge * e[i]) * inv;
        } else {
            for (qsizetype i = 0; i < count; ++i)
                d[i] = sum[i] * inv;
        }
        // The top row of the window leaves once its last output is written.
        if (y - radius >= 0) {
            const float* s = in + (y - radius) * stride;
            for (qsizetype i = 0; i < count; ++i)
                sum[i] -= s[i];
        }
    }
}

// Three passes p -> q -> p -> q; the result is in q.
void threePasses(
    float* p, float* q, qsizetype stride, int rows, qsizetype count, BlurImage::Box box, float* sum)
{
    // The second pass writes back into p, so the input buffer is overwritten and must be scratch.
    boxColumns(p, q, stride, rows, count, box, sum);
    boxColumns(q, p, stride, rows, count, box, sum);
    boxColumns(p, q, stride, rows, count, box, sum);
}

// Blurs the pixels of `a` (out.rect grown by `reach` on every side) into `out`. Vertical passes
// first, then the surviving rows are transposed so that the horizontal passes run down columns
// too.
template <int C> void boxBlur(const Tile& a, const Tile& out, BlurImage::Box boxes, int reach)
{
    // The passes reach 3 · (radius + 1) in total, which is the reach `a` was grown by. The
    // output's rows and columns then see every pixel they depend on. Note that `a`'s pixels are
    // changed by the passes.
    const int W = a.rect.width(), H = a.rect.height();
    const int ow = out.rect.width(), oh = out.rect.height();
    // One running-sum row serves both directions, sized for the wider of the two.
    TileBuffer sum(QRect(0, 0, std::max(W, oh) * C, 1), 1);
    TileBuffer b(a.rect, C);
    threePasses(a.data, b.tile().data, a.stride, H, qsizetype(W) * C, boxes, sum.tile().data);
    // t holds W rows (the columns of a) of oh pixels (the rows that survive).
    TileBuffer t(QRect(0, 0, oh, W), C);
    TileBuffer t2(QRect(0, 0, oh, W), C);
    const qsizetype ts = t.tile().stride;
    // The transpose keeps only the oh rows that reach the output, so the horizontal passes run
    // down columns over less data.
    for (int j = 0; j < oh; ++j) {
        const float* s = b.tile().data + qsizetype(reach + j) * b.tile().stride;
        float* d = t.tile().data + qsizetype(j) * C;
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < C; ++k)
                d[qsizetype(x) * ts + k] = s[qsizetype(x) * C + k];
    }
    threePasses(t.tile().data, t2.tile().data, ts, W, qsizetype(oh) * C, boxes, sum.tile().data);
    // The result is transposed back, skipping the reach columns on the left.
    for (int j = 0; j < oh; ++j) {
        float* d = out.row(out.rect.y() + j);
        const float* s = t2.tile().data + qsizetype(reach) * ts + qsizetype(j) * C;
        for (int x = 0; x < ow; ++x)
            for (int k = 0; k < C; ++k)
                d[qsizetype(x) * C + k] = s[qsizetype(x) * ts + k];
    }
}

} // namespace

void BlurImage::render(const Tile& out) const
{
    const QRect big = out.rect.adjusted(-m_reach, -m_reach, m_reach, m_reach);
    LinearColor tint;
    ImageRef alphaSource;
    const bool isTint = m_input->isTint(&tint, &alphaSource);
    // A non-tint with a coarse copy renders through the half-size blur, enlarged.
    if (m_coarse && !isTint) {
        renderImage(m_coarse, out);
        return;
    }
    // A tint blurs only its coverage (one channel instead of four), then multiplies by the colour.
    if (isTint) {
        // A single colour: blur (and enlarge) its coverage alone, a quarter of the work.
        TileBuffer blurred(out.rect, 1);
        if (m_coarse) {
            mv::renderAlpha(m_coarse, blurred);
        } else {
            TileBuffer a(big, 1);
            mv::renderAlpha(alphaSource, a);
            boxBlur<1>(a, blurred, m_box, m_reach);
        }
        const float c[4] = { tint.r, tint.g, tint.b, tint.a };
        for (int y = out.rect.y(); y < yEnd(out.rect); ++y) {
            const float* s = blurred.tile().row(y);
            float* d = out.row(y);
            for (int x = 0; x < out.rect.width(); ++x, d += 4) {
                const float k = s[x];
                d[0] = c[0] * k;
                d[1] = c[1] * k;
                d[2] = c[2] * k;
                d[3] = c[3] * k;
            }
        }
        return;
    }
    // General case: the input is rendered over the grown rect and blurred in four channels.
    TileBuffer a(big, 4);
    renderImage(m_input, a);
    boxBlur<4>(a, out, m_box, m_reach);
}

void BlurImage::renderAlpha(const Tile& out) const
{
    if (m_coarse) {
        mv::renderAlpha(m_coarse, out);
        return;
    }
    const QRect big = out.rect.adjusted(-m_reach, -m_reach, m_reach, m_reach);
    // A tint's coverage is its source's coverage times the colour's alpha. Any other input uses
    // its own coverage at factor 1.
    LinearColor tint { 0, 0, 0, 1 };
    ImageRef source = m_input;
    ImageRef alphaSource;
    if (m_input->isTint(&tint, &alphaSource))
        source = alphaSource;
    else
        tint.a = 1;
    {
        TileBuffer a(big, 1);
        mv::renderAlpha(source, a);
        boxBlur<1>(a, out, m_box, m_reach);
    }
    // The scaling is skipped at factor 1.
    if (tint.a != 1.f)
        for (int y = out.rect.y(); y < yEnd(out.rect); ++y)
            for (int x = 0; x < out.rect.width(); ++x)
                out.row(y)[x] *= tint.a;
}

// --- ReduceImage ------------------------------------------------------------------------------------------

// The tent reaches a pixel and a half beyond its centre on each side.
static QRectF reducedExtent(const QRectF& e)
{
    // For example, an extent of (0, 0, 10, 10) grows to (-2, -2, 14, 14) and halves to (-1, -1, 7,
    // 7).
    const QRectF g = e.adjusted(-2, -2, 2, 2);
    return { g.x() * 0.5, g.y() * 0.5, g.width() * 0.5, g.height() * 0.5 };
}

ReduceImage::ReduceImage(const ImageRef& input)
    : Image(reducedExtent(input->extent()))
    , m_input(input)
{
    ImageRef source;
    // A reduced tint stays a tint: its coverage source is reduced alongside it, so a blur above
    // still takes the one-channel route.
    if (input->isTint(&m_color, &source)) {
        m_tint = true;
        m_tintSource = std::make_shared<ReduceImage>(source);
    }
}

bool ReduceImage::isTint(LinearColor* color, ImageRef* alphaSource) const
{
    if (!m_tint)
        return false;
    *color = m_color;
    *alphaSource = m_tintSource;
    return true;
}

// A 1, 3, 3, 1 tent over 8 along each axis. Output x = 0 reads input columns -1, 0, 1 and 2.
template <int C> void ReduceImage::reduce(const Tile& out) const
{
    // Output pixel k covers input pixels 2k - 1 … 2k + 2.
    const QRect in(
        2 * out.rect.x() - 1, 2 * out.rect.y() - 1, 2 * out.rect.width() + 2, 2 * out.rect.height() + 2);
    TileBuffer src(in, C);
    if constexpr (C == 4)
        renderImage(m_input, src);
    else
        mv::renderAlpha(m_input, src);
    // Horizontal then vertical tent.
    TileBuffer mid(QRect(out.rect.x(), in.y(), out.rect.width(), in.height()), C);
    // Horizontal tent for every input row. Each output column steps 2 pixels along the source.
    for (int y = in.y(); y < yEnd(in); ++y) {
        const float* s = src.tile().row(y);
        float* d = mid.tile().row(y);
        for (int x = 0; x < out.rect.width(); ++x, s += 2 * C, d += C)
            for (int c = 0; c < C; ++c)
                d[c] = (s[c] + 3.f * (s[C + c] + s[2 * C + c]) + s[3 * C + c]) * 0.125f;
    }
    // The vertical tent reads mid rows 2y to 2y + 3 from in.y(), the same offsets as the columns.
    for (int y = 0; y < out.rect.height(); ++y) {
        const float* r0 = mid.tile().row(in.y() + 2 * y);
        const float* r1 = r0 + mid.tile().stride;
        const float* r2 = r1 + mid.tile().stride;
        const float* r3 = r2 + mid.tile().stride;
        float* d = out.row(out.rect.y() + y);
        for (qsizetype i = 0; i < qsizetype(out.rect.width()) * C; ++i)
            d[i] = (r0[i] + 3.f * (r1[i] + r2[i]) + r3[i]) * 0.125f;
    }
}

void ReduceImage::render(const Tile& out) const
{
    reduce<4>(out);
}

void ReduceImage::renderAlpha(const Tile& out) const
{
    reduce<1>(out);
}

// --- LanczosImage ------------------------------------------------------------------------------------------

LanczosImage::LanczosImage(const ImageRef& input, double sx, double sy, double tx, double ty)
    : Image(mapRect(QTransform(sx, 0, 0, sy, tx, ty), input->extent()))
    , m_input(input)
    , m_sx(sx)
    , m_sy(sy)
    , m_tx(tx)
    , m_ty(ty)
{
}

// A zero, negative or non-finite scale gives null. Unit scale is only a translation and goes
// through transformed. An infinite input is answered unchanged.
ImageRef LanczosImage::make(const ImageRef& input, double sx, double sy, double tx, double ty)
{
    if (!input)
        return nullptr;
    if (!(sx > 1e-9) || !(sy > 1e-9) || !std::isfinite(sx) || !std::isfinite(sy))
        return nullptr;
    if (sx == 1 && sy == 1)
        return input->transformed(QTransform::fromTranslate(tx, ty));
    if (input->isInfinite())
        return input;
    return std::make_shared<LanczosImage>(input, sx, sy, tx, ty);
}

ImageRef LanczosImage::applyTransform(const QTransform& t) const
{
    // A positive axis-aligned transform composes into the scales and offsets: scale t.m11 · sx,
    // offset t.m11 · tx + t.dx. Flips and rotations wrap this node in an AffineImage.
    if (isAxisAligned(t) && t.m11() > 0 && t.m22() > 0)
        return make(
            m_input, t.m11() * m_sx, t.m22() * m_sy, t.m11() * m_tx + t.dx(), t.m22() * m_ty + t.dy());
    return AffineImage::make(self(), t);
}

namespace {

double lanczos3(double x)
{
    // 3 · sin(πx) · sin(πx / 3) / (πx)², with 1 at 0 and 0 from 3 outward.
    x = std::fabs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Source taps of each output position along one axis.
struct Weights {
    // first and span give the source range the whole tile reads, used to size the rendered input.
    int first = 0; // lowest source index over all outputs
    int span = 0; // source indices covered
    std::vector<int> start, count;
    std::vector<float> w; // count[i] weights of output i, packed with stride `taps`
    int taps = 0;
};

// When shrinking, the kernel is widened by 1 / scale. For example, scale 0.5 gives support 6 and
// 14 taps per output. Each output's weights are normalised to sum to 1, and a zero total leaves
// them all 0. s1 is capped so count never exceeds taps.
Weights weightsFor(int outFirst, int outCount, double scale, double offset)
{
    Weights r;
    const double filterScale = std::min(scale, 1.0); // widen the kernel when shrinking
    const double support = 3.0 / filterScale;
    r.taps = int(std::ceil(2 * support)) + 2;
    r.start.resize(outCount);
    r.count.resize(outCount);
    r.w.assign(size_t(outCount) * r.taps, 0.f);
    int lo = INT_MAX, hi = INT_MIN;
    for (int i = 0; i < outCount; ++i) {
        // The output centre is mapped back to source pixels, with offset in output units.
        const double centre = (outFirst + i + 0.5 - offset) / scale; // in source pixels
        const int s0 = int(std::floor(centre - support));
        const int s1 = std::min(int(std::ceil(centre + support)), s0 + r.taps - 1);
        double total = 0;
        std::vector<double> tmp(size_t(s1 - s0 + 1));
        for (int s = s0; s <= s1; ++s) {
            // Distances are measured from source pixel centres (s + 0.5) and scaled back to the
            // kernel's own units.
            const double v = lanczos3((s + 0.5 - centre) * filterScale);
            tmp[size_t(s - s0)] = v;
            total += v;
        }
        r.start[i] = s0;
        r.count[i] = s1 - s0 + 1;
        for (int s = s0; s <= s1; ++s)
            r.w[size_t(i) * r.taps + size_t(s - s0)] = float(total != 0 ? tmp[size_t(s - s0)] / total : 0);
        lo = std::min(lo, s0);
        hi = std::max(hi, s1);
    }
    r.first = lo;
    r.span = hi - lo + 1;
    return r;
}

} // namespace

void LanczosImage::render(const Tile& out) const
{
    const Weights wx = weightsFor(out.rect.x(), out.rect.width(), m_sx, m_tx);
    const Weights wy = weightsFor(out.rect.y(), out.rect.height(), m_sy, m_ty);
    // The input is rendered once over the union of all taps.
    const QRect roi(wx.first, wy.first, wx.span, wy.span);
    TileBuffer src(roi, 4);
    renderImage(m_input, src);
    // Horizontal pass: roi rows × output columns.
    TileBuffer mid(QRect(out.rect.x(), roi.y(), out.rect.width(), roi.height()), 4);
    for (int y = roi.y(); y < yEnd(roi); ++y) {
        const float* s = src.tile().row(y);
        float* d = mid.tile().row(y);
        for (int i = 0; i < out.rect.width(); ++i, d += 4) {
            // Weights for output column i start at row i of the packed table. Their source starts
            // at start[i], relative to the region.
            const float* w = &wx.w[size_t(i) * wx.taps];
            const float* p = s + qsizetype(wx.start[i] - roi.x()) * 4;
            float acc[4] = {};
            for (int k = 0; k < wx.count[i]; ++k, p += 4)
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * p[c];
            std::memcpy(d, acc, sizeof acc);
        }
    }
    // Vertical pass into the output.
    for (int j = 0; j < out.rect.height(); ++j) {
        float* d = out.row(out.rect.y() + j);
        std::fill(d, d + qsizetype(out.rect.width()) * 4, 0.f);
        const float* w = &wy.w[size_t(j) * wy.taps];
        // Each output row sums whole mid rows scaled by its weights, so the loop runs over
        // contiguous floats.
        for (int k = 0; k < wy.count[j]; ++k) {
            const float* s = mid.tile().row(wy.start[j] + k);
            const float wk = w[k];
            for (qsizetype i = 0; i < qsizetype(out.rect.width()) * 4; ++i)
                d[i] += wk * s[i];
        }
        // Lanczos lobes are negative, so sums can leave the valid range. Clamping restores a valid
        // premultiplied pixel.
        for (int i = 0; i < out.rect.width(); ++i)
            clampPremultiplied(d + 4 * i);
    }
}

} // namespace mv
