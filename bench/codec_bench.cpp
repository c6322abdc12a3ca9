// Whole-process workloads of the codec layer, timed from outside by codec_compare.sh:
//   codec_bench decode <movie>                       every picture and all sound, as an import does
//   codec_bench encode <out.mp4> <frames.bgra> <w> <h> <seconds>
//                                                    pictures cycled from raw BGRA frames and a 440 Hz
//                                                    tone, as an export hands them over
#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNDemuxerContext.h"
#include "TNCodec3/TNMuxerContext.h"
#include "TNCodec3/TNMuxerTask.h"
#include "TNCodec3/TNMuxerTaskDataSource.h"
#include "TNCodec3/TNVideoFrame2.h"

#include <QFile>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Pulls every picture and sound frame out of the movie through one demuxer, alternating between
// the two streams, and prints how many pictures and summed sound samples came out. Returns 1 when
// the demuxer cannot be made, otherwise 0, however the streams ended.
int decode(const QString& path)
{
    auto demuxer = TNDemuxerContext::initWithFilename(path);
    if (!demuxer)
        return 1;
    // Lagging stream first, as the import's parse does.
    int64_t videoTime = 0, audioTime = 0, frames = 0, samples = 0;
    // A stream the file lacks counts as done from the start, so a sound-only file decodes only
    // sound and a file with neither skips the loop.
    bool videoDone = !demuxer->videoStreamExist(), audioDone = !demuxer->audioStreamExist();
    while (!videoDone || !audioDone) {
        // Video goes next while its last timestamp is at or behind the sound's, so ties favour
        // video: with video at 40000 and sound at 42000, a picture is decoded. Once sound is done
        // video drains alone, and the other way round.
        if (!videoDone && (audioDone || videoTime <= audioTime)) {
            auto f = demuxer->decodeNextVideoFrame();
            // A null frame ends only that stream; continue returns to the loop test so the other
            // stream keeps decoding.
            if (!f) {
                videoDone = true;
                continue;
            }
            videoTime = f->timeStamp();
            ++frames;
        } else {
            auto a = demuxer->decodeNextAudioFrame();
            if (!a) {
                audioDone = true;
                continue;
            }
            audioTime = a->timeStamp();
            samples += a->numberOfSamples();
        }
    }
    std::printf("decoded %lld pictures, %lld sample frames\n", (long long)frames, (long long)samples);
    return 0;
}

// Hands the muxer pictures at 25 a second, cycled from the loaded images, and a 48 kHz stereo 440
// Hz tone. With seconds 2.5, count is 62 because the int conversion drops the half, and
// totalSamples is 120000.
class Source : public TNMuxerTaskDataSource {
public:
    Source(std::vector<QImage> pictures, double seconds)
        : pictures(std::move(pictures))
        , count(int(seconds * 25))
        , totalSamples(int64_t(seconds * 48000))
    {
    }

    std::shared_ptr<TNVideoFrame2> TNMuxerTaskGetVideoFrame(TNMuxerTask*) override
    {
        if (given >= count)
            return nullptr;
        // The modulo cycles the images: with 3 images, picture 4 reuses image 1.
        auto f = TNVideoFrame2::initWithCGImage(pictures[size_t(given) % pictures.size()]);
        // Each timestamp comes from the picture index rather than from adding durations, so
        // rounding does not build up over the movie.
        f->setTimeStamp(int64_t(given) * TNTimebase / 25);
        f->setDuration(TNTimebase / 25);
        ++given;
        return f;
    }

    std::shared_ptr<TNAudioFrame2> TNMuxerTaskGetAudioFrame(TNMuxerTask*) override
    {
        if (samples >= totalSamples)
            return nullptr;
        // Sound goes out in chunks of at most 2400 sample frames; seconds 0.11 gives 5280 samples,
        // sent as 2400, 2400 and 480.
        const int n = int(std::min<int64_t>(2400, totalSamples - samples));
        // The buffer is interleaved stereo: two int16 values per sample frame, with both channels
        // given the same tone value.
        std::vector<int16_t> s(size_t(n) * 2);
        for (int i = 0; i < n; ++i)
            s[size_t(i) * 2] = s[size_t(i) * 2 + 1] = int16_t(
                std::lround(8000 * std::sin(2 * 3.14159265358979 * 440 * double(samples + i) / 48000)));
        // Each chunk's sine is computed from the running total, so the tone's phase runs on
        // unbroken from one chunk to the next.
        samples += n;
        // The byte size passed is twice the number of int16 values.
        return TNAudioFrame2::initWithSampleFormat(
            TNSampleFormatS16, 2, 48000, n, s.data(), int64_t(s.size()) * 2);
    }

    // Reports the pictures' total span; 62 pictures give 62 * TNTimebase / 25.
    int64_t TNMuxerTaskLength(TNMuxerTask*) override { return int64_t(count) * TNTimebase / 25; }

private:
    std::vector<QImage> pictures;
    int count;
    int64_t totalSamples;
    // Index of the next picture to hand out.
    int given = 0;
    // Sample frames already handed out.
    int64_t samples = 0;
};

// Loads raw BGRA frames and muxes an MP4 of AVC pictures and AAC sound through the task, returning
// the code the completion report carries. It returns 1 when the frame file cannot be opened or
// holds no whole frame, and -1 when no completion was reported.
int encode(const QString& out, const QString& framesPath, int w, int h, double seconds)
{
    QFile file(framesPath);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // The raw frames stay in one buffer; the images wrap it without copying.
    static QByteArray raw = file.readAll();
    const qsizetype frameBytes = qsizetype(w) * h * 4;
    std::vector<QImage> pictures;
    // Only whole frames become images: a 1920x1080 frame takes 8294400 bytes, and a trailing
    // partial frame is dropped.
    for (qsizetype offset = 0; offset + frameBytes <= raw.size(); offset += frameBytes)
        pictures.emplace_back(
            reinterpret_cast<const uchar*>(raw.constData() + offset), w, h, w * 4, QImage::Format_RGB32);
    if (pictures.empty())
        return 1;
    auto context = TNMuxerContext::initWithFilename(out, TNContainerFormatMP4);
    context->setFrameRate(25);
    context->setWidth(w);
    context->setHeight(h);
    context->setVideoCodecID(TNVideoCodecAVC);
    // The video bitrate grows with the picture area: 1280x720 gives 1843200.
    context->setVideoBitrate(w * h * 2);
    context->setAudioCodecID(TNAudioCodecAAC);
    context->setSampleFormat(TNSampleFormatS16);
    context->setNumberOfChannels(2);
    context->setSamplerate(48000);
    context->setAudioBitrate(160000);
    auto task = TNMuxerTask::initWithMuxerContext(context);
    task->setDataSource(std::make_shared<Source>(std::move(pictures), seconds));
    int code = -1;
    task->startMuxerWithBlock([&code](TNMuxerTaskAction action, double value) {
        if (action == TNMuxerTaskActionComplete)
            code = int(value);
    });
    // Waiting here keeps code, which the block captures by reference, alive until the task
    // finishes.
    task->waitUntilDone();
    std::printf("encoded with code %d\n", code);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    // decode needs at least 3 arguments and encode needs 7; atoi and atof turn unparsable numbers
    // into 0.
    if (argc >= 3 && QByteArray(argv[1]) == "decode")
        return decode(QString::fromLocal8Bit(argv[2]));
    if (argc >= 7 && QByteArray(argv[1]) == "encode")
        return encode(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]),
            std::atoi(argv[5]), std::atof(argv[6]));
    std::fprintf(
        stderr, "usage: codec_bench decode <movie> | encode <out.mp4> <frames.bgra> <w> <h> <seconds>\n");
    return 2;
}
