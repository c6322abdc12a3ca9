/*
 * Tests TNAudioPlayer in two ways: bufferLayout's sizing arithmetic on its own, and real playback
 * into the PulseAudio server. In playback, FeedingDelegate hands out PCM from a byte array, and
 * PulseDaemon::sinkBytes captures what the sink received. Played audio is compared with the source
 * after nonSilentFrames strips the silence between buffers, counting only the capture taken after
 * the test's starting offset. The fixture plays 48 kHz stereo 16-bit, so one packet is 4 bytes and
 * a 9600-byte buffer holds 2400 packets, and the tests pump the Qt event loop to let fills,
 * progress and the end notice arrive.
 */
#include "TNAudioControl/TNAudioPlayer.h"

#include "PulseDaemon.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>

using namespace testaudio;

namespace {

// Builds packed signed-integer PCM with one frame per packet, so bytes per packet equal bits / 8 ×
// channels; for example, 48000, 2, 16 gives 4.
AudioStreamBasicDescription pcmFormat(double rate, uint32_t channels, uint32_t bits)
{
    AudioStreamBasicDescription f {};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    f.mBytesPerFrame = bits / 8 * channels;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    return f;
}

// Plays `source` from the start, then reports the end.
class FeedingDelegate : public TNAudioPlayerDelegate {
public:
    explicit FeedingDelegate(QByteArray pcm)
        : source(std::move(pcm))
    {
    }
    // Copies from byte offset currentPkt × bytesPerPacket, never more than the packets asked for,
    // and reports what it copied; past the end it reports 0. With 2400-packet requests and a
    // 24777-packet source, the call at packet 24000 copies min(99108 − 96000, 9600) = 3108 bytes
    // and reports 777 packets.
    bool TNAudioPlayerFillBuffer(TNAudioPlayer* player, void* buffer, int64_t currentPkt,
        uint32_t* fillPktCount, uint32_t* fillBytesCount, const AudioStreamBasicDescription* format) override
    {
        ++fills;
        // The flag is ANDed, so one fill on another thread keeps it false.
        onStartingThread
            = onStartingThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        packetIndexes.push_back(currentPkt);
        const qsizetype at = qsizetype(currentPkt) * format->mBytesPerPacket;
        const qsizetype bytes = std::clamp<qsizetype>(
            source.size() - at, 0, qsizetype(*fillPktCount) * format->mBytesPerPacket);
        std::memcpy(buffer, source.constData() + at, size_t(bytes));
        *fillPktCount = uint32_t(bytes / format->mBytesPerPacket);
        *fillBytesCount = uint32_t(bytes);
        // Doubling after the copy claims more than the buffer holds. A zero count is left as it
        // is, so the end is still reported.
        if (overReport && bytes > 0) {
            *fillPktCount *= 2;
            *fillBytesCount *= 2;
        }
        return true;
    }
    void TNAudioPlayerPlayPacketCount(TNAudioPlayer*, int64_t playPacketCount, uint32_t totalPacketCount,
        const AudioStreamBasicDescription*) override
    {
        // Keeps one entry per progress report, together with the total the player gave.
        progress.push_back(playPacketCount);
        totals.push_back(totalPacketCount);
    }
    void TNAudioPlayerStopPlay(TNAudioPlayer* player) override
    {
        ++stops;
        // Records the state the player is in while it tells the delegate of the end.
        stateAtStop = player->state();
    }

    QByteArray source;
    bool overReport = false;
    int fills = 0;
    bool onStartingThread = true;
    std::vector<int64_t> packetIndexes;
    std::vector<int64_t> progress;
    std::vector<uint32_t> totals;
    int stops = 0;
    int stateAtStop = -1;
};

class TNAudioPlayerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(PulseDaemon::instance().running()); }
    // Waits until the sink has played `expected` (silence between buffers aside).
    bool playedOut(const QByteArray& expected, qsizetype before)
    {
        // before is the capture size taken ahead of play, so output from earlier tests is skipped;
        // the wait gives up after 10 seconds.
        return pumpUntil(
            [&] {
                return nonSilentFrames(PulseDaemon::instance().sinkBytes().mid(before)).size()
                    >= expected.size();
            },
            10000);
    }
    int playbackStreams() const
    {
        QString out;
        // Counts playback streams as the non-empty lines of pactl's short sink-input list, or
        // returns -1 when pactl fails.
        if (!PulseDaemon::instance().pactl(
                { QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") }, &out))
            return -1;
        return int(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }
    const AudioStreamBasicDescription format = pcmFormat(48000, 2, 16);
};

} // namespace

TEST(TNAudioPlayerSizes, BuffersHoldFiftyMillisecondsWithinTheirLimits)
{
    AudioStreamBasicDescription noFrames = pcmFormat(44100, 2, 16);
    noFrames.mFramesPerPacket = 0;
    AudioStreamBasicDescription variable = pcmFormat(44100, 2, 16);
    variable.mBytesPerPacket = 0;
    struct Case {
        AudioStreamBasicDescription format;
        uint32_t largestPacket;
        TNAudioPlayer::BufferLayout expected;
    };
    // At 50 ms per buffer, 48000 × 0.05 × 4 bytes gives 9600 bytes in 2400 packets. 8000 Hz mono
    // gives 800 bytes, lifted to 4096, which is 2048 two-byte packets. 192000 Hz with 32-byte
    // frames gives 9600 × 32 = 307200, and 384000 Hz gives 614400, cut to 327680, which is 10240
    // packets. Without frames per packet the whole cap is used (81920 four-byte packets) unless
    // one packet is larger. Without a packet size, 2205 frames × 8 bytes = 17640. Either unknown
    // turns packet descriptions on.
    const Case cases[] = {
        { pcmFormat(48000, 2, 16), 0, { 9600, 2400, false } },
        { pcmFormat(8000, 1, 16), 0, { 4096, 2048, false } }, // 800 bytes raised to the floor
        { noFrames, 0, { 327680, 81920, true } },
        { noFrames, 400000, { 400000, 1, true } }, // one packet larger than the cap
        { pcmFormat(192000, 8, 32), 0, { 307200, 9600, false } }, // below the cap
        { pcmFormat(384000, 8, 32), 0, { 327680, 10240, false } }, // 614,400 cut to the cap
        { variable, 0, { 17640, 2205, true } }, // no packet size: 8 bytes assumed
    };
    for (const Case& c : cases) {
        const TNAudioPlayer::BufferLayout l = TNAudioPlayer::bufferLayout(c.format, c.largestPacket);
        EXPECT_EQ(l.bufferByteSize, c.expected.bufferByteSize);
        EXPECT_EQ(l.packetsPerBuffer, c.expected.packetsPerBuffer);
        EXPECT_EQ(l.packetDescriptions, c.expected.packetDescriptions);
    }
}

TEST(TNAudioPlayerNoServer, PlayFailsWithTheLogLineAndControlsOfAnIdlePlayerDoNothing)
{
    NoServer none;
    LogCapture log;
    TNAudioPlayer player;
    FeedingDelegate delegate(patternPcm(4800));
    player.setDelegate(&delegate);
    // Pause, resume and stop on a player that never played change nothing.
    player.pause();
    player.resume();
    player.stop();
    EXPECT_EQ(player.state(), TNAudioPlayer::Idle);
    const AudioStreamBasicDescription f = pcmFormat(48000, 2, 16);
    // Without a server, play fails before any fill is requested and leaves the player Idle.
    EXPECT_FALSE(player.playWithDataFormat(&f));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to create output queue.")));
    EXPECT_EQ(player.state(), TNAudioPlayer::Idle);
    EXPECT_EQ(delegate.fills, 0);
    EXPECT_FALSE(player.playWithFile(QStringLiteral("/nonexistent/sound.wav")));
    EXPECT_TRUE(log.contains(QStringLiteral("Can not open audio file: /nonexistent/sound.wav")));
}

TEST_F(TNAudioPlayerTest, PlayedBytesArriveInFullAndTheEndIsToldOnce)
{
    const QByteArray pcm = patternPcm(48000 / 2 + 777); // half a second and a partial buffer
    FeedingDelegate delegate(pcm);
    TNAudioPlayer player;
    player.setDelegate(&delegate);
    const qsizetype before = PulseDaemon::instance().sinkBytes().size();
    ASSERT_TRUE(player.playWithDataFormat(&format));
    EXPECT_EQ(delegate.fills, 3); // primed before play returns
    EXPECT_EQ(player.bufferByteSize(), 9600u);
    EXPECT_EQ(player.numPacketsToRead(), 2400u);

    ASSERT_TRUE(pumpUntil([&] { return delegate.stops > 0; }));
    // The player is already Stopped when it tells the delegate of the end.
    EXPECT_EQ(delegate.stateAtStop, TNAudioPlayer::Stopped);
    ASSERT_TRUE(playedOut(pcm, before));
    // Pumping on after the sound is out shows that the end is told only once.
    pumpFor(100);
    EXPECT_EQ(delegate.stops, 1);
    EXPECT_TRUE(delegate.onStartingThread);
    EXPECT_TRUE(nonSilentFrames(PulseDaemon::instance().sinkBytes().mid(before)) == pcm);
    // The packet index runs on by what each buffer held.
    ASSERT_EQ(delegate.progress.size(), 11u);
    EXPECT_EQ(delegate.progress.back(), int64_t(pcm.size() / 4));
    // A delegate-fed stream has no known length, so the total is TNUnknownTotalPacketToPlay.
    EXPECT_EQ(delegate.totals.back(), TNUnknownTotalPacketToPlay);
}

TEST_F(TNAudioPlayerTest, AnEndWhilePrimingStopsThePlayerButPlayStillAnswersYes)
{
    // The first fill gives 1000 packets and the second gives none, so the end comes while play is
    // still priming. play still returns true, and the player ends up Stopped.
    FeedingDelegate delegate(patternPcm(1000)); // less than one buffer
    TNAudioPlayer player;
    player.setDelegate(&delegate);
    ASSERT_TRUE(player.playWithDataFormat(&format));
    EXPECT_EQ(delegate.fills, 2); // the third buffer is not asked for once stopped
    EXPECT_EQ(delegate.stops, 1);
    EXPECT_EQ(player.state(), TNAudioPlayer::Stopped);
    pumpFor(100);
    EXPECT_EQ(delegate.fills, 2);
    EXPECT_EQ(delegate.stops, 1);
}

TEST_F(TNAudioPlayerTest, StopIsSilentAndResumePlaysAgainFromTheStart)
{
    FeedingDelegate delegate(patternPcm(48000 * 10)); // longer than the test
    TNAudioPlayer player;
    player.setDelegate(&delegate);
    ASSERT_TRUE(player.playWithDataFormat(&format));
    // Waiting for six fills means playback has moved past its three primed buffers.
    ASSERT_TRUE(pumpUntil([&] { return delegate.fills >= 6; }));
    player.pause();
    EXPECT_EQ(player.state(), TNAudioPlayer::Paused);
    player.resume();
    EXPECT_EQ(player.state(), TNAudioPlayer::Playing);
    // This stop is silent: it asks for no more fills and tells the delegate nothing, unlike an end
    // reported by a fill.
    player.stop();
    EXPECT_EQ(player.state(), TNAudioPlayer::Stopped);
    const int fillsAtStop = delegate.fills;
    pumpFor(200);
    EXPECT_EQ(delegate.fills, fillsAtStop); // no fills once stopped
    EXPECT_EQ(delegate.stops, 0);

    delegate.packetIndexes.clear();
    // After a stop, resume primes again from packet 0 before it returns, so the indexes are there
    // without pumping; the second buffer starts at 2400.
    player.resume();
    EXPECT_EQ(player.state(), TNAudioPlayer::Playing);
    ASSERT_GE(delegate.packetIndexes.size(), 3u);
    EXPECT_EQ(delegate.packetIndexes[0], 0);
    EXPECT_EQ(delegate.packetIndexes[1], 2400);
    player.stop();
}

TEST_F(TNAudioPlayerTest, PlayingAgainReleasesTheEarlierStream)
{
    FeedingDelegate delegate(patternPcm(48000 * 10));
    TNAudioPlayer player;
    player.setDelegate(&delegate);
    ASSERT_TRUE(player.playWithDataFormat(&format));
    player.stop();
    // playbackStreams counts every sink input on the server, so the test expects no other
    // playback. A stop keeps the stream, a new play replaces it rather than adding one, and
    // cleanUp frees it and returns the player to Idle.
    EXPECT_EQ(playbackStreams(), 1); // a stopped player keeps its stream
    ASSERT_TRUE(player.playWithDataFormat(&format));
    EXPECT_EQ(playbackStreams(), 1);
    player.cleanUp();
    EXPECT_EQ(player.state(), TNAudioPlayer::Idle);
    EXPECT_EQ(playbackStreams(), 0);
}

TEST_F(TNAudioPlayerTest, CountsBeyondTheBufferAreCutToItsCapacity)
{
    const QByteArray pcm = patternPcm(2400 * 5);
    FeedingDelegate delegate(pcm);
    delegate.overReport = true;
    TNAudioPlayer player;
    player.setDelegate(&delegate);
    const qsizetype before = PulseDaemon::instance().sinkBytes().size();
    ASSERT_TRUE(player.playWithDataFormat(&format));
    ASSERT_TRUE(pumpUntil([&] { return delegate.stops > 0; }));
    // The indexes step by 2400 despite the doubled counts, so the player cuts each report to the
    // buffer's 2400 packets. Five full buffers and then an empty fill at 12000 end playback.
    EXPECT_EQ(delegate.packetIndexes, (std::vector<int64_t> { 0, 2400, 4800, 7200, 9600, 12000 }));
    ASSERT_TRUE(playedOut(pcm, before));
    // A capture equal to the source shows that no extra bytes reached the sink.
    EXPECT_TRUE(nonSilentFrames(PulseDaemon::instance().sinkBytes().mid(before)) == pcm);
}

TEST_F(TNAudioPlayerTest, VolumeIsAPercentageOfFullAmplitude)
{
    FeedingDelegate delegate(patternPcm(48000 * 10));
    TNAudioPlayer player;
    player.setDelegate(&delegate);
    ASSERT_TRUE(player.playWithDataFormat(&format));
    QString streams;
    ASSERT_TRUE(
        PulseDaemon::instance().pactl({ QStringLiteral("list"), QStringLiteral("sink-inputs") }, &streams));
    // A new stream starts at 65536, which the server shows as 100%.
    EXPECT_TRUE(streams.contains(QStringLiteral("front-left: 65536 / 100%"))) << streams.toStdString();
    player.adjustVolume(50);
    // Half amplitude is the server's cubic volume scale at 0.5 ** (1/3).
    ASSERT_TRUE(
        PulseDaemon::instance().pactl({ QStringLiteral("list"), QStringLiteral("sink-inputs") }, &streams));
    // 0.5^(1/3) ≈ 0.7937, and 0.7937 × 65536 ≈ 52016, which pactl prints as 79%.
    EXPECT_TRUE(streams.contains(QStringLiteral("front-left: 52016 /  79%"))) << streams.toStdString();
    player.stop();
}

TEST_F(TNAudioPlayerTest, ADelegateThatDoesNotFillLeavesThePlayerPlayingSilently)
{
    // Silent overrides no fill, so no data is written; the player neither reports progress nor
    // ends, and it stays Playing.
    class Silent : public TNAudioPlayerDelegate {
    public:
        void TNAudioPlayerPlayPacketCount(
            TNAudioPlayer*, int64_t, uint32_t, const AudioStreamBasicDescription*) override
        {
            ++progress;
        }
        void TNAudioPlayerStopPlay(TNAudioPlayer*) override { ++stops; }
        int progress = 0;
        int stops = 0;
    } delegate;
    TNAudioPlayer player;
    player.setDelegate(&delegate);
    ASSERT_TRUE(player.playWithDataFormat(&format));
    pumpFor(100);
    EXPECT_EQ(player.state(), TNAudioPlayer::Playing);
    EXPECT_EQ(delegate.progress, 0);
    EXPECT_EQ(delegate.stops, 0);
}

TEST_F(TNAudioPlayerTest, PlaysAWaveFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    // 12000 frames of stereo 16-bit make 48000 bytes, a quarter second at 48 kHz.
    const QByteArray pcm = patternPcm(12000, 4);
    QByteArray wav("RIFF");
    // u32 and u16 write the host's byte order. WAV fields are little-endian, so this header comes
    // out right on little-endian hosts.
    auto u32 = [](uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // A 44-byte PCM WAV header: the RIFF size is 36 plus the data size, then comes a 16-byte fmt
    // chunk with format 1, 2 channels, 48000 Hz, 192000 bytes per second (48000 × 4), 4-byte
    // frames and 16 bits, then the data chunk.
    wav += u32(36 + uint32_t(pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(48000) + u32(192000)
        + u16(4) + u16(16) + "data" + u32(uint32_t(pcm.size())) + pcm;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
    file.close();

    // The source is empty: for a file, the player reads the data itself, as the zero fills
    // confirm.
    FeedingDelegate delegate({});
    TNAudioPlayer player;
    player.setDelegate(&delegate);
    const qsizetype before = PulseDaemon::instance().sinkBytes().size();
    ASSERT_TRUE(player.playWithFile(path));
    EXPECT_EQ(player.audioPathFile(), path);
    ASSERT_TRUE(pumpUntil([&] { return delegate.stops > 0; }));
    EXPECT_EQ(delegate.fills, 0); // a file feeds itself
    // A file's packet count is known, so progress carries 12000 instead of the unknown total.
    EXPECT_EQ(delegate.totals.back(), 12000u);
    ASSERT_TRUE(playedOut(pcm, before));
    EXPECT_TRUE(nonSilentFrames(PulseDaemon::instance().sinkBytes().mid(before)) == pcm);
}
