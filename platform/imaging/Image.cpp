/*
 * Implements the engine's geometry helpers, per-thread scratch memory and the shared parts of the
 * node protocol. Float extents become whole pixels through pixelBounds (rounded out) or
 * pixelsInside (pixel centres), and infinite extents become a fixed, huge but finite box.
 * TileBuffer takes floats from a thread-local Arena in stack order and returns them by restoring a
 * saved mark, so buffers must die in the reverse order of creation. renderImage and renderAlpha
 * clip each request to the image's pixel bounds and zero the rest of the tile before calling the
 * node. KernelImage renders each input into its own buffer before calling apply.
 */
#include "platform/imaging/Image.h"

#include "platform/imaging/ImageNodesPrivate.h"
#include "platform/imaging/SrgbPrivate.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mv {

namespace {

// The infinite extent runs from −max/2 to max/2, so origin + size stays finite and edge arithmetic
// does not overflow to infinity.
constexpr double kInfiniteSize = std::numeric_limits<double>::max();
constexpr double kInfiniteOrigin = -kInfiniteSize / 2;
// Pixel coordinates are clamped to ±2^28, so widths up to 2^29 still fit in an int.
constexpr int kPixelLimit = 1 << 28;

// Per-thread scratch memory handed out in stack order.
struct Arena {
    static constexpr size_t kChunkFloats = size_t(4) << 20; // 16 MB
    struct Chunk {
        std::unique_ptr<float[]> data;
        size_t size;
    };
    std::vector<Chunk> chunks;
    size_t chunk = 0; // current chunk
    size_t offset = 0; // floats used in it

    // A mark packs the chunk index above bit 40 and the offset below it, so one size_t restores
    // both.
    size_t mark() const { return (chunk << 40) | offset; }
    // Releasing only rewinds the position; chunks stay allocated for later takes on this thread.
    void release(size_t m)
    {
        chunk = m >> 40;
        offset = m & ((size_t(1) << 40) - 1);
    }
    float* take(size_t floats)
    {
        // Rounds up to a multiple of 16 floats: a request for 17 takes 32.
        floats = (floats + 15) & ~size_t(15);
        // A request that does not fit in the rest of the current chunk moves to the next one; the
        // skipped tail stays unused until a release rewinds past it.
        while (chunk < chunks.size()) {
            if (offset + floats <= chunks[chunk].size) {
                float* p = chunks[chunk].data.get() + offset;
                offset += floats;
                return p;
            }
            ++chunk;
            offset = 0;
        }
        // When no existing chunk fits, a new chunk becomes current. It holds 16 MB, or exactly the
        // request when that is larger.
        const size_t size = std::max(kChunkFloats, floats);
        chunks.push_back({ std::unique_ptr<float[]>(new float[size]), size });
        chunk = chunks.size() - 1;
        offset = floats;
        return chunks.back().data.get();
    }
};

Arena& arena()
{
    // Each render thread has its own arena, so takes and releases need no lock.
    thread_local Arena a;
    return a;
}

// Treats rectangles as half-open through x + width; an empty QRect comes back when they do not
// overlap or only touch.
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

// NaN goes to 0; anything beyond the limit, infinities included, is clamped before the int
// conversion.
int clampPixel(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::clamp(v, double(-kPixelLimit), double(kPixelLimit)));
}

} // namespace

QRectF infiniteRect()
{
    return { kInfiniteOrigin, kInfiniteOrigin, kInfiniteSize, kInfiniteSize };
}

bool isInfiniteRect(const QRectF& rect)
{
    // Any extent at least 1e300 wide or tall counts as infinite, not only the exact value from
    // infiniteRect.
    return rect.width() >= 1e300 || rect.height() >= 1e300;
}

QRect pixelBounds(const QRectF& rect)
{
    if (isInfiniteRect(rect))
        return { -kPixelLimit, -kPixelLimit, 2 * kPixelLimit, 2 * kPixelLimit };
    // Written with ! so that NaN sizes also give an empty rectangle.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return {};
    // A hair of tolerance keeps float noise from adding a row of empty pixels.
    const int x0 = clampPixel(std::floor(rect.x() + 1e-7));
    const int y0 = clampPixel(std::floor(rect.y() + 1e-7));
    const int x1 = clampPixel(std::ceil(rect.x() + rect.width() - 1e-7));
    const int y1 = clampPixel(std::ceil(rect.y() + rect.height() - 1e-7));
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

QRect pixelsInside(const QRectF& rect)
{
    if (isInfiniteRect(rect))
        return pixelBounds(rect);
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return {};
    // Pixel i is kept when its centre i + 0.5 lies in [x, x + width): x 0.6 with width 1 gives
    // ceil(0.1) = 1 to ceil(1.1) = 2, pixel 1 only. The −1e-9 keeps a centre exactly on the left
    // edge (x 0.5 keeps pixel 0) and drops a centre exactly on the right edge.
    const int x0 = clampPixel(std::ceil(rect.x() - 0.5 - 1e-9));
    const int y0 = clampPixel(std::ceil(rect.y() - 0.5 - 1e-9));
    const int x1 = clampPixel(std::ceil(rect.x() + rect.width() - 0.5 - 1e-9));
    const int y1 = clampPixel(std::ceil(rect.y() + rect.height() - 0.5 - 1e-9));
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

QRectF mapRect(const QTransform& t, const QRectF& r)
{
    if (isInfiniteRect(r))
        return infiniteRect();
    // All four corners are mapped because a rotation or shear can move any of them onto an edge of
    // the bounding box.
    const QPointF p[4]
        = { t.map(r.topLeft()), t.map(r.topRight()), t.map(r.bottomLeft()), t.map(r.bottomRight()) };
    double x0 = p[0].x(), x1 = p[0].x(), y0 = p[0].y(), y1 = p[0].y();
    for (const QPointF& q : p) {
        x0 = std::min(x0, q.x());
        x1 = std::max(x1, q.x());
        y0 = std::min(y0, q.y());
        y1 = std::max(y1, q.y());
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

void Tile::clear() const
{
    // Clears row by row because stride may exceed width × channels when the tile is a sub-view of
    // a larger one.
    const qsizetype n = qsizetype(rect.width()) * channels;
    for (int y = 0; y < rect.height(); ++y)
        std::memset(data + y * stride, 0, size_t(n) * sizeof(float));
}

void Tile::clear(const QRect& r) const
{
    // Only the part of r inside the tile is cleared; the rest of the request is ignored.
    const QRect c = intersect(r, rect);
    if (!c.isEmpty())
        sub(c).clear();
}

TileBuffer::TileBuffer(const QRect& rect, int channels)
{
    // The mark is taken before take(), so the destructor returns exactly this buffer and
    // everything taken after it.
    Arena& a = arena();
    m_mark = a.mark();
    const qsizetype stride = qsizetype(std::max(rect.width(), 0)) * channels;
    m_tile.rect = rect;
    m_tile.channels = channels;
    m_tile.stride = stride;
    // The extra float keeps the request non-zero, so even an empty rectangle gets a pointer into a
    // chunk (16 floats after rounding).
    m_tile.data = a.take(size_t(stride) * size_t(std::max(rect.height(), 0)) + 1);
}

TileBuffer::~TileBuffer()
{
    arena().release(m_mark);
}

namespace {

// Clears the parts of out outside `keep` (which lies inside out.rect).
void clearOutside(const Tile& out, const QRect& keep)
{
    const QRect& r = out.rect;
    const int keepEndY = keep.y() + keep.height();
    const int keepEndX = keep.x() + keep.width();
    // Clears four strips in y-up order: below keep, above keep, then left and right of keep within
    // its rows. A strip of zero or negative size clears nothing.
    out.clear({ r.x(), r.y(), r.width(), keep.y() - r.y() });
    out.clear({ r.x(), keepEndY, r.width(), r.y() + r.height() - keepEndY });
    out.clear({ r.x(), keep.y(), keep.x() - r.x(), keep.height() });
    out.clear({ keepEndX, keep.y(), r.x() + r.width() - keepEndX, keep.height() });
}

template <bool Alpha> void renderClipped(const ImageRef& image, const Tile& out)
{
    if (out.rect.isEmpty())
        return;
    if (!image) {
        out.clear();
        return;
    }
    // Nodes are promised that out.rect lies inside pixelBounds(extent()), so only the overlap is
    // passed on and the rest is zeroed here.
    const QRect clip = intersect(out.rect, pixelBounds(image->extent()));
    if (clip.isEmpty()) {
        out.clear();
        return;
    }
    if (clip != out.rect)
        clearOutside(out, clip);
    if constexpr (Alpha)
        image->renderAlpha(out.sub(clip));
    else
        image->render(out.sub(clip));
}

} // namespace

void renderImage(const ImageRef& image, const Tile& out)
{
    renderClipped<false>(image, out);
}

void renderAlpha(const ImageRef& image, const Tile& out)
{
    renderClipped<true>(image, out);
}

LinearColor linearColor(const QColor& color)
{
    // An invalid colour gives all zeros, which is transparent.
    if (!color.isValid())
        return {};
    const QColor c = color.toRgb();
    // Channels are linearised first and then multiplied by the clamped alpha, giving the
    // premultiplied linear values the engine stores.
    const float a = float(std::clamp(c.alphaF(), 0.0f, 1.0f));
    return { float(srgb::toLinear(c.redF())) * a, float(srgb::toLinear(c.greenF())) * a,
        float(srgb::toLinear(c.blueF())) * a, a };
}

Image::Image(const QRectF& extent)
    : m_extent(extent)
{
}

Image::~Image() = default;

ImageRef Image::withQImage(const QImage& image, bool transient)
{
    if (image.isNull())
        return nullptr;
    return std::make_shared<BitmapImage>(image, 0, 0, transient);
}

ImageRef Image::withColor(const QColor& color)
{
    return withLinearColor(linearColor(color));
}

ImageRef Image::withLinearColor(const LinearColor& color)
{
    return std::make_shared<ConstantImage>(color);
}

ImageRef Image::oriented(const ImageRef& image, int o)
{
    // Null and infinite images, orientation 1 and out-of-range values come back unchanged.
    if (!image || image->isInfinite() || o < 2 || o > 8)
        return image;
    const QRectF e = image->extent();
    const double w = e.width(), h = e.height();
    // Maps the stored picture (moved to the origin) so that it shows upright, in y-up terms.
    QTransform m;
    switch (o) {
    case 2:
        m = QTransform(-1, 0, 0, 1, w, 0);
        break; // mirrored horizontally
    case 3:
        m = QTransform(-1, 0, 0, -1, w, h);
        break; // turned 180°
    case 4:
        m = QTransform(1, 0, 0, -1, 0, h);
        break; // mirrored vertically
    case 5:
        m = QTransform(0, -1, -1, 0, h, w);
        break; // transposed
    case 6:
        m = QTransform(0, -1, 1, 0, 0, w);
        break; // needs 90° clockwise
    case 7:
        m = QTransform(0, 1, 1, 0, 0, 0);
        break; // transversed
    case 8:
        m = QTransform(0, 1, -1, 0, h, 0);
        break; // needs 90° counter-clockwise
    }
    // Qt applies the left factor first, so the extent's corner moves to the origin before m. For
    // orientation 6 a point (x, y) goes to (y, w − x), so a w × h picture ends with extent (0, 0,
    // h, w).
    return image->transformed(QTransform::fromTranslate(-e.x(), -e.y()) * m);
}

ImageRef Image::transformed(const QTransform& transform) const
{
    if (isIdentity(transform))
        return self();
    return applyTransform(transform);
}

ImageRef Image::cropped(const QRectF& rect) const
{
    return CropImage::make(self(), rect);
}

void Image::renderAlpha(const Tile& out) const
{
    // Renders full RGBA into scratch and copies channel 3; the scratch goes back to the arena when
    // rgba leaves scope, after this loop.
    TileBuffer rgba(out.rect, 4);
    render(rgba);
    const int w = out.rect.width();
    for (int y = out.rect.y(); y < out.rect.y() + out.rect.height(); ++y) {
        const float* s = rgba.tile().row(y);
        float* d = out.row(y);
        for (int x = 0; x < w; ++x)
            d[x] = s[4 * x + 3];
    }
}

ImageRef Image::applyTransform(const QTransform& transform) const
{
    return AffineImage::make(self(), transform);
}

bool Image::isTint(LinearColor*, ImageRef*) const
{
    return false;
}

const BitmapImage* Image::bitmapWindow(QRect*) const
{
    return nullptr;
}

KernelImage::KernelImage(const QRectF& extent, std::vector<ImageRef> inputs)
    : Image(extent)
    , m_inputs(std::move(inputs))
{
}

QRect KernelImage::regionOfInterest(int, const QRect& outRect) const
{
    return outRect;
}

void KernelImage::render(const Tile& out) const
{
    // Each non-null input is rendered into its own buffer over its region of interest. A null
    // input keeps a default Tile with an empty rect and null data.
    const size_t n = m_inputs.size();
    std::vector<std::unique_ptr<TileBuffer>> buffers(n);
    std::vector<Tile> tiles(n);
    for (size_t i = 0; i < n; ++i) {
        if (!m_inputs[i])
            continue;
        const QRect roi = regionOfInterest(int(i), out.rect);
        buffers[i] = std::make_unique<TileBuffer>(roi, 4);
        tiles[i] = buffers[i]->tile();
        renderImage(m_inputs[i], tiles[i]);
    }
    apply(out, tiles);
    // Scratch memory goes back in reverse order of taking.
    for (size_t i = n; i-- > 0;)
        buffers[i].reset();
}

void sampleBilinear(const Tile& tile, double x, double y, float* out)
{
    const int c = tile.channels;
    for (int k = 0; k < c; ++k)
        out[k] = 0.f;
    // Pixel centres sit at +0.5, so the point is shifted half a pixel: x 2.0 gives u 1.5, i0 1 and
    // fx 0.5, an even mix of pixels 1 and 2.
    const double u = x - 0.5, v = y - 0.5;
    const int i0 = int(std::floor(u)), j0 = int(std::floor(v));
    const float fx = float(u - i0), fy = float(v - j0);
    const float w[4] = { (1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy };
    const QRect& r = tile.rect;
    for (int t = 0; t < 4; ++t) {
        const int i = i0 + (t & 1), j = j0 + (t >> 1);
        // Taps outside the tile add nothing, so samples near an edge fade toward zero instead of
        // repeating the border.
        if (i < r.x() || j < r.y() || i >= r.x() + r.width() || j >= r.y() + r.height())
            continue;
        const float* p = tile.at(i, j);
        for (int k = 0; k < c; ++k)
            out[k] += w[t] * p[k];
    }
}

} // namespace mv
