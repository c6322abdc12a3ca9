/*
 * Drives TNMuxerTask end to end. A synthetic Source hands over quadrant pictures and a left-only
 * tone, and runTask records every start, progress and complete report. The written file is then
 * checked with ffprobe, a scan of its top-level MP4 boxes and TNDemuxerContext. Failure cases
 * check the result code carried by the final report and that no output file is left behind. The
 * last test calls tn::videoStreamStamp directly to check that picture stamps stay strictly rising
 * and near exact over two hours.
 */
#include "TNCodec3/TNMuxerTask.h"

#include "CodecFixtures.h"
#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNDemuxerContext.h"
#include "TNCodec3/TNMuxerContext.h"
#include "TNCodec3/TNMuxerTaskDataSource.h"
#include "TNCodec3/TNTimestampsPrivate.h"
#include "TNCodec3/TNVideoFrame2.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

QImage quadrantPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::white);
    return image;
}

// Pictures at 0, 1/fps, ... up to `seconds` inclusive and a 440 Hz tone on the left channel only, in
// blocks of 2400 frames, as an export hands them over.
class Source : public TNMuxerTaskDataSource {
public:
    // Counts pictures from 0 to seconds inclusive: 10 s at 25 fps gives 250 + 1 = 251, the count
    // the round trip expects. An empty size leaves picture null for audio-only runs.
    Source(double seconds, int fps, QSize size, int rate)
        : pictures(int(std::floor(seconds * fps)) + 1)
        , fps(fps)
        , picture(size.isEmpty() ? QImage() : quadrantPicture(size.width(), size.height()))
        , totalSamples(int64_t(seconds * rate))
        , rate(rate)
        , length(int64_t(seconds * TNTimebase))
    {
    }

    std::shared_ptr<TNVideoFrame2> TNMuxerTaskGetVideoFrame(TNMuxerTask*) override
    {
        // Counted before any other check, so videoCalls includes requests after the end and the
        // one that throws. With throwAfter 30, the 31st call throws.
        ++videoCalls;
        if (throwAfter >= 0 && videoCalls > throwAfter)
            throw std::runtime_error("composition failed");
        if (given >= pictures)
            return nullptr;
        auto f = TNVideoFrame2::initWithCGImage(picture);
        // Stamps come from the index: picture 125 at 25 fps is at 125 × TNTimebase / 25.
        f->setTimeStamp(given * TNTimebase / fps);
        f->setDuration(TNTimebase / fps);
        ++given;
        return f;
    }

    std::shared_ptr<TNAudioFrame2> TNMuxerTaskGetAudioFrame(TNMuxerTask*) override
    {
        ++audioCalls;
        if (samples >= totalSamples)
            return nullptr;
        // Blocks hold 2400 frames except the last, which takes the rest. At 44100 Hz, 10 s is
        // 441000 samples: 183 full blocks plus 1800.
        const int n = int(std::min<int64_t>(2400, totalSamples - samples));
        std::vector<int16_t> s(size_t(n) * 2, 0);
        // Only even indices, the left channel, get the tone, and the right stays zero for the
        // round trip's energy check. The phase uses the absolute sample index, so blocks join
        // without a discontinuity.
        for (int i = 0; i < n; ++i)
            s[size_t(i) * 2]
                = int16_t(std::lround(12000 * std::sin(2 * kPi * 440 * double(samples + i) / rate)));
        samples += n;
        // The byte count is interleaved values × 2 bytes: 2400 frames × 2 channels × 2 = 9600.
        return TNAudioFrame2::initWithSampleFormat(
            TNSampleFormatS16, 2, rate, n, s.data(), int64_t(s.size()) * 2);
    }

    int64_t TNMuxerTaskLength(TNMuxerTask*) override { return length; }

    int pictures;
    int fps;
    QImage picture;
    int64_t totalSamples;
    int rate;
    int64_t length;
    int given = 0;
    int64_t samples = 0;
    // Atomic because the task may request frames from its own thread while the test reads the
    // counts.
    std::atomic<int> videoCalls { 0 };
    std::atomic<int> audioCalls { 0 };
    int throwAfter = -1;
};

struct TaskRun {
    std::vector<std::pair<TNMuxerTaskAction, double>> reports;
    // The final report's value carries the result code. -1 marks a run that produced no reports at
    // all.
    int code() const { return reports.empty() ? -1 : int(reports.back().second); }
};

TaskRun runTask(const std::shared_ptr<TNMuxerContext>& context, std::shared_ptr<TNMuxerTaskDataSource> source)
{
    auto task = TNMuxerTask::initWithMuxerContext(context);
    task->setDataSource(std::move(source));
    auto run = std::make_shared<TaskRun>();
    // The block may run on another thread, so every append and the final copy take the same mutex.
    // Both are held by shared_ptr, so they outlive this function if the task keeps the block.
    auto mutex = std::make_shared<std::mutex>();
    task->startMuxerWithBlock([run, mutex](TNMuxerTaskAction action, double value) {
        std::lock_guard lock(*mutex);
        run->reports.emplace_back(action, value);
    });
    // The copy is taken only after waitUntilDone returns, so it includes the complete report.
    task->waitUntilDone();
    std::lock_guard lock(*mutex);
    return *run;
}

std::shared_ptr<TNMuxerContext> makeContext(
    const QString& path, int container, int videoCodec, int audioCodec, QSize size, int rate)
{
    auto c = TNMuxerContext::initWithFilename(path, container);
    c->setFrameRate(25);
    c->setWidth(size.width());
    c->setHeight(size.height());
    c->setVideoCodecID(videoCodec);
    // The bitrate scales with picture area: 160x120 gives 38400.
    c->setVideoBitrate(size.width() * size.height() * 2);
    c->setAudioCodecID(audioCodec);
    c->setSampleFormat(TNSampleFormatS16);
    c->setNumberOfChannels(2);
    c->setSamplerate(rate);
    c->setAudioBitrate(160000);
    return c;
}

bool near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The names of an MP4 file's top-level boxes, in file order.
QStringList topLevelBoxes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    qint64 at = 0;
    // Stops at the end of the file, after 64 boxes, or at a size below 8, so a damaged size field
    // cannot loop forever.
    while (at + 8 <= file.size() && names.size() < 64) {
        file.seek(at);
        const QByteArray header = file.read(16);
        // Under ISO base media file rules, a 32-bit size of 1 means a 64-bit size follows the box
        // name, and 0 means the box runs to the end of the file.
        quint64 size = qFromBigEndian<quint32>(header.constData());
        if (size == 1 && header.size() == 16)
            size = qFromBigEndian<quint64>(header.constData() + 8);
        else if (size == 0)
            size = quint64(file.size() - at);
        names.append(QString::fromLatin1(header.mid(4, 4)));
        if (size < 8)
            break;
        at += qint64(size);
    }
    return names;
}

struct Container {
    const char* name;
    int container;
    int videoCodec;
    int audioCodec;
    QSize size;
    int rate;
    const char* probe; // what ffprobe must report
    int64_t sampleTolerance;
};

class MuxerRoundTrip : public testing::TestWithParam<Container> { };

TEST_P(MuxerRoundTrip, WritesAFileThatDemuxesToWhatWasHandedIn)
{
    const Container& c = GetParam();
    QTemporaryDir dir;
    const QString ext = c.container == TNContainerFormatMP4 ? "mp4"
        : c.container == TNContainerFormatM4A               ? "m4a"
        : c.container == TNContainerFormatMP3               ? "mp3"
                                                            : "wav";
    const QString path = dir.filePath(QStringLiteral("out.") + ext);
    auto source = std::make_shared<Source>(10.0, 25, c.size, c.rate);
    const TaskRun run
        = runTask(makeContext(path, c.container, c.videoCodec, c.audioCodec, c.size, c.rate), source);

    // At least the start and complete reports must arrive.
    ASSERT_GE(run.reports.size(), 2u);
    EXPECT_EQ(run.reports.front().first, TNMuxerTaskActionStart);
    EXPECT_EQ(run.reports.back().first, TNMuxerTaskActionComplete);
    ASSERT_EQ(run.code(), TNMuxerResultSuccess);
    // Progress: whole percents, each at most once, rising to 100.
    double last = -1;
    // Every report between the first and the last must be a progress report.
    for (size_t i = 1; i + 1 < run.reports.size(); ++i) {
        ASSERT_EQ(run.reports[i].first, TNMuxerTaskActionProgress);
        EXPECT_GT(run.reports[i].second, last);
        EXPECT_EQ(run.reports[i].second, std::floor(run.reports[i].second));
        last = run.reports[i].second;
    }
    EXPECT_EQ(last, 100);

    const QString probed = fixtures::probe(path,
        "stream=codec_name,codec_tag_string,color_space,color_primaries,"
        "color_transfer");
    // The probe prints one key=value per line. Each ';'-separated expectation in the row must
    // appear somewhere, for example codec_name=h264 and codec_name=aac for the two streams.
    for (const QString& line : QString::fromLatin1(c.probe).split(';'))
        EXPECT_TRUE(probed.contains(line)) << line.toStdString() << " not in\n" << probed.toStdString();

    if (c.container == TNContainerFormatMP4 || c.container == TNContainerFormatM4A) {
        // The index comes before the data: the file plays while it is still arriving.
        const QStringList boxes = topLevelBoxes(path);
        ASSERT_TRUE(boxes.contains("moov") && boxes.contains("mdat")) << boxes.join(' ').toStdString();
        EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << boxes.join(' ').toStdString();
    }

    auto demuxer = TNDemuxerContext::initWithFilename(path);
    ASSERT_TRUE(demuxer);
    const bool video = c.container == TNContainerFormatMP4;
    EXPECT_EQ(demuxer->videoStreamExist(), video);
    if (!video) {
        EXPECT_EQ(source->videoCalls, 0); // audio-only containers never ask for pictures
    }
    if (video) {
        // An odd size is rounded down to even: 161x121 comes back as 160x120.
        EXPECT_EQ(demuxer->videoDisplaySize(), QSizeF(c.size.width() & ~1, c.size.height() & ~1));
        int frames = 0;
        int64_t lastStamp = -1;
        QImage middle;
        while (auto f = demuxer->decodeNextVideoFrame()) {
            EXPECT_GT(f->timeStamp(), lastStamp);
            lastStamp = f->timeStamp();
            // Picture 125 lies at 5 s, mid-file, so it reflects steady encoding rather than the
            // first frame.
            if (frames == 125)
                middle = f->cgImage();
            ++frames;
        }
        // 251 pictures with the last stamped at 10 s, as Source hands them out.
        EXPECT_EQ(frames, 251);
        EXPECT_NEAR(double(lastStamp), 10.0 * TNTimebase, 1000);
        ASSERT_FALSE(middle.isNull());
        const int w = middle.width(), h = middle.height();
        EXPECT_TRUE(near(middle.pixel(w / 4, h / 4), qRgb(255, 0, 0)))
            << std::hex << middle.pixel(w / 4, h / 4);
        EXPECT_TRUE(near(middle.pixel(3 * w / 4, h / 4), qRgb(0, 255, 0)));
        EXPECT_TRUE(near(middle.pixel(w / 4, 3 * h / 4), qRgb(0, 0, 255)));
        EXPECT_TRUE(near(middle.pixel(3 * w / 4, 3 * h / 4), qRgb(255, 255, 255)));
    }

    ASSERT_TRUE(demuxer->audioStreamExist());
    EXPECT_EQ(demuxer->audioSampleRate(), c.rate);
    EXPECT_EQ(demuxer->numberOfChannel(), 2);
    // Decoded audio may be 16-bit or float. Both are scaled to about -1..1 before the squares are
    // summed.
    const int32_t packed = TNAudioFrame2::packedSampleFormat(demuxer->audioSampleFormat());
    int64_t samples = 0;
    double left = 0, right = 0;
    while (auto a = demuxer->decodeNextAudioFrame()) {
        const QByteArray bytes = a->dataOfPackedSamples();
        for (int i = 0; i < a->numberOfSamples(); ++i) {
            double l, r;
            if (packed == TNSampleFormatS16) {
                const int16_t* s = reinterpret_cast<const int16_t*>(bytes.constData());
                l = s[i * 2] / 32768.0;
                r = s[i * 2 + 1] / 32768.0;
            } else {
                ASSERT_EQ(packed, TNSampleFormatFLT);
                const float* s = reinterpret_cast<const float*>(bytes.constData());
                l = s[i * 2];
                r = s[i * 2 + 1];
            }
            left += l * l;
            right += r * r;
        }
        samples += a->numberOfSamples();
    }
    // sampleTolerance is one codec frame: 1024 for AAC, 1152 for MP3, and 0 for PCM, which must
    // come back exact.
    EXPECT_NEAR(double(samples), 10.0 * c.rate, double(c.sampleTolerance));
    // The right channel was silent at the source, so its energy must stay below 1% of the left.
    // This catches swapped or mixed channels.
    EXPECT_GT(left, 100 * right); // the tone stays on the left
}

// The 32000 Hz WAV row checks that a rate other than 44100 or 48000 is kept through writing and
// reading.
INSTANTIATE_TEST_SUITE_P(Containers, MuxerRoundTrip,
    testing::Values(
        Container { "mp4H264Aac", TNContainerFormatMP4, TNVideoCodecAVC, TNAudioCodecAAC, QSize(160, 120),
            48000,
            "codec_name=h264;codec_name=aac;color_space=bt709;color_primaries=bt709;color_transfer=bt709",
            1024 },
        Container { "mp4HevcAac", TNContainerFormatMP4, TNVideoCodecHEVC, TNAudioCodecAAC, QSize(160, 120),
            44100, "codec_name=hevc;codec_tag_string=hvc1;codec_name=aac;color_space=bt709", 1024 },
        Container { "mp4OddSize", TNContainerFormatMP4, TNVideoCodecAVC, TNAudioCodecAAC, QSize(161, 121),
            48000, "codec_name=h264", 1024 },
        Container {
            "m4aAac", TNContainerFormatM4A, 0, TNAudioCodecAAC, QSize(), 48000, "codec_name=aac", 1024 },
        Container {
            "mp3Lame", TNContainerFormatMP3, 0, TNAudioCodecMP3, QSize(), 44100, "codec_name=mp3", 1152 },
        Container {
            "wavPcm", TNContainerFormatWAV, 0, TNAudioCodecPCM, QSize(), 32000, "codec_name=pcm_s16le", 0 }),
    [](const testing::TestParamInfo<Container>& info) { return std::string(info.param.name); });

// A source that hands over nothing at all.
class EmptySource : public TNMuxerTaskDataSource {
public:
    std::shared_ptr<TNVideoFrame2> TNMuxerTaskGetVideoFrame(TNMuxerTask*) override { return nullptr; }
    std::shared_ptr<TNAudioFrame2> TNMuxerTaskGetAudioFrame(TNMuxerTask*) override { return nullptr; }
};

TEST(TNMuxerTask, CompletesWithSuccessWhenTheSourceEndsBothStreamsAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.mp4");
    // Both streams end on the first request. The task must still report success and leave a file
    // at the path.
    const TaskRun run = runTask(
        makeContext(path, TNContainerFormatMP4, TNVideoCodecAVC, TNAudioCodecAAC, QSize(64, 48), 48000),
        std::make_shared<EmptySource>());
    EXPECT_EQ(run.code(), TNMuxerResultSuccess);
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(TNMuxerTask, FailsWithACodeAndLeavesNoFile)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString path;
        int container, videoCodec, audioCodec;
        QSize size;
        int throwAfter;
        int code;
    };
    // The first and third cases are named as unknown values. The failing source throws on its 31st
    // picture request, after writing has begun.
    const Case cases[] = {
        { "unknown container", dir.filePath("a.avi"), 7, TNVideoCodecAVC, TNAudioCodecAAC, QSize(64, 48), -1,
            TNMuxerResultUnsupportedFormat },
        { "codec the container cannot hold", dir.filePath("b.wav"), TNContainerFormatWAV, 0, TNAudioCodecAAC,
            QSize(), -1, TNMuxerResultUnsupportedFormat },
        { "unknown video codec", dir.filePath("c.mp4"), TNContainerFormatMP4, 3, TNAudioCodecAAC,
            QSize(64, 48), -1, TNMuxerResultUnsupportedFormat },
        { "no picture size", dir.filePath("d.mp4"), TNContainerFormatMP4, TNVideoCodecAVC, TNAudioCodecAAC,
            QSize(0, 0), -1, TNMuxerResultInvalidSettings },
        { "folder that does not exist", dir.filePath("missing/e.mp4"), TNContainerFormatMP4, TNVideoCodecAVC,
            TNAudioCodecAAC, QSize(64, 48), -1, TNMuxerResultOpenOutputFailed },
        { "source failing midway", dir.filePath("f.mp4"), TNContainerFormatMP4, TNVideoCodecAVC,
            TNAudioCodecAAC, QSize(64, 48), 30, TNMuxerResultEncodeFailed },
    };
    for (const Case& c : cases) {
        // An empty size is replaced by 64x48 only for the source, so the no-picture-size case
        // reaches the context as 0x0.
        auto source = std::make_shared<Source>(2.0, 25, c.size.isEmpty() ? QSize(64, 48) : c.size, 48000);
        source->throwAfter = c.throwAfter;
        const TaskRun run
            = runTask(makeContext(c.path, c.container, c.videoCodec, c.audioCodec, c.size, 48000), source);
        ASSERT_FALSE(run.reports.empty()) << c.name;
        EXPECT_EQ(run.reports.front().first, TNMuxerTaskActionStart) << c.name;
        EXPECT_EQ(run.reports.back().first, TNMuxerTaskActionComplete) << c.name;
        EXPECT_EQ(run.code(), c.code) << c.name;
        // Every failure, including one midway through writing, must leave nothing at the output
        // path.
        EXPECT_FALSE(QFileInfo::exists(c.path)) << c.name;
    }
}

TEST(TNMuxerTask, OpensTheEncoderWithThePresetItIsGiven)
{
    // An unknown name reaching the encoder is refused, so a success with a real name and a refusal
    // with a made-up one show the setting is what the encoder opens with.
    QTemporaryDir dir;
    struct Case {
        int videoCodec;
        const char* preset;
        int code;
    };
    const Case cases[] = {
        { TNVideoCodecAVC, "veryfast", TNMuxerResultSuccess },
        { TNVideoCodecAVC, "no-such-preset", TNMuxerResultEncoderOpenFailed },
        { TNVideoCodecHEVC, "ultrafast", TNMuxerResultSuccess },
        { TNVideoCodecHEVC, "no-such-preset", TNMuxerResultEncoderOpenFailed },
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("p%1.mp4").arg(n++));
        auto context
            = makeContext(path, TNContainerFormatMP4, c.videoCodec, TNAudioCodecAAC, QSize(64, 48), 48000);
        EXPECT_TRUE(context->videoPreset().isEmpty()); // the encoder's usual preset unless told
        context->setVideoPreset(QString::fromLatin1(c.preset));
        const TaskRun run = runTask(context, std::make_shared<Source>(0.5, 25, QSize(64, 48), 48000));
        EXPECT_EQ(run.code(), c.code) << c.videoCodec << " " << c.preset;
        // Only a successful run may leave a file; a refused preset must leave none.
        EXPECT_EQ(QFileInfo::exists(path), c.code == TNMuxerResultSuccess) << c.preset;
    }
}

TEST(TNMuxerTask, ReleasesItsDataSourceWhenDone)
{
    QTemporaryDir dir;
    auto source = std::make_shared<EmptySource>();
    std::weak_ptr<EmptySource> weak = source;
    auto task = TNMuxerTask::initWithMuxerContext(
        makeContext(dir.filePath("x.m4a"), TNContainerFormatM4A, 0, TNAudioCodecAAC, QSize(), 48000));
    task->setDataSource(std::move(source));
    // A null block is accepted for a run that wants no reports.
    task->startMuxerWithBlock(nullptr);
    task->waitUntilDone();
    // The test's own reference was moved into the task, so expiry shows the task released its copy
    // once done.
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(task->dataSource());
}

TEST(TNMuxerTask, KeepsPictureStampsStrictlyRisingOverTwoHours)
{
    // Frame durations as an export computes them (whole microseconds) and exact ones.
    for (double fps : { 29.97, 30.0, 30000.0 / 1001.0, 23.976, 25.0, 60.0 }) {
        // Truncating to whole TNTimebase units makes the stamps at non-integer rates drift from
        // the exact frame times. That drift is what must not cause repeats.
        const int64_t unitsPerFrame = int64_t(TNTimebase / fps);
        // Two hours of frames plus one: at 30 fps, 216000 + 1.
        const int64_t frames = int64_t(2 * 3600 * fps) + 1;
        int64_t previous = INT64_MIN;
        for (int64_t i = 0; i < frames; ++i) {
            const int64_t stamp = i * unitsPerFrame;
            const int64_t pts = tn::videoStreamStamp(stamp, unitsPerFrame, previous, TNTimebase);
            // Stops at the first failing frame instead of flooding the log with millions of
            // failures.
            ASSERT_GT(pts, previous) << fps << " fps, frame " << i;
            // Within half a tick of the exact time: nothing snaps to a frame grid.
            ASSERT_LE(std::abs(double(pts) - double(stamp) * tn::kVideoTimescale / TNTimebase), 0.5);
            previous = pts;
        }
    }
    // A repeated stamp moves one frame on instead of colliding.
    EXPECT_EQ(tn::videoStreamStamp(0, 40000, 0, TNTimebase), 3600);
}

} // namespace
