// Times the resource library's save and load with one long movie: its block records as a two-hour
// movie at 25 frames a second with 1024-frame sound blocks would have them.
//   library_save [video records] [sound records]

#include "media/QVBlockInfo.h"
#include "media/QVResourceMgr.h"
#include "media/QVSampleDescription.h"
#include "media/QVVideoSource.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Elapsed steady-clock time since start, in milliseconds with fractions.
double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The defaults match a two-hour movie: 7200 s at 25 pictures a second makes 180000 video
    // records, and 7200 s of 48000 Hz sound in 1024-sample blocks makes 337500 sound records.
    const long long videoRecords = argc > 1 ? std::atoll(argv[1]) : 180000;
    const long long soundRecords = argc > 2 ? std::atoll(argv[2]) : 337500;
    QTemporaryDir home;
    // With XDG_DATA_HOME inside the temporary directory, cache files and library data land there
    // and are removed with it at exit.
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    const QString defaultsPath = home.filePath("defaults.plist");

    {
        // The scope ends the first library and its defaults before the reload, so the load below
        // reads only what reached the file.
        mv::UserDefaults defaults(defaultsPath);
        // Made first: a new library sweeps cache files no stored source names.
        auto library = QVResourceMgr::initWithUserDefaults(defaults);
        auto movie = QVVideoSource::initWithSampleDescriptionVideoSizeFrameRate(
            QVSampleDescription::initWithSampleRate(48000, 2, 1), QSizeF(1920, 1080), 25);
        for (long long i = 0; i < soundRecords; ++i)
            movie->addAudioBlockInfo(
                std::make_shared<QVAudioBlockInfo>(uint64_t(i * 1024), 1024, i * 3000, 3000));
        for (long long i = 0; i < videoRecords; ++i)
            movie->addVideoBlockInfo(std::make_shared<QVVideoBlockInfo>(i * 40000, 40000, i * 60000, 60000));
        // Both cache files are created empty, so they exist on disk when the source is added.
        for (const QString& path : { movie->cacheAudioPathfile(), movie->cacheVideoPathfile() })
            QFile(path).open(QIODevice::WriteOnly);
        library->addVideoSource(movie);

        // From the main thread: the call only queues the save.
        auto start = std::chrono::steady_clock::now();
        library->saveResourceInfoToUserDefault();
        const double onMain = millisecondsSince(start);
        // whole also covers the queued archive and the defaults write, which onMain does not.
        library->waitForPendingSaves();
        const double whole = millisecondsSince(start);

        // Unchanged lists are not archived again.
        start = std::chrono::steady_clock::now();
        library->saveResourceInfoToUserDefault();
        library->waitForPendingSaves();
        const double unchanged = millisecondsSince(start);

        std::printf("records: %lld video + %lld sound\n", videoRecords, soundRecords);
        std::printf("save, main thread blocked: %.3f ms\n", onMain);
        std::printf("save, archive + defaults on disk (save queue): %.1f ms\n", whole);
        std::printf("save again, nothing changed: %.1f ms\n", unchanged);
        std::printf("defaults file: %.1f MB\n", double(QFileInfo(defaultsPath).size()) / 1e6);
    }

    auto start = std::chrono::steady_clock::now();
    mv::UserDefaults defaults(defaultsPath);
    const double readDefaults = millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    auto reloaded = QVResourceMgr::initWithUserDefaults(defaults);
    const double load = millisecondsSince(start);
    // With no source back, both counts print as -1 and the exit code is 1.
    const auto found = reloaded->videoSourceAtIndex(0);
    std::printf("start: defaults read %.1f ms, library load %.1f ms, records back: %lld video + %lld sound\n",
        readDefaults, load, found ? (long long)found->videoBlockInfos().size() : -1LL,
        found ? (long long)found->audioBlockInfos().size() : -1LL);
    return found ? 0 : 1;
}
