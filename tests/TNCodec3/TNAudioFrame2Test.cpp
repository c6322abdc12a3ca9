#include "TNCodec3/TNAudioFrame2.h"

#include "TNCodec3/TNCodec3.h"

#include <gtest/gtest.h>

namespace {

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
    QByteArray bytes(4 * 10, '\x01');
    auto f = TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 48000, 10, bytes);
    ASSERT_TRUE(f);
    bytes.fill('\x02');
    EXPECT_EQ(f->dataOfPackedSamples(), QByteArray(40, '\x01'));
    EXPECT_EQ(f->numberOfSamples(), 10);
    EXPECT_EQ(f->channelLayout(), 0x3u);
    EXPECT_EQ(f->duration(), 10 * TNTimebase / 48000);

    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 48000, 11, bytes));
    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(99, 2, 48000, 1, bytes));
    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 0, 48000, 1, bytes));
    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 0, 1, bytes));
    EXPECT_FALSE(TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 48000, -1, bytes));
    auto empty = TNAudioFrame2::initWithSampleFormat(TNSampleFormatS16, 2, 48000, 0, QByteArray());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->dataOfPackedSamples().isEmpty());
}

} // namespace
