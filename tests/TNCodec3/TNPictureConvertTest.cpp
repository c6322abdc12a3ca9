/*
 * Checks the BGRA to YUV 4:2:0 converter against a floating-point BT.709 limited-range formula.
 * Picture owns a BGRA buffer and three planes filled with 0xEE, so any byte the converter never
 * writes stays recognisable. It hands the converter the plane pointers with the pitches the tests
 * index by: width for luma and width / 2 for chroma. The tests compare fixed colours with table
 * values and random noise with the formula, where each chroma sample is the mean of a 2x2 block.
 * They also check that four threads give the same bytes as one, and that odd, zero or negative
 * sizes are refused with the planes left untouched.
 */
#include "TNCodec3/TNPictureConvertPrivate.h"

#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// BT.709 limited range from 8-bit RGB, in floating point.
struct Ycc {
    double y, cb, cr;
};
// The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), so full blue gives Cb = 128 + 224 * (255
// - 18.41) / 473.18 = 128 + 112 = 240, and white gives Y = 16 + 219 = 235.
Ycc reference(double r, double g, double b)
{
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return { 16 + 219 * luma / 255, 128 + 224 * (b - luma) / (1.8556 * 255),
        128 + 224 * (r - luma) / (1.5748 * 255) };
}

struct Picture {
    int width, height;
    std::vector<uint8_t> bgra, y, cb, cr;
    // The chroma planes get one spare row and column beyond the w / 2 by h / 2 area the converter
    // fills. For 34x4 that is 18 * 3 = 54 bytes, of which 17 * 2 are written.
    Picture(int w, int h)
        : width(w)
        , height(h)
        , bgra(size_t(w) * h * 4)
        , y(size_t(w) * h, 0xEE)
        , cb(size_t(w / 2 + 1) * (h / 2 + 1), 0xEE)
        , cr(cb.size(), 0xEE)
    {
    }
    tn::YUV420Planes planes() { return { y.data(), cb.data(), cr.data(), width, width / 2, width / 2 }; }
    bool convert(int threads = 1)
    {
        // The source rows are tightly packed, 4 bytes per pixel.
        return tn::convertBGRAToYUV420(bgra.data(), ptrdiff_t(width) * 4, width, height, planes(), threads);
    }
    // Returns the pixel's four bytes in B, G, R, A order, which is how the tests fill them.
    uint8_t* px(int x, int row) { return &bgra[(size_t(row) * width + x) * 4]; }
};

TEST(TNPictureConvert, KnownColoursGiveTheirLimitedRangeValues)
{
    struct Case {
        int r, g, b;
        // Worked for red: luma = 0.2126 * 255 = 54.2, so Y = 16 + 219 * 54.2 / 255 = 62.6, giving
        // 63, and Cr = 128 + 224 * 200.8 / 401.6 = 240.
        int y, cb, cr; // as the BT.709 tables give them
    };
    const Case cases[] = {
        { 0, 0, 0, 16, 128, 128 },
        { 255, 255, 255, 235, 128, 128 },
        { 128, 128, 128, 126, 128, 128 },
        { 255, 0, 0, 63, 102, 240 },
        { 0, 255, 0, 173, 42, 26 },
        { 0, 0, 255, 32, 240, 118 },
        { 255, 255, 0, 219, 16, 138 },
        { 0, 255, 255, 188, 154, 16 },
        { 255, 0, 255, 78, 214, 230 },
        { 200, 120, 40, 129, 85, 166 },
    };
    for (const Case& c : cases) {
        // 34 columns: the 16-pixel runs and the two left over; alpha is ignored.
        Picture p(34, 4);
        for (int row = 0; row < 4; ++row)
            for (int x = 0; x < 34; ++x) {
                uint8_t* q = p.px(x, row);
                // Alpha changes with x, so any use of it would spread the Y values along a row.
                q[0] = uint8_t(c.b), q[1] = uint8_t(c.g), q[2] = uint8_t(c.r), q[3] = uint8_t(x * 7);
            }
        ASSERT_TRUE(p.convert());
        const Ycc f = reference(c.r, c.g, c.b);
        // Checks that the reference formula reproduces the table within rounding, while the
        // converter below is allowed one step either way.
        EXPECT_NEAR(f.y, c.y, 0.5) << c.r << "," << c.g << "," << c.b; // the table itself
        for (size_t i = 0; i < 34 * 4; ++i)
            ASSERT_NEAR(p.y[i], c.y, 1) << c.r << "," << c.g << "," << c.b << " at " << i;
        // The chroma planes hold 17 * 2 samples at a pitch of 17, which covers every sample
        // written for this 34x4 picture.
        for (size_t i = 0; i < 17 * 2; ++i) {
            ASSERT_NEAR(p.cb[i], c.cb, 1) << c.r << "," << c.g << "," << c.b << " at " << i;
            ASSERT_NEAR(p.cr[i], c.cr, 1) << c.r << "," << c.g << "," << c.b << " at " << i;
        }
        // Greys must give exactly 128, not just within one step.
        if (c.r == c.g && c.g == c.b) {
            EXPECT_EQ(p.cb[0], 128); // greys carry no colour at all
            EXPECT_EQ(p.cr[0], 128);
        }
    }
}

TEST(TNPictureConvert, NoiseMatchesTheFormulaWithChromaAveragedOverEachBlock)
{
    // 70 = 4 * 16 + 6, and 10 rows give 5 chroma rows of 35 samples.
    Picture p(70, 10); // four 16-pixel runs and six columns left over per row
    QRandomGenerator rng(5);
    for (uint8_t& v : p.bgra)
        v = uint8_t(rng.bounded(256));
    ASSERT_TRUE(p.convert());
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* q = p.px(x, row);
            // 0.51 allows for rounding to the nearest integer plus a small margin for
            // floating-point error.
            ASSERT_NEAR(p.y[size_t(row) * 70 + x], reference(q[2], q[1], q[0]).y, 0.51) << x << "," << row;
        }
    for (int row = 0; row < p.height / 2; ++row)
        for (int x = 0; x < p.width / 2; ++x) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* q = p.px(2 * x + dx, 2 * row + dy);
                    b += q[0] / 4.0, g += q[1] / 4.0, r += q[2] / 4.0;
                }
            // The formula is linear in r, g and b, so converting the block's mean colour gives the
            // same value as averaging the four pixels' Cb and Cr.
            const Ycc f = reference(r, g, b);
            ASSERT_NEAR(p.cb[size_t(row) * 35 + x], f.cb, 0.51) << x << "," << row;
            ASSERT_NEAR(p.cr[size_t(row) * 35 + x], f.cr, 0.51) << x << "," << row;
        }
}

TEST(TNPictureConvert, StripsOnSeveralThreadsGiveTheSamePlanes)
{
    // 514 rows give 257 row pairs, which do not divide by four.
    Picture one(1024, 514), four(1024, 514);
    QRandomGenerator rng(9);
    for (uint8_t& v : one.bgra)
        v = uint8_t(rng.bounded(256));
    four.bgra = one.bgra;
    ASSERT_TRUE(one.convert(1));
    ASSERT_TRUE(four.convert(4));
    EXPECT_EQ(one.y, four.y);
    EXPECT_EQ(one.cb, four.cb);
    EXPECT_EQ(one.cr, four.cr);
}

TEST(TNPictureConvert, OddOrEmptySizesAreRefusedUntouched)
{
    for (const auto& [w, h] : { std::pair { 3, 4 }, { 4, 3 }, { 0, 2 }, { 2, 0 }, { -2, 2 } }) {
        // The buffers are at least 1x1, so the pointers are valid even when w or h is zero or
        // negative.
        Picture p(std::max(w, 1), std::max(h, 1));
        // The threads argument is left at its default, and the pitch of 16 is never used because
        // the size is refused first.
        EXPECT_FALSE(tn::convertBGRAToYUV420(p.bgra.data(), 16, w, h, p.planes())) << w << "x" << h;
        EXPECT_EQ(p.y[0], 0xEE);
        EXPECT_EQ(p.cb[0], 0xEE);
    }
}

} // namespace
