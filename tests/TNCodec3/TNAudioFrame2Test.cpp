/*
 * Checks TNAudioFrame2's static format tables, how its factory copies and validates input, and its
 * keyed-archive round trip, including refusing archives whose declared format, rate or count
 * disagree with the stored bytes. Both archive tests call registerArchiveClass first, because
 * unarchivedObjectOfClass rebuilds the frame by its class name.
 */
#include "TNCodec3/TNAudioFrame2.h"

#include "TNCodec3/TNCodec3.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs a format code with its byte size per sample and the code without the P suffix
// that it maps to. The out-of-range codes 10 and -1 must give 0 bytes and TNSampleFormatNone
// rather than reading past the table.
TEST(TNAudioFrame2, AnswersSampleSizesAndPackedCodesForEveryFormat)
{
    struct Row {
        int32_t code;
        int bytes;
        int32_t packed;
    };
    for (Row r : { Row { TNSampleFormatU8, 1, TNSampleFormatU8 },
             Row { TNSampleFormatS16, 2, TNSampleFormatS16 }, Row { TNSampleFormatS32, 4, TNSampleFormatS32 },
             Row { TNSampleFormatFLT, 4, TNSampleFormatFLT }, Row { TNSampleFormatDBL, 8, TNSampleFormatDBL },
             Row { TNSampleFormatU8P, 1, TNSampleFormatU8 }, Row { TNSampleFormatS16P, 2, TNSampleFormatS16 },
             Row { TNSampleFormatS32P, 4, TNSampleFormatS32 },
             Row { TNSampleFormatFLTP, 4, TNSampleFormatFLT },
             Row { TNSampleFormatDBLP, 8, TNSampleFormatDBL }, Row { 10, 0, TNSampleFormatNone },
             Row { -1, 0, TNSampleFormatNone } }) {
        EXPECT_EQ(TNAudioFrame2::bytesForSampleFormat(r.code), r.bytes) << r.code;
        EXPECT_EQ(TNAudioFrame2::packedSampleFormat(r.code), r.packed) << r.code;
    }
    EXPECT_EQ(TNAudioFrame2::defaultChannelLayoutByChannel(1), 0x4u); // front centre
    EXPECT_EQ(TNAudioFrame2::defaultChannelLayoutByChannel(2), 0x3u); // front left + right
    EXPECT_EQ(TNAudioFrame2::defaultChannelLayoutByChannel(0), 0u);
}

TEST(TNAudioFrame2, CopiesTheBytesItIsMadeFromAndRefusesTooFew)
{
    // Ten stereo 16-bit samples need 10 × 2 channels × 2 bytes = 40 bytes, exactly this buffer's
    // size.
    QByteArray bytes(4 * 10, '\x01');
    auto f = TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 48000, 10, bytes);
    ASSERT_TRUE(f);
    // Overwriting the caller's buffer after creation shows the frame holds its own copy of the
    // bytes, not a view of them.
    bytes.fill('\x02');
    EXPECT_EQ(f->dataOfPackedSamples(), QByteArray(40, '\x01'));
    EXPECT_EQ(f->numberOfSamples(), 10);
    EXPECT_EQ(f->channelLayout(), 0x3u);
    // Duration is samples × TNTimebase / rate in integer arithmetic, here 10 × TNTimebase / 48000.
    EXPECT_EQ(f->duration(), 10 * TNTimebase / 48000);

    // Eleven samples would need 44 bytes but only 40 are given, so creation fails. The following
    // lines reject an unknown format, zero channels, zero rate and a negative count.
    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 48000, 11, bytes));
    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(99, 2, 48000, 1, bytes));
    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 0, 48000, 1, bytes));
    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 0, 1, bytes));
    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 48000, -1, bytes));
    // Zero samples with no bytes is accepted and yields a frame with an empty payload, not a
    // failure.
    auto empty = TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 48000, 0, QByteArray());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->dataOfPackedSamples().isEmpty());
}

} // namespace

namespace {

TEST(TNAudioFrame2, ArchivesEveryFieldAndReadsItBack)
{
    ASSERT_TRUE(TNAudioFrame2::registerArchiveClass());
    QByteArray bytes;
    // 6 channels × 4 samples × 4 float bytes = 96 bytes, each with a different value, so any
    // reordering of the payload on the way back shows in the final comparison.
    for (int i = 0; i < 6 * 4 * 4; ++i)
        bytes.append(char(i * 7));
    auto frame = TNAudioFrame2::initWithSampleFormat(TNSampleFormatFLTP, 6, 44100, 4, bytes);
    ASSERT_TRUE(frame);
    frame->setTimeStamp(123456789012);
    frame->setChannelLayout(0x60f); // 5.1 (side)
    const QByteArray archive = mv::KeyedArchiver::archivedData(mv::CodingPtr(frame));
    ASSERT_FALSE(archive.isEmpty());

    QString error;
    auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<TNAudioFrame2>(archive, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->timeStamp(), 123456789012);
    EXPECT_EQ(back->sampleFormat(), TNSampleFormatFLTP);
    EXPECT_EQ(back->numberOfChannel(), 6);
    EXPECT_EQ(back->sampleRate(), 44100);
    EXPECT_EQ(back->numberOfSamples(), 4);
    EXPECT_EQ(back->channelLayout(), 0x60fu);
    EXPECT_EQ(back->dataOfPackedSamples(), frame->dataOfPackedSamples());
}

// An archive whose facts disagree with its bytes, as a damaged cache file would give.
class LyingFrame : public mv::Coding {
public:
    // Takes the real frame's class name, so the unarchiver builds a TNAudioFrame2 from these keys.
    QString archiveClassName() const override { return QStringLiteral("TNAudioFrame2"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override
    {
        // Writes the same keys a frame archive uses, with a fixed 16-byte payload and no time
        // stamp or channel layout. The defaults (S16, 2 channels, 4 samples) need 4 × 2 × 2 = 16
        // bytes, so only an unchanged object agrees with it.
        coder.encodeInt32(format, "self.sampleFormat");
        coder.encodeInt32(2, "self.numberOfChannel");
        coder.encodeInt32(rate, "self.sampleRate");
        coder.encodeInt32(count, "self.numberOfSamples");
        coder.encodeObject(QVariant(QByteArray(16, '\0')), "self.dataOfPackedSamples");
    }
    int format = TNSampleFormatS16;
    int rate = 48000;
    int count = 4;
};

TEST(TNAudioFrame2, RefusesAnArchiveWhoseBytesDoNotMatchItsFacts)
{
    ASSERT_TRUE(TNAudioFrame2::registerArchiveClass());
    auto good = std::make_shared<LyingFrame>();
    // The unaltered fake must decode, so each failure below comes from its single change alone.
    EXPECT_TRUE(
        mv::KeyedUnarchiver::unarchivedObjectOfClass<TNAudioFrame2>(mv::KeyedArchiver::archivedData(good)));
    // Unary + turns each captureless lambda into a plain function pointer, so the list has one
    // element type. Five samples would need 20 bytes; -1 is a negative count, 77 no known format
    // and 0 no rate.
    for (auto change : { +[](LyingFrame& f) { f.count = 5; }, +[](LyingFrame& f) { f.count = -1; },
             +[](LyingFrame& f) { f.format = 77; }, +[](LyingFrame& f) { f.rate = 0; } }) {
        auto bad = std::make_shared<LyingFrame>();
        change(*bad);
        EXPECT_FALSE(mv::KeyedUnarchiver::unarchivedObjectOfClass<TNAudioFrame2>(
            mv::KeyedArchiver::archivedData(bad)));
    }
}

} // namespace
