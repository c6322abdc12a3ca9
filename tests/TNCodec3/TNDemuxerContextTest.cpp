/*
 * Exercises TNDemuxerContext against media built with the ffmpeg tool through fixtures::make. The
 * tests cover the stream facts reported for several containers, picture orientation and colour
 * compared with the tool's own decode, error codes for protected and broken inputs, and how the
 * sound timeline is repaired. Audio tests read until decodeNextAudioFrame returns null and require
 * each stamp to equal the samples already delivered, converted to TNTimebase. That makes inserted
 * silence, dropped overlap and closed jumps show up only in the sample content.
 */
#include "TNCodec3/TNDemuxerContext.h"

#include "CodecFixtures.h"
#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNVideoFrame2.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Two seconds of a 160x120, 25 fps test picture plus a 48 kHz tone forced to stereo, as H.264 and
// AAC. Several tests share it through the fixture cache.
QString movie()
{
    return fixtures::make("movie.mp4",
        { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=2",
            "-ac", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac" });
}

QString wav()
{
    return fixtures::make(
        "sound.wav", { "-f", "lavfi", "-i", "sine=f=440:r=44100:d=2", "-ac", "2", "-c:a", "pcm_s16le" });
}

// The picture input becomes a single JPEG marked attached_pic, so the file carries cover art that
// must not count as a picture stream.
QString mp3WithCover()
{
    return fixtures::make("cover.mp3",
        { "-f", "lavfi", "-i", "sine=f=440:r=44100:d=2", "-f", "lavfi", "-i", "color=c=red:s=64x64:d=1",
            "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "mjpeg", "-frames:v", "1",
            "-disposition:v", "attached_pic", "-id3v2_version", "3" });
}

// Sound starts 1 s after the picture.
QString offset()
{
    // -itsoffset 1 delays the tone by one second, so the 3 s picture and 2 s sound end together
    // and the first second has no sound packets.
    return fixtures::make("offset.mp4",
        { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=3", "-itsoffset", "1", "-f", "lavfi", "-i",
            "sine=f=440:r=48000:d=2", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-c:a", "aac" });
}

QString nonSquare()
{
    // setsar=2/1 makes each pixel twice as wide as it is tall, so the display size expected later
    // is 320x120 while the coded picture stays 160x120.
    return fixtures::make("sar.mp4",
        { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1", "-vf", "setsar=2/1", "-c:v", "libx264" });
}

QString quadrants()
{
    return fixtures::make("quadrants.mp4",
        { "-f", "lavfi", "-i", fixtures::quadrantSource(160, 120, 1), "-c:v", "libx264", "-pix_fmt",
            "yuv420p" });
}

QString rotated()
{
    // Stream-copies the quadrant movie and only adds a rotate=90 tag, so the pixels are unchanged
    // and any turning must come from the demuxer reading that tag.
    return fixtures::make("rotated.mp4", { "-i", quadrants(), "-c", "copy", "-metadata:s:v:0", "rotate=90" });
}

QString oddSize()
{
    // Cropping in rgb24 and storing losslessly with ffv1 gives odd dimensions (161x121) without
    // chroma subsampling, so any rounding of the size would show.
    return fixtures::make("odd.mkv",
        { "-f", "lavfi", "-i", "testsrc2=s=170x130:r=25:d=1", "-vf", "format=rgb24,crop=161:121:0:0", "-c:v",
            "ffv1" });
}

QString encrypted()
{
    // Asks the mp4 muxer to encrypt samples with the cenc-aes-ctr scheme, giving a file the
    // demuxer must report as protected.
    return fixtures::make("encrypted.mp4",
        { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1", "-f", "lavfi", "-i", "sine=d=1", "-c:v",
            "libx264", "-c:a", "aac", "-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
            "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid", "a7e61c373e219033c21091fa607bf3b8" });
}

// The first picture as the ffmpeg tool shows it (it turns rotated pictures upright).
QImage firstFrameByTheTool(const QString& path, int w, int h)
{
    QProcess p;
    p.start("ffmpeg",
        { "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-" });
    p.waitForFinished(60000);
    const QByteArray bytes = p.readAllStandardOutput();
    // Any byte count other than w × h × 3 RGB24 bytes means the tool failed or the size is wrong.
    // The null image returned then trips the caller's ASSERT.
    if (bytes.size() != w * h * 3)
        return {};
    // The copy detaches the image from bytes, which is destroyed when the function returns.
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()), w, h, w * 3, QImage::Format_RGB888)
        .copy();
}

bool near(QRgb a, QRgb b, int tolerance = 40)
{
    // A per-channel tolerance of 40 out of 255 absorbs lossy coding and colour conversion. It
    // still separates red, lime, blue and white, since each pair differs by 255 in some channel.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// One row per fixture. The audio fields matter only when audio is true and the picture fields only
// when video is true. width and height are the display size, which may differ from the coded size.
struct Facts {
    const char* name;
    QString (*file)();
    bool audio, video;
    int32_t format;
    int channels, rate;
    double width, height, fps;
    double seconds;
};

class StreamFacts : public testing::TestWithParam<Facts> { };

TEST_P(StreamFacts, AreReportedAsTheFileHasThem)
{
    const Facts& f = GetParam();
    const QString path = f.file();
    ASSERT_FALSE(path.isEmpty());
    auto demuxer = TNDemuxerContext::initWithFilename(path);
    ASSERT_TRUE(demuxer);
    EXPECT_EQ(demuxer->audioStreamExist(), f.audio);
    EXPECT_EQ(demuxer->videoStreamExist(), f.video);
    if (f.audio) {
        EXPECT_EQ(demuxer->audioSampleFormat(), f.format);
        EXPECT_EQ(demuxer->numberOfChannel(), f.channels);
        EXPECT_EQ(demuxer->audioSampleRate(), f.rate);
        EXPECT_NEAR(double(demuxer->audioStreamLength()) / TNTimebase, f.seconds, 0.1);
    }
    if (f.video) {
        EXPECT_EQ(demuxer->videoDisplaySize(), QSizeF(f.width, f.height));
        EXPECT_NEAR(demuxer->frameRate(), f.fps, 1e-6);
        EXPECT_NEAR(double(demuxer->videoStreamLength()) / TNTimebase, f.seconds, 0.1);
        auto frame = demuxer->decodeNextVideoFrame();
        ASSERT_TRUE(frame);
        // The decoded image must already have the display size, so aspect ratio and rotation are
        // applied on decode rather than left to the caller.
        const QImage image = frame->cgImage();
        EXPECT_EQ(image.size(), QSize(int(f.width), int(f.height)));
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
    }
}

// The mp3 and offset fixtures pass no -ac, so their tone stays mono. The late-sound row expects 3
// s of sound because the leading second is filled. The rotated row swaps to 120x160.
INSTANTIATE_TEST_SUITE_P(Files, StreamFacts,
    testing::Values(Facts { "movie", movie, true, true, TNSampleFormatFLTP, 2, 48000, 160, 120, 25, 2.0 },
        Facts { "wav", wav, true, false, TNSampleFormatS16, 2, 44100, 0, 0, 0, 2.0 },
        Facts { "mp3WithCoverArt", mp3WithCover, true, false, TNSampleFormatFLTP, 1, 44100, 0, 0, 0, 2.0 },
        Facts { "soundStartingLate", offset, true, true, TNSampleFormatFLTP, 1, 48000, 160, 120, 25, 3.0 },
        Facts { "nonSquarePixels", nonSquare, false, true, 0, 0, 0, 320, 120, 25, 1.0 },
        Facts { "rotationTag", rotated, false, true, 0, 0, 0, 120, 160, 25, 1.0 },
        Facts { "oddSize", oddSize, false, true, 0, 0, 0, 161, 121, 25, 1.0 }),
    [](const testing::TestParamInfo<Facts>& info) { return std::string(info.param.name); });

TEST(TNDemuxerContext, TurnsRotatedPicturesUprightAsTheFfmpegToolDoes)
{
    auto demuxer = TNDemuxerContext::initWithFilename(rotated());
    ASSERT_TRUE(demuxer);
    auto frame = demuxer->decodeNextVideoFrame();
    ASSERT_TRUE(frame);
    const QImage ours = frame->cgImage();
    const QImage tool = firstFrameByTheTool(rotated(), 120, 160);
    ASSERT_FALSE(tool.isNull());
    ASSERT_EQ(ours.size(), tool.size());
    // Samples the centre of each quadrant of the upright 120x160 picture. Matching the tool at all
    // four points fixes the direction of the turn, which the red check below alone cannot.
    for (QPoint p : { QPoint(30, 40), QPoint(90, 40), QPoint(30, 120), QPoint(90, 120) })
        EXPECT_TRUE(near(ours.pixel(p), tool.pixel(p)))
            << p.x() << "," << p.y() << " ours " << std::hex << ours.pixel(p) << " tool " << tool.pixel(p);
    // Red started top-left; whichever way it turns, it is no longer there.
    EXPECT_FALSE(near(ours.pixel(30, 40), qRgb(255, 0, 0)));
}

TEST(TNDemuxerContext, KeepsColoursAndQuadrantsOfAnUnrotatedPicture)
{
    auto demuxer = TNDemuxerContext::initWithFilename(quadrants());
    ASSERT_TRUE(demuxer);
    auto frame = demuxer->decodeNextVideoFrame();
    ASSERT_TRUE(frame);
    const QImage image = frame->cgImage();
    EXPECT_TRUE(near(image.pixel(40, 30), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(image.pixel(120, 30), qRgb(0, 255, 0)));
    EXPECT_TRUE(near(image.pixel(40, 90), qRgb(0, 0, 255)));
    EXPECT_TRUE(near(image.pixel(120, 90), qRgb(255, 255, 255)));
}

TEST(TNDemuxerContext, RefusesEncryptedContentWithTheProtectedError)
{
    // Starting at -1 shows that initWithFilenameError wrote the code rather than leaving it
    // untouched.
    int error = -1;
    EXPECT_FALSE(TNDemuxerContext::initWithFilenameError(encrypted(), &error));
    EXPECT_EQ(error, TNDemuxerErrorProtected);
}

TEST(TNDemuxerContext, FailsWithoutTheProtectedErrorForMissingOrDamagedFiles)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath("garbage.mp4");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x5a'));
    f.close();
    // A movie cut short inside its header.
    const QString truncated = dir.filePath("truncated.mp4");
    QFile whole(movie());
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(truncated);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(600));
    cut.close();
    // Garbage, a cut file, a missing file and an empty path must all fail with TNDemuxerErrorNone,
    // so callers can tell protected content apart from damage.
    for (const QString& path : { garbage, truncated, dir.filePath("missing.mp4"), QString() }) {
        int error = -1;
        EXPECT_FALSE(TNDemuxerContext::initWithFilenameError(path, &error)) << path.toStdString();
        EXPECT_EQ(error, TNDemuxerErrorNone);
    }
}

TEST(TNDemuxerContext, DecodesEachStreamToItsEndIndependently)
{
    auto demuxer = TNDemuxerContext::initWithFilename(movie());
    ASSERT_TRUE(demuxer);
    // All the sound first, then all the pictures: neither waits on the other.
    int64_t samples = 0;
    int64_t lastAudio = -1;
    // Draining all sound before reading any picture would fail if the demuxer discarded the other
    // stream's packets or shared one read position between streams.
    while (auto a = demuxer->decodeNextAudioFrame()) {
        EXPECT_GT(a->timeStamp(), lastAudio);
        // Each stamp equals the samples so far at 48 kHz: after 1024 samples it is 1024 ×
        // TNTimebase / 48000, so there are no gaps or overlaps.
        EXPECT_EQ(a->timeStamp(), samples * TNTimebase / 48000);
        // The stream is FLTP, yet the payload is interleaved: samples × 2 channels × 4 float
        // bytes.
        EXPECT_EQ(a->dataOfPackedSamples().size(), qsizetype(a->numberOfSamples()) * 2 * 4);
        lastAudio = a->timeStamp();
        samples += a->numberOfSamples();
    }
    // Up to one AAC frame (1024 samples) of difference from the exact 96000 is allowed.
    EXPECT_NEAR(double(samples), 2.0 * 48000, 1024);
    int frames = 0;
    int64_t lastVideo = -1;
    while (auto v = demuxer->decodeNextVideoFrame()) {
        EXPECT_GT(v->timeStamp(), lastVideo);
        EXPECT_EQ(v->duration(), TNTimebase / 25);
        lastVideo = v->timeStamp();
        ++frames;
    }
    // 2 s at 25 fps gives 50 pictures, the last stamped 49/25 s.
    EXPECT_EQ(frames, 50);
    EXPECT_EQ(lastVideo, 49 * TNTimebase / 25);
    // Once exhausted, both streams keep returning null instead of rewinding.
    EXPECT_FALSE(demuxer->decodeNextVideoFrame());
    EXPECT_FALSE(demuxer->decodeNextAudioFrame());
}

TEST(TNDemuxerContext, FillsALeadingSoundOffsetWithSilence)
{
    auto demuxer = TNDemuxerContext::initWithFilename(offset());
    ASSERT_TRUE(demuxer);
    ASSERT_EQ(demuxer->audioSampleFormat(), TNSampleFormatFLTP);
    std::vector<float> all;
    int64_t expectedStamp = 0;
    while (auto a = demuxer->decodeNextAudioFrame()) {
        // The first frame must be stamped 0, so the missing first second is supplied as samples,
        // not skipped over by a later first stamp.
        EXPECT_EQ(a->timeStamp(), expectedStamp);
        const QByteArray bytes = a->dataOfPackedSamples();
        const float* s = reinterpret_cast<const float*>(bytes.constData());
        all.insert(all.end(), s, s + a->numberOfSamples());
        expectedStamp = int64_t(all.size()) * TNTimebase / 48000;
    }
    EXPECT_NEAR(double(all.size()), 3.0 * 48000, 1024);
    float before = 0, after = 0;
    // The encoder's own ramp-up may reach a few hundred samples before the tone; what lies before
    // the stream's first packet is ours and must be exact silence.
    for (size_t i = 0; i < 46000 && i < all.size(); ++i)
        before = std::max(before, std::abs(all[i]));
    for (size_t i = 49000; i < 60000 && i < all.size(); ++i)
        after = std::max(after, std::abs(all[i]));
    EXPECT_EQ(before, 0.0f);
    EXPECT_GT(after, 0.05f);
}

TEST(TNDemuxerContext, TakesSoundOfAFileWithCoverArtWithoutAPictureStream)
{
    auto demuxer = TNDemuxerContext::initWithFilename(mp3WithCover());
    ASSERT_TRUE(demuxer);
    EXPECT_FALSE(demuxer->videoStreamExist());
    EXPECT_FALSE(demuxer->decodeNextVideoFrame());
    int64_t samples = 0;
    while (auto a = demuxer->decodeNextAudioFrame())
        samples += a->numberOfSamples();
    // Up to one MP3 frame (1152 samples) of difference is allowed. The cover picture must not hold
    // up the sound.
    EXPECT_NEAR(double(samples), 2.0 * 44100, 1152);
}

TEST(TNDemuxerContext, ReportsOnlyExtensionsItCanOpen)
{
    const QStringList audio = TNDemuxerContext::supportAudioFormats();
    const QStringList video = TNDemuxerContext::supportVideoFormats();
    for (const char* ext : { "mp3", "m4a", "wav", "aac", "flac" })
        EXPECT_TRUE(audio.contains(ext)) << ext;
    for (const char* ext : { "mp4", "mov", "mkv", "avi" })
        EXPECT_TRUE(video.contains(ext)) << ext;
    // Every reported extension must already be lower case.
    for (const QString& ext : audio + video)
        EXPECT_EQ(ext, ext.toLower());
}

} // namespace

namespace {

// All the sound of a mono 16-bit file, checking that the stamps follow the sample count.
std::vector<int16_t> allSound(const QString& path)
{
    // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. On failure
    // the empty vector returned makes the caller's size checks fail.
    auto demuxer = TNDemuxerContext::initWithFilename(path);
    EXPECT_TRUE(demuxer);
    std::vector<int16_t> all;
    if (!demuxer)
        return all;
    EXPECT_EQ(demuxer->audioSampleFormat(), TNSampleFormatS16);
    while (auto a = demuxer->decodeNextAudioFrame()) {
        // Stamps must track the sample count, so a gap or overlap can show only as changed sample
        // content, never as a jump in the stamps.
        EXPECT_EQ(a->timeStamp(), int64_t(all.size()) * TNTimebase / 48000);
        const QByteArray bytes = a->dataOfPackedSamples();
        const int16_t* s = reinterpret_cast<const int16_t*>(bytes.constData());
        all.insert(all.end(), s, s + a->numberOfSamples());
    }
    return all;
}

// Largest absolute sample between two times in seconds at 48 kHz, clipped to the data. For
// example, 1.02 to 1.48 covers samples 48960 to 71039.
int16_t peak(const std::vector<int16_t>& s, double from, double to)
{
    int16_t p = 0;
    for (size_t i = size_t(from * 48000); i < size_t(to * 48000) && i < s.size(); ++i)
        p = std::max<int16_t>(p, int16_t(std::abs(s[i])));
    return p;
}

TEST(TNDemuxerContext, FillsAGapInTheSoundWithSilence)
{
    // Three seconds of tone whose second half-second onwards is stamped half a second later.
    const QString path = fixtures::make("gap.mka",
        { "-f", "lavfi", "-i", "sine=f=440:r=48000:d=3", "-af", "asetpts='if(gte(T,1),PTS+0.5/TB,PTS)'",
            "-c:a", "pcm_s16le" });
    const std::vector<int16_t> s = allSound(path);
    // The half-second hole becomes silence: 3.5 × 48000 = 168000 samples, within 480 samples (10
    // ms).
    EXPECT_NEAR(double(s.size()), 3.5 * 48000, 480);
    EXPECT_GT(peak(s, 0.1, 0.9), 1000);
    // The windows stop 20 ms short of the 1.0 s and 1.5 s edges, so rounding at the edges does not
    // matter.
    EXPECT_EQ(peak(s, 1.02, 1.48), 0);
    EXPECT_GT(peak(s, 1.52, 3.4), 1000);
}

TEST(TNDemuxerContext, ClosesATimeStampJumpOfHoursInsteadOfFillingIt)
{
    // Two seconds of tone; the second one is stamped 100 hours later (a broken or joined recording).
    const QString path = fixtures::make("jump.mkv",
        { "-f", "lavfi", "-t", "2", "-i", "sine=sample_rate=48000", "-af",
            "asetpts='if(gte(N\\,48000)\\,PTS+360000/TB\\,PTS)'", "-c:a", "pcm_s16le" });
    // Filling 360000 s at 48 kHz would take over 17 billion samples. Instead the two parts are
    // joined, so the total stays about 96000.
    const std::vector<int16_t> s = allSound(path);
    EXPECT_NEAR(double(s.size()), 2.0 * 48000, 480);
    EXPECT_GT(peak(s, 0.1, 0.95), 1000);
    EXPECT_GT(peak(s, 1.05, 1.95), 1000);
    // The same file's gap of a few seconds is filled as before.
    const QString late = fixtures::make("late.mkv",
        { "-f", "lavfi", "-t", "2", "-i", "sine=sample_rate=48000", "-af",
            "asetpts='if(gte(N\\,48000)\\,PTS+4/TB\\,PTS)'", "-c:a", "pcm_s16le" });
    const std::vector<int16_t> filled = allSound(late);
    // A 4 s jump is filled: 1 s of tone + 4 s of silence + 1 s of tone = 6 s = 288000 samples.
    EXPECT_NEAR(double(filled.size()), 6.0 * 48000, 480);
    EXPECT_EQ(peak(filled, 1.05, 4.95), 0);
}

TEST(TNDemuxerContext, DropsSoundThatOverlapsWhatCameBefore)
{
    // From 1 s on the stamps go back a quarter second; the container clamps them to keep rising.
    const QString path = fixtures::make("overlap.mka",
        { "-f", "lavfi", "-i", "sine=f=440:r=48000:d=3", "-af", "asetpts='if(gte(T,1),PTS-0.25/TB,PTS)'",
            "-c:a", "pcm_s16le" });
    const std::vector<int16_t> s = allSound(path);
    // The quarter second after the 1 s mark repeats time already delivered and is dropped: 3 −
    // 0.25 = 2.75 s = 132000 samples. The wider tolerance allows for where the clamped stamps
    // land.
    EXPECT_NEAR(double(s.size()), 2.75 * 48000, 1100);
}

} // namespace

namespace {

TEST(TNDemuxerContext, HandsOutPicturesWithAlphaPremultiplied)
{
    // Half-transparent red stored as PNG in MOV keeps its alpha channel, so the decoded frame must
    // carry it.
    const QString path = fixtures::make(
        "alpha.mov", { "-f", "lavfi", "-i", "color=c=red@0.5:s=64x48:r=25:d=1,format=rgba", "-c:v", "png" });
    auto demuxer = TNDemuxerContext::initWithFilename(path);
    ASSERT_TRUE(demuxer);
    auto frame = demuxer->decodeNextVideoFrame();
    ASSERT_TRUE(frame);
    const QImage image = frame->cgImage();
    ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // Reads the stored word directly, because QImage::pixel returns unpremultiplied values for
    // premultiplied formats and would hide the scaling.
    const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(10))[10];
    // Alpha 0.5 is about 128 of 255, so red becomes 255 × 128 / 255 ≈ 128.
    EXPECT_NEAR(qAlpha(p), 128, 2);
    EXPECT_NEAR(qRed(p), 128, 2); // premultiplied: red scaled by alpha
    EXPECT_EQ(qGreen(p), 0);
}

} // namespace
