/*
 * Round-trips sample data through the zlib and gzip deflate and inflate helpers. It also checks
 * the level flag, empty input, damaged streams, multi-member gzip and very large expansion. Each
 * helper answers an optional that is empty on failure, so each test checks for a value before
 * comparing bytes.
 */
#include "media/NSDataCompression.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

QByteArray sampleBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives every run the same bytes, so a failure reproduces. Positions with i % 97
    // below 60 cycle through seven letters, and the other 37 of each 97 are random.
    QRandomGenerator random(42);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 97 < 60 ? 'a' + i % 7 : random.bounded(256)); // half compressible
    return bytes;
}

// The level zlib recorded in a zlib header: FLEVEL bits of the second byte.
int zlibHeaderLevel(const QByteArray& stream)
{
    return (uchar(stream[1]) >> 6) & 3;
}

TEST(NSDataCompression, RoundTripsBothWrappers)
{
    // Sizes run from a single byte to several hundred KiB, with one on each side of 16,384.
    for (int size : { 1, 100, 16384, 16385, 300000 }) {
        const QByteArray data = sampleBytes(size);
        const auto zlib = zlibDeflateWithLevel(data, 1);
        ASSERT_TRUE(zlib);
        EXPECT_EQ(zlibInflate(*zlib), data);
        EXPECT_EQ(gzipInflate(*zlib), data); // the automatic reader takes zlib streams too
        const auto gzip = gzipDeflate(data);
        ASSERT_TRUE(gzip);
        EXPECT_EQ(uchar((*gzip)[0]), 0x1f);
        EXPECT_EQ(gzipInflate(*gzip), data);
        EXPECT_FALSE(zlibInflate(*gzip)) << "the zlib reader refuses a gzip stream";
    }
}

TEST(NSDataCompression, LevelFlagZeroIsFastestAnythingElseBest)
{
    const QByteArray data = sampleBytes(50000);
    struct Case {
        int flag, headerLevel;
    };
    // FLEVEL 0 is levels 0-1, 3 is level 9.
    for (const Case c : { Case { 0, 0 }, Case { 1, 3 }, Case { 2, 3 }, Case { -1, 3 } })
        EXPECT_EQ(zlibHeaderLevel(*zlibDeflateWithLevel(data, c.flag)), c.headerLevel) << c.flag;
    // The default deflate must give exactly the bytes of flag 0, the fastest level.
    EXPECT_EQ(*zlibDeflate(data), *zlibDeflateWithLevel(data, 0));
}

TEST(NSDataCompression, EmptyInputAnswersItself)
{
    // Each of the four helpers must answer a present but empty result for empty input, not a
    // failure.
    for (auto op : { zlibDeflate, zlibInflate, gzipDeflate, gzipInflate }) {
        const auto result = op(QByteArray());
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->isEmpty());
    }
}

TEST(NSDataCompression, TruncatedOrCorruptStreamsFailWithoutPartialData)
{
    const QByteArray data = sampleBytes(40000);
    // A cut at 1 or 10 bytes ends inside the header, and the others end inside the body or the
    // trailer. Every cut must fail outright rather than hand back what was inflated so far.
    const QByteArray gzip = *gzipDeflate(data);
    for (qsizetype cut : { qsizetype(1), qsizetype(10), gzip.size() / 2, gzip.size() - 1 })
        EXPECT_FALSE(gzipInflate(gzip.left(cut))) << cut;
    QByteArray flipped = gzip;
    // XOR with 0x55 flips four bits of one byte in the middle of the stream.
    flipped[gzip.size() / 2] = char(flipped[gzip.size() / 2] ^ 0x55);
    EXPECT_FALSE(gzipInflate(flipped));
    EXPECT_FALSE(zlibInflate("definitely not zlib"));
}

TEST(NSDataCompression, OnlyTheFirstGzipMemberIsRead)
{
    const QByteArray first = sampleBytes(1000);
    // Two gzip members back to back. Inflating stops after the first and answers only its bytes.
    const QByteArray both = *gzipDeflate(first) + *gzipDeflate("second member");
    EXPECT_EQ(gzipInflate(both), first);
}

TEST(NSDataCompression, HighlyCompressibleDataInflatesBeyondTheInitialBuffer)
{
    const QByteArray zeros(64 << 20, '\0'); // ~64 KiB compressed, 1000x expansion
    const auto packed = zlibDeflate(zeros);
    ASSERT_TRUE(packed);
    // Under 1 MiB packed for 64 MiB out, so the output must grow far past its first buffer.
    EXPECT_LT(packed->size(), 1 << 20);
    EXPECT_EQ(zlibInflate(*packed), zeros);
}

} // namespace
