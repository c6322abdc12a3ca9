/*
 * Tests TNAudioRecorder in three ways: DeriveBufferSize on its own, a recorder with no server, and
 * live capture from the PulseAudio pipe source, into which PulseDaemon::writeSource pushes known
 * PCM. CollectingDelegate takes each buffer under a mutex, because buffers arrive on the
 * recorder's own thread while the test thread reads the results. Each fixture test looks up the
 * pipe source's id through the shared control and records 48 kHz stereo 16-bit, so half-second
 * buffers hold 96000 bytes.
 */
#include "TNAudioControl/TNAudioRecorder.h"

#include "PulseDaemon.h"
#include "TNAudioControl/AudioFileReaderPrivate.h"
#include "TNAudioControl/TNAudioControl.h"

#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

using namespace testaudio;

namespace {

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

// Appends each buffer and notes its size, the calling thread and the format passed with it.
class CollectingDelegate : public TNAudioRecorderDelegate {
public:
    void TNAudioRecorderDataRecord(
        TNAudioRecorder*, const void* data, uint32_t size, const AudioStreamBasicDescription* format) override
    {
        std::lock_guard lock(mutex);
        bytes.append(static_cast<const char*>(data), size);
        sizes.push_back(size);
        threads.insert(QThread::currentThread());
        formats.push_back(*format);
    }
    size_t calls() const
    {
        std::lock_guard lock(mutex);
        return sizes.size();
    }
    mutable std::mutex mutex;
    QByteArray bytes;
    std::vector<uint32_t> sizes;
    std::set<QThread*> threads;
    std::vector<AudioStreamBasicDescription> formats;
};

class TNAudioRecorderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PulseDaemon::instance().running());
        pipeID = TNAudioControl::sharedAudioControl()->deviceIDFromName(kPipeSourceDescription);
        ASSERT_NE(pipeID, 0u);
    }
    uint32_t pipeID = 0;
    const AudioStreamBasicDescription format = pcmFormat(48000, 2, 16);
};

} // namespace

TEST(TNAudioRecorderSizes, DeriveBufferSizeHoldsHalfASecondUpToTheCap)
{
    struct Case {
        AudioStreamBasicDescription format;
        uint32_t maximumPacket;
        double seconds;
        uint32_t expected;
    };
    AudioStreamBasicDescription wide = pcmFormat(192000, 2, 32);
    AudioStreamBasicDescription compressed = pcmFormat(44100, 2, 16);
    compressed.mBytesPerPacket = 0;
    // Each size is half a second at the packet size: 48000 × 0.5 × 4 = 96000, 8000 × 0.5 × 2 =
    // 8000, and 192000 × 0.5 × 8 = 768000, cut to 327680. With 0 bytes per packet, the largest
    // packet of 6 bytes stands in: 22050 × 6 = 132300. Zero seconds give zero.
    const Case cases[] = {
        { pcmFormat(48000, 2, 16), 0, 0.5, 96000 },
        { pcmFormat(8000, 1, 16), 0, 0.5, 8000 },
        { wide, 0, 0.5, 327680 }, // 768,000 bytes are cut to the cap
        { compressed, 6, 0.5, 132300 }, // the stream's largest packet stands in
        { pcmFormat(48000, 2, 16), 0, 0.0, 0 },
    };
    for (const Case& c : cases) {
        // Starting at 12345 shows that the function writes the size in every case, including zero.
        uint32_t size = 12345;
        DeriveBufferSize(c.maximumPacket, &c.format, c.seconds, &size);
        EXPECT_EQ(size, c.expected);
    }
}

TEST(TNAudioRecorderNoServer, ControlsOfAStoppedRecorderDoNothingAndAStartFailsWithoutAServer)
{
    NoServer none;
    TNAudioRecorder recorder(0x10000005);
    CollectingDelegate delegate;
    recorder.setDelegate(&delegate);
    // Pause, resume and stop on a recorder that never started leave it Stopped.
    recorder.pauseRecord();
    recorder.resumeRecord();
    recorder.stopRecord();
    EXPECT_EQ(recorder.state(), TNAudioRecorder::Stopped);
    const AudioStreamBasicDescription f = pcmFormat(48000, 2, 16);
    EXPECT_FALSE(recorder.startRecordWithFormat(&f));
    EXPECT_EQ(recorder.state(), TNAudioRecorder::Stopped);
    // startRecordWithFormat keeps the format it was given, even when the start fails.
    EXPECT_EQ(std::memcmp(recorder.currentDataFormat(), &f, sizeof f), 0);
    // A stopped recorder accepts a new device id.
    recorder.setDeviceID(0x10000007);
    EXPECT_EQ(recorder.deviceID(), 0x10000007u);
    EXPECT_EQ(delegate.calls(), 0u);
}

TEST_F(TNAudioRecorderTest, RecordedBytesEqualTheInjectedSoundInBuffersOfHalfASecond)
{
    TNAudioRecorder recorder(pipeID);
    CollectingDelegate delegate;
    recorder.setDelegate(&delegate);
    ASSERT_TRUE(recorder.startRecordWithFormat(&format));
    EXPECT_EQ(recorder.state(), TNAudioRecorder::Recording);
    EXPECT_EQ(recorder.bufferByteSize(), 96000u);

    // 72000 frames × 4 bytes = 288000 bytes, exactly three 96000-byte buffers.
    const QByteArray pcm = patternPcm(24000 * 3); // three buffers' worth
    ASSERT_TRUE(PulseDaemon::instance().writeSource(pcm));
    ASSERT_TRUE(pumpUntil([&] { return delegate.calls() >= 3; }));
    recorder.stopRecord();
    // Holding the lock while reading keeps the checks apart from any late record call.
    std::lock_guard lock(delegate.mutex);
    EXPECT_EQ(delegate.sizes, (std::vector<uint32_t> { 96000, 96000, 96000 }));
    EXPECT_TRUE(delegate.bytes == pcm);
    // All buffers come from a single thread, and it is not the test's thread.
    ASSERT_EQ(delegate.threads.size(), 1u);
    EXPECT_NE(*delegate.threads.begin(), QThread::currentThread()); // the recorder's own thread
    EXPECT_EQ(std::memcmp(&delegate.formats.front(), &format, sizeof format), 0);
}

TEST_F(TNAudioRecorderTest, StopHandsOverTheTailAndNothingAfterwards)
{
    TNAudioRecorder recorder(pipeID);
    CollectingDelegate delegate;
    recorder.setDelegate(&delegate);
    ASSERT_TRUE(recorder.startRecordWithFormat(&format));
    // 30000 frames make 120000 bytes: one full buffer, then a 24000-byte tail that only the stop
    // hands over.
    const QByteArray pcm = patternPcm(24000 + 6000, 11); // a buffer and a quarter
    ASSERT_TRUE(PulseDaemon::instance().writeSource(pcm));
    ASSERT_TRUE(pumpUntil([&] { return delegate.calls() >= 1; }));
    pumpFor(300); // lets the rest reach the recorder
    recorder.stopRecord();
    EXPECT_EQ(recorder.state(), TNAudioRecorder::Stopped);
    const size_t callsAtStop = delegate.calls();

    // Sound written after the stop must not reach the delegate.
    ASSERT_TRUE(PulseDaemon::instance().writeSource(patternPcm(4800, 3)));
    pumpFor(200);
    std::lock_guard lock(delegate.mutex);
    EXPECT_EQ(delegate.sizes.size(), callsAtStop);
    EXPECT_EQ(delegate.sizes, (std::vector<uint32_t> { 96000, 24000 }));
    EXPECT_TRUE(delegate.bytes == pcm);
}

TEST_F(TNAudioRecorderTest, StateRulesWhileRunning)
{
    LogCapture log;
    TNAudioRecorder recorder(pipeID);
    CollectingDelegate delegate;
    recorder.setDelegate(&delegate);
    ASSERT_TRUE(recorder.startRecordWithFormat(&format));
    // A second start would run two streams into one delegate.
    EXPECT_FALSE(recorder.startRecord());
    EXPECT_EQ(recorder.state(), TNAudioRecorder::Recording);

    recorder.pauseRecord();
    EXPECT_EQ(recorder.state(), TNAudioRecorder::Paused);
    // While paused the recorder is still running, so a device change is refused and logged, and
    // the old id stays.
    recorder.setDeviceID(0x10000099);
    EXPECT_EQ(recorder.deviceID(), pipeID);
    EXPECT_TRUE(log.contains(QStringLiteral("Can not set device id while it has been running recorder.")));
    // Paused also counts as running for startRecord.
    EXPECT_FALSE(recorder.startRecord());
    recorder.resumeRecord();
    EXPECT_EQ(recorder.state(), TNAudioRecorder::Recording);

    const QByteArray pcm = patternPcm(24000, 5);
    ASSERT_TRUE(PulseDaemon::instance().writeSource(pcm));
    ASSERT_TRUE(pumpUntil([&] { return delegate.calls() >= 1; }));
    recorder.stopRecord();
    EXPECT_EQ(recorder.state(), TNAudioRecorder::Stopped);
    // A stopped recorder starts again.
    ASSERT_TRUE(recorder.startRecordWithFormat(&format));
    recorder.stopRecord();
}

TEST_F(TNAudioRecorderTest, AGoneDeviceRecordsFromTheDefaultInput)
{
    // No input has this id, so the recorder falls back to the default input.
    TNAudioRecorder recorder(0x1FFFFFF0);
    CollectingDelegate delegate;
    recorder.setDelegate(&delegate);
    ASSERT_TRUE(recorder.startRecordWithFormat(&format));
    // The default input is a quiet source: silence arrives in whole buffers.
    ASSERT_TRUE(pumpUntil([&] { return delegate.calls() >= 1; }));
    recorder.stopRecord();
    std::lock_guard lock(delegate.mutex);
    EXPECT_EQ(delegate.sizes.front(), 96000u);
    EXPECT_TRUE(nonSilentFrames(delegate.bytes).isEmpty());
}

TEST_F(TNAudioRecorderTest, RecordsIntoAnAiffFileToo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.aiff"));
    TNAudioRecorder recorder(pipeID);
    CollectingDelegate delegate;
    recorder.setDelegate(&delegate);
    ASSERT_TRUE(recorder.startRecordWithFormat(&format)); // sets the current format
    recorder.stopRecord();
    // Records to the file in the format set by the earlier start, and the delegate still gets
    // buffers while the file is written.
    ASSERT_TRUE(recorder.startRecordWithOutFile(path));
    const QByteArray pcm = patternPcm(24000, 9);
    ASSERT_TRUE(PulseDaemon::instance().writeSource(pcm));
    ASSERT_TRUE(pumpUntil([&] { return delegate.calls() >= 1; }));
    recorder.stopRecord();

    // 24000 frames × 4 bytes is 96000 bytes, exactly one buffer. The file must hold all 24000
    // packets and have the big-endian flag set.
    auto reader = tnaudio::AudioFileReader::open(path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->format().mSampleRate, 48000.0);
    EXPECT_EQ(reader->format().mChannelsPerFrame, 2u);
    EXPECT_EQ(reader->format().mFormatFlags & kAudioFormatFlagIsBigEndian, kAudioFormatFlagIsBigEndian);
    ASSERT_EQ(reader->packetCount(), 24000u);
    QByteArray stored(pcm.size(), '\0');
    uint32_t packets = 24000;
    uint32_t bytes = 0;
    ASSERT_TRUE(reader->readPackets(0, &packets, &bytes, stored.data()));
    ASSERT_EQ(bytes, uint32_t(pcm.size()));
    // AIFF keeps samples big-endian.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        std::swap(stored[i], stored[i + 1]);
    // Once the two bytes of each 16-bit sample are swapped, the stored samples must equal what was
    // written to the source.
    EXPECT_TRUE(stored == pcm);
}
