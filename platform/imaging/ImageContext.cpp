/*
 * Turns lazy images into 8-bit premultiplied pixels in byte order B, G, R, A. A render call scales
 * and moves the image so that output pixels are whole units, splits the output into square tiles,
 * and lets a shared thread pool render each tile into float scratch memory. A sink then encodes
 * each tile's rows through the sRGB tables, flipping the engine's y-up rows to top-down bitmap
 * rows. drawImage follows the same path into a caller's bitmap and blends source-over. Encoding
 * has a scalar path and an SSE2 path; the SSE2 path handles four opaque pixels at once and sends
 * any other group through the scalar pixel code.
 */
#include "platform/imaging/ImageContext.h"

#include "platform/foundation/Dispatch.h"
#include "platform/imaging/ImageContextPrivate.h"
#include "platform/imaging/SrgbPrivate.h"

#include <QTransform>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mv {

namespace {

// 2^28 pixels at 4 bytes each is the 1 GB bound; it is checked before any allocation.
constexpr qint64 kMaxPixels = qint64(1) << 28; // 1 GB of BGRA

// A fixed set of worker threads that help render the tiles of one call. The calling thread works
// too, so a call finishes even when every worker is busy with another call.
class RenderPool {
public:
    // Created on first use with one thread per usable processor, the caller included, and never
    // deleted.
    static RenderPool& shared()
    {
        static RenderPool* pool = new RenderPool(usableProcessorCount());
        return *pool;
    }

    // The workers plus the calling thread.
    int size() const { return int(m_workers.size()) + 1; }

    // Runs work(i) for every i in [0, count) on up to `threads` threads; returns when all are done.
    void run(int count, int threads, const std::function<void(int)>& work)
    {
        if (count <= 0)
            return;
        // With threads 8 and only 3 tiles, 3 threads take part; threads 0 becomes 1, which runs
        // everything inline.
        threads = std::clamp(threads, 1, std::min(size(), count));
        if (threads == 1) {
            for (int i = 0; i < count; ++i)
                work(i);
            return;
        }
        auto job = std::make_shared<Job>();
        job->count = count;
        job->work = &work;
        {
            std::lock_guard lock(m_mutex);
            // One queue entry per helper wanted; each worker that pops one joins the same job, so
            // at most threads − 1 workers help.
            for (int i = 1; i < threads; ++i)
                m_queue.push_back(job);
        }
        m_wake.notify_all();
        // The caller drains too, so progress never waits on a free worker.
        job->drain();
        std::unique_lock lock(job->mutex);
        // Waits for completions, not for the index counter, because a helper may still be inside
        // work(i) after next has passed count.
        job->finished.wait(lock, [&] { return job->done == job->count; });
        // Late helpers find no tile left and never touch `work` again.
        job->work = nullptr;
    }

private:
    // Shared by the caller and its helpers through shared_ptr, so a helper that pops it after run
    // has returned still finds a live object.
    struct Job {
        std::atomic<int> next { 0 };
        int count = 0;
        int done = 0;
        const std::function<void(int)>* work = nullptr;
        std::mutex mutex;
        std::condition_variable finished;

        void drain()
        {
            for (;;) {
                // fetch_add gives each index to exactly one thread.
                const int i = next.fetch_add(1);
                if (i >= count)
                    return;
                (*work)(i);
                // done is counted under the mutex so the waiting caller cannot miss the final
                // notify.
                std::lock_guard lock(mutex);
                if (++done == count)
                    finished.notify_all();
            }
        }
    };

    explicit RenderPool(int threads)
    {
        for (int i = 1; i < threads; ++i)
            m_workers.emplace_back([this] { loop(); });
    }

    void loop()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_queue.empty(); });
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // A stale entry whose tiles are all taken is dropped without touching work.
            if (job->next.load() < job->count)
                job->drain();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::vector<std::thread> m_workers; // live for the process
};

// Into [0, 1]; NaN becomes 0, so no value can index outside the tables.
inline float unit(float v)
{
    return v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
}

// Compositing leaves opaque pixels a rounding error away from 1: they encode as opaque.
constexpr float kNearlyOpaque = 254.9f / 255.f;
// A unit value v reads table entry int(v × kEncodeScale + 0.5), the nearest entry.
constexpr float kEncodeScale = float(srgb::Tables::kEncodeSize);

// Writes one pixel as bytes B, G, R, A (d[0] blue, d[3] alpha), premultiplied.
inline void encodePixel(const srgb::Tables& t, const float* s, uchar* d)
{
    constexpr float K = kEncodeScale;
    const float a = unit(s[3]);
    // For an opaque pixel, premultiplied equals straight, so the linear channels go directly
    // through the 8-bit table.
    if (a >= kNearlyOpaque) {
        d[2] = t.encode8[int(unit(s[0]) * K + 0.5f)];
        d[1] = t.encode8[int(unit(s[1]) * K + 0.5f)];
        d[0] = t.encode8[int(unit(s[2]) * K + 0.5f)];
        d[3] = 255;
        return;
    }
    // Alpha is rounded to 8 bits first; any alpha below 0.5/255 makes the whole pixel zero.
    const int a8 = int(a * 255.f + 0.5f);
    if (a8 == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        return;
    }
    // A translucent pixel is unpremultiplied, encoded through the float table, multiplied by alpha
    // again and rounded. Capping at a8 keeps each colour byte no larger than alpha, as
    // premultiplied 8-bit pixels need.
    const float inv = 1.f / a;
    uchar c[3];
    for (int k = 0; k < 3; ++k) {
        const float v = unit(s[k] * inv);
        c[k] = uchar(std::min(int(t.encodeF[int(v * K + 0.5f)] * a + 0.5f), a8));
    }
    d[2] = c[0];
    d[1] = c[1];
    d[0] = c[2];
    d[3] = uchar(a8);
}

} // namespace

namespace detail {

void encodeRowScalar(const float* s, uchar* d, int n)
{
    const srgb::Tables& t = srgb::tables();
    for (int i = 0; i < n; ++i, s += 4, d += 4)
        encodePixel(t, s, d);
}

// Takes 16 input floats per four pixels and writes 4 bytes per pixel; stream asks for non-temporal
// stores where possible.
void encodeRow(const float* s, uchar* d, int n, bool stream)
{
    const srgb::Tables& t = srgb::tables();
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time. Opaque groups (nearly all of a frame) take their table indices straight
    // from SIMD registers, 16-bit packed, and leave as one 16-byte store; any other group takes the
    // general path per pixel and the row goes on in SIMD.
    const uint8_t* e = t.encode8;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f), k = _mm_set1_ps(kEncodeScale),
                 half = _mm_set1_ps(0.5f), opaque = _mm_set1_ps(kNearlyOpaque);
    const auto index = [&](__m128 v) {
        // max first: NaN becomes 0 as in unit().
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(_mm_max_ps(v, zero), one), k), half));
    };
    for (; i + 4 <= n; i += 4, s += 16, d += 16) {
        const __m128 v0 = _mm_loadu_ps(s), v1 = _mm_loadu_ps(s + 4), v2 = _mm_loadu_ps(s + 8),
                     v3 = _mm_loadu_ps(s + 12);
        // unpackhi(v0, v1) is (v0[2], v1[2], v0[3], v1[3]); the shuffle keeps the upper two lanes
        // of each pair, giving the alphas v0[3], v1[3], v2[3], v3[3].
        const __m128 alpha
            = _mm_shuffle_ps(_mm_unpackhi_ps(v0, v1), _mm_unpackhi_ps(v2, v3), _MM_SHUFFLE(3, 2, 3, 2));
        if (_mm_movemask_ps(_mm_cmpge_ps(alpha, opaque)) != 15) { // NaN alpha compares false
            for (int q = 0; q < 4; ++q)
                encodePixel(t, s + 4 * q, d + 4 * q);
            continue;
        }
        // Packing to 16 bits puts pixel 0's R, G, B indices in lanes 0–2 of p01 and pixel 1's in
        // lanes 4–6, and likewise pixels 2 and 3 in p23. Lanes 3 and 7 hold alpha and are not
        // read.
        const __m128i p01 = _mm_packs_epi32(index(v0), index(v1));
        const __m128i p23 = _mm_packs_epi32(index(v2), index(v3));
        // 0xAARRGGBB in a 32-bit lane lands in memory as B, G, R, A on little-endian x86, matching
        // encodePixel.
        const auto px = [e](uint32_t r, uint32_t g, uint32_t b) {
            return int(0xff000000u | uint32_t(e[r]) << 16 | uint32_t(e[g]) << 8 | uint32_t(e[b]));
        };
        const __m128i v
            = _mm_setr_epi32(px(uint32_t(_mm_extract_epi16(p01, 0)), uint32_t(_mm_extract_epi16(p01, 1)),
                                 uint32_t(_mm_extract_epi16(p01, 2))),
                px(uint32_t(_mm_extract_epi16(p01, 4)), uint32_t(_mm_extract_epi16(p01, 5)),
                    uint32_t(_mm_extract_epi16(p01, 6))),
                px(uint32_t(_mm_extract_epi16(p23, 0)), uint32_t(_mm_extract_epi16(p23, 1)),
                    uint32_t(_mm_extract_epi16(p23, 2))),
                px(uint32_t(_mm_extract_epi16(p23, 4)), uint32_t(_mm_extract_epi16(p23, 5)),
                    uint32_t(_mm_extract_epi16(p23, 6))));
        // Non-temporal stores need 16-byte alignment; an unaligned destination takes a normal
        // store.
        if (stream && (reinterpret_cast<uintptr_t>(d) & 15) == 0)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    }
#else
    (void)stream;
#endif
    // Handles the last 0 to 3 pixels, or the whole row without SSE2.
    for (; i < n; ++i, s += 4, d += 4)
        encodePixel(t, s, d);
}

} // namespace detail

namespace {

// Renders `region` (y-up pixels of `image`) in tiles, handing each finished tile to `sink`.
bool renderTiles(const ImageRef& image, const QRect& region, int tileSize, int threads,
    const std::function<void(const Tile&)>& sink)
{
    // Ceiling division: width 1000 with 256-pixel tiles gives 4 columns, the last one 232 wide.
    const int cols = (region.width() + tileSize - 1) / tileSize;
    const int rows = (region.height() + tileSize - 1) / tileSize;
    std::atomic<bool> failed { false };
    RenderPool::shared().run(cols * rows, threads, [&](int i) {
        const int cx = i % cols, cy = i / cols;
        const QRect r(region.x() + cx * tileSize, region.y() + cy * tileSize,
            std::min(tileSize, region.width() - cx * tileSize),
            std::min(tileSize, region.height() - cy * tileSize));
        // The buffer comes from the arena of whichever thread runs the tile and is freed before
        // that thread's next tile. sink may run on several threads at once, each on a disjoint
        // rectangle.
        try {
            TileBuffer buffer(r, 4);
            renderImage(image, buffer);
            sink(buffer.tile());
        } catch (...) {
            // Out of memory inside a node: the whole render fails cleanly.
            failed = true;
        }
    });
    // A failed tile does not stop the others; the result only reports that some tile failed.
    return !failed;
}

} // namespace

ImageContext::ImageContext(int threads)
{
    setThreadCount(threads);
}

std::shared_ptr<ImageContext> ImageContext::withBitmap(QImage* bitmap)
{
    if (!bitmap || bitmap->isNull())
        return nullptr;
    // The conversion happens in place, so the caller's QImage changes format; drawImage's blend
    // reads these bytes as premultiplied.
    if (bitmap->format() != QImage::Format_ARGB32_Premultiplied)
        bitmap->convertTo(QImage::Format_ARGB32_Premultiplied);
    auto context = std::make_shared<ImageContext>();
    context->m_bitmap = bitmap;
    return context;
}

void ImageContext::setThreadCount(int threads)
{
    const int all = RenderPool::shared().size();
    // Zero or negative asks for the whole pool; larger counts are capped at its size.
    m_threads = threads <= 0 ? all : std::min(threads, all);
}

void ImageContext::setTileSize(int pixels)
{
    // Tile edges are kept between 16 and 4096 pixels.
    m_tile = std::clamp(pixels, 16, 4096);
}

QImage ImageContext::render(const ImageRef& image) const
{
    // An infinite image has no size to render at scale 1.
    if (!image || image->isInfinite())
        return {};
    return render(image, image->extent(), 1.0);
}

QImage ImageContext::render(const ImageRef& image, const QRectF& rect, double scale) const
{
    if (!image || isInfiniteRect(rect) || !(scale > 0) || !std::isfinite(scale))
        return {};
    // The output size is rounded: width 100.4 at scale 2 gives 201 pixels. The ! comparisons also
    // reject NaN.
    const double w = std::round(rect.width() * scale), h = std::round(rect.height() * scale);
    if (!(w >= 1) || !(h >= 1) || w * h > double(kMaxPixels))
        return {};
    QImage out(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    if (!render(image, rect, scale, out.bits(), out.bytesPerLine(), out.size()))
        return {};
    return out;
}

bool ImageContext::render(const ImageRef& image, const QRectF& rect, double scale, uchar* data,
    qsizetype bytesPerRow, const QSize& size) const
{
    return render(image, rect, scale, data, bytesPerRow, size, {});
}

bool ImageContext::render(const ImageRef& image, const QRectF& rect, double scale, uchar* data,
    qsizetype bytesPerRow, const QSize& size, const std::function<void(const QRect&)>& tileDone) const
{
    // Also rejects rows shorter than 4 bytes per pixel and images over the pixel bound, before any
    // work starts.
    if (!image || !data || isInfiniteRect(rect) || !(scale > 0) || !std::isfinite(scale)
        || !std::isfinite(rect.x()) || !std::isfinite(rect.y()) || size.isEmpty()
        || qint64(size.width()) * size.height() > kMaxPixels || bytesPerRow < qsizetype(size.width()) * 4)
        return false;
    // Output pixel (i, j) from the bottom covers [i, i + 1] × [j, j + 1] of the scaled image moved
    // to the rectangle's origin.
    const QTransform toOutput(scale, 0, 0, scale, -rect.x() * scale, -rect.y() * scale);
    const ImageRef scaled = image->transformed(toOutput);
    const int height = size.height();
    return renderTiles(scaled, QRect(0, 0, size.width(), height), m_tile, m_threads, [&](const Tile& t) {
        // Engine row y counts from the bottom, so it goes to output row height − 1 − y: with
        // height 480, row 0 is written to row 479.
        for (int y = t.rect.y(); y < t.rect.y() + t.rect.height(); ++y)
            detail::encodeRow(t.row(y),
                data + qsizetype(height - 1 - y) * bytesPerRow + qsizetype(t.rect.x()) * 4, t.rect.width(),
                !tileDone); // a tile read again at once stays in the cache
        // tileDone gets the tile in top-down output terms: a tile at y 0 with height 64 in a
        // 480-row image is reported at y 416.
        if (tileDone)
            tileDone(
                QRect(t.rect.x(), height - t.rect.y() - t.rect.height(), t.rect.width(), t.rect.height()));
#if defined(__SSE2__)
        else
            _mm_sfence(); // streamed stores are visible before the tile counts as done
#endif
    });
}

bool ImageContext::drawImage(const ImageRef& image, const QRectF& inRect, const QRectF& fromRect)
{
    if (!m_bitmap || m_bitmap->isNull())
        return false;
    // The cases with nothing to draw succeed; only a missing bitmap or a failed render returns
    // false.
    if (!image || isInfiniteRect(inRect) || isInfiniteRect(fromRect) || !(fromRect.width() > 0)
        || !(fromRect.height() > 0) || !(inRect.width() > 0) || !(inRect.height() > 0))
        return true; // nothing to draw
    // Maps fromRect onto inRect: fromRect (10, 0, 100, 50) onto inRect (0, 0, 200, 100) gives sx 2
    // and dx −20, so x 10 goes to 0 and x 110 to 200.
    const double sx = inRect.width() / fromRect.width(), sy = inRect.height() / fromRect.height();
    const QTransform map(sx, 0, 0, sy, inRect.x() - fromRect.x() * sx, inRect.y() - fromRect.y() * sy);
    const ImageRef placed = image->cropped(fromRect)->transformed(map);
    if (!placed)
        return true;
    // Rounded out and clipped to the bitmap, in y-up pixel terms. Pixels outside the placed extent
    // render as zero and leave the bitmap as it was.
    const QRect region = pixelBounds(inRect).intersected(QRect(0, 0, m_bitmap->width(), m_bitmap->height()));
    if (region.isEmpty())
        return true;
    const int height = m_bitmap->height();
    uchar* bits = m_bitmap->bits();
    const qsizetype bpl = m_bitmap->bytesPerLine();
    return renderTiles(placed, region, m_tile, m_threads, [&](const Tile& t) {
        // Each tile gets its own row scratch, so tiles running at the same time never share it.
        std::vector<uchar> row(size_t(t.rect.width()) * 4);
        for (int y = t.rect.y(); y < t.rect.y() + t.rect.height(); ++y) {
            detail::encodeRow(t.row(y), row.data(), t.rect.width());
            uchar* d = bits + qsizetype(height - 1 - y) * bpl + qsizetype(t.rect.x()) * 4;
            for (int i = 0; i < t.rect.width() * 4; i += 4) {
                // Source-over on premultiplied bytes: each byte becomes source + destination ×
                // (255 − source alpha) / 255, rounded. An opaque source replaces the pixel, and a
                // fully transparent one (k 255) leaves it unchanged.
                const int k = 255 - row[size_t(i) + 3];
                for (int c = 0; c < 4; ++c)
                    d[i + c] = uchar(row[size_t(i + c)] + (d[i + c] * k + 127) / 255);
            }
        }
    });
}

} // namespace mv
