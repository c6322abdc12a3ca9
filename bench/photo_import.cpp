// Times the import of a TIFF of n pages and a GIF of n frames (8 x 8 pixels each) through the
// library's photo batch, for n up to the given count (1,000 by default) in doublings, and the time
// from a cancel to the batch's end in the middle of the largest files.
//   photo_import [pages]

#include "media/QVResourceMgr.h"
#include "media/QVResourceMgrDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/imaging/ImageFixtures.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

struct Delegate : QVResourceMgrDelegate {
    int reports = 0;
    void processResourceWithProgress(const QString&, double, QVResourceMgr&) override { ++reports; }
};

struct Run {
    double seconds = 0; // start to end of the batch
    double afterCancel = -1; // cancel to end of the batch
    qsizetype imported = 0;
    int reports = 0;
};

// Imports one file, cancelling after `cancelAfterMs` when that is not negative.
Run import(QVResourceMgr& library, const QString& path, int cancelAfterMs = -1)
{
    auto delegate = std::make_shared<Delegate>();
    library.setDelegate(delegate);
    bool done = false;
    Run run;
    QElapsedTimer timer;
    QElapsedTimer sinceCancel;
    timer.start();
    library.importSlidesWithPathFiles({ path }, [&](const QStringList& success) {
        run.imported = success.size();
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (cancelAfterMs >= 0 && !sinceCancel.isValid() && timer.elapsed() >= cancelAfterMs) {
            library.setIsCancelled(true);
            sinceCancel.start();
        }
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (sinceCancel.isValid())
        run.afterCancel = double(sinceCancel.nsecsElapsed()) / 1e9;
    run.reports = delegate->reports;
    library.setDelegate(nullptr);
    return run;
}

// `seed` makes files of the same size differ (the library knows a file by its first bytes).
QString makeTiff(const QString& folder, int pages, int seed)
{
    std::vector<QImage> images;
    for (int i = 0; i < pages; ++i) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(QColor(i % 256, (i / 256) % 256, seed % 256));
        images.push_back(image);
    }
    const QString path = QStringLiteral("%1/pages-%2-%3.tiff").arg(folder).arg(pages).arg(seed);
    return image_fixtures::writeMultiPageTiff(path, images) ? path : QString();
}

QString makeGif(const QString& folder, int frames, int seed)
{
    const QString path = QStringLiteral("%1/frames-%2-%3.gif").arg(folder).arg(frames).arg(seed);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { "-v", "error", "-y", "-f", "lavfi", "-i", seed ? "testsrc2=s=8x8:r=25" : "testsrc=s=8x8:r=25",
            "-frames:v", QString::number(frames), path });
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0 ? path : QString();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int most = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    mv::UserDefaults defaults(home.filePath("defaults.plist"));
    auto library = QVResourceMgr::initWithUserDefaults(defaults);

    std::vector<int> sizes;
    for (int n = most; n >= 125 && sizes.size() < 4; n /= 2)
        sizes.insert(sizes.begin(), n);
    for (const char* kind : { "TIFF", "GIF" }) {
        for (const int n : sizes) {
            const bool tiff = QString::fromLatin1(kind) == "TIFF";
            const QString path = tiff ? makeTiff(home.path(), n, 0) : makeGif(home.path(), n, 0);
            if (path.isEmpty()) {
                std::fprintf(stderr, "cannot make a %s of %d pages\n", kind, n);
                return 1;
            }
            const Run run = import(*library, path);
            std::printf("%-4s %5d pages: %7.3f s (%6.2f ms a page), %lld imported, %d progress reports\n",
                kind, n, run.seconds, run.seconds * 1000 / n, static_cast<long long>(run.imported),
                run.reports);
            if (n == most) {
                // Another file of the same size, cancelled half-way.
                const QString other = tiff ? makeTiff(home.path(), n, 1) : makeGif(home.path(), n, 1);
                const Run cancelled = import(*library, other, int(run.seconds * 500));
                std::printf("%-4s %5d pages: cancelled after %.3f s, stopped %.3f s after the cancel, %lld "
                            "imported\n",
                    kind, n, cancelled.seconds - cancelled.afterCancel, cancelled.afterCancel,
                    static_cast<long long>(cancelled.imported));
            }
        }
    }
    return 0;
}
