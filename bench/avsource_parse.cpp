// Parses one movie or sound file into a fresh audio/video source's cache files, the way an import
// does, and prints the cache sizes. Timed whole-process by bench/avsource_compare.sh.
//   avsource_parse <file>

#include "media/QVSourceParseTask.h"
#include "media/QVVideoSource.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
        return 2;
    }
    QTemporaryDir support;
    qputenv("XDG_DATA_HOME", support.path().toUtf8());
    auto source = QVVideoSource::initWithURL(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (!source)
        return 1;
    auto task = QVSourceParseTask::init();
    task->setDataSource(source);
    const int code = task->startParseSourceUntilComplete(source->url());
    const qint64 audio = QFileInfo(source->cacheAudioPathfile()).size();
    const qint64 video = QFileInfo(source->cacheVideoPathfile()).size();
    std::printf("code %d duration %.3f s frames %lld sound %lld bytes pictures %lld bytes\n", code,
        double(source->duration()) / 1e6, (long long)source->videoBlockInfos().size(), (long long)audio,
        (long long)video);
    source->recycCacheBuffer();
    return code;
}
