/*
 * Tests of the audio attribute and fade model: a fade's start kept relative to its holding slide,
 * clamping against the slide's bounds and neighbouring fades, the flat gain and linear ramp
 * filters on raw sample bytes in several formats, keyed archiving with its checks on missing and
 * mistyped values, and key-value setting with observers. FadeTestSlide gives fades a container
 * whose start, length and ordered fade list the tests set directly. samplesOf and valuesOf pack
 * and unpack raw sample bytes. monoPerMicrosecond makes a frame index equal a time. The archive
 * fixture registers the fade class once before its tests unarchive anything.
 */
#include "model/QVAudioFade.h"

#include "media/QVSampleDescription.h"
#include "model/QVAudioAttribute.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "tests/support/LogCapture.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using mv::test::LogCapture;

// One second in the microsecond units that fade timestamps and durations use here, as the 48000 Hz
// frame counts in SampleRangeIsTheFadeInFramesAtTheRate confirm.
constexpr int64_t kSecond = 1000000;

// A slide as far as its fades see it: start, length and a fade list in time order.
class FadeTestSlide : public QVAudioFadeContainer, public std::enable_shared_from_this<FadeTestSlide> {
public:
    // Built with make_shared because addFade calls shared_from_this, which needs the slide to
    // already be owned by a shared_ptr.
    static std::shared_ptr<FadeTestSlide> make(int64_t start, int64_t length)
    {
        auto slide = std::make_shared<FadeTestSlide>();
        slide->start = start;
        slide->length = length;
        return slide;
    }
    int64_t timestamp() const override { return start; }
    int64_t duration() const override { return length; }
    // Neighbours come from list position, not from times, so the first fade and any fade not in
    // the list get nullptr.
    std::shared_ptr<QVAudioFade> audioFadeBeforeAudioFade(const QVAudioFade* fade) const override
    {
        const auto it = find(fade);
        return it == fades.end() || it == fades.begin() ? nullptr : *(it - 1);
    }
    // Mirror of the lookup above: the last fade and an unknown fade have no next neighbour.
    std::shared_ptr<QVAudioFade> audioFadeAfterAudioFade(const QVAudioFade* fade) const override
    {
        const auto it = find(fade);
        return it == fades.end() || it + 1 == fades.end() ? nullptr : *(it + 1);
    }
    // Appends, so callers must add fades in time order for the neighbour lookups to match the
    // timeline.
    std::shared_ptr<QVAudioFade> addFade(int64_t fadeStart, int64_t fadeDuration)
    {
        // The start is given in absolute time; a fade at 12 s on a slide at 10 s reads back 12 s.
        auto fade = QVAudioFade::initWithTimestamp(fadeStart, fadeDuration, shared_from_this());
        fades.push_back(fade);
        return fade;
    }

    // Public so a test can move the slide after adding fades and check that the fades move with
    // it.
    int64_t start = 0;
    int64_t length = 0;
    std::vector<std::shared_ptr<QVAudioFade>> fades;

private:
    // Compares raw pointers because the container interface hands over a plain QVAudioFade
    // pointer, not a shared_ptr.
    std::vector<std::shared_ptr<QVAudioFade>>::const_iterator find(const QVAudioFade* fade) const
    {
        return std::find_if(fades.begin(), fades.end(), [fade](const auto& f) { return f.get() == fade; });
    }
};

// One channel at a million frames a second, so a frame index is a time in microseconds.
std::shared_ptr<QVSampleDescription> monoPerMicrosecond(QVSampleFormat format)
{
    // In this file format 0 goes with uint8_t, 1 with int16_t, 2 with int32_t, 3 with float and 4
    // with double samples.
    return QVSampleDescription::initWithSampleRate(1000000, 1, format);
}

template <class T>
QVSampleDataPtr samplesOf(std::initializer_list<T> values, int64_t firstFrame, int64_t channels = 1)
{
    // Copies the values' raw bytes as they lie in memory, so the element type fixes the sample
    // width.
    QByteArray bytes(qsizetype(values.size() * sizeof(T)), 0);
    std::memcpy(bytes.data(), std::data(values), size_t(bytes.size()));
    // The frame count is the value count divided by channels, so four interleaved values with
    // channels 2 give the range {firstFrame, 2}.
    return std::make_shared<QVSampleData>(bytes, QVRange { firstFrame, int64_t(values.size()) / channels });
}

template <class T> std::vector<T> valuesOf(const QVSampleDataPtr& data)
{
    // Any trailing bytes short of a whole element are dropped.
    std::vector<T> values(size_t(data->data().size()) / sizeof(T));
    std::memcpy(values.data(), data->data().constData(), values.size() * sizeof(T));
    return values;
}

} // namespace

// A fresh attribute has volume 1 and is unmuted. The copy must be a distinct object with the same
// values. Volume is stored without any clamp, so even -2 reads back unchanged.
TEST(QVAudioAttribute, StoresValuesUnchangedAndCopiesThem)
{
    auto attribute = QVAudioAttribute::init();
    EXPECT_EQ(attribute->volume(), 1.0);
    EXPECT_FALSE(attribute->muteAudio());
    attribute->setVolume(3.5);
    attribute->setMuteAudio(true);
    auto copy = attribute->copyWithZone();
    ASSERT_NE(copy, attribute);
    EXPECT_EQ(copy->volume(), 3.5);
    EXPECT_TRUE(copy->muteAudio());
    EXPECT_EQ(copy->archiveClassName(), "QVAudioAttribute");
    attribute->setVolume(-2);
    EXPECT_EQ(attribute->volume(), -2);
}

// The fade keeps its start relative to the slide: 12 s on a slide at 10 s stores 2 s, so moving
// the slide to 20 s makes the fade read 22 s.
TEST(QVAudioFade, StartIsKeptRelativeToItsSlide)
{
    auto slide = FadeTestSlide::make(10 * kSecond, 10 * kSecond);
    auto fade = slide->addFade(12 * kSecond, 1 * kSecond);
    EXPECT_EQ(fade->timestamp(), 12 * kSecond);
    slide->start = 20 * kSecond;
    EXPECT_EQ(fade->timestamp(), 22 * kSecond);
    EXPECT_EQ(fade->volume(), 1.0);
    EXPECT_FALSE(fade->muteAudio());

    // Without its slide the stored start is the absolute one.
    fade->setContainer(nullptr);
    EXPECT_EQ(fade->timestamp(), 2 * kSecond);
}

// A plain fade starts at 0 with the shared default length and no container. Each fade gets its own
// 36-character identifier.
TEST(QVAudioFade, PlainFadeHasTheDefaultLengthAndItsOwnIdentifier)
{
    auto a = QVAudioFade::init();
    auto b = QVAudioFade::init();
    EXPECT_EQ(a->timestamp(), 0);
    EXPECT_EQ(a->duration(), QVBaseFunction::defaultFadeDuration());
    EXPECT_FALSE(a->container());
    EXPECT_EQ(a->identifier().size(), 36);
    EXPECT_NE(a->identifier(), b->identifier());
}

// Resetting the only strong pointer to the slide must leave the fade's container empty, so the
// fade must not own its slide.
TEST(QVAudioFade, ContainerIsAWeakLink)
{
    auto slide = FadeTestSlide::make(0, 10 * kSecond);
    auto fade = QVAudioFade::initWithTimestamp(kSecond, kSecond, slide);
    EXPECT_EQ(fade->container(), slide);
    slide.reset();
    EXPECT_FALSE(fade->container());
}

// Each case starts from a fresh slide spanning 0 to 10 s with one fade spanning 8 to 9 s. A 5 s
// duration is cut to the 2 s left before the slide's end. A 0.1 s duration is raised to 0.5 s. A
// start of 9.5 s is pulled back to 9 s so the fade ends at 10 s. INT64_MAX must clamp the same way
// without overflowing.
TEST(QVAudioFade, SingleFadeIsHeldInsideItsSlide)
{
    struct Case {
        const char* what;
        void (QVAudioFade::*set)(int64_t);
        int64_t value;
        int64_t start, duration;
    };
    const Case cases[] = {
        { "longer than the slide allows", &QVAudioFade::setDuration, 5 * kSecond, 8 * kSecond, 2 * kSecond },
        { "shorter than the minimum", &QVAudioFade::setDuration, kSecond / 10, 8 * kSecond, kSecond / 2 },
        { "moved past the slide's end", &QVAudioFade::setTimestamp, 9 * kSecond + kSecond / 2, 9 * kSecond,
            kSecond },
        { "moved before the slide's start", &QVAudioFade::setTimestamp, -3 * kSecond, 0, kSecond },
        { "moved inside", &QVAudioFade::setTimestamp, 4 * kSecond, 4 * kSecond, kSecond },
        { "moved to a wrapping time", &QVAudioFade::setTimestamp, INT64_MAX, 9 * kSecond, kSecond },
        { "resized past every limit", &QVAudioFade::setDuration, INT64_MAX, 8 * kSecond, 2 * kSecond },
    };
    for (const Case& c : cases) {
        auto slide = FadeTestSlide::make(0, 10 * kSecond);
        // The next line calls the chosen setter through its member pointer.
        auto fade = slide->addFade(8 * kSecond, kSecond);
        ((*fade).*c.set)(c.value);
        EXPECT_EQ(fade->timestamp(), c.start) << c.what;
        EXPECT_EQ(fade->duration(), c.duration) << c.what;
    }
}

// Two fades span 1 to 2 s and 4 to 5 s on a 0 to 10 s slide. Moving the second to 1.5 s stops it
// at 2 s, the first's end. Widening it leftwards to 4 s keeps its end at 5 s and stops its start
// at 2 s, giving 3 s. Shrinking the first to 0.2 s from the left keeps its end at 2 s and raises
// the length to 0.5 s. Growing or moving the first stops its end at 4 s. Widening it leftwards
// stops its start at the slide's start, 0.
TEST(QVAudioFade, FadesAreHeldBetweenTheirNeighbours)
{
    struct Case {
        const char* what;
        int which;
        void (QVAudioFade::*set)(int64_t);
        int64_t value;
        int64_t start, duration;
    };
    const Case cases[] = {
        { "second moved onto the first", 1, &QVAudioFade::setTimestamp, kSecond + kSecond / 2, 2 * kSecond,
            kSecond },
        { "second widened to the left", 1, &QVAudioFade::fixedEndTimestampToSetDuration, 4 * kSecond,
            2 * kSecond, 3 * kSecond },
        { "first shrunk from the left", 0, &QVAudioFade::fixedEndTimestampToSetDuration, kSecond / 5,
            kSecond + kSecond / 2, kSecond / 2 },
        { "first widened into the second", 0, &QVAudioFade::setDuration, 5 * kSecond, kSecond, 3 * kSecond },
        { "first moved onto the second", 0, &QVAudioFade::setTimestamp, 4 * kSecond + kSecond / 2,
            3 * kSecond, kSecond },
        { "first widened left past the slide", 0, &QVAudioFade::fixedEndTimestampToSetDuration, 5 * kSecond,
            0, 2 * kSecond },
    };
    for (const Case& c : cases) {
        auto slide = FadeTestSlide::make(0, 10 * kSecond);
        slide->addFade(kSecond, kSecond);
        slide->addFade(4 * kSecond, kSecond);
        auto fade = slide->fades[size_t(c.which)];
        ((*fade).*c.set)(c.value);
        EXPECT_EQ(fade->timestamp(), c.start) << c.what;
        EXPECT_EQ(fade->duration(), c.duration) << c.what;
    }
}

// The first fade, spanning 1 to 2 s, touches the next fade at 2 s. Shrinking it to 0.5 s from the
// left is expected to keep its start at 1 s and end it at 1.5 s, rather than keep its end and
// start at 1.5 s.
TEST(QVAudioFade, ShrinkingFromTheLeftAgainstTheNextFadeKeepsTheStart)
{
    auto slide = FadeTestSlide::make(0, 10 * kSecond);
    auto first = slide->addFade(kSecond, kSecond);
    slide->addFade(2 * kSecond, 2 * kSecond);
    first->fixedEndTimestampToSetDuration(kSecond / 2);
    EXPECT_EQ(first->timestamp(), kSecond);
    EXPECT_EQ(first->duration(), kSecond / 2);
}

// The copy is made through the base-class pointer, so copyWithZone must be virtual and return a
// fade. The copy shares the slide, so it reads the same absolute start of 12 s, but it gets a new
// identifier.
TEST(QVAudioFade, CopyKeepsTimesValuesAndSlideButNotTheIdentifier)
{
    auto slide = FadeTestSlide::make(10 * kSecond, 10 * kSecond);
    auto fade = slide->addFade(12 * kSecond, 3 * kSecond);
    fade->setVolume(0.25);
    fade->setMuteAudio(true);
    std::shared_ptr<QVAudioAttribute> asAttribute = fade;
    auto copy = std::dynamic_pointer_cast<QVAudioFade>(asAttribute->copyWithZone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->timestamp(), 12 * kSecond);
    EXPECT_EQ(copy->duration(), 3 * kSecond);
    EXPECT_EQ(copy->volume(), 0.25);
    EXPECT_TRUE(copy->muteAudio());
    EXPECT_EQ(copy->container(), slide);
    EXPECT_NE(copy->identifier(), fade->identifier());
}

// The fade's absolute span of 3 to 5 s at 48000 Hz gives start 3 × 48000 = 144000 and length 2 ×
// 48000 = 96000. For 20 µs and 41 µs the start 0.96 and length 1.968 are each rounded down, giving
// {0, 1}.
TEST(QVAudioFade, SampleRangeIsTheFadeInFramesAtTheRate)
{
    auto slide = FadeTestSlide::make(kSecond, 10 * kSecond);
    auto fade = slide->addFade(3 * kSecond, 2 * kSecond);
    auto description = QVSampleDescription::initWithSampleRate(48000, 2, 1);
    EXPECT_EQ(fade->filterSampleRangeWithDescription(*description), (QVRange { 144000, 96000 }));
    auto odd = QVAudioFade::initWithTimestamp(20, 41, nullptr);
    EXPECT_EQ(odd->filterSampleRangeWithDescription(*description), (QVRange { 0, 1 }));
}

// A volume within a tiny margin of 1 counts as 1. A range that misses the data's frames 10 to 12,
// whether it starts at 13, ends exactly at 10 or has a negative length, returns the same block
// without copying. Null data stays null.
TEST(QVAudioFadeGain, VolumeOfOneOrNoOverlapAnswersTheSameData)
{
    auto description = monoPerMicrosecond(1);
    auto data = samplesOf<int16_t>({ 1, 2, 3 }, 10);
    EXPECT_EQ(QVAudioFade::adjustSampleData(data, { 10, 3 }, 1.0000001, *description), data);
    EXPECT_EQ(QVAudioFade::adjustSampleData(data, { 13, 5 }, 0.5, *description), data);
    EXPECT_EQ(QVAudioFade::adjustSampleData(data, { 0, 10 }, 0.5, *description), data);
    EXPECT_EQ(QVAudioFade::adjustSampleData(data, { 11, -4 }, 0.5, *description), data);
    EXPECT_EQ(QVAudioFade::adjustSampleData(nullptr, { 10, 3 }, 0.5, *description), nullptr);
}

// samplesOf gets no channel count here, so the block claims 8 frames. The gain still steps through
// the bytes by the description's two channels, so frames 11 and 12 are the values at index 2 to 5.
TEST(QVAudioFadeGain, ScalesOnlyTheFramesInRangeAndLeavesItsInputAlone)
{
    auto description = QVSampleDescription::initWithSampleRate(48000, 2, 1);
    auto data = samplesOf<int16_t>({ 100, -100, 200, -200, 300, -300, 400, -400 }, 10);
    auto out = QVAudioFade::adjustSampleData(data, { 11, 2 }, 0.5, *description);
    // A new block is returned, and the checks below confirm the input bytes are unchanged.
    ASSERT_NE(out, data);
    EXPECT_EQ(out->range(), data->range());
    EXPECT_EQ(valuesOf<int16_t>(out), (std::vector<int16_t> { 100, -100, 100, -100, 150, -150, 400, -400 }));
    EXPECT_EQ(valuesOf<int16_t>(data), (std::vector<int16_t> { 100, -100, 200, -200, 300, -300, 400, -400 }));
}

// int16 at gain 2 takes 20000 to 40000, which saturates at 32767. Gain 0.5 takes 1001 to 500.5,
// which truncates toward zero to 500, and -1001 to -500.
TEST(QVAudioFadeGain, IntegerSamplesAreTruncatedAndClampedPerFormat)
{
    // A loud volume must saturate, never wrap round to the other sign.
    {
        auto out = QVAudioFade::adjustSampleData(
            samplesOf<int16_t>({ 20000, -20000, 1001, -1001, 0 }, 0), { 0, 5 }, 2.0, *monoPerMicrosecond(1));
        EXPECT_EQ(valuesOf<int16_t>(out), (std::vector<int16_t> { 32767, -32768, 2002, -2002, 0 }));
        out = QVAudioFade::adjustSampleData(
            samplesOf<int16_t>({ 1001, -1001 }, 0), { 0, 2 }, 0.5, *monoPerMicrosecond(1));
        EXPECT_EQ(valuesOf<int16_t>(out), (std::vector<int16_t> { 500, -500 }));
    }
    {
        auto out = QVAudioFade::adjustSampleData(
            samplesOf<int32_t>({ 2000000000, -2000000000, 7 }, 0), { 0, 3 }, 2.0, *monoPerMicrosecond(2));
        EXPECT_EQ(valuesOf<int32_t>(out), (std::vector<int32_t> { INT32_MAX, INT32_MIN, 14 }));
    }
    {
        // Unsigned 8-bit samples are scaled about 127. With gain 2, 200 becomes 127 + 73 × 2 =
        // 273, clamped to 255. With gain 0.5, 0 becomes 127 - 63.5 = 63.5, truncated to 63, and
        // 200 becomes 163.5, truncated to 163.
        auto out = QVAudioFade::adjustSampleData(
            samplesOf<uint8_t>({ 255, 127, 0, 200 }, 0), { 0, 4 }, 2.0, *monoPerMicrosecond(0));
        EXPECT_EQ(valuesOf<uint8_t>(out), (std::vector<uint8_t> { 255, 127, 0, 255 }));
        out = QVAudioFade::adjustSampleData(
            samplesOf<uint8_t>({ 255, 127, 0, 200 }, 0), { 0, 4 }, 0.5, *monoPerMicrosecond(0));
        EXPECT_EQ(valuesOf<uint8_t>(out), (std::vector<uint8_t> { 191, 127, 63, 163 }));
    }
}

// Float samples may leave the range from -1 to 1, so 0.75 at gain 2 stays 1.5.
TEST(QVAudioFadeGain, FloatSamplesAreScaledWithoutClamp)
{
    auto f32 = QVAudioFade::adjustSampleData(
        samplesOf<float>({ 0.75f, -0.5f }, 0), { 0, 2 }, 2.0, *monoPerMicrosecond(3));
    EXPECT_EQ(valuesOf<float>(f32), (std::vector<float> { 1.5f, -1.0f }));
    auto f64 = QVAudioFade::adjustSampleData(
        samplesOf<double>({ 0.75, -0.5 }, 0), { 0, 2 }, 0.5, *monoPerMicrosecond(4));
    EXPECT_EQ(valuesOf<double>(f64), (std::vector<double> { 0.375, -0.25 }));
}

// A NaN volume must give the format's silence: 0 for int16 and the midpoint 127 for unsigned
// 8-bit.
TEST(QVAudioFadeGain, AVolumeThatIsNotANumberGivesSilenceForIntegerSamples)
{
    auto out = QVAudioFade::adjustSampleData(
        samplesOf<int16_t>({ 1000 }, 0), { 0, 1 }, std::nan(""), *monoPerMicrosecond(1));
    EXPECT_EQ(valuesOf<int16_t>(out), (std::vector<int16_t> { 0 }));
    out = QVAudioFade::adjustSampleData(
        samplesOf<uint8_t>({ 250 }, 0), { 0, 1 }, std::nan(""), *monoPerMicrosecond(0));
    EXPECT_EQ(valuesOf<uint8_t>(out), (std::vector<uint8_t> { 127 }));
}

// Four bytes hold only two int16 frames. A zero gain must zero those four bytes, write nothing
// past them, and keep the block's size.
TEST(QVAudioFadeGain, BytesShorterThanTheRangeAreNeverOverrun)
{
    // The block claims 4 frames but holds 2.
    auto data = std::make_shared<QVSampleData>(QByteArray(4, char(0x10)), QVRange { 0, 4 });
    auto out = QVAudioFade::adjustSampleData(data, { 0, 4 }, 0.0, *monoPerMicrosecond(1));
    EXPECT_EQ(out->data(), QByteArray(4, 0));
}

// The ramp runs over the fade's four frames, 100 to 103. The gain at frame 100 + i is start + (end
// - start) × i / 4. From a silent attribute to volume 1 that gives 0, 0.25, 0.5 and 0.75, so 1000
// becomes 0, 250, 500 and 750.
TEST(QVAudioFadeRamp, RampsLinearlyFromTheLevelBeforeToTheFadesVolume)
{
    auto fade = QVAudioFade::initWithTimestamp(100, 4, nullptr);
    auto silentBefore = QVAudioAttribute::init();
    silentBefore->setVolume(0);
    auto description = monoPerMicrosecond(1);
    auto data = samplesOf<int16_t>({ 1000, 1000, 1000, 1000 }, 100);
    auto up = fade->filterSampleData(data, { 0, 1000 }, *description, silentBefore.get());
    EXPECT_EQ(valuesOf<int16_t>(up), (std::vector<int16_t> { 0, 250, 500, 750 }));

    // No attribute before: the ramp starts at level 1.
    fade->setVolume(0);
    // With no attribute before, the ramp starts at 1. Toward volume 0 the gains are 1, 0.75, 0.5
    // and 0.25.
    auto down = fade->filterSampleData(data, { 0, 1000 }, *description, nullptr);
    EXPECT_EQ(valuesOf<int16_t>(down), (std::vector<int16_t> { 1000, 750, 500, 250 }));

    // A muted holder before counts as silence whatever its volume.
    auto muted = QVAudioAttribute::init();
    muted->setMuteAudio(true);
    fade->setVolume(1);
    auto fromMuted = fade->filterSampleData(data, { 0, 1000 }, *description, muted.get());
    EXPECT_EQ(valuesOf<int16_t>(fromMuted), (std::vector<int16_t> { 0, 250, 500, 750 }));
}

// Muting the fade makes its end level 0 even though its volume is still 1.
TEST(QVAudioFadeRamp, AMutedFadeRampsToSilence)
{
    auto fade = QVAudioFade::initWithTimestamp(100, 4, nullptr);
    fade->setMuteAudio(true);
    auto out = fade->filterSampleData(
        samplesOf<int16_t>({ 1000, 1000, 1000, 1000 }, 100), { 100, 4 }, *monoPerMicrosecond(1), nullptr);
    EXPECT_EQ(valuesOf<int16_t>(out), (std::vector<int16_t> { 1000, 750, 500, 250 }));
}

// The data covers frames 98 to 105 and the fade covers 100 to 103, ramping from 1 to 0. Only value
// indexes 2 to 5 change, to 8, 6, 4 and 2. Frames 98, 99, 104 and 105 keep 8.
TEST(QVAudioFadeRamp, OnlyFramesInsideTheFadeAndTheRangeChange)
{
    auto fade = QVAudioFade::initWithTimestamp(100, 4, nullptr);
    fade->setVolume(0);
    auto description = monoPerMicrosecond(1);
    auto data = samplesOf<int16_t>({ 8, 8, 8, 8, 8, 8, 8, 8 }, 98);
    auto out = fade->filterSampleData(data, { 0, 1000 }, *description, nullptr);
    EXPECT_EQ(valuesOf<int16_t>(out), (std::vector<int16_t> { 8, 8, 8, 6, 4, 2, 8, 8 }));
    // Limiting the range to frame 101 changes only that frame, to 8 × 0.75 = 6.
    auto narrowed = fade->filterSampleData(data, { 101, 1 }, *description, nullptr);
    EXPECT_EQ(valuesOf<int16_t>(narrowed), (std::vector<int16_t> { 8, 8, 8, 6, 8, 8, 8, 8 }));

    // A range that starts at the fade's end of 104 touches no fade frame, so the same block comes
    // back.
    EXPECT_EQ(fade->filterSampleData(data, { 104, 10 }, *description, nullptr), data);
    EXPECT_EQ(
        fade->filterSampleData(samplesOf<int16_t>({ 1 }, 104), { 0, 1000 }, *description, nullptr)->range(),
        (QVRange { 104, 1 }));
    // Data wholly after the fade is returned as the same block.
    auto outside = samplesOf<int16_t>({ 1, 2 }, 200);
    EXPECT_EQ(fade->filterSampleData(outside, { 0, 1000 }, *description, nullptr), outside);
}

// A ramp from 1 to 3 over four frames gives gains 1, 1.5, 2 and 2.5. For int16, -20000 × 2 =
// -40000 clamps to -32768. For unsigned 8-bit, 127 is the centre and never moves. 255 at gain 2
// clamps to 255, and 0 at gain 2.5 gives 127 - 317.5, which clamps to 0.
TEST(QVAudioFadeRamp, IntegerFormatsAreClampedAndUnsigned8BitCentresOn127)
{
    auto fade = QVAudioFade::initWithTimestamp(0, 4, nullptr);
    fade->setVolume(3);
    const QVRange all { 0, 4 };
    // Gains 1, 1.5, 2, 2.5.
    auto s16 = fade->filterSampleData(
        samplesOf<int16_t>({ 20000, 20000, -20000, -20000 }, 0), all, *monoPerMicrosecond(1), nullptr);
    EXPECT_EQ(valuesOf<int16_t>(s16), (std::vector<int16_t> { 20000, 30000, -32768, -32768 }));
    auto s32
        = fade->filterSampleData(samplesOf<int32_t>({ 1000000000, 1000000000, 1000000000, -1000000000 }, 0),
            all, *monoPerMicrosecond(2), nullptr);
    EXPECT_EQ(
        valuesOf<int32_t>(s32), (std::vector<int32_t> { 1000000000, 1500000000, 2000000000, INT32_MIN }));
    auto u8 = fade->filterSampleData(
        samplesOf<uint8_t>({ 127, 127, 255, 0 }, 0), all, *monoPerMicrosecond(0), nullptr);
    EXPECT_EQ(valuesOf<uint8_t>(u8), (std::vector<uint8_t> { 127, 127, 255, 0 }));
    auto f32 = fade->filterSampleData(
        samplesOf<float>({ 0.5f, 0.5f, 0.5f, 0.5f }, 0), all, *monoPerMicrosecond(3), nullptr);
    EXPECT_EQ(valuesOf<float>(f32), (std::vector<float> { 0.5f, 0.75f, 1.0f, 1.25f }));
    auto f64 = fade->filterSampleData(
        samplesOf<double>({ -0.5, -0.5, -0.5, -0.5 }, 0), all, *monoPerMicrosecond(4), nullptr);
    EXPECT_EQ(valuesOf<double>(f64), (std::vector<double> { -0.5, -0.75, -1.0, -1.25 }));
}

// The ramp's position counts frames, not values, so both channels of frame 1 share the gain 0.5,
// giving 50 and -50.
TEST(QVAudioFadeRamp, StereoFramesShareOneGain)
{
    auto fade = QVAudioFade::initWithTimestamp(0, 2, nullptr);
    fade->setVolume(0);
    auto stereo = QVSampleDescription::initWithSampleRate(1000000, 2, 1);
    auto out = fade->filterSampleData(
        samplesOf<int16_t>({ 100, -100, 100, -100 }, 0, 2), { 0, 2 }, *stereo, nullptr);
    ASSERT_EQ(out->range(), (QVRange { 0, 2 }));
    EXPECT_EQ(valuesOf<int16_t>(out), (std::vector<int16_t> { 100, -100, 50, -50 }));
}

namespace {

// Writes chosen keys under a chosen class name, to make archives with missing or mistyped values.
class HandMadeArchive : public mv::Coding {
public:
    using Writer = std::function<void(mv::KeyedArchiver&)>;
    // The writer is called once for each encode, so it decides exactly which keys the archive
    // holds.
    HandMadeArchive(QString className, Writer writer)
        : m_className(std::move(className))
        , m_writer(std::move(writer))
    {
    }
    // This class name is written into the archive, so the unarchiver builds that model class from
    // keys this object wrote.
    QString archiveClassName() const override { return m_className; }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override { m_writer(coder); }

private:
    QString m_className;
    Writer m_writer;
};

// Fixture for the archive tests, which unarchive by class name.
class QVAudioArchive : public ::testing::Test {
protected:
    // Runs once per suite, before any test unarchives, so fade archives can be decoded.
    static void SetUpTestSuite() { ASSERT_TRUE(QVAudioFade::registerArchiveClass()); }

    // An empty byte array flags a failed archive. The result is null when unarchiving fails or
    // gives another class.
    template <class T> static std::shared_ptr<T> roundTrip(const mv::CodingPtr& object)
    {
        const QByteArray bytes = mv::KeyedArchiver::archivedData(object);
        EXPECT_FALSE(bytes.isEmpty());
        return mv::KeyedUnarchiver::unarchivedObjectOfClass<T>(bytes);
    }
    template <class T>
    static std::shared_ptr<T> decodeHandMade(const QString& className, HandMadeArchive::Writer w)
    {
        return roundTrip<T>(std::make_shared<HandMadeArchive>(className, std::move(w)));
    }
};

} // namespace

// Volume is archived in single precision, so 0.3 reads back as double(0.3f). An attribute's
// archive must not decode as a fade.
TEST_F(QVAudioArchive, AttributeRoundTripsWithItsVolumeInSinglePrecision)
{
    auto attribute = QVAudioAttribute::init();
    attribute->setVolume(0.3);
    attribute->setMuteAudio(true);
    const QByteArray bytes = mv::KeyedArchiver::archivedData(mv::CodingPtr(attribute));
    EXPECT_TRUE(bytes.contains("QVAudioAttribute"));
    auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVAudioAttribute>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->volume(), double(0.3f));
    EXPECT_TRUE(back->muteAudio());
    EXPECT_FALSE(std::dynamic_pointer_cast<QVAudioFade>(back));
}

// The archive holds the fade's start relative to its slide, 2 s, and not the slide itself.
// Reattaching the slide at 10 s restores 12 s.
TEST_F(QVAudioArchive, FadeRoundTripsItsRelativeTimesAndIdentifierButNotItsSlide)
{
    auto slide = FadeTestSlide::make(10 * kSecond, 10 * kSecond);
    auto fade = slide->addFade(12 * kSecond, 3 * kSecond);
    fade->setVolume(0.5);
    const QByteArray bytes = mv::KeyedArchiver::archivedData(mv::CodingPtr(fade));
    EXPECT_TRUE(bytes.contains("QVAudioFade"));
    // Read back as its base class, the archive still makes a fade.
    auto back = std::dynamic_pointer_cast<QVAudioFade>(
        mv::KeyedUnarchiver::unarchivedObjectOfClass<QVAudioAttribute>(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timestamp(), 2 * kSecond);
    EXPECT_EQ(back->duration(), 3 * kSecond);
    EXPECT_EQ(back->volume(), 0.5);
    EXPECT_FALSE(back->muteAudio());
    EXPECT_EQ(back->identifier(), fade->identifier());
    EXPECT_FALSE(back->container());
    back->setContainer(slide);
    EXPECT_EQ(back->timestamp(), 12 * kSecond);
}

// An empty attribute archive gives volume 0 rather than the default of 1.
TEST_F(QVAudioArchive, MissingKeysReadAsZeroAndAFadeGetsAFreshIdentifier)
{
    auto attribute = decodeHandMade<QVAudioAttribute>("QVAudioAttribute", [](mv::KeyedArchiver&) {});
    ASSERT_TRUE(attribute);
    EXPECT_EQ(attribute->volume(), 0.0);
    EXPECT_FALSE(attribute->muteAudio());

    // With only a volume written, the start and duration read as 0, and a fresh identifier is made
    // because none was stored.
    auto fade = decodeHandMade<QVAudioFade>(
        "QVAudioFade", [](mv::KeyedArchiver& coder) { coder.encodeFloat(0.75f, "_volume"); });
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->volume(), 0.75);
    EXPECT_EQ(fade->timestamp(), 0);
    EXPECT_EQ(fade->duration(), 0);
    EXPECT_EQ(fade->identifier().size(), 36);
}

// Each non-finite volume reads as 1, a start of -5 is raised to 0, and a huge duration is capped
// at 1000 hours in microseconds, 3.6e12. The volume fix and the duration cap must each log exactly
// one line naming its key.
TEST_F(QVAudioArchive, ANonFiniteVolumeReadsAsFullAndTimesStayInTheModelsRange)
{
    for (const float volume : { std::nanf(""), INFINITY, -INFINITY }) {
        LogCapture log;
        auto fade = decodeHandMade<QVAudioFade>("QVAudioFade", [&](mv::KeyedArchiver& c) {
            c.encodeFloat(volume, "_volume");
            c.encodeInt64(-5, "_timestamp");
            c.encodeInt64(INT64_MAX, "_duration");
        });
        ASSERT_TRUE(fade) << volume;
        EXPECT_EQ(fade->volume(), 1.0);
        EXPECT_EQ(fade->timestamp(), 0);
        EXPECT_EQ(fade->duration(), int64_t(1000) * 3600 * kSecond);
        EXPECT_EQ(log.lines().filter("_volume").size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.lines().filter("_duration").size(), 1);
    }
}

// A value of the wrong type under any one key must make unarchiving return null, not a fade with a
// default value.
TEST_F(QVAudioArchive, ValuesOfTheWrongTypeRejectTheArchive)
{
    const std::pair<const char*, HandMadeArchive::Writer> cases[] = {
        { "volume as text", [](mv::KeyedArchiver& c) { c.encodeObject(QStringLiteral("loud"), "_volume"); } },
        { "mute as data", [](mv::KeyedArchiver& c) { c.encodeObject(QVariant(QByteArray("x")), "_mute"); } },
        { "start as text", [](mv::KeyedArchiver& c) { c.encodeObject(QStringLiteral("2"), "_timestamp"); } },
        { "duration as a list",
            [](mv::KeyedArchiver& c) { c.encodeObject(QVariant(QVariantList { 1 }), "_duration"); } },
        { "identifier as a number", [](mv::KeyedArchiver& c) { c.encodeInt64(5, "_identifier"); } },
    };
    for (const auto& [what, writer] : cases) {
        LogCapture quiet;
        EXPECT_FALSE(decodeHandMade<QVAudioFade>("QVAudioFade", writer)) << what;
    }
    LogCapture quiet;
    // The same mistyped volume must also reject a plain attribute archive.
    EXPECT_FALSE(decodeHandMade<QVAudioAttribute>("QVAudioAttribute", cases[0].second));
}

TEST(QVAudioAttributeKeys, PanelsSeeChangesAndClearedFieldsAreIgnored)
{
    auto attribute = QVAudioAttribute::init();
    QVariantList heard;
    // Records each new volume the observer is told of.
    mv::ObserverToken token = attribute->observe(
        "volume", [&](mv::Observable&, const QString&, const mv::KeyChange& change, const QString&) {
            heard << change.newValue;
        });
    // The direct setter and the keyed setter both notify observers. A null value is accepted but
    // changes nothing and notifies nothing, so only 0.5 and 2.0 are heard.
    attribute->setVolume(0.5);
    EXPECT_TRUE(attribute->setValueForKey("volume", 2.0));
    EXPECT_TRUE(attribute->setValueForKey("volume", QVariant()));
    EXPECT_EQ(attribute->volume(), 2.0);
    EXPECT_EQ(heard, (QVariantList { 0.5, 2.0 }));

    EXPECT_TRUE(attribute->setValueForKey("muteAudio", true));
    EXPECT_TRUE(attribute->muteAudio());
    // A null value leaves mute on. A list where a number is expected and an unknown key are both
    // rejected with false.
    EXPECT_TRUE(attribute->setValueForKey("muteAudio", QVariant()));
    EXPECT_TRUE(attribute->valueForKey("muteAudio").toBool());
    EXPECT_FALSE(attribute->setValueForKey("volume", QVariant(QStringList { "x" })));
    EXPECT_FALSE(attribute->setValueForKey("loudness", 1.0));
}

// The fade starts on a 0 to 10 s slide at 8 s. Setting the duration to 5 s by key is clamped to 2
// s, and observers hear the clamped 2 s, not the 5 s that was asked for.
TEST(QVAudioAttributeKeys, FadeTimesSetByKeyGoThroughTheClampsAndAnnounceTheResult)
{
    auto slide = FadeTestSlide::make(0, 10 * kSecond);
    auto fade = slide->addFade(8 * kSecond, kSecond);
    QVariantList durations;
    mv::ObserverToken token = fade->observe(
        "duration", [&](mv::Observable&, const QString&, const mv::KeyChange& change, const QString&) {
            durations << change.newValue;
        });
    EXPECT_TRUE(fade->setValueForKey("duration", qint64(5 * kSecond)));
    EXPECT_TRUE(fade->setValueForKey("duration", QVariant()));
    EXPECT_EQ(durations, (QVariantList { qint64(2 * kSecond) }));

    // With the fade now spanning 8 to 10 s, a start of 9 s is pulled back to 8 s.
    EXPECT_TRUE(fade->setValueForKey("timestamp", qint64(9 * kSecond)));
    EXPECT_EQ(fade->valueForKey("timestamp").toLongLong(), 8 * kSecond);
    EXPECT_EQ(fade->valueForKey("identifier").toString(), fade->identifier());
    // The identifier can be read by key but not set.
    EXPECT_FALSE(fade->setValueForKey("identifier", QStringLiteral("mine")));
    EXPECT_TRUE(fade->setValueForKey("volume", 0.25));
    EXPECT_EQ(fade->volume(), 0.25);
}
