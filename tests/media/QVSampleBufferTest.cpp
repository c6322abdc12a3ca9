/*
 * Checks how sample descriptions size frames, how sample data blocks make silence and cut
 * sub-ranges, and how immutable and mutable sample buffers slice, append and replace frames
 * addressed by absolute frame ranges. Most cases use stereo 16-bit frames of 4 bytes built with
 * frames(), where each frame's bytes carry its tag, so the bytes of a slice show exactly which
 * frames were copied. Failing calls are checked for a null or unchanged result and also for the
 * log lines LogCapture takes, so each refusal must log exactly the expected line.
 */
#include "media/QVSampleBuffer.h"

#include "media/QVMutableSampleBuffer.h"
#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "tests/support/LogCapture.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using mv::test::LogCapture;

// 2-channel signed 16-bit: 4 bytes a frame.
std::shared_ptr<const QVSampleDescription> stereo16()
{
    // Format 1 with 2 channels gives 4 bytes a frame. Every frames() block and every byte offset
    // worked out below assumes that size.
    return QVSampleDescription::initWithSampleRate(48000, 2, 1);
}

// Frames whose 4 bytes all hold the frame's tag, so a slice shows which frames it copied.
QByteArray frames(std::initializer_list<char> tags)
{
    QByteArray bytes;
    // frames({'a','b'}) gives "aaaabbbb": 8 bytes, 2 frames.
    for (char tag : tags)
        bytes.append(4, tag);
    return bytes;
}

} // namespace

TEST(QVSampleDescription, BytesPerSampleFollowTheFormatTable)
{
    // Sizes for 2 channels, indexed by format number 0 to 4.
    const uint64_t expected[] = { 2, 4, 8, 8, 16 };
    for (QVSampleFormat format = 0; format <= 4; ++format) {
        auto description = QVSampleDescription::initWithSampleRate(44100, 2, format);
        ASSERT_TRUE(description) << format;
        EXPECT_EQ(description->bytesPerSample(), expected[format]) << format;
        // The size per channel times 3: for format 1 that is 4 / 2 * 3 = 6 bytes.
        EXPECT_EQ(QVSampleDescription::bytesPerSampleWithChannelCount(3, format), expected[format] / 2 * 3);
    }
    // A format outside the table has no size and answers 0.
    EXPECT_EQ(QVSampleDescription::bytesPerSampleWithChannelCount(2, 42), 0u);
    // A channel count whose product wraps is unusable, not a small number.
    EXPECT_EQ(QVSampleDescription::bytesPerSampleWithChannelCount(UINT64_MAX / 2 + 1, 1), 0u);
}

TEST(QVSampleDescription, PlanarAndUnknownFormatsAreRefusedWithAWarning)
{
    LogCapture log;
    // Formats 5 to 9 and values outside the table, including a negative one, give no description.
    // The log is taken on each pass, so each refusal must add exactly that one warning.
    for (QVSampleFormat format : { 5, 6, 7, 8, 9, 42, -1 }) {
        EXPECT_FALSE(QVSampleDescription::initWithSampleRate(48000, 2, format)) << format;
        EXPECT_EQ(log.take(), QStringList { "Warning: only support packed sample." }) << format;
    }
}

TEST(QVSampleDescription, EqualityComparesRateChannelsAndFormat)
{
    auto a = QVSampleDescription::initWithSampleRate(48000, 2, 1);
    // Equality holds against itself and against a separately made equal description, so it
    // compares values; a null other compares false.
    EXPECT_TRUE(a->isEqualTo(a));
    EXPECT_TRUE(a->isEqualTo(QVSampleDescription::initWithSampleRate(48000, 2, 1)));
    EXPECT_FALSE(a->isEqualTo(QVSampleDescription::initWithSampleRate(44100, 2, 1)));
    EXPECT_FALSE(a->isEqualTo(QVSampleDescription::initWithSampleRate(48000, 1, 1)));
    EXPECT_FALSE(a->isEqualTo(QVSampleDescription::initWithSampleRate(48000, 2, 3)));
    EXPECT_FALSE(a->isEqualTo(nullptr));
    EXPECT_EQ(a->channelLayout(), 0x3u);
}

TEST(QVSampleData, PlainBlockHasNoBytesAndTheNoRangeMarker)
{
    QVSampleData empty;
    EXPECT_TRUE(empty.data().isEmpty());
    // A default block has location NSNotFound and length 0, the same marker that
    // sampleDataWithRange answers with nothing and no log line.
    EXPECT_EQ(empty.range(), (QVRange { NSNotFound, 0 }));
}

TEST(QVSampleData, SilenceIsMidpoint127ForUnsigned8BitAndZeroOtherwise)
{
    auto u8 = QVSampleDescription::initWithSampleRate(48000, 2, 0);
    // Format 0 with 3 frames of 2 one-byte channels gives 6 bytes of 0x7F, and the range starting
    // at 7 is kept as given.
    auto silentU8 = QVSampleData::silentSampleDataWithDescription(*u8, { 7, 3 });
    ASSERT_TRUE(silentU8);
    EXPECT_EQ(silentU8->data(), QByteArray(6, char(0x7F)));
    EXPECT_EQ(silentU8->range(), (QVRange { 7, 3 }));

    auto silent16 = QVSampleData::silentSampleDataWithDescription(*stereo16(), { 0, 3 });
    ASSERT_TRUE(silent16);
    // 3 frames of 4 bytes give 12 zero bytes.
    EXPECT_EQ(silent16->data(), QByteArray(12, 0));

    LogCapture log;
    // A negative length, and INT64_MAX / 2 frames whose byte count at 4 bytes a frame overflows,
    // are both refused, and each adds one log line.
    EXPECT_FALSE(QVSampleData::silentSampleDataWithDescription(*stereo16(), { 0, -1 }));
    EXPECT_FALSE(QVSampleData::silentSampleDataWithDescription(*stereo16(), { 0, INT64_MAX / 2 }));
    EXPECT_EQ(log.take().size(), 2);
}

TEST(QVSampleData, SubRangeCopiesTheOverlapOnly)
{
    auto desc = stereo16();
    // Covers frames 10 to 13, 16 bytes.
    const QVSampleData block(frames({ 'a', 'b', 'c', 'd' }), { 10, 4 });
    struct Case {
        QVRange asked;
        QVRange range;
        QByteArray bytes;
    };
    // {12, 10} overlaps only frames 12 and 13, and {0, 11} reaches only frame 10. The result's
    // range is the overlap, not the range asked for.
    const Case cases[] = {
        { { 12, 10 }, { 12, 2 }, frames({ 'c', 'd' }) },
        { { 0, 11 }, { 10, 1 }, frames({ 'a' }) },
        { { 10, 4 }, { 10, 4 }, frames({ 'a', 'b', 'c', 'd' }) },
    };
    for (const Case& c : cases) {
        // The description supplies the 4-byte frame size that turns frame offsets into byte
        // offsets.
        auto sub = block.subSampleDataWithRange(c.asked, *desc);
        ASSERT_TRUE(sub) << c.asked.location;
        EXPECT_EQ(sub->range(), c.range);
        EXPECT_EQ(sub->data(), c.bytes);
    }
    // Touching, empty, negative and wrapping ranges have no overlap.
    for (QVRange miss : { QVRange { 14, 3 }, QVRange { 0, 10 }, QVRange { 11, 0 }, QVRange { 12, -5 },
             QVRange { INT64_MAX - 1, 10 }, QVRange { INT64_MIN, 1 } })
        EXPECT_FALSE(block.subSampleDataWithRange(miss, *desc)) << miss.location << "," << miss.length;
}

TEST(QVSampleData, SubRangeNeverReadsPastBytesShorterThanTheRange)
{
    LogCapture log;
    // The range promises 4 frames but only 2 are there.
    const QVSampleData shortBlock(frames({ 'a', 'b' }), { 0, 4 });
    // Frames 1 to 3 need bytes 4 to 16, but only 8 bytes exist, so the slice is refused with a log
    // line instead of reading past the end.
    EXPECT_FALSE(shortBlock.subSampleDataWithRange({ 1, 3 }, *stereo16()));
    EXPECT_EQ(log.take(), QStringList { "Error data range." });
    // Frame 1 alone needs bytes 4 to 8, which are present, so a block whose range overstates its
    // bytes still serves the part the bytes cover.
    auto inside = shortBlock.subSampleDataWithRange({ 1, 1 }, *stereo16());
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->data(), frames({ 'b' }));
}

TEST(QVSampleBuffer, RefusesNoDescriptionAndBytesThatAreNotWholeFrames)
{
    LogCapture log;
    // A null description, a zero-channel description and 6 bytes (one and a half 4-byte frames)
    // each fail with the same log line, hence the three copies expected below.
    EXPECT_FALSE(QVSampleBuffer::initWithSampleDescription(nullptr));
    // No channels: frames without bytes would divide by zero later.
    EXPECT_FALSE(
        QVSampleBuffer::initWithSampleDescription(QVSampleDescription::initWithSampleRate(48000, 0, 1)));
    EXPECT_FALSE(
        QVSampleBuffer::initWithSampleDescriptionDataWithRange(stereo16(), QByteArray(6, 0), { 0, 1 }));
    EXPECT_EQ(log.take(), QStringList(3, "Error sample data with sample description."));

    // A buffer with a description but no data starts at range {0, 0} with no bytes.
    auto empty = QVSampleBuffer::initWithSampleDescription(stereo16());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->rangeOfData(), (QVRange { 0, 0 }));
    EXPECT_TRUE(empty->cacheBuffer().isEmpty());
    EXPECT_TRUE(empty->sampleDescription()->isEqualTo(stereo16()));
}

TEST(QVSampleBuffer, KeepsAPrivateCopyOfItsBytes)
{
    QByteArray bytes = frames({ 'a', 'b' });
    auto buffer = QVMutableSampleBuffer::initWithSampleDescriptionDataWithRange(stereo16(), bytes, { 5, 2 });
    ASSERT_TRUE(buffer);
    // Changing the caller's array after construction leaves the buffer alone. Replacing frame 6
    // (the buffer's second frame, byte offset 4) leaves the caller's array alone, so it still ends
    // with the 'b' frame.
    bytes[0] = 'z';
    buffer->replaceData(frames({ 'y' }), { 6, 1 });
    EXPECT_EQ(buffer->cacheBuffer(), frames({ 'a', 'y' }));
    EXPECT_EQ(bytes, QByteArray("zaaabbbb"));
    EXPECT_EQ(buffer->numberOfSamples(), 2);
}

TEST(QVSampleBuffer, SlicingTable)
{
    auto buffer = QVSampleBuffer::initWithSampleDescriptionDataWithRange(
        stereo16(), frames({ 'a', 'b', 'c', 'd' }), { 100, 4 });
    ASSERT_TRUE(buffer);
    struct Case {
        QVRange asked;
        bool answers;
        QByteArray bytes;
    };
    // The buffer holds frames 100 to 103. A zero-length slice exactly at the end, 104, answers
    // empty bytes, while one at 105 is refused. {101, INT64_MAX / 4} is refused because its byte
    // count at 4 bytes a frame overflows, and the INT64 extremes are refused because their ends
    // wrap.
    const Case cases[] = {
        { { 100, 4 }, true, frames({ 'a', 'b', 'c', 'd' }) },
        { { 101, 2 }, true, frames({ 'b', 'c' }) },
        { { 103, 1 }, true, frames({ 'd' }) },
        { { 104, 0 }, true, {} },
        { { 99, 1 }, false, {} },
        { { 100, 5 }, false, {} },
        { { 105, 0 }, false, {} },
        { { 100, -1 }, false, {} },
        { { 100, INT64_MAX }, false, {} },
        { { 101, INT64_MAX / 4 }, false, {} },
        { { INT64_MIN, 1 }, false, {} },
        { { INT64_MAX - 1, 1 }, false, {} },
    };
    for (const Case& c : cases) {
        // A fresh capture on each pass, so one case's log line cannot leak into the next case's
        // check.
        LogCapture log;
        auto slice = buffer->sampleDataWithRange(c.asked);
        const QString where = QString("%1,%2").arg(c.asked.location).arg(c.asked.length);
        if (!c.answers) {
            EXPECT_FALSE(slice) << where.toStdString();
            EXPECT_EQ(log.take(), QStringList { "Error data range." }) << where.toStdString();
            continue;
        }
        ASSERT_TRUE(slice) << where.toStdString();
        EXPECT_EQ(slice->data(), c.bytes) << where.toStdString();
        // A slice keeps the absolute range asked for, not one relative to the buffer's start.
        EXPECT_EQ(slice->range(), c.asked);
        EXPECT_TRUE(log.take().isEmpty());
    }
}

TEST(QVSampleBuffer, NoRangeMarkerAnswersNilWithoutALogLine)
{
    auto buffer
        = QVSampleBuffer::initWithSampleDescriptionDataWithRange(stereo16(), frames({ 'a' }), { 0, 1 });
    LogCapture log;
    // The NSNotFound marker gives nothing without logging, unlike the other refused ranges.
    EXPECT_FALSE(buffer->sampleDataWithRange({ NSNotFound, 0 }));
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(QVSampleBuffer, SliceNeverReadsPastBytesShorterThanTheRange)
{
    // The range is taken as given; the bytes decide what may be read.
    auto buffer
        = QVSampleBuffer::initWithSampleDescriptionDataWithRange(stereo16(), frames({ 'a' }), { 0, 100 });
    ASSERT_TRUE(buffer);
    LogCapture log;
    // Frames 0 and 1 need 8 bytes, but only 4 exist.
    EXPECT_FALSE(buffer->sampleDataWithRange({ 0, 2 }));
    EXPECT_EQ(log.take(), QStringList { "Error data range." });
}

TEST(QVMutableSampleBuffer, SlicesStayValidWhenTheBufferGrows)
{
    auto buffer = QVMutableSampleBuffer::initWithSampleDescriptionDataWithRange(
        stereo16(), frames({ 'a' }), { 0, 1 });
    // The slice is taken before the replace grows the buffer and rewrites frame 0, and it still
    // shows the old 'a' bytes afterwards.
    auto slice = buffer->sampleDataWithRange({ 0, 1 });
    buffer->replaceData(frames({ 'x', 'b' }), { 0, 2 });
    EXPECT_EQ(slice->data(), frames({ 'a' }));
    EXPECT_EQ(buffer->cacheBuffer(), frames({ 'x', 'b' }));
}

TEST(QVMutableSampleBuffer, AppendTakesWholeFramesOnly)
{
    auto buffer = QVMutableSampleBuffer::initWithSampleDescriptionDataWithRange(
        stereo16(), frames({ 'a' }), { 7, 1 });
    LogCapture log;
    // 6 bytes are not whole 4-byte frames, so the append is refused with a log line and the range
    // and bytes stay unchanged.
    buffer->appendData(QByteArray(6, 'x'));
    EXPECT_EQ(log.take(), QStringList { "Error data with sample description, can't append." });
    EXPECT_EQ(buffer->rangeOfData(), (QVRange { 7, 1 }));
    EXPECT_EQ(buffer->cacheBuffer(), frames({ 'a' }));

    // Two frames added after the single frame at 7 give range {7, 3}.
    buffer->appendData(frames({ 'b', 'c' }));
    EXPECT_EQ(buffer->rangeOfData(), (QVRange { 7, 3 }));
    EXPECT_EQ(buffer->lastDataRange(), (QVRange { 7, 3 }));
    EXPECT_EQ(buffer->cacheBuffer(), frames({ 'a', 'b', 'c' }));
}

TEST(QVMutableSampleBuffer, ReplaceTable)
{
    struct Case {
        QVRange range;
        QByteArray bytes;
        QVRange after;
        QByteArray held;
        const char* log;
    };
    const QByteArray start = frames({ 'a', 'b', 'c', 'd' }); // frames 10..13
    // Writes inside the buffer, or running past its end, overwrite and grow it. {14, 2} starts
    // exactly at the end and appends, and {12, 0} changes nothing and logs nothing. Starts before
    // 10 or past 14 are out of range. A length that disagrees with the bytes (2 frames for 1,
    // negative, or too large to size in bytes) is refused. Every refused case leaves start as it
    // was.
    const Case cases[] = {
        // Overwrites the last 2 frames and grows by 3.
        { { 12, 5 }, frames({ 'v', 'w', 'x', 'y', 'z' }), { 10, 7 },
            frames({ 'a', 'b', 'v', 'w', 'x', 'y', 'z' }), nullptr },
        { { 11, 1 }, frames({ 'x' }), { 10, 4 }, frames({ 'a', 'x', 'c', 'd' }), nullptr },
        { { 10, 4 }, frames({ 'w', 'x', 'y', 'z' }), { 10, 4 }, frames({ 'w', 'x', 'y', 'z' }), nullptr },
        { { 14, 2 }, frames({ 'y', 'z' }), { 10, 6 }, frames({ 'a', 'b', 'c', 'd', 'y', 'z' }), nullptr },
        { { 12, 0 }, {}, { 10, 4 }, start, nullptr },
        { { 9, 1 }, frames({ 'x' }), { 10, 4 }, start, "Out of range" },
        { { 15, 1 }, frames({ 'x' }), { 10, 4 }, start, "Out of range" },
        { { INT64_MAX, 1 }, frames({ 'x' }), { 10, 4 }, start, "Out of range" },
        { { INT64_MIN, 1 }, frames({ 'x' }), { 10, 4 }, start, "Out of range" },
        { { 11, 2 }, frames({ 'x' }), { 10, 4 }, start, "Error data with sample description, can't replace" },
        { { 11, -1 }, {}, { 10, 4 }, start, "Error data with sample description, can't replace" },
        { { 11, INT64_MAX / 2 }, frames({ 'x' }), { 10, 4 }, start,
            "Error data with sample description, can't replace" },
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, so the cases don't build on one another.
        auto buffer
            = QVMutableSampleBuffer::initWithSampleDescriptionDataWithRange(stereo16(), start, { 10, 4 });
        LogCapture log;
        buffer->replaceData(c.bytes, c.range);
        const std::string where = QString("%1,%2").arg(c.range.location).arg(c.range.length).toStdString();
        EXPECT_EQ(buffer->rangeOfData(), c.after) << where;
        EXPECT_EQ(buffer->cacheBuffer(), c.held) << where;
        EXPECT_EQ(log.take(), c.log ? QStringList { c.log } : QStringList {}) << where;
    }
}

TEST(QVMutableSampleBuffer, EmptyBufferTakesTheRangeOfItsFirstReplacement)
{
    auto buffer = QVMutableSampleBuffer::initWithSampleDescription(stereo16());
    // An empty buffer adopts {500, 3} instead of treating it as out of range.
    buffer->replaceData(frames({ 'a', 'b', 'c' }), { 500, 3 });
    EXPECT_EQ(buffer->rangeOfData(), (QVRange { 500, 3 }));
    // The audio fill's pattern: each later block exactly at the end.
    buffer->replaceData(frames({ 'd' }), { 503, 1 });
    EXPECT_EQ(buffer->rangeOfData(), (QVRange { 500, 4 }));
    // Frames 502 and 503 come from two separate replacements.
    EXPECT_EQ(buffer->sampleDataWithRange({ 502, 2 })->data(), frames({ 'c', 'd' }));
}

TEST(QVMutableSampleBuffer, ReplaceNeverWritesPastBytesShorterThanTheRange)
{
    auto buffer = QVMutableSampleBuffer::initWithSampleDescriptionDataWithRange(
        stereo16(), frames({ 'a' }), { 0, 4 });
    LogCapture log;
    // Frame 2 lies inside the range {0, 4}, but writing it would need bytes 8 to 12 of a 4-byte
    // array, so the write is refused as out of range.
    buffer->replaceData(frames({ 'x' }), { 2, 1 });
    EXPECT_EQ(log.take(), QStringList { "Out of range" });
    EXPECT_EQ(buffer->cacheBuffer(), frames({ 'a' }));
}

TEST(QVMutableSampleBuffer, ValidateRangeAcceptsOnlyRangesInsideTheBuffer)
{
    auto buffer = QVMutableSampleBuffer::initWithSampleDescriptionDataWithRange(
        stereo16(), frames({ 'a', 'b', 'c', 'd' }), { 10, 4 });
    // The buffer covers 10 to 13. {0, 0} is accepted while {5, 0} is refused. Ranges inside the
    // buffer are accepted. Ranges crossing either end, with a negative length, or whose end
    // overflows are refused.
    const std::pair<QVRange, bool> cases[] = {
        { { 0, 0 }, true },
        { { 5, 0 }, false },
        { { 10, 4 }, true },
        { { 11, 2 }, true },
        { { 9, 2 }, false },
        { { 12, 3 }, false },
        { { 12, -1 }, false },
        { { INT64_MAX, 5 }, false },
    };
    for (const auto& [range, valid] : cases)
        EXPECT_EQ(buffer->validateRange(range), valid) << range.location << "," << range.length;
    // An empty buffer accepts the empty range at 0.
    EXPECT_TRUE(QVMutableSampleBuffer::initWithSampleDescription(stereo16())->validateRange({ 0, 0 }));
}
