// Timeline drawing of a 1,000-slide project at a 1920 x 400 viewport.
//
// Three tracks: 800 photos of 3 s, 100 movie clips with sound of 24 s, 100 music slides of 24 s,
// at the normal zoom (50,000 us per pixel), with the thumbnails made beforehand and the waveform
// points known (as after the sources computed them). Each iteration is one synchronous repaint:
// of everything, after one scroll step of 20 pixels, after one zoom step of 0.05, or after the
// cursor moved one frame during playback. Run it pinned to two processors, e.g.
// `taskset -c 0,1 build/bin/timeline_bench --benchmark_repetitions=9
//  --benchmark_report_aggregates_only=true`, and read the medians.

#include "media/QVFeatureSample.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVTrack.h"
#include "tests/support/FakeMediaSource.h"
#include "views/QVTimelineView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Timestamps and durations in this bench are in microseconds.
constexpr int64_t kSecond = 1000000;

using Source = mv::test::FakeMediaSource;

// Builds a fake media source with the given length, streams and thumbnail colour, named after the
// colour's hue.
std::shared_ptr<Source> makeSource(int64_t duration, bool audio, bool video, QColor colour)
{
    auto made = std::make_shared<Source>();
    made->m_name = QStringLiteral("clip %1").arg(colour.hue());
    made->m_duration = duration;
    made->m_audio = audio;
    made->m_video = video;
    made->m_thumbnailColor = colour;
    // Deterministic levels in [0, 0.99]: index 1 gives 7,919 % 100 = 79, so 0.79; index 2 gives
    // 15,838 % 100 = 38, so 0.38.
    made->m_level = [](uint64_t i) { return float((i * 7919) % 100) / 100.0f; };
    return made;
}

// Resolves identifiers from two hashes: photos through slideSourceWithIdentifier, movies and music
// through videoSourceWithIdentifier; an unknown identifier yields a null pointer from
// QHash::value.
class Library : public QVResourceProvider {
public:
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString& identifier) const override
    {
        return m_media.value(identifier);
    }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& identifier) const override
    {
        return m_photos.value(identifier);
    }
    QHash<QString, std::shared_ptr<Source>> m_photos;
    QHash<QString, std::shared_ptr<Source>> m_media;
};

// Answers the timeline view's questions from the project; the editing callbacks do nothing or
// return empty or false, so the view can change only the cursor and the selection.
class ProjectSource : public QVTimelineViewDataSource {
public:
    explicit ProjectSource(std::shared_ptr<QVProject> project)
        : m_project(std::move(project))
    {
    }
    uint64_t timelineViewNumberOfTracks(QVTimelineView*) override
    {
        // One more than the project's tracks; for that last index track() returns null, so it
        // reports no slides and no mute.
        return uint64_t(m_project->countOfTracks()) + 1;
    }
    int64_t timelineViewLength(QVTimelineView*) override { return m_project->length(); }
    uint64_t timelineViewNumberOfSlidesAtTrackIndex(QVTimelineView*, uint64_t i) override
    {
        const auto t = track(i);
        return t ? uint64_t(t->countOfSlides()) : 0;
    }
    bool timelineViewMuteAtTrackIndex(QVTimelineView*, uint64_t i) override
    {
        return track(i) && track(i)->muteAudio();
    }
    void timelineViewSetMuteAtTrackIndex(QVTimelineView*, bool, uint64_t) override { }
    std::shared_ptr<QVSlide> timelineViewSlideAtIndexTrackAtIndex(
        QVTimelineView*, uint64_t j, uint64_t i) override
    {
        const auto t = track(i);
        return t ? t->slideAtIndex(qsizetype(j)) : nullptr;
    }
    std::shared_ptr<QVSlide> timelineViewSlideWithIdentifier(QVTimelineView*, const QString& id) override
    {
        return m_project->slideWithIdentifier(id);
    }
    QStringList timelineViewSelectedSlidesIdentifier(QVTimelineView*) override { return m_selection; }
    QStringList timelineViewSlideIdentifiersFromSlideIDToSlideID(
        QVTimelineView*, const QString&, const QString&) override
    {
        return {};
    }
    QStringList timelineViewSelectedMotionsIdentifiersInSlide(
        QVTimelineView*, const std::shared_ptr<QVSlide>&) override
    {
        return {};
    }
    QStringList timelineViewSelectedAudioFadeIdentifiersInSlide(
        QVTimelineView*, const std::shared_ptr<QVSlide>&) override
    {
        return {};
    }
    void timelineViewSelectSlidesWithIdentifiers(QVTimelineView*, const QStringList& ids) override
    {
        m_selection = ids;
    }
    void timelineViewSelectSlideMotionsWithIdentifiers(
        QVTimelineView*, const std::shared_ptr<QVSlide>&, const QStringList&) override
    {
    }
    void timelineViewSelectSlideAudioFadesWithIdentifiers(
        QVTimelineView*, const std::shared_ptr<QVSlide>&, const QStringList&) override
    {
    }
    int64_t timelineViewTimestampOfCursor(QVTimelineView*) override { return m_project->timestampOfCursor(); }
    void timelineViewTimestampsWillChange(QVTimelineView*) override { }
    void timelineViewSetTimestampOfCursor(QVTimelineView*, int64_t t) override
    {
        m_project->setTimestampOfCursor(t);
    }
    void timelineviewTimestampDidChange(QVTimelineView*, int64_t) override { }
    void timelineViewMoveTrackWithIndexUp(QVTimelineView*, uint64_t, bool) override { }
    uint64_t timelineViewIndexOfTrackWithSlideID(QVTimelineView*, const QString& id) override
    {
        // The project's index is passed on as unsigned, whatever value it holds.
        return uint64_t(m_project->indexOfTrackWithSlideIdentifier(id));
    }
    void timelineViewMoveSlideWithIdentifierToIndexOfTrack(QVTimelineView*, const QString&, uint64_t) override
    {
    }
    bool timelineViewCanMoveSlideWithIdentifierToIndexOfTrack(
        QVTimelineView*, const QString&, uint64_t) override
    {
        return false;
    }

private:
    // Bounds-checked: any index at or past the track count, the extra one included, gives null.
    std::shared_ptr<QVTrack> track(uint64_t i) const
    {
        return i < uint64_t(m_project->countOfTracks()) ? m_project->currentTrackAtIndex(qsizetype(i))
                                                        : nullptr;
    }
    std::shared_ptr<QVProject> m_project;
    QStringList m_selection;
};

// Builds the provider, a three-track project and a shown 1920 × 400 timeline once, then waits for
// thumbnails, so every benchmark starts from the same painted state.
struct Fixture {
    std::shared_ptr<Library> library = std::make_shared<Library>();
    std::shared_ptr<QVProject> project = QVProject::init();
    std::unique_ptr<ProjectSource> source;
    std::unique_ptr<QVTimelineView> view;

    Fixture()
    {
        // Installed before any slide is made; every identifier is inserted into the library just
        // before its slide is placed.
        QVResourceProvider::setShareResourceMgr(library);
        // Makes a slide for an identifier with a start and a length, links it to the project and
        // appends it to the given track.
        const auto place = [this](const QString& id, int track, int64_t start, int64_t length) {
            auto slide = QVSlide::initWithResourceID(id);
            slide->setDuration(length);
            slide->setTimestamp(start);
            slide->setProject(project);
            project->trackAtIndex(track)->addSlidesObject(slide);
            return slide;
        };
        for (int i = 0; i < 800; ++i) {
            const QString id = QStringLiteral("photo%1").arg(i);
            library->m_photos.insert(id, makeSource(0, false, true, QColor::fromHsv(i % 360, 200, 200)));
            // Photos run back to back on track 0: photo 799 starts at 2,397 s and ends at 2,400 s.
            place(id, 0, i * 3 * kSecond, 3 * kSecond);
        }
        for (int i = 0; i < 100; ++i) {
            const QString movie = QStringLiteral("movie%1").arg(i);
            library->m_media.insert(
                movie, makeSource(30 * kSecond, true, true, QColor::fromHsv((i * 7) % 360, 120, 230)));
            // Movies and music are 24 s each on tracks 1 and 2, also ending at 2,400 s, and use 24
            // s of their 30 s sources.
            place(movie, 1, i * 24 * kSecond, 24 * kSecond);
            const QString music = QStringLiteral("music%1").arg(i);
            library->m_media.insert(music, makeSource(30 * kSecond, true, false, QColor(90, 90, 160)));
            place(music, 2, i * 24 * kSecond, 24 * kSecond);
        }
        source = std::make_unique<ProjectSource>(project);
        view = std::make_unique<QVTimelineView>();
        // With no scroll bars the viewport has the whole 1920 × 400 to draw in.
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(1920, 400);
        // At 50,000 µs per pixel the 1920 pixels show 96 s, and the 2,400 s project is 48,000
        // pixels wide.
        view->setUnitsPerPixel(50000);
        view->setDataSource(source.get());
        view->show();
        view->horizontalScrollBar()->setValue(20000); // the middle of the project
        // Let the thumbnails of the visible part arrive.
        QElapsedTimer timer;
        timer.start();
        // Repaints for 1.5 s, processing events for at most 20 ms between repaints, so thumbnails
        // that arrive meanwhile get drawn.
        while (timer.elapsed() < 1500) {
            view->viewport()->repaint();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // A look at what is measured.
        if (const QString path = qEnvironmentVariable("MV_TIMELINE_PICTURE"); !path.isEmpty())
            view->viewport()->grab().save(path);
    }
    // Clears the shared provider installed by the constructor.
    ~Fixture() { QVResourceProvider::setShareResourceMgr(nullptr); }
};

// Made on first use and dropped before the application ends: widgets must go first.
std::unique_ptr<Fixture> sharedFixture;

// Built on the first call, before that benchmark's timing loop starts, so the setup is never
// timed.
Fixture& fixture()
{
    if (!sharedFixture)
        sharedFixture = std::make_unique<Fixture>();
    return *sharedFixture;
}

void BM_FullRepaint(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // Reloading before each repaint rebuilds all the layout, so nothing from the last frame is
        // reused.
        f.view->reloadData();
        f.view->viewport()->repaint();
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollStep(benchmark::State& state)
{
    auto& f = fixture();
    QScrollBar* bar = f.view->horizontalScrollBar();
    // The step changes sign each time, +20 then −20, so the view swings between two positions and
    // never runs into an end.
    int step = 20;
    for (auto _ : state) {
        bar->setValue(bar->value() + step);
        f.view->viewport()->repaint();
        step = -step;
    }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZoomStep(benchmark::State& state)
{
    auto& f = fixture();
    // Alternates +0.05 and −0.05 like the scroll step, so the zoom stays around its starting
    // value.
    double step = 0.05;
    for (auto _ : state) {
        f.view->setZoomValue(f.view->zoomValue() + step);
        f.view->viewport()->repaint();
        step = -step;
    }
    // Puts the normal zoom back and reloads so later benchmarks start from it.
    f.view->setUnitsPerPixel(50000);
    f.view->reloadData();
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CursorStep(benchmark::State& state)
{
    auto& f = fixture();
    // One frame at 30 frames per second, 33,333 µs.
    const int64_t frame = kSecond / 30;
    // The cursor walks from 10 s after the visible start and wraps after 60 s, about 1,800 steps.
    const int64_t start = f.view->rangeOfVisibleDocument().location + 10 * kSecond;
    int64_t t = start;
    // One full repaint first, so the timed iterations hold only the partial repaints.
    f.view->viewport()->repaint();
    for (auto _ : state) {
        t += frame;
        if (t > start + 60 * kSecond)
            t = start;
        f.project->setTimestampOfCursor(t);
        f.view->flushToTimestampCursor();
        // Only the strips the cursor left and entered are painted.
        QCoreApplication::sendPostedEvents(f.view.get(), QEvent::UpdateRequest);
    }
}
BENCHMARK(BM_CursorStep)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless a platform is already named, so the bench runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Zoom steps store the zoom: in a folder of the bench's own, not the user's settings.
    QTemporaryDir settings;
    // Set before QApplication is created, while the temporary folder lives until main returns.
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroyed here while the application still exists; otherwise the static would be destroyed
    // only after main returns.
    sharedFixture.reset();
    return 0;
}
