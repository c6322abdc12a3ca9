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

// Counts progress reports; cancels (as the progress sheet's button would) at the given report.
struct Delegate : QVResourceMgrDelegate {
    int reports = 0;
    int cancelAt = -1;
    QElapsedTimer sinceCancel;
    double lastReportAfterCancel = -1;
    void processResourceWithProgress(const QString&, double, QVResourceMgr& library) override
    {
        ++reports;
        if (sinceCancel.isValid())
            lastReportAfterCancel = double(sinceCancel.nsecsElapsed()) / 1e9;
        if (reports == cancelAt) {
            library.setIsCancelled(true);
            sinceCancel.start();
        }
    }
};

struct Run {
    double seconds = 0; // start to end of the batch
    double afterCancel = -1; // cancel to the end of the batch (the library is saved at its end)
    double lastReportAfterCancel = -1; // cancel to the last page handled
    qsizetype imported = 0;
    int reports = 0;
};

// Imports one file, cancelling at the given progress report when that is positive.
Run import(QVResourceMgr& library, const QString& path, int cancelAtReport = -1)
{
    auto delegate = std::make_shared<Delegate>();
    delegate->cancelAt = cancelAtReport;
    library.setDelegate(delegate);
    bool done = false;
    Run run;
    QElapsedTimer timer;
    timer.start();
    library.importSlidesWithPathFiles({ path }, [&](const QStringList& success) {
        run.imported = success.size();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (delegate->sinceCancel.isValid())
        run.afterCancel = double(delegate->sinceCancel.nsecsElapsed()) / 1e9;
    run.lastReportAfterCancel = delegate->lastReportAfterCancel;
    run.reports = delegate->reports;
    library.setDelegate(nullptr);
    return run;
}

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
        { "-v", "error", "-y", "-f", "lavfi", "-i",
            QStringLiteral("testsrc2=s=8x8:r=25,hue=h=%1").arg(seed % 360), "-frames:v",
            QString::number(frames), path });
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
            const QString path = tiff ? makeTiff(home.path(), n, n) : makeGif(home.path(), n, n);
            if (path.isEmpty()) {
                std::fprintf(stderr, "cannot make a %s of %d pages\n", kind, n);
                return 1;
            }
            const Run run = import(*library, path);
            std::printf("%-4s %5d pages: %7.3f s (%6.2f ms a page), %lld imported, %d progress reports\n",
                kind, n, run.seconds, run.seconds * 1000 / n, static_cast<long long>(run.imported),
                run.reports);
            if (n == most) {
                // Another file of the same size, cancelled half-way through its pages.
                const QString other = tiff ? makeTiff(home.path(), n, n + 1) : makeGif(home.path(), n, n + 1);
                const Run cancelled = import(*library, other, n / 2);
                const QString last = cancelled.lastReportAfterCancel < 0
                    ? QStringLiteral("no page handled")
                    : QStringLiteral("last page handled %1 s")
                          .arg(cancelled.lastReportAfterCancel, 0, 'f', 3);
                std::printf("%-4s %5d pages: cancelled at page %d; %s and the batch ended %.3f s after the "
                            "cancel; %lld imported\n",
                    kind, n, n / 2, qPrintable(last), cancelled.afterCancel,
                    static_cast<long long>(cancelled.imported));
            }
        }
    }
    return 0;
}
