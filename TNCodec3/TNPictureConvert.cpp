/*
 * Converts 32-bit BGRA pictures to limited-range BT.709 YUV 4:2:0 one row pair at a time, where
 * each 2 × 2 pixel block yields four luma bytes and one Cb and one Cr byte. convertRows takes 16
 * columns per step with SSE2 when the build has it. It hands the remaining columns, or all of them
 * without SSE2, to convertScalar, and both paths use the same fixed-point sums and shifts.
 * convertBGRAToYUV420 checks its input, then either converts on the calling thread or splits the
 * rows into strips run on the global dispatch queue and waits for all of them.
 */
#include "TNCodec3/TNPictureConvertPrivate.h"
#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tn {

namespace {

// BT.709 in 1/32768 steps, scaled to the limited ranges (219 and 224 of 255). Each set is
// rounded so that white gives Y 235 and every grey gives Cb = Cr = 128 exactly.
constexpr int kYR = 5983, kYG = 20127, kYB = 2032;
// Blue's Cb weight 14392 is 112/255 of 32768, so pure blue reaches 128 + 112 = 240 and yellow,
// with the opposite sum, 16; results stay within 16..240, so the byte casts and the 16-bit packs
// below never clip.
constexpr int kCbR = -3298, kCbG = -11094, kCbB = 14392;
constexpr int kCrR = 14392, kCrG = -13073, kCrB = -1319;
static_assert(kCbR + kCbG + kCbB == 0 && kCrR + kCrG + kCrB == 0);
// Worked example: the luma weights sum to 28142 (219/255 of 32768), so white gives (28142 × 255 +
// kYOffset) >> 15 = 7716882 >> 15 = 235, and black gives kYOffset >> 15 = 16.
constexpr int kYOffset = (16 << 15) + (1 << 14); // plus a half for rounding
constexpr int kCOffset = (128 << 17) + (1 << 16); // chroma sums four pixels: two more bits

// Reads B, G, R at byte offsets 0, 1, 2 and ignores the alpha at 3.
inline uint8_t luma(const uint8_t* p)
{
    return uint8_t((kYR * p[2] + kYG * p[1] + kYB * p[0] + kYOffset) >> 15);
}

// Columns [x0, width) of one row pair, one 2 × 2 block at a time.
void convertScalar(const uint8_t* r0, const uint8_t* r1, int x0, int width, uint8_t* y0, uint8_t* y1,
    uint8_t* cb, uint8_t* cr)
{
    // Each step writes two luma bytes in both rows and one byte of each chroma plane at x / 2;
    // width is even, so x + 1 never passes the last column.
    for (int x = x0; x < width; x += 2) {
        const uint8_t *a = r0 + x * 4, *b = r1 + x * 4;
        y0[x] = luma(a);
        y0[x + 1] = luma(a + 4);
        y1[x] = luma(b);
        y1[x + 1] = luma(b + 4);
        // For a grey block of value v, the Cb weights sum to 0, so the result is (0 + kCOffset) >>
        // 17 = 128 whatever v is.
        const int sb = a[0] + a[4] + b[0] + b[4];
        const int sg = a[1] + a[5] + b[1] + b[5];
        const int sr = a[2] + a[6] + b[2] + b[6];
        cb[x / 2] = uint8_t((kCbR * sr + kCbG * sg + kCbB * sb + kCOffset) >> 17);
        cr[x / 2] = uint8_t((kCrR * sr + kCrG * sg + kCrB * sb + kCOffset) >> 17);
    }
}

#if defined(__SSE2__)
// Two coefficients per 32-bit lane, to multiply the 16-bit words (B, R) and (G, A) of a pixel.
inline __m128i pairs(int low, int high)
{
    // The coefficients go through int16_t so negative ones become two's-complement words, since
    // _mm_madd_epi16 reads each word as signed; every constant here fits in 16 bits (the largest
    // is 20127).
    return _mm_set1_epi32(int(uint32_t(uint16_t(int16_t(low))) | uint32_t(uint16_t(int16_t(high))) << 16));
}

// mask keeps the low byte of each 16-bit word, which on a BGRA pixel is (B, R); shifted right by 8
// first, it is (G, A). The G pairs carry 0 for A, which is how alpha drops out.
struct Coefficients {
    __m128i mask = _mm_set1_epi32(0x00FF00FF);
    __m128i yBR = pairs(kYB, kYR), yG = pairs(kYG, 0), yOffset = _mm_set1_epi32(kYOffset);
    __m128i cbBR = pairs(kCbB, kCbR), cbG = pairs(kCbG, 0), crBR = pairs(kCrB, kCrR), crG = pairs(kCrG, 0);
    __m128i cOffset = _mm_set1_epi32(kCOffset);
};

// 16 pixels of one row to 16 luma bytes.
inline __m128i luma16(const Coefficients& k, const __m128i px[4])
{
    // Each of the four registers holds 4 pixels; the two madds give B·kYB + R·kYR and G·kYG in
    // each 32-bit lane, one lane per pixel.
    __m128i y[4];
    for (int i = 0; i < 4; ++i) {
        const __m128i br = _mm_and_si128(px[i], k.mask);
        const __m128i ga = _mm_and_si128(_mm_srli_epi32(px[i], 8), k.mask);
        y[i] = _mm_srli_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(br, k.yBR), _mm_madd_epi16(ga, k.yG)), k.yOffset), 15);
    }
    // Luma values 16..235 fit both packs, so the signed and then unsigned saturation never clips
    // and the bytes keep pixel order.
    return _mm_packus_epi16(_mm_packs_epi32(y[0], y[1]), _mm_packs_epi32(y[2], y[3]));
}

// The (B, R) or (G, A) word sums of the 2 × 2 blocks of 8 columns: 4 blocks, one per lane.
inline __m128i blockSums(__m128i top0, __m128i top1, __m128i bottom0, __m128i bottom1)
{
    // top0/bottom0 hold columns 0-3 and top1/bottom1 columns 4-7; adding the rows first gives
    // vertical sums of at most 510 per word.
    const __m128 p = _mm_castsi128_ps(_mm_add_epi16(top0, bottom0));
    const __m128 q = _mm_castsi128_ps(_mm_add_epi16(top1, bottom1));
    // The float shuffles only move 32-bit lanes: (2,0,2,0) gathers columns 0, 2, 4, 6 and
    // (3,1,3,1) columns 1, 3, 5, 7, so adding them puts block j (columns 2j and 2j+1) in lane j,
    // with sums of at most 1020.
    return _mm_add_epi16(_mm_castps_si128(_mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1))));
}

inline __m128i chroma(
    const __m128i& br, const __m128i& ga, const __m128i& cBR, const __m128i& cG, const __m128i& offset)
{
    // Arithmetic shift, as in the scalar path; the offset keeps the sum non-negative in any case.
    return _mm_srai_epi32(
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(br, cBR), _mm_madd_epi16(ga, cG)), offset), 17);
}
#endif

// Rows [row0, row1) (even bounds) of the picture.
void convertRows(
    const uint8_t* bgra, ptrdiff_t stride, int width, int row0, int row1, const YUV420Planes& out)
{
#if defined(__SSE2__)
    const Coefficients k;
#endif
    for (int row = row0; row < row1; row += 2) {
        const uint8_t* r0 = bgra + row * stride;
        const uint8_t* r1 = r0 + stride;
        uint8_t* y0 = out.y + row * out.yStride;
        uint8_t* y1 = y0 + out.yStride;
        uint8_t* cb = out.cb + (row / 2) * out.cbStride;
        uint8_t* cr = out.cr + (row / 2) * out.crStride;
        int x = 0;
#if defined(__SSE2__)
        // Takes 16 columns (64 bytes of each row) per step while they fit; for example, width 1928
        // leaves 8 columns for convertScalar.
        for (; x + 16 <= width; x += 16) {
            __m128i a[4], b[4];
            for (int i = 0; i < 4; ++i) {
                a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + (x + 4 * i) * 4));
                b[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + (x + 4 * i) * 4));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), luma16(k, a));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), luma16(k, b));
            __m128i br[4], ga[4];
            // h = 0 covers columns 0-7 (a[0], a[1]) and h = 1 columns 8-15, giving eight chroma
            // blocks in two registers of four.
            for (int h = 0; h < 2; ++h) {
                const int i = 2 * h;
                br[h] = blockSums(_mm_and_si128(a[i], k.mask), _mm_and_si128(a[i + 1], k.mask),
                    _mm_and_si128(b[i], k.mask), _mm_and_si128(b[i + 1], k.mask));
                ga[h] = blockSums(_mm_and_si128(_mm_srli_epi32(a[i], 8), k.mask),
                    _mm_and_si128(_mm_srli_epi32(a[i + 1], 8), k.mask),
                    _mm_and_si128(_mm_srli_epi32(b[i], 8), k.mask),
                    _mm_and_si128(_mm_srli_epi32(b[i + 1], 8), k.mask));
            }
            // Packs blocks 0-7 into 8 signed words per plane; the unsigned pack then puts Cb in
            // the low 8 bytes and Cr in the high 8 bytes of one register.
            const __m128i cb8 = _mm_packs_epi32(chroma(br[0], ga[0], k.cbBR, k.cbG, k.cOffset),
                chroma(br[1], ga[1], k.cbBR, k.cbG, k.cOffset));
            const __m128i cr8 = _mm_packs_epi32(chroma(br[0], ga[0], k.crBR, k.crG, k.cOffset),
                chroma(br[1], ga[1], k.crBR, k.crG, k.cOffset));
            const __m128i both = _mm_packus_epi16(cb8, cr8);
            // Stores exactly 8 bytes per plane, moving the high half down for Cr, so nothing past
            // x / 2 + 7 is written.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), both);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_unpackhi_epi64(both, both));
        }
#endif
        // Finishes the columns SSE2 did not reach; without SSE2, x is still 0 and this does the
        // whole row pair.
        convertScalar(r0, r1, x, width, y0, y1, cb, cr);
    }
}

} // namespace

bool convertBGRAToYUV420(
    const uint8_t* bgra, ptrdiff_t stride, int width, int height, const YUV420Planes& out, int threads)
{
    // (width | height) & 1 catches an odd size in either dimension; nothing is written on failure.
    if (!bgra || width <= 0 || height <= 0 || (width | height) & 1 || !out.y || !out.cb || !out.cr)
        return false;
    // Strips of whole row pairs; small pictures are not worth a hand-over.
    const int pairs = height / 2;
    // Example: 1920 × 1080 has 2073600 pixels, giving 15 by area, so threads = 8 yields 8 strips.
    // Under 131072 pixels, or with threads below 1, it becomes 1. The cap at pairs keeps every
    // strip at least one row pair, and the 64-bit product keeps large sizes from overflowing int.
    const int strips = std::clamp(std::min(threads, int(int64_t(width) * height / (128 * 1024))), 1, pairs);
    if (strips == 1) {
        convertRows(bgra, stride, width, 0, height, out);
        return true;
    }
    // Counts the strips handed to the queue; strip 0 runs here and is not counted.
    struct Latch {
        std::mutex mutex;
        std::condition_variable done;
        int left;
    } latch { {}, {}, strips - 1 };
    const auto strip = [&](int i) {
        // Boundaries are doubled row-pair indices, so every strip starts on an even row and no
        // chroma row is shared; with 540 pairs and 8 strips, strip 1 covers rows [134, 270).
        convertRows(bgra, stride, width, 2 * (pairs * i / strips), 2 * (pairs * (i + 1) / strips), out);
    };
    for (int i = 1; i < strips; ++i) {
        // The tasks capture latch and strip by reference, so this function must not return before
        // every task has signalled; the wait below ensures that.
        mv::DispatchQueue::global(mv::QueuePriority::High).async([&latch, &strip, i] {
            strip(i);
            std::lock_guard lock(latch.mutex);
            // Notifying while the mutex is still held keeps the waiter from seeing 0, returning
            // and destroying the latch before notify_one runs.
            if (--latch.left == 0)
                latch.done.notify_one();
        });
    }
    // The caller converts its own strip instead of idling, then waits for the others.
    strip(0);
    std::unique_lock lock(latch.mutex);
    latch.done.wait(lock, [&] { return latch.left == 0; });
    return true;
}

} // namespace tn
