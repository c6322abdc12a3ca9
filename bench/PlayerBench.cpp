// Whole-process measure of preview playback: the 60 s 1080p benchmark slideshow played by the real
// preview player in a window whose picture is the given width (16:9), with sound. Prints the frame
// layer used, frames shown per second, late frames (shown more than 20 ms after their time),
// skipped frames and the sound server's underruns.
//
// Usage: player_bench <fixtures-dir> <picture-width> [seconds-to-play]
// Run under a display (xvfb-run) with PULSE_SERVER naming a sound server (player_compare.sh).

#include "bench/BenchSlideshow.h"
#include "media/QVSampleData.h"
#include "platform/foundation/Dispatch.h"
#include "platform/imaging/ImageContext.h"
#include "views/QVOpenGLLayer.h"
#include "views/QVPlayerAudioOutput.h"
#include "views/QVPlayerContrlDataSource.h"
#include "views/QVPlayerController.h"
#include "views/QVPlayerView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace benchslideshow;

namespace {

class BenchSource : public QVPlayerContrlDataSource {
public:
    std::shared_ptr<QVProject> project;
    QVPlayerAudioOutput* audio = nullptr;
    int64_t end = 0; // play up to here (µs)
    QElapsedTimer clock;
    // Guards `shown`: held while a frame request appends to it and while main clears it just
    // before playing.
    std::mutex mutex;
    // Each entry is the frame timestamp in microseconds of the slideshow and the microseconds
    // elapsed on `clock` when the player asked for that frame.
    std::vector<std::pair<int64_t, int64_t>> shown; // (timestamp, wall µs)
    // UINT64_MAX means the end of the sound has not been reached yet, and main then reads the live
    // count instead.
    uint64_t underflowsAtSoundEnd = UINT64_MAX;
    bool completed = false;

    bool playerVideoStreamExist(QVPlayerController*) override { return true; }
    bool playerAudioStreamExist(QVPlayerController*) override { return true; }
    int64_t playerLengthOfStream(QVPlayerController*) override { return end; }
    // Audio ranges are positions in samples at 48,000 per second, converted to microseconds to
    // compare with `end`; past `end` a null sample is returned, which ends the sound.
    std::shared_ptr<QVSampleData> playerNextSampleDataWithRange(
        QVPlayerController*, QVRange range, const QVSampleDescription& description) override
    {
        // For example, location 96,000 gives 96,000 × 1,000,000 / 48,000 = 2,000,000 µs, so data
        // is returned while `end` is later than 2 s.
        auto data = range.location * 1000000 / 48000 < end
            ? project->sampleDataWithDescription(description, range)
            : nullptr;
        // Only the first null records the count; later nulls find it already set and leave it.
        if (!data && underflowsAtSoundEnd == UINT64_MAX)
            underflowsAtSoundEnd = audio->underflowCount(); // what follows is the drain, not an underrun
        return data;
    }
    int64_t playerDurationPerFrame(QVPlayerController*) override { return project->unitsPerFrame(); }
    int64_t playerCurrentFrameTimestamp(QVPlayerController*) override { return project->timestampOfCursor(); }
    void playerSetCurrentFrameTimestamp(QVPlayerController*, int64_t t) override
    {
        project->setTimestampOfCursor(t);
    }
    mv::ImageRef playerFrameAtTimestamp(QVPlayerController*, int64_t t) override
    {
        {
            std::lock_guard lock(mutex);
            // The wall time is taken when the frame is requested, before it is composed, so
            // lateness measures when the player asked and not how long composition took.
            shown.emplace_back(t, clock.nsecsElapsed() / 1000);
        }
        // Keeps the project's cursor at the frame being shown.
        project->setTimestampOfCursor(t);
        return project->compositeImageAtTimestamp(t);
    }
    QSizeF playerVideoSize(QVPlayerController*) override { return project->resolution(); }
    // Reaching the end pauses the player, marks the run complete and leaves the event loop so main
    // can print; `completed` decides the exit status.
    void playerCompleted(QVPlayerController* player) override
    {
        player->pause();
        completed = true;
        QCoreApplication::quit();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Checked after QApplication is built, which removes the Qt options it recognises from argv,
    // so argc counts only the bench's own arguments.
    if (argc < 3) {
        std::fprintf(stderr, "usage: player_bench <fixtures-dir> <picture-width> [seconds]\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const double seconds = argc > 3 ? std::atof(argv[3]) : 60;
    auto library = std::make_shared<BenchLibrary>();
    QVResourceProvider::setShareResourceMgr(library);
    BenchSource source;
    source.project = slideshow(QString::fromLocal8Bit(argv[1]), *library);
    // Plays the shorter of the project and the requested time: with 30 s asked of a 60 s project,
    // `end` is 30,000,000 µs.
    source.end = std::min<int64_t>(source.project->length(), int64_t(seconds * 1000000));

    QWidget window;
    QVPlayerController controller(&window);
    // The picture is the view inset by 16 on each side, fitted at 16:9.
    const int height = int(std::ceil(width * 9.0 / 16));
    // The 16-pixel margin on each side adds 32: a width of 1000 gives a height of ceil(562.5) =
    // 563 and a window of 1032 × 595.
    window.resize(width + 32, height + 32);
    controller.view()->setGeometry(0, 0, width + 32, height + 32);
    auto audio = QVPlayerAudioOutput::audioPlayer();
    // The raw pointer is kept before ownership moves to the controller, so the source can read the
    // underflow count later.
    source.audio = audio.get();
    controller.setAudioPlayer(std::move(audio));
    controller.setDataSource(&source);
    window.show();
    // Twenty passes of the event queue let the window appear and lay out before anything is timed.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    source.clock.start();
    controller.reloadDataAtTimestamp(0);
    // Read after the first reload; it gives the composition scale below and the size printed at
    // the end.
    const QRectF picture = controller.view()->boundsOfPlayer();

    // Composition alone at the picture's scale, to read the figures by: 30 frames across the minute.
    double composeMs = 0;
    {
        mv::ImageContext context;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 30; ++i)
            context.render(source.project->compositeImageAtTimestamp(int64_t(i) * 2000000 + 500000),
                QRectF(QPointF(0, 0), source.project->resolution()),
                picture.width() / source.project->width());
        // The average milliseconds for one composed frame.
        composeMs = double(timer.nsecsElapsed()) / 1e6 / 30;
    }

    {
        std::lock_guard lock(source.mutex);
        source.shown.clear(); // the still picture shown before playing
    }
    // Restarted so that wall times count from the call to play().
    source.clock.start();
    controller.play();
    // Stops the loop 20 s after the planned play time if playerCompleted has not already done so;
    // `completed` then stays false and the exit status is 1.
    QTimer::singleShot(int(seconds * 1000) + 20000, &app, &QCoreApplication::quit);
    app.exec();
    const double wall = double(source.clock.nsecsElapsed()) / 1e9;

    const int64_t frame = source.project->unitsPerFrame();
    int64_t late = 0, skipped = 0;
    const auto& shown = source.shown;
    for (size_t i = 0; i < shown.size(); ++i) {
        // Lateness is measured against the first frame: first at timestamp 0 and wall 1,000 µs,
        // and a frame at 500,000 shown at wall 530,000, gives 529,000 − 500,000 = 29,000 µs, which
        // counts as late when above the controller's sync interval.
        const int64_t lateness = (shown[i].second - shown[0].second) - (shown[i].first - shown[0].first);
        if (lateness > QVPlayerController::syncTimeInterval())
            ++late;
        // A gap wider than one frame counts the frames in between: with frames of 33,333 µs, a gap
        // of 100,000 gives 100,000 / 33,333 − 1 = 2 skipped.
        if (i > 0 && shown[i].first - shown[i - 1].first > frame)
            skipped += (shown[i].first - shown[i - 1].first) / frame - 1;
    }
    // N frames span N − 1 intervals, so the rate below divides N − 1 by the time from first to
    // last; fewer than two frames give 0.
    const double span = shown.size() > 1 ? double(shown.back().second - shown.front().second) / 1e6 : 0;
    // Uses the count latched at the end of the sound when there is one, else the count now.
    const uint64_t underruns = source.underflowsAtSoundEnd == UINT64_MAX ? source.audio->underflowCount()
                                                                         : source.underflowsAtSoundEnd;
    std::printf("picture %.0fx%.1f layer %s threads %d compose %.1f ms: %zu frames in %.2f s = %.2f fps, "
                "late %lld, skipped %lld, "
                "underruns %llu, completed %s, wall %.2f s\n",
        picture.width(), picture.height(),
        controller.view()->contentLayer()->isOpenGL() ? "opengl" : "raster", mv::usableProcessorCount(),
        composeMs, shown.size(), span, span > 0 ? double(shown.size() - 1) / span : 0.0,
        static_cast<long long>(late), static_cast<long long>(skipped),
        static_cast<unsigned long long>(underruns), source.completed ? "yes" : "no", wall);
    return source.completed ? 0 : 1;
}
