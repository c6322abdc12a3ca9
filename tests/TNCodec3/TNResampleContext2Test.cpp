/*
 * Exercises the audio resampler with frames from toneBlock: 16-bit stereo, a 1 kHz sine of
 * amplitude 16000 on the left and silence on the right. Each frame is timestamped from the
 * absolute index of its first sample. The first test feeds uneven consecutive blocks from 44.1 kHz
 * to 48 kHz and checks both the total output length and that the waveform has no jumps. The second
 * checks the format query, a mono planar float to stereo 16-bit conversion, and the refusal of a
 * frame at another rate. The third checks that unusable settings give no resampler.
 */
#include "TNCodec3/TNResampleContext2.h"

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stereo 16-bit: a 1 kHz tone on the left, silence on the right.
std::shared_ptr<TNAudioFrame2> toneBlock(int64_t first, int count, int rate)
{
    // Interleaved as left and right pairs, so count frames take count * 2 values.
    std::vector<int16_t> samples(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        samples[size_t(i) * 2]
            = int16_t(std::lround(16000 * std::sin(2 * kPi * 1000 * double(first + i) / rate)));
        samples[size_t(i) * 2 + 1] = 0;
    }
    auto f = TNAudioFrame2::initWithSampleFormat(
        TNSampleFormatS16, 2, rate, count, samples.data(), int64_t(samples.size()) * 2);
    // Gives the start in seconds, first / rate, scaled by TNTimebase.
    f->setTimeStamp(first * TNTimebase / rate);
    return f;
}

TEST(TNResampleContext2, JoinsConsecutiveBlocksWithoutClicksFrom44100To48000)
{
    const uint64_t stereo = TNAudioFrame2::defaultChannelLayoutByChannel(2);
    auto resampler = TNResampleContext2::initWithSampleFormat(
        TNSampleFormatS16, TNSampleFormatS16, stereo, stereo, 44100, 48000);
    ASSERT_TRUE(resampler);
    std::vector<int16_t> out;
    int64_t in = 0;
    // Uneven block sizes, as a player's requests come.
    for (int block : { 1000, 441, 2400, 7, 1024, 4410, 3000, 1500, 2000, 1234 }) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            auto converted = resampler->resampleFrame(toneBlock(in, block, 44100));
            ASSERT_TRUE(converted);
            EXPECT_EQ(converted->sampleRate(), 48000);
            const QByteArray bytes = converted->dataOfPackedSamples();
            // Four bytes per output frame: two channels of two bytes each.
            ASSERT_EQ(bytes.size(), qsizetype(converted->numberOfSamples()) * 4);
            const int16_t* s = reinterpret_cast<const int16_t*>(bytes.constData());
            out.insert(out.end(), s, s + converted->numberOfSamples() * 2);
            in += block;
        }
    }
    // 51048 * 48000 / 44100 = 55562.4, which integer division truncates to 55562, so the output
    // must hold 55498 to 55562 frames.
    const int64_t expected = in * 48000 / 44100;
    const int64_t got = int64_t(out.size() / 2);
    EXPECT_LE(got, expected);
    EXPECT_GE(got, expected - 64); // the converter's filter delay, nothing more

    // Sample-to-sample steps of a 1 kHz tone at 48 kHz stay below 2*pi*1000/48000 of its amplitude; a
    // reset between blocks would jump. The first filter delay is skipped.
    const double maxStep = 16000 * 2 * kPi * 1000 / 48000 * 1.05;
    int right = 0;
    // Only left samples are compared step by step, starting after 64 frames so the filter's
    // startup ramp is not counted as a jump.
    for (size_t i = 64; i + 1 < out.size() / 2; ++i) {
        EXPECT_LE(std::abs(out[(i + 1) * 2] - out[i * 2]), maxStep) << "at output frame " << i;
        // Tracks the peak of the silent right channel to catch any leak from the left.
        right = std::max(right, std::abs(int(out[i * 2 + 1])));
    }
    EXPECT_LE(right, 2); // channels stay apart
}

TEST(TNResampleContext2, AnswersWhetherItConvertsExactlyTheGivenFormats)
{
    const uint64_t stereo = TNAudioFrame2::defaultChannelLayoutByChannel(2);
    const uint64_t mono = TNAudioFrame2::defaultChannelLayoutByChannel(1);
    auto r = TNResampleContext2::initWithSampleFormat(
        TNSampleFormatFLTP, TNSampleFormatS16, mono, stereo, 44100, 48000);
    ASSERT_TRUE(r);
    // Takes channel counts, not layouts, alongside the formats and rates. Each of the following
    // three checks changes one of these values.
    EXPECT_TRUE(r->assertSampleFormat(TNSampleFormatFLTP, TNSampleFormatS16, 1, 2, 44100, 48000));
    EXPECT_FALSE(r->assertSampleFormat(TNSampleFormatFLT, TNSampleFormatS16, 1, 2, 44100, 48000));
    EXPECT_FALSE(r->assertSampleFormat(TNSampleFormatFLTP, TNSampleFormatS16, 2, 2, 44100, 48000));
    EXPECT_FALSE(r->assertSampleFormat(TNSampleFormatFLTP, TNSampleFormatS16, 1, 2, 44100, 32000));

    // Mono float in (interleaved bytes of a planar-coded frame), stereo 16-bit out, both channels fed.
    std::vector<float> tone(4410);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * kPi * 1000 * double(i) / 44100));
    auto frame
        = TNAudioFrame2::initWithSampleFormat(TNSampleFormatFLTP, 1, 44100, 4410, tone.data(), 4410 * 4);
    auto out = r->resampleFrame(frame);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->numberOfChannel(), 2);
    EXPECT_EQ(out->sampleFormat(), TNSampleFormatS16);
    const QByteArray bytes = out->dataOfPackedSamples();
    const int16_t* s = reinterpret_cast<const int16_t*>(bytes.constData());
    const int mid = out->numberOfSamples() / 2;
    // The single input channel must reach both output channels equally, checked at the middle
    // frame away from the filter edges.
    EXPECT_EQ(s[mid * 2], s[mid * 2 + 1]);

    // A frame of another rate is refused rather than misread.
    EXPECT_FALSE(r->resampleFrame(toneBlock(0, 100, 48000)));
}

TEST(TNResampleContext2, RefusesUnusableSettings)
{
    const uint64_t stereo = TNAudioFrame2::defaultChannelLayoutByChannel(2);
    // 42 stands for no valid sample format here; the next cases give a zero channel layout and a
    // zero input rate.
    EXPECT_FALSE(
        TNResampleContext2::initWithSampleFormat(42, TNSampleFormatS16, stereo, stereo, 44100, 48000));
    EXPECT_FALSE(TNResampleContext2::initWithSampleFormat(
        TNSampleFormatS16, TNSampleFormatS16, 0, stereo, 44100, 48000));
    EXPECT_FALSE(TNResampleContext2::initWithSampleFormat(
        TNSampleFormatS16, TNSampleFormatS16, stereo, stereo, 0, 48000));
}

} // namespace
