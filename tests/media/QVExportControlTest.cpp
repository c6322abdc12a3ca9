/*
 * Drives the export controller against the fake project from the fixtures. It covers the size
 * estimate and codec setup per container, the video and audio frames the muxer task pulls one at a
 * time, and whole exports read back with ffprobe and ffmpeg. The fixture installs a recording
 * alert presenter and progress sheet before each test and removes them after. Exports finish
 * asynchronously, so tests wait with runUntil for the sheet's end or the delegate's result code.
 * Failure, cancel and refusal tests check that no partial or temporary file remains and that an
 * existing file is kept.
 */
#include "media/QVExportControl.h"

#include "ExportFixtures.h"
#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNMuxerContext.h"
#include "TNCodec3/TNMuxerTask.h"
#include "TNCodec3/TNVideoFrame2.h"
#include "TNCodec3/TNYUV420Picture.h"
#include "media/QVExportOptions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/SavePanel.h"
#include "tests/support/GuiApplicationEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace exportfixtures;

namespace {

class ExportTest : public testing::Test {
protected:
    // The shared export options are a single shared object, so each test resets the format to MP4
    // and the rate to 48000 before anything reads them.
    void SetUp() override
    {
        mv::setAlertPresenter(&alerts);
        mv::setProgressSheet(&sheet);
        QVExportOptions& options = QVExportOptions::shareExportOptions();
        options.setCurrentFormat(QStringLiteral("MP4 Video"));
        options.setSampleRate(48000);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The presenters point at fixture members. Clearing them keeps later tests from reaching
        // destroyed objects.
        mv::setAlertPresenter(nullptr);
        mv::setProgressSheet(nullptr);
        mv::setSavePanelPresenter(nullptr);
    }

    // Exports with the progress sheet and waits for its end; false when it did not start.
    bool exportTo(const QString& path, const QString& format)
    {
        QVExportOptions::shareExportOptions().setCurrentFormat(format);
        // Held by the fixture, so the controller outlives this call while the export finishes.
        control = QVExportControl::initWithProject(project);
        if (!control->saveToLocalFileWithURL(path, nullptr))
            return false;
        EXPECT_TRUE(runUntil([&] { return sheet.ended > 0; }));
        return true;
    }

    // Hidden files are listed too, so a leftover dot-named temporary file would show up.
    QStringList filesInDir() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    RecordingAlerts alerts;
    RecordingSheet sheet;
    QTemporaryDir dir;
    // Each test gets a fresh 64 × 48, 25 fps, ten-second project.
    std::shared_ptr<FakeProject> project = std::make_shared<FakeProject>();
    std::shared_ptr<QVExportControl> control;
};

// Thumbnails are 8 × 6 grey bytes each, so frame f spans bytes 48·f to 48·f + 47. The flash is the
// first frame whose 48 bytes are all above 200. Answers -1 when no frame qualifies, and a trailing
// partial frame is never read.
int firstFlashFrame(const QByteArray& thumbs)
{
    for (qsizetype f = 0; (f + 1) * 48 <= thumbs.size(); ++f) {
        bool white = true;
        for (int i = 0; i < 48 && white; ++i)
            white = uchar(thumbs[f * 48 + i]) > 200;
        if (white)
            return int(f);
    }
    return -1;
}

// The samples are interleaved 16-bit stereo, so sample i belongs to frame i / 2. The beep peaks
// near 12000, far above 3000, and the rest is zero. Answers the first loud frame, or -1.
int64_t firstLoudFrame(const QByteArray& pcm)
{
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    for (qsizetype i = 0; i < pcm.size() / 2; ++i)
        if (std::abs(s[i]) > 3000)
            return i / 2;
    return -1;
}

} // namespace

TEST(QVExportControl, InitWithoutProjectAnswersNil)
{
    // A null project gives no controller.
    EXPECT_EQ(QVExportControl::initWithProject(nullptr), nullptr);
}

TEST(QVExportControl, SizeEstimateFollowsTheTableIn64Bits)
{
    struct Case {
        int64_t length;
        int32_t videoCodec;
        int32_t container;
        int64_t expected;
    } cases[] = {
        { 90'500'000, 1, TNContainerFormatMP4, 59'706'000 }, // 90 × (4,147,200 + 160,000 + 1,000,000) ÷ 8
        { 90'500'000, 2, TNContainerFormatMP4, 48'042'000 }, // video 3,110,400
        { 90'500'000, 1, TNContainerFormatMP3, 13'050'000 }, // no pictures: no video rate
        { 90'500'000, 1, TNContainerFormatWAV, 13'050'000 },
        { 999'999, 1, TNContainerFormatMP4, 0 }, // under one second
        { int64_t(1e15), 1, TNContainerFormatMP4, int64_t(1e9) * 5'307'200 / 8 }, // no 32-bit overflow
    };
    // Only whole seconds count: 90.5 s gives 90, and 999,999 µs gives 0. At 1920 × 1080, codec 1's
    // video rate is 1920 × 1080 × 2 = 4,147,200 and codec 2's is 1920 × 1080 × 1.5 = 3,110,400.
    // Sound-only containers add just 160,000 + 1,000,000, so 90 × 1,160,000 ÷ 8 = 13,050,000.
    for (const Case& c : cases) {
        auto project = std::make_shared<FakeProject>();
        project->size = QSizeF(1920, 1080);
        project->len = c.length;
        project->video = c.videoCodec;
        auto control = QVExportControl::initWithProject(project);
        auto task = control->configureTaskForExportToFile(QStringLiteral("/tmp/x"), c.container);
        ASSERT_TRUE(task);
        // 1e15 µs is 1e9 seconds, and 1e9 × 5,307,200 only fits in 64 bits.
        EXPECT_EQ(control->estimateFilesize(*task->muxerContext()), c.expected)
            << c.length << " codec " << c.videoCodec << " container " << c.container;
    }
}

TEST(QVExportControl, ConfigureSetsCodecsByContainer)
{
    auto project = std::make_shared<FakeProject>();
    // Only the audio codec follows the container: MP4 and M4A keep the project's 100, while MP3
    // and WAV get 101 and 105. Size comes from the project, and the video rate is width × height ×
    // 2, here 6,144.
    project->audio = 100;
    auto control = QVExportControl::initWithProject(project);
    const std::pair<int32_t, int> cases[] = { { TNContainerFormatMP4, 100 }, { TNContainerFormatM4A, 100 },
        { TNContainerFormatMP3, 101 }, { TNContainerFormatWAV, 105 } };
    for (auto [container, audio] : cases) {
        auto ctx = control->configureTaskForExportToFile(QStringLiteral("/tmp/x"), container)->muxerContext();
        EXPECT_EQ(ctx->audioCodecID(), audio) << container;
        EXPECT_EQ(ctx->width(), 64);
        EXPECT_EQ(ctx->height(), 48);
        EXPECT_EQ(ctx->videoBitrate(), 64 * 48 * 2);
        EXPECT_EQ(ctx->audioBitrate(), 160000);
        EXPECT_EQ(ctx->samplerate(), 48000);
        EXPECT_EQ(ctx->numberOfChannels(), 2);
    }
}

TEST(QVExportControl, PicturesRunOneFrameApartUpToAndIncludingTheLength)
{
    struct Case {
        int64_t length;
        int expected;
    } cases[] = { { 10'000'000, 251 }, { 0, 1 }, { 39'999, 1 }, { 40'000, 2 } };
    // The count is length ÷ 40,000, rounded down, plus 1. So 10,000,000 gives 251, 39,999 gives 1
    // and 40,000 gives 2, and a frame lands on the length itself when the length is a multiple of
    // 40,000.
    for (const Case& c : cases) {
        auto project = std::make_shared<FakeProject>();
        project->len = c.length;
        project->gapFrom = 0;
        project->gapTo = 20'000; // nothing shows at first: still a (black) picture
        auto control = QVExportControl::initWithProject(project);
        control->configureTaskForExportToFile(QStringLiteral("/tmp/x"), TNContainerFormatMP4);
        std::vector<int64_t> stamps;
        // A null frame ends the stream, and the 1000 cap stops a loop that never ends.
        while (auto frame = control->TNMuxerTaskGetVideoFrame(nullptr)) {
            stamps.push_back(frame->timeStamp());
            EXPECT_EQ(frame->duration(), QVBaseFunction::convertToTimebase(40'000));
            ASSERT_LT(stamps.size(), 1000u);
        }
        ASSERT_EQ(int(stamps.size()), c.expected) << c.length;
        // The last stamp is (count - 1) × 40,000 µs, converted to the encoder timebase.
        EXPECT_EQ(stamps.back(), QVBaseFunction::convertToTimebase(int64_t(c.expected - 1) * 40'000));
    }
}

TEST(QVExportControl, PicturesComeConvertedForTheEncoderTileByTileAsTheirBitmapsShow)
{
    // Not a whole number of render tiles either way; noise, so a tile converted into the wrong
    // place shows. The first picture is a gap (black), the second the noise.
    for (const QSize size : { QSize(330, 250), QSize(331, 251) }) {
        auto project = std::make_shared<FakeProject>();
        project->size = QSizeF(size);
        // Rebuilds the images at the new size before the quadrant picture is overwritten with
        // noise.
        project->makePictures();
        QRandomGenerator rng(21);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(project->quadrants.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
        }
        // 80,000 µs gives pictures at 0, 40,000 and 80,000, and the first lies inside the gap.
        project->len = 80'000;
        project->gapFrom = 0;
        project->gapTo = 20'000;
        auto control = QVExportControl::initWithProject(project);
        control->configureTaskForExportToFile(QStringLiteral("/tmp/x"), TNContainerFormatMP4);
        int frames = 0;
        while (auto frame = control->TNMuxerTaskGetVideoFrame(nullptr)) {
            ++frames;
            const auto yuv = frame->yuv420();
            if (size.width() % 2) {
                EXPECT_FALSE(yuv); // odd sizes are the muxer's to crop
                continue;
            }
            ASSERT_TRUE(yuv);
            ASSERT_EQ(yuv->size(), size);
            // A single whole-picture conversion of the frame's own bitmap is the reference, and
            // the tiled result must match it byte for byte.
            const QImage bitmap = frame->cgImage();
            auto whole = TNYUV420Picture::initWithSize(size);
            ASSERT_TRUE(
                whole->convertFromBGRA(bitmap.constBits(), bitmap.bytesPerLine(), QRect(QPoint(), size)));
            // Y plus two quarter-size chroma planes: 330 × 250 × 3 / 2 = 123,750 bytes compared
            // from the Y plane on.
            const size_t bytes = size_t(size.width()) * size_t(size.height()) * 3 / 2;
            EXPECT_EQ(std::memcmp(yuv->y(), whole->y(), bytes), 0) << "frame " << frames;
            if (frames == 1) {
                EXPECT_EQ(yuv->y()[0], 16); // the gap is black
            }
        }
        // Odd sizes still deliver all three frames, just without a YUV picture.
        EXPECT_EQ(frames, 3);
    }
}

TEST(QVExportControl, SoundComesInBlocksOf2400AndEndsWithTheMix)
{
    auto project = std::make_shared<FakeProject>();
    project->len = 1'010'000; // 48,480 frames: 20 whole blocks and a short one
    project->emptyBlockAt = 2400 * 3; // an empty block is silence, not a block asked for forever
    auto control = QVExportControl::initWithProject(project);
    control->configureTaskForExportToFile(QStringLiteral("/tmp/x"), TNContainerFormatWAV);
    int64_t frames = 0;
    std::vector<int> sizes;
    while (auto block = control->TNMuxerTaskGetAudioFrame(nullptr)) {
        // Each block is 16-bit stereo, so 4 bytes a frame.
        sizes.push_back(block->numberOfSamples());
        EXPECT_EQ(block->dataOfPackedSamples().size(), block->numberOfSamples() * 4);
        // The stamp is the frames already delivered at 48000 Hz: the fourth block starts at 7200
        // frames, which is 150,000 µs.
        EXPECT_EQ(block->timeStamp(), QVBaseFunction::convertToTimebase(frames * 1'000'000 / 48000));
        frames += block->numberOfSamples();
        ASSERT_LT(sizes.size(), 100u);
    }
    // 20 × 2400 + 480 = 48,480. The empty answer at 7200 still counts as one whole block and is
    // asked for only once.
    EXPECT_EQ(frames, 48'480);
    EXPECT_EQ(sizes.size(), 21u);
    EXPECT_EQ(sizes.back(), 480);
    EXPECT_EQ(project->emptyBlocks.load(), 1);

    auto empty = std::make_shared<FakeProject>();
    empty->len = 0;
    auto none = QVExportControl::initWithProject(empty);
    none->configureTaskForExportToFile(QStringLiteral("/tmp/x"), TNContainerFormatWAV);
    // A zero-length project has no sound, so the very first request answers null.
    EXPECT_EQ(none->TNMuxerTaskGetAudioFrame(nullptr), nullptr);
}

TEST_F(ExportTest, RoundTripsInEveryContainer)
{
    project->gapFrom = 6'000'000;
    project->gapTo = 7'000'000; // a gap everywhere: black pictures, sound goes on
    // Pictures are composed ahead on a worker: still each time once, in order, none past the end.
    std::mutex askedLock;
    std::vector<int64_t> asked;
    project->onPicture = [&](int64_t t) {
        std::lock_guard lock(askedLock);
        asked.push_back(t);
    };
    struct Case {
        QString format, ext, audioCodec;
        bool pictures;
    } cases[] = {
        { "MP4 Video", "mp4", "aac", true },
        { "M4A Audio", "m4a", "aac", false },
        { "MP3 Audio", "mp3", "mp3", false },
        { "WAV Audio", "wav", "pcm_s16le", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        const QString path = dir.filePath("movie." + c.ext);
        // Counters from the previous container are reset so each case is judged alone. sheet.ended
        // must be zero again for exportTo to wait.
        project->pictures = 0;
        asked.clear();
        sheet.ended = 0;
        ASSERT_TRUE(exportTo(path, c.format));
        ASSERT_TRUE(QFile::exists(path));
        EXPECT_TRUE(filesInDir().contains("movie." + c.ext));
        EXPECT_TRUE(filesInDir().filter(".part").isEmpty()); // no temporary file left
        ASSERT_FALSE(alerts.seen.empty());
        EXPECT_EQ(alerts.seen.back().messageText, "Succeed to export movie.");
        EXPECT_EQ(alerts.seen.back().buttons, (QStringList { "Go to Finder", "NO" }));

        EXPECT_EQ(probe(path, "a:0", "stream=codec_name").trimmed(), "codec_name=" + c.audioCodec);
        const double duration = probe(path, "a:0", "format=duration").section('=', 1).trimmed().toDouble();
        EXPECT_NEAR(duration, 10.0, 0.04 + 0.03); // one frame, and the encoder's last packet

        const QByteArray pcm = decodedSound(path);
        const int64_t sampleFrames = pcm.size() / 4;
        // WAV is exact at 10 s × 48000 = 480,000 frames. Encoded formats may pad or trim up to
        // 1200 frames.
        if (c.ext == "wav")
            EXPECT_EQ(sampleFrames, 480'000);
        else
            EXPECT_NEAR(double(sampleFrames), 480'000.0, 1200.0); // codec frames at the end
        const int64_t beep = firstLoudFrame(pcm);

        if (!c.pictures) {
            EXPECT_EQ(project->pictures.load(), 0); // sound-only files compose no pictures
            // The beep starts with the flash, at 4 s.
            EXPECT_NEAR(double(beep) / 48000.0, 4.0, 0.04);
            continue;
        }
        EXPECT_EQ(probe(path, "v:0", "stream=codec_name").trimmed(), "codec_name=h264");
        {
            std::lock_guard lock(askedLock);
            // Every time from 0 to 10,000,000 in steps of 40,000 is asked exactly once and in
            // order.
            ASSERT_EQ(asked.size(), 251u);
            for (size_t i = 0; i < asked.size(); ++i)
                EXPECT_EQ(asked[i], int64_t(i) * 40'000) << i;
        }
        const QByteArray thumbs = greyThumbnails(path);
        EXPECT_EQ(thumbs.size(), 251 * 48); // 251 pictures, the last at 10 s
        // The last line of the frame list holds the final picture's pts_time.
        const QString lastTime = probe(path, "v:0", "frame=pts_time").trimmed().section('\n', -1);
        EXPECT_NEAR(lastTime.section('=', 1).toDouble(), 10.0, 0.001);

        const QImage at1 = pictureAt(path, 1.0);
        ASSERT_FALSE(at1.isNull());
        // Allows 40 per channel for the encoder's colour error.
        auto near = [](QRgb px, int r, int g, int b) {
            return std::abs(qRed(px) - r) < 40 && std::abs(qGreen(px) - g) < 40
                && std::abs(qBlue(px) - b) < 40;
        };
        // At 64 × 48 the quadrants split at x 32 and y 24, so (8, 6), (56, 6), (8, 42) and (56,
        // 42) each sit well inside one quadrant.
        EXPECT_TRUE(near(at1.pixel(8, 6), 255, 0, 0)) << std::hex << at1.pixel(8, 6); // top left red
        EXPECT_TRUE(near(at1.pixel(56, 6), 0, 255, 0)) << std::hex << at1.pixel(56, 6); // top right green
        EXPECT_TRUE(near(at1.pixel(8, 42), 0, 0, 255)) << std::hex << at1.pixel(8, 42); // bottom left blue
        EXPECT_TRUE(near(at1.pixel(56, 42), 255, 255, 255)); // bottom right white
        const QImage inGap = pictureAt(path, 6.5);
        // 6.5 s lies inside the 6–7 s gap, where the picture is black.
        EXPECT_TRUE(near(inGap.pixel(32, 24), 0, 0, 0)) << std::hex << inGap.pixel(32, 24);

        const int flash = firstFlashFrame(thumbs);
        ASSERT_GE(flash, 0);
        // The flash is frame 100 at 25 fps, which is 4 s. The beep's first loud frame ÷ 48000 must
        // agree with it within one 40 ms frame.
        EXPECT_NEAR(double(flash) / 25.0, double(beep) / 48000.0, 0.04); // within one frame
    }
}

TEST_F(ExportTest, OddCustomSizeExportsAtTheEvenSizeBelow)
{
    // 101 × 75 rounds down to 100 × 74, the even size below.
    project->size = QSizeF(101, 75);
    project->len = 1'000'000;
    project->makePictures();
    const QString path = dir.filePath("odd.mp4");
    ASSERT_TRUE(exportTo(path, "MP4 Video"));
    EXPECT_EQ(probe(path, "v:0", "stream=width,height"), "width=100\nheight=74\n");
    EXPECT_EQ(alerts.seen.back().messageText, "Succeed to export movie.");
}

TEST_F(ExportTest, RefusesWhenTheEstimateExceedsTheFreeSpace)
{
    project->len = int64_t(1e15); // hundreds of terabytes
    const QString path = dir.filePath("huge.mp4");
    // At 64 × 48 the estimate is 1e9 × 1,166,144 ÷ 8, about 1.46e14 bytes. It is refused before
    // anything starts: no file, no sheet, no picture composed, and exactly one alert.
    EXPECT_FALSE(exportTo(path, "MP4 Video"));
    EXPECT_TRUE(filesInDir().isEmpty());
    EXPECT_EQ(sheet.begun, 0);
    EXPECT_EQ(project->pictures.load(), 0);
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].messageText, "Lack of free disk space");
}

TEST_F(ExportTest, AnUnwritableTargetIsReportedAndLeavesNothing)
{
    project->len = 1'000'000;
    // A folder that does not exist: refused before anything runs.
    EXPECT_FALSE(exportTo(dir.filePath("missing/movie.mp4"), "MP4 Video"));
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].messageText, "Failed to export movie.");
    EXPECT_TRUE(alerts.seen[0].informativeText.contains("writable"));

    // A name the file system refuses: the muxer fails, the alert gives the reason.
    const QString path = dir.filePath(QString(250, QChar('m')) + ".mp4");
    // This export does start, so exportTo answers true. The failure then arrives as the second
    // alert, carrying the open-output reason.
    ASSERT_TRUE(exportTo(path, "MP4 Video"));
    ASSERT_EQ(alerts.seen.size(), 2u);
    EXPECT_EQ(alerts.seen[1].messageText, "Failed to export movie.");
    EXPECT_EQ(
        alerts.seen[1].informativeText, QVExportControl::reasonForResult(TNMuxerResultOpenOutputFailed));
    // Neither attempt leaves a file, not even a temporary one.
    EXPECT_TRUE(filesInDir().isEmpty());
}

TEST_F(ExportTest, FailureAndCancelLeaveTheReplacedFileUntouched)
{
    const QString path = dir.filePath("movie.mp4");
    auto writeOld = [&] {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's old movie");
    };
    auto readOld = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // Cancelled from the sheet after a second of pictures.
    writeOld();
    project->onPicture = [&](int64_t t) {
        // From the 1 s picture on, the sheet's cancel flag asks the export to stop.
        if (t >= 1'000'000)
            sheet.setIsCancelled(true);
    };
    ASSERT_TRUE(exportTo(path, "MP4 Video"));
    EXPECT_EQ(readOld(), "the user's old movie");
    EXPECT_EQ(filesInDir(), QStringList { "movie.mp4" });
    // Up to 1 s there are 26 picture times, so fewer than 40 leaves little room for composing
    // ahead.
    EXPECT_LT(project->pictures.load(), 40);
    EXPECT_TRUE(alerts.seen.empty()); // a cancel shows nothing
    EXPECT_EQ(sheet.begun, 1);
    EXPECT_EQ(sheet.ended, 1);

    // A size the encoder cannot take: fails with a reason, the old file stays.
    project->onPicture = nullptr;
    project->size = QSizeF(1, 1);
    // Reset for every export, since exportTo waits for it to rise above zero.
    sheet.ended = 0;
    ASSERT_TRUE(exportTo(path, "MP4 Video"));
    EXPECT_EQ(readOld(), "the user's old movie");
    EXPECT_EQ(filesInDir(), QStringList { "movie.mp4" });
    // There is only one alert, because the cancel before it showed none.
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].messageText, "Failed to export movie.");

    // A good export replaces it.
    project->size = QSizeF(64, 48);
    // Half a second keeps the replacing export short.
    project->len = 500'000;
    sheet.ended = 0;
    ASSERT_TRUE(exportTo(path, "MP4 Video"));
    EXPECT_NE(readOld(), "the user's old movie");
    EXPECT_EQ(probe(path, "v:0", "stream=codec_name").trimmed(), "codec_name=h264");
}

namespace {
// Records delegate calls, dropping a repeat of the last event so that many progress reports
// collapse into one entry. code starts at 99, which the tests read as no result yet.
struct RecordingDelegate : QVExportControlDelegate {
    std::vector<std::string> events;
    int32_t code = 99;
    bool onMainThread = true;
    void startExport(QVExportControl*) override { note("start"); }
    void exportAtProgress(double, QVExportControl*) override { note("progress"); }
    void endExport(int32_t c, QVExportControl*) override
    {
        code = c;
        note("end");
    }
    void note(const char* what)
    {
        // Stays true only while every call arrives on the main thread.
        onMainThread = onMainThread && mv::DispatchQueue::isMainThread();
        if (events.empty() || events.back() != what)
            events.push_back(what);
    }
};
} // namespace

TEST_F(ExportTest, ADelegateHearsStartProgressAndEndOnTheMainThreadAndCanCancel)
{
    project->len = 2'000'000;
    auto delegate = std::make_shared<RecordingDelegate>();
    control = QVExportControl::initWithProject(project);
    const QString path = dir.filePath("shared.mp4");
    // With a delegate, progress goes to the delegate and not the shared sheet, so the test waits
    // for the result code instead.
    ASSERT_TRUE(control->saveToLocalFileWithURL(path, delegate));
    ASSERT_TRUE(runUntil([&] { return delegate->code != 99; }));
    EXPECT_EQ(delegate->code, 0);
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "start", "progress", "end" }));
    EXPECT_TRUE(delegate->onMainThread);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(sheet.begun, 0); // the delegate shows progress, not the shared sheet
    EXPECT_TRUE(alerts.seen.empty());

    auto cancelling = std::make_shared<RecordingDelegate>();
    auto second = QVExportControl::initWithProject(project);
    // The second export cancels itself once the 0.5 s picture is asked for.
    project->onPicture = [&](int64_t t) {
        if (t >= 500'000)
            second->setIsCancelled(true);
    };
    const QString other = dir.filePath("cancelled.mp4");
    ASSERT_TRUE(second->saveToLocalFileWithURL(other, cancelling));
    ASSERT_TRUE(runUntil([&] { return cancelling->code != 99; }));
    EXPECT_EQ(cancelling->code, QVExportControl::ResultCancelled); // never reported as success
    // The cancelled export leaves neither its target nor a temporary file, so only the first
    // export's file remains.
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_EQ(filesInDir(), QStringList { "shared.mp4" });
}

namespace {
// Records the request and answers at once: cancel for an empty answer, otherwise OK with the
// answer as the path.
struct AnsweringSavePanel : mv::SavePanelPresenter {
    mv::SavePanelRequest request;
    QString answer;
    void beginSheet(
        const mv::SavePanelRequest& r, std::function<void(int, const QString&)> completion) override
    {
        request = r;
        completion(answer.isEmpty() ? mv::SavePanelCancel : mv::SavePanelOK, answer);
    }
};
} // namespace

TEST_F(ExportTest, SaveToLocalFileAsksForTheFileWithTheTitleAndTheContainersExtension)
{
    project->len = 500'000;
    AnsweringSavePanel panel;
    mv::setSavePanelPresenter(&panel);
    QVExportOptions::shareExportOptions().setCurrentFormat("WAV Audio");
    control = QVExportControl::initWithProject(project);
    control->saveToLocalFile(); // cancelled: nothing happens
    // The suggested name is the project title, and only the current container's extension is
    // allowed.
    EXPECT_EQ(panel.request.nameFieldStringValue, "Holiday");
    EXPECT_EQ(panel.request.allowedFileTypes, QStringList { "wav" });
    EXPECT_EQ(sheet.begun, 0);

    sheet.setIsCancelled(true); // left over from an earlier export: cleared on OK
    panel.answer = dir.filePath("Holiday"); // no extension typed
    control->saveToLocalFile();
    ASSERT_TRUE(runUntil([&] { return sheet.ended > 0; }));
    // The missing extension is added from the current format, WAV.
    EXPECT_TRUE(QFile::exists(dir.filePath("Holiday.wav")));
    EXPECT_EQ(alerts.seen.back().messageText, "Succeed to export movie.");
}
