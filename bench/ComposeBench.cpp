// Frame composition and audio mixing of a generated project.
//
// Composition: a 60 s, 1920 x 1080, 30 fps project of 12 photo slides (2000 x 1500, in memory),
// each with one pan-and-zoom motion, a shadow and opacity 0.9, overlapping by 1 s with "Fade",
// plus one text slide and one arrow on a second track. Each iteration composes and renders one
// frame (frames taken across the whole minute) at full size or at 968 x 544.
//
// Mixing: 2400-frame blocks (48 kHz, stereo, 16-bit) of three sounding tracks with fades, in
// playing order; the sources fill from memory.

#include "media/QVMutableSampleBuffer.h"
#include "media/QVSampleContext.h"
#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "model/QVAnnotationAttribute.h"
#include "model/QVAudioFade.h"
#include "model/QVBaseFunction.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVTextAttribute.h"
#include "model/QVTrack.h"
#include "platform/imaging/ImageContext.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <thread>

namespace {

// Timestamps count millionths of a second.
constexpr int64_t kSecond = 1000000;

// A generated 2000 × 1500 gradient with 40 squares, so no file is read. The seed rotates the hues
// (seed 1 runs from hue 37 to 177) and shifts the squares, so all 12 photos differ. Square corners
// stay below 1900 × 1400, so each 100-pixel square fits inside the image.
class MemoryPhoto : public QVSlideResource {
public:
    explicit MemoryPhoto(int seed)
    {
        QImage bitmap(2000, 1500, QImage::Format_RGB32);
        QPainter painter(&bitmap);
        QLinearGradient gradient(0, 0, 2000, 1500);
        gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 200, 230));
        gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 140) % 360, 160, 90));
        painter.fillRect(bitmap.rect(), gradient);
        for (int i = 0; i < 40; ++i)
            painter.fillRect(QRect((i * 149 + seed * 31) % 1900, (i * 211) % 1400, 100, 100),
                QColor::fromHsv((i * 53) % 360, 255, 255));
        painter.end();
        m_image = mv::Image::withQImage(bitmap);
    }
    QString name() const override { return QStringLiteral("photo.jpg"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return 2000; }
    uint64_t height() const override { return 1500; }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return m_image; }

private:
    mv::ImageRef m_image;
};

class MemorySound : public QVSlideResource {
public:
    QString name() const override { return QStringLiteral("sound.wav"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return 0; }
    uint64_t height() const override { return 0; }
    int64_t duration() const override { return 120 * kSecond; }
    bool audioValidate() const override { return true; }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return nullptr; }
    void fillSamplesRange(QVRange range, const std::shared_ptr<QVMutableSampleBuffer>& buffer,
        QVSampleContext& context) const override
    {
        const auto& d = *buffer->sampleDescription();
        // Total sample frames of the 120 s source at the buffer's rate. The range is clamped to
        // it, end-of-source is flagged once a range reaches it, and a range wholly past it fills
        // nothing.
        const int64_t total
            = QVBaseFunction::numberOfSamplesWithDuration(duration(), int64_t(d.samplerate()));
        const int64_t end = std::min(range.location + range.length, total);
        if (end >= total)
            context.setEndOfSource(true);
        if (end <= range.location)
            return;
        QByteArray bytes(qsizetype((end - range.location) * int64_t(d.bytesPerSample())), '\0');
        auto* s = reinterpret_cast<int16_t*>(bytes.data());
        // Each 16-bit value depends only on its position in the source, so repeated or overlapping
        // ranges give the same data. Values run from -15000 to 14999.
        for (int64_t i = 0; i < bytes.size() / 2; ++i)
            s[i] = int16_t(((range.location * 2 + i) * 97) % 30000 - 15000);
        buffer->replaceData(bytes, { range.location, end - range.location });
    }
};

class MemoryLibrary : public QVResourceProvider {
public:
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString& identifier) const override
    {
        return sounds.value(identifier);
    }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& identifier) const override
    {
        return photos.value(identifier);
    }
    QHash<QString, std::shared_ptr<QVSlideResource>> photos;
    QHash<QString, std::shared_ptr<QVSlideResource>> sounds;
};

// Created in main and installed as the shared resource manager before any benchmark runs. Both
// benchmarks add their sources here.
std::shared_ptr<MemoryLibrary> g_library;

void place(const std::shared_ptr<QVProject>& project, qsizetype track, const std::shared_ptr<QVSlide>& slide,
    int64_t start, int64_t length)
{
    slide->setTimestamp(start);
    slide->setDuration(length);
    project->trackAtIndex(track)->addSlidesObject(slide);
    slide->setProject(project);
}

std::shared_ptr<QVProject> slideshow()
{
    auto project = QVProject::init();
    // 71 s split into 12 gives 5916666 each. Starting each slide one second before the previous
    // one ends puts slide i at i × 4916666, so slide 11 ends at 59999992, just under 60 s.
    const int64_t length = (60 * kSecond + 11 * kSecond) / 12;
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("photo-%1").arg(i);
        g_library->photos.insert(id, std::make_shared<MemoryPhoto>(i));
        auto slide = QVSlide::initWithResourceID(id);
        place(project, 0, slide, i * (length - kSecond), length);
        auto attributes = slide->imageAttributes();
        // 1440 × 1080 at x = 240 is a 4:3 frame centred in the 1920-wide picture.
        attributes->setFrame(QRectF(240, 0, 1440, 1080));
        attributes->setOpacity(0.9);
        attributes->setShadowValidate(true);
        attributes->setShadowColor(QColor(0, 0, 0, 160));
        attributes->setShadowOffsetX(12);
        attributes->setShadowOffsetY(-12);
        attributes->setBlurRadius(8);
        auto motion = QVSlideMotion::initWithTimestamp(
            slide->timestamp(), slide->duration(), QSizeF(2000, 1500), slide);
        // Odd and even slides get different end frames, so neighbouring slides move differently.
        motion->setFrame(i % 2 ? QRectF(60, -120, 1800, 1350) : QRectF(-200, -160, 1760, 1320));
        motion->setOpacity(0.9);
        slide->addSlideMotion(motion);
    }
    // The text runs from 5 to 25 s and the arrow from 30 to 50 s on track 1, so they never
    // overlap.
    auto text = QVSlide::initWithText(QVTextAttribute::init());
    place(project, 1, text, 5 * kSecond, 20 * kSecond);
    text->imageAttributes()->setFrame(QRectF(200, 100, 800, 120));
    auto arrow = QVSlide::initWithAnnotations(
        QVAnnotationAttribute::arrowAnnotationWithStartPoint(QPointF(100, 100), QPointF(600, 400)));
    place(project, 1, arrow, 30 * kSecond, 20 * kSecond);
    // The lower track draws first: move the photos below the overlays.
    project->moveTrackWithIndex(0, false);
    // The editor stores each transition when it shows the timeline; do the same here.
    for (const auto& track : project->tracks())
        track->slideTransitions();
    return project;
}

void BM_ComposeFrame(benchmark::State& state)
{
    // Built once and shared by every argument pair, so building the project is never timed.
    static const auto project = slideshow();
    // range(0) chooses full size or 968 × 544, and range(1) sets the renderer's thread count.
    const bool full = state.range(0) == 1;
    const int threads = int(state.range(1));
    mv::ImageContext context(threads);
    const QSize size = full ? QSize(1920, 1080) : QSize(968, 544);
    // The render always maps the whole 1920 × 1080 project. At the small size it is scaled by 968
    // / 1920, about 0.504.
    const double scale = full ? 1.0 : 968.0 / 1920.0;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    const int64_t step = kSecond / 30;
    int64_t frame = 0;
    for (auto _ : state) {
        // Steps 7 frames at a time modulo 1800. Since 7 and 1800 share no factor, 1800 iterations
        // visit every frame once. For example, iteration 258 gives 1806 mod 1800 = frame 6, so t =
        // 199998.
        const int64_t t = (frame * 7 % 1800) * step;
        ++frame;
        const auto image = project->compositeImageAtTimestamp(t);
        const bool ok
            = context.render(image, QRectF(0, 0, 1920, 1080), scale, out.bits(), out.bytesPerLine(), size);
        // Keeps the render result from being dropped as unused.
        benchmark::DoNotOptimize(ok);
    }
    state.SetLabel(
        QStringLiteral("%1 on %2 threads").arg(full ? "1920x1080" : "968x544").arg(threads).toStdString());
}

void BM_MixBlocks(benchmark::State& state)
{
    // Nine sounds, three per track. Sound i on track t starts at (20 i + t) s and lasts 18 s, so
    // track 2, i = 1 runs from 22 to 40 s. Each fades in over 2 s and out over its last 3 s.
    auto project = QVProject::init();
    for (int track = 0; track < 3; ++track) {
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("sound-%1-%2").arg(track).arg(i);
            g_library->sounds.insert(id, std::make_shared<MemorySound>());
            auto slide = QVSlide::initWithResourceID(id);
            place(project, track, slide, (i * 20 + track) * kSecond, 18 * kSecond);
            slide->audioAttributes()->setVolume(0.8);
            auto in = QVAudioFade::initWithTimestamp(slide->timestamp(), 2 * kSecond, slide);
            in->setVolume(1);
            slide->addAudioFade(in);
            auto out = QVAudioFade::initWithTimestamp(slide->timestamp() + 15 * kSecond, 3 * kSecond, slide);
            out->setVolume(0);
            slide->addAudioFade(out);
        }
    }
    const auto description = QVSampleDescription::initWithSampleRate(48000, 2, 1);
    // Blocks wrap to the start once they pass the project's length, so long runs keep mixing real
    // material.
    const int64_t total = project->numberOfSamplesWithDescription(*description);
    int64_t at = 0;
    for (auto _ : state) {
        // 2400 frames at 48 kHz is 50 ms of audio per iteration.
        auto block = project->sampleDataWithDescription(description, { at, 2400 });
        benchmark::DoNotOptimize(block);
        at += 2400;
        if (at >= total)
            at = 0;
    }
    // kIsRate divides the iteration count by elapsed time, giving blocks mixed per second.
    state.counters["blocks_per_second"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// Runs both sizes on 1 thread, 2 threads and every hardware thread. hardware_concurrency may
// report 0, hence the floor of 1. Real time is measured because rendering spreads across threads.
BENCHMARK(BM_ComposeFrame)
    ->ArgsProduct({ { 1, 0 }, { 1, 2, int64_t(std::max(1u, std::thread::hardware_concurrency())) } })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MixBlocks)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Text and shapes draw with Qt's painter and fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform must be chosen before the application object exists, which is why the variable
    // is set first.
    QGuiApplication app(argc, argv);
    g_library = std::make_shared<MemoryLibrary>();
    // Installed before the benchmarks run, so slides resolve their resource identifiers through
    // g_library.
    QVResourceProvider::setShareResourceMgr(g_library);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
