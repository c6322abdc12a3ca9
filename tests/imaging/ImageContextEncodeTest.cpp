#include "platform/imaging/ImageContextPrivate.h"

#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Rows that exercise every branch of the output encoding: opaque runs with overshoot and NaN
// colour, alpha just below and at the opaque threshold, transparent, translucent, NaN and
// infinite alpha, groups of four mixing kinds, and lengths that are not a multiple of four.
std::vector<float> mixedRow(int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float alphas[] = { 1.f, 1.f, 1.f, 254.9f / 255.f, 254.8f / 255.f, 0.999f, 1.0001f, 0.f, 0.5f,
        1.f / 512, nan, inf, -1.f };
    std::vector<float> row(size_t(n) * 4);
    for (int i = 0; i < n; ++i) {
        float* p = &row[size_t(i) * 4];
        // Long opaque runs (the common case) broken now and then.
        const bool opaqueRun = (i / 8) % 3 != 2;
        const float a = opaqueRun ? 1.f : alphas[rng.bounded(int(std::size(alphas)))];
        for (int c = 0; c < 3; ++c) {
            const int kind = int(rng.bounded(20));
            p[c] = kind == 0 ? -0.25f
                : kind == 1  ? 1.3f
                : kind == 2  ? nan
                : kind == 3  ? float(rng.bounded(16385)) / 16384.f // exact table steps
                             : float(rng.generateDouble()) * (std::isfinite(a) ? std::max(a, 0.f) : 1.f);
        }
        p[3] = a;
    }
    return row;
}

TEST(ImageContextEncode, FastRowsGiveTheSameBytesAsThePixelByPixelPath)
{
    for (const int n : { 0, 1, 3, 4, 7, 16, 61, 128, 1000 }) {
        for (const quint32 seed : { 1u, 2u, 3u }) {
            const std::vector<float> row = mixedRow(n, seed);
            std::vector<uchar> expected(size_t(n) * 4), cached(size_t(n) * 4 + 2, 0xAB),
                streamed(size_t(n) * 4 + 16);
            mv::detail::encodeRowScalar(row.data(), expected.data(), n);
            mv::detail::encodeRow(row.data(), cached.data() + 1, n); // unaligned
            // From a 16-byte boundary, written past the cache.
            auto* aligned = reinterpret_cast<uchar*>(
                (reinterpret_cast<uintptr_t>(streamed.data()) + 15) & ~uintptr_t(15));
            mv::detail::encodeRow(row.data(), aligned, n, true);
            for (int i = 0; i < n * 4; ++i) {
                ASSERT_EQ(cached[size_t(i) + 1], expected[size_t(i)]) << "n " << n << " byte " << i;
                ASSERT_EQ(aligned[i], expected[size_t(i)]) << "streamed, n " << n << " byte " << i;
            }
            EXPECT_EQ(cached[0], 0xAB); // nothing written outside the row
            EXPECT_EQ(cached[size_t(n) * 4 + 1], 0xAB);
        }
    }
}

TEST(ImageContextEncode, ColourNeverExceedsAlphaAndNaNEncodesAsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> row = { 2.f, 0.5f, nan, 0.25f, /**/ nan, nan, nan, nan, /**/ 1.f, 1.f, 1.f, 1.f,
        /**/ -1.f, 0.f, 3.f, 1.f };
    uchar out[16];
    mv::detail::encodeRow(row.data(), out, 4);
    // Translucent: colour clamped to its alpha (64), NaN colour 0. BGRA order.
    EXPECT_EQ(out[3], 64);
    EXPECT_EQ(out[2], 64);
    EXPECT_LE(out[1], 64);
    EXPECT_EQ(out[0], 0);
    for (int c = 4; c < 8; ++c)
        EXPECT_EQ(out[c], 0);
    for (int c = 8; c < 12; ++c)
        EXPECT_EQ(out[c], 255);
    EXPECT_EQ(out[12], 255); // blue overshoot clamps
    EXPECT_EQ(out[13], 0);
    EXPECT_EQ(out[14], 0);
    EXPECT_EQ(out[15], 255);
}

} // namespace
