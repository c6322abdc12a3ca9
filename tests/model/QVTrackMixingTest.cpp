#include "CompositionTestSupport.h"
#include "media/QVSampleData.h"

#include <cstring>

namespace {

template <class T> std::vector<T> samples(const std::shared_ptr<QVSampleData>& data)
{
    std::vector<T> out(size_t(data->data().size()) / sizeof(T));
    std::memcpy(out.data(), data->data().constData(), out.size() * sizeof(T));
    return out;
}

template <class T> std::shared_ptr<QVSampleData> piece(QVRange range, int channels, T value)
{
    std::vector<T> values(size_t(range.length * channels), value);
    return std::make_shared<QVSampleData>(
        QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(T))),
        range);
}

std::shared_ptr<const QVSampleDescription> description(
    uint64_t rate, uint64_t channels, QVSampleFormat format)
{
    return QVSampleDescription::initWithSampleRate(rate, channels, format);
}

TEST(TrackMixersTest, SameSignSumsSoftenTowardTheLimitPerFormat)
{
    const struct {
        int16_t d, s, mixed;
    } s16[] = { { 20000, 20000, 27793 }, { -20000, -20000, -27793 }, { 20000, -5000, 15000 },
        { 30000, 30000, 32534 }, { -32768, -32768, -32768 }, { 32767, 32767, 32767 }, { 0, -7, -7 } };
    for (const auto& c : s16) {
        int16_t d[2] = { c.d, c.d };
        const int16_t s[2] = { c.s, c.s };
        QVTrack::mixS16Samples(d, s, 1, 2);
        EXPECT_EQ(d[0], c.mixed) << c.d << " " << c.s;
        EXPECT_EQ(d[1], c.mixed);
    }
    const struct {
        float d, s, mixed;
    } f32[] = { { 0.5f, 0.5f, 0.75f }, { -0.5f, -0.5f, -0.75f }, { 0.9f, -0.2f, 0.7f }, { 1.0f, 1.0f, 1.0f },
        { 0.5f, 0.0f, 0.5f } };
    for (const auto& c : f32) {
        float d = c.d;
        QVTrack::mixFloatSamples(&d, &c.s, 1, 1);
        EXPECT_FLOAT_EQ(d, c.mixed);
        double dd = c.d;
        const double ds = c.s;
        QVTrack::mixDoubleSamples(&dd, &ds, 1, 1);
        EXPECT_NEAR(dd, c.mixed, 1e-6);
    }
    const struct {
        uint8_t d, s, mixed;
    } u8[] = { { 200, 50, 122 }, { 200, 200, 232 }, { 0, 0, 0 }, { 255, 255, 255 }, { 128, 90, 90 } };
    for (const auto& c : u8) {
        uint8_t d = c.d;
        QVTrack::mixU8Samples(&d, &c.s, 1, 1);
        EXPECT_EQ(d, c.mixed) << int(c.d) << " " << int(c.s);
    }
    const struct {
        int32_t d, s, mixed;
    } s32[] = { { 2000000000, 2000000000, 2137354850 }, { INT32_MIN, INT32_MIN, INT32_MIN },
        { INT32_MAX, INT32_MAX, INT32_MAX }, { 5, -9, -4 } };
    for (const auto& c : s32) {
        int32_t d = c.d;
        QVTrack::mixS32Samples(&d, &c.s, 1, 1);
        EXPECT_EQ(d, c.mixed);
    }
}

TEST(TrackMixersTest, PiecesJoinWithSilenceOrOverlapAndAnUnknownFormatFails)
{
    const auto d = description(48000, 2, 1);
    // Apart: first piece, 50 frames of silence, second piece.
    auto joined
        = QVTrack::mixSampleData(piece<int16_t>({ 0, 100 }, 2, 7), piece<int16_t>({ 150, 50 }, 2, 9), *d);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->range(), (QVRange { 0, 200 }));
    auto v = samples<int16_t>(joined);
    ASSERT_EQ(v.size(), 400u);
    EXPECT_EQ(v[199], 7);
    EXPECT_EQ(v[200], 0);
    EXPECT_EQ(v[299], 0);
    EXPECT_EQ(v[300], 9);
    // The later piece given first still lands second.
    joined = QVTrack::mixSampleData(piece<int16_t>({ 100, 100 }, 2, 7), piece<int16_t>({ 0, 100 }, 2, 9), *d);
    EXPECT_EQ(joined->range(), (QVRange { 0, 200 }));
    v = samples<int16_t>(joined);
    EXPECT_EQ(v[0], 9);
    EXPECT_EQ(v[399], 7);
    // Overlapping: the earlier piece first, the shared frames mixed, the later piece's tail after.
    auto mixed
        = QVTrack::mixSampleData(piece<int16_t>({ 10, 20 }, 2, 100), piece<int16_t>({ 0, 20 }, 2, 50), *d);
    EXPECT_EQ(mixed->range(), (QVRange { 0, 30 }));
    v = samples<int16_t>(mixed);
    EXPECT_EQ(v[0], 50);
    EXPECT_EQ(v[20], 150);
    EXPECT_EQ(v[59], 100);
    // One inside the other keeps the outer length.
    mixed = QVTrack::mixSampleData(piece<int16_t>({ 0, 100 }, 2, 1), piece<int16_t>({ 10, 5 }, 2, 1), *d);
    EXPECT_EQ(mixed->range(), (QVRange { 0, 100 }));
    EXPECT_EQ(samples<int16_t>(mixed)[20], 2);
    // Nil sides, a list, an empty list.
    auto alone = piece<int16_t>({ 0, 4 }, 2, 3);
    EXPECT_EQ(QVTrack::mixSampleData(nullptr, alone, *d), alone);
    EXPECT_EQ(QVTrack::mixSampleData(alone, nullptr, *d), alone);
    EXPECT_FALSE(QVTrack::mixSampleDatas({}, *d));
    // Bytes shorter than the range claims are not trusted.
    auto shortPiece = std::make_shared<QVSampleData>(QByteArray(8, '\0'), QVRange { 0, 100 });
    EXPECT_EQ(QVTrack::mixSampleData(shortPiece, alone, *d), alone);
}

class MixingTest : public CompositionTest {
protected:
    std::shared_ptr<QVProject> projectWith(std::initializer_list<std::shared_ptr<QVSlide>> firstTrack)
    {
        auto p = QVProject::init();
        auto track = p->trackAtIndex(0);
        for (const auto& slide : firstTrack) {
            track->addSlidesObject(slide);
            slide->setProject(p);
        }
        return p;
    }
};

TEST_F(MixingTest, TheProjectPutsSilenceInFrontAndAnswersNilAtItsEnd)
{
    const auto d = description(1000, 1, 1); // one frame per millisecond
    auto p = projectWith({ sound(1, 2) });
    p->trackAtIndex(1)->addSlidesObject(solid(Qt::red, 0, 4, QRectF(0, 0, 10, 10)));

    auto data = p->sampleDataWithDescription(d, { 0, 1500 });
    ASSERT_TRUE(data);
    EXPECT_EQ(data->range(), (QVRange { 0, 1500 }));
    auto v = samples<int16_t>(data);
    EXPECT_EQ(v[999], 0);
    EXPECT_EQ(v[1000], RampSound::rampValue(0));
    EXPECT_EQ(v[1499], RampSound::rampValue(499));

    // Where nothing sounds: silence of the whole range.
    data = p->sampleDataWithDescription(d, { 3500, 300 });
    ASSERT_TRUE(data);
    EXPECT_EQ(data->range(), (QVRange { 3500, 300 }));
    // The last sound ends early: not padded.
    data = p->sampleDataWithDescription(d, { 2500, 1000 });
    EXPECT_EQ(data->range(), (QVRange { 2500, 500 }));
    // At the project's length in frames: the end.
    EXPECT_FALSE(p->sampleDataWithDescription(d, { 4000, 100 }));
}

TEST_F(MixingTest, AMutedTrackOrSlideAddsNothing)
{
    const auto d = description(1000, 1, 1);
    auto a = sound(0, 2);
    auto p = projectWith({ a });
    auto lower = p->trackAtIndex(1);
    auto b = sound(0, 2);
    lower->addSlidesObject(b);
    const auto both = samples<int16_t>(p->sampleDataWithDescription(d, { 0, 10 }));
    lower->setMuteAudio(true);
    const auto one = samples<int16_t>(p->sampleDataWithDescription(d, { 0, 10 }));
    EXPECT_EQ(one[5], RampSound::rampValue(5));
    EXPECT_GT(both[5], one[5]);
    a->audioAttributes()->setMuteAudio(true);
    EXPECT_FALSE(a->samplesWithDescription(d, { 0, 10 }));
    EXPECT_EQ(samples<int16_t>(p->sampleDataWithDescription(d, { 0, 10 }))[5], 0);
    EXPECT_FALSE(solid(Qt::red, 0, 4, QRectF(0, 0, 1, 1))->samplesWithDescription(d, { 0, 10 }));
    EXPECT_FALSE(b->samplesWithDescription(d, { 5000, 10 }));
}

TEST_F(MixingTest, ASlideDecodesFromItsInPointAndContinuesSequentialRequests)
{
    const auto d = description(48000, 2, 1);
    std::shared_ptr<RampSound> source;
    auto slide = sound(10, 20, 3, 600, &source);
    const int64_t at10 = 480000;
    auto data = slide->samplesWithDescription(d, { at10, 4800 });
    ASSERT_TRUE(data);
    EXPECT_EQ(data->range(), (QVRange { at10, 4800 }));
    ASSERT_EQ(source->fills.size(), 1u);
    EXPECT_EQ(source->fills[0], (QVRange { 144000, 4800 }));
    EXPECT_EQ(samples<int16_t>(data)[0], RampSound::rampValue(144000));

    // A slide at 0 with in-point 0: the second block continues the first fill.
    auto first = sound(0, 60, 0, 600, &source);
    ASSERT_TRUE(first->samplesWithDescription(d, { 0, 2400 }));
    ASSERT_TRUE(first->samplesWithDescription(d, { 2400, 2400 }));
    ASSERT_EQ(source->fills.size(), 2u);
    EXPECT_EQ(source->fills[1], (QVRange { 2400, 2400 }));
    // A request far ahead starts afresh at its own first frame.
    ASSERT_TRUE(first->samplesWithDescription(d, { 500000, 2400 }));
    EXPECT_EQ(source->fills.back(), (QVRange { 500000, 2400 }));
    // A repeated request is served from the cache.
    const size_t fills = source->fills.size();
    auto again = first->samplesWithDescription(d, { 500000, 2400 });
    EXPECT_EQ(source->fills.size(), fills);
    EXPECT_EQ(samples<int16_t>(again)[0], RampSound::rampValue(500000));
}

TEST_F(MixingTest, ARequestPastTheSourceEndIsShorterAndTheCacheStaysBounded)
{
    const auto d = description(1000, 1, 1);
    std::shared_ptr<RampSound> source;
    auto slide = sound(0, 20, 0, 5, &source); // the source ends at 5 s
    auto data = slide->samplesWithDescription(d, { 4900, 200 });
    ASSERT_TRUE(data);
    EXPECT_EQ(data->range(), (QVRange { 4900, 100 }));

    // A long slide played through: the decode cache keeps only what lies near the requests, and
    // the answers are the same as a fresh slide's.
    const auto rate48 = description(48000, 2, 1);
    auto longSlide = sound(0, 600, 0, 600);
    auto fresh = sound(0, 600, 0, 600);
    for (int64_t at = 0; at < 48000 * 30; at += 2400) {
        auto block = longSlide->samplesWithDescription(rate48, { at, 2400 });
        ASSERT_TRUE(block);
        ASSERT_EQ(block->range(), (QVRange { at, 2400 }));
        if (at % 480000 == 0) {
            auto other = fresh->samplesWithDescription(rate48, { at, 2400 });
            EXPECT_EQ(block->data(), other->data());
        }
    }
    EXPECT_LE(longSlide->decodedAudioRange().length, 3 * 96000);
    EXPECT_GE(longSlide->decodedAudioRange().location, 48000 * 29 - 3 * 96000);
}

TEST_F(MixingTest, FadesRampBetweenLevelsAndHoldAfterwards)
{
    const auto d = description(100, 1, 1);
    auto slide = sound(0, 10);
    auto fade = QVAudioFade::initWithTimestamp(sec(2), sec(2), slide);
    fade->setVolume(0);
    ASSERT_EQ(slide->addAudioFade(fade), 0);

    auto data = slide->samplesWithDescription(d, { 0, 600 });
    ASSERT_TRUE(data);
    const auto v = samples<int16_t>(data);
    EXPECT_EQ(v[199], RampSound::rampValue(199)); // before: unchanged
    EXPECT_EQ(v[200], RampSound::rampValue(200)); // gain 1 at the fade's first frame
    EXPECT_EQ(v[300], int16_t(RampSound::rampValue(300) * 0.5));
    EXPECT_LT(v[399], RampSound::rampValue(399) / 50);
    EXPECT_EQ(v[400], 0); // after: the fade's level
    EXPECT_EQ(v[599], 0);
    // Wholly after the fade: silenced by the level it left.
    const auto after = samples<int16_t>(slide->samplesWithDescription(d, { 700, 50 }));
    EXPECT_EQ(after[0], 0);
    // A fade ending exactly where the request starts holds the level and adds nothing itself.
    auto second = QVAudioFade::initWithTimestamp(sec(6), sec(2), slide);
    second->setVolume(1);
    ASSERT_EQ(slide->addAudioFade(second), 0);
    const auto ramp = samples<int16_t>(slide->samplesWithDescription(d, { 400, 400 }));
    EXPECT_EQ(ramp[100], 0); // frame 500: still the first fade's level
    EXPECT_EQ(ramp[200], 0); // frame 600: the second fade starts from 0
    EXPECT_EQ(ramp[300], int16_t(RampSound::rampValue(700) * 0.5));
    // The slide's volume shapes sound outside fades.
    auto loud = sound(0, 10);
    loud->audioAttributes()->setVolume(0.5);
    EXPECT_EQ(samples<int16_t>(loud->samplesWithDescription(d, { 0, 10 }))[4], RampSound::rampValue(4) / 2);
}

} // namespace
