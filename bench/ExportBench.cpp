// Whole-process timing of a movie export: the 60 s 1080p slideshow of the shared benchmark
// fixtures (12 photos, pan and zoom as motions, 1 s "Fade" transitions, the music) built as a
// project and exported to MP4 through QVExportControl. Prints one line: seconds and frames.
//
// Usage: export_bench <fixtures-dir> <out.mp4>

#include "bench/BenchSlideshow.h"
#include "media/QVExportControl.h"
#include "media/QVExportOptions.h"
#include "media/QVProjectExportSource.h"
#include "media/QVSampleDescription.h"
#include "model/QVBaseFunction.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/ProgressSheet.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

using namespace benchslideshow;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no display needed
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: export_bench <fixtures-dir> <out.mp4>\n");
        return 2;
    }
    auto library = std::make_shared<BenchLibrary>();
    QVResourceProvider::setShareResourceMgr(library);
    auto project = slideshow(QString::fromLocal8Bit(argv[1]), *library);

    mv::PlainProgressSheet sheet;
    mv::setProgressSheet(&sheet);
    QVExportOptions::shareExportOptions().setCurrentFormat(QStringLiteral("MP4 Video"));
    auto control = QVExportControl::initWithProject(QVProjectExportSource::withProject(project));
    int code = -100;
    struct Delegate : QVExportControlDelegate {
        int* code;
        void startExport(QVExportControl*) override { }
        void exportAtProgress(double, QVExportControl*) override { }
        void endExport(int32_t c, QVExportControl*) override
        {
            *code = c;
            QCoreApplication::quit();
        }
    };
    auto delegate = std::make_shared<Delegate>();
    delegate->code = &code;
    QElapsedTimer timer;
    timer.start();
    if (!control->saveToLocalFileWithURL(QString::fromLocal8Bit(argv[2]), delegate))
        return 1;
    if (code == -100)
        app.exec();
    std::printf("export %.2f s, %lld ms of project, result %d\n", double(timer.elapsed()) / 1000.0,
        static_cast<long long>(project->length() / 1000), code);
    return code == 0 ? 0 : 1;
}
