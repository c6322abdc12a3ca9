// The real binary: killed after an autosave, started again; a second start handing its file over.

#include "tests/app/AppTestSupport.h"

#include "media/QVSlideSource.h"
#include "platform/foundation/UserDefaults.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>

using namespace app_test;

namespace {

// Each test runs the real binary (MV_BINARY) as a child process whose XDG folders all lie in a
// temporary home made for that test. Children therefore never read or write the user's own
// settings, cache or runtime socket, and no test sees another's files.
class ProcessTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The temporary home is created only after the base SetUp has run, and it is removed when
        // the fixture is destroyed, which happens after TearDown has reaped the children.
        home.emplace();
        env = QProcessEnvironment::systemEnvironment();
        // All four XDG locations point into the temporary home. Each folder gets owner-only
        // permissions (0700), which is what the XDG base directory rules ask of the runtime
        // folder.
        for (const char* name : { "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR" }) {
            const QString folder = home->filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QString::fromLatin1(name), folder);
        }
        // The offscreen platform lets the GUI binary run with no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Autosave every 200 ms, so the first test sees a recovery copy within moments. The other
        // tests set 600000 instead, so no autosave runs during them.
        env.insert("MIROVANTEL_AUTOSAVE_INTERVAL_MS", "200");
    }
    void TearDown() override
    {
        // Any child still running is killed and waited on for up to 5 s before the temporary home
        // goes away, so no child keeps writing into folders that are being removed.
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        processes.clear();
        AppFixture::TearDown();
    }

    // The fixture keeps ownership of the process so that TearDown can reap it, and the returned
    // pointer stays valid until then. A failed start is only an EXPECT, so the pointer is still
    // returned. Standard error is kept on its own channel because waitFor reads only that channel.
    QProcess* start(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QStringLiteral(MV_BINARY), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        processes.push_back(std::move(process));
        return processes.back().get();
    }

    // Waits until the condition holds, collecting the process's log.
    bool waitFor(QProcess* process, QByteArray& log, const std::function<bool()>& condition, int ms = 20000)
    {
        // Polls in 50 ms slices. Each slice appends whatever standard error arrived and then tests
        // the condition, so a condition that looks at the log sees output up to that moment. The
        // result is false once ms milliseconds have passed.
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            process->waitForReadyRead(50);
            log += process->readAllStandardError();
            if (condition())
                return true;
        }
        return false;
    }

    QString cacheFolder() const
    {
        // The application's folder under XDG_CACHE_HOME, where the recovery copy is looked for.
        return QDir(env.value("XDG_CACHE_HOME")).filePath(QStringLiteral("com.quembrix.mirovantel"));
    }

    std::optional<QTemporaryDir> home;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ProcessTest, AKilledInstanceLeavesARecoveryCopyThatTheNextStartOffers)
{
    // Media that went missing leave the project changed against its file, so autosave writes the
    // recovery copy and leaves the document alone.
    const QString document = writeDocument(QStringLiteral("doc.miroVantel"), QStringLiteral("gone"));
    // The document's bytes before launch, so the test can show afterwards that autosave never
    // wrote over it.
    const QByteArray original = [&] {
        QFile f(document);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const QString copy = QDir(cacheFolder()).filePath(QStringLiteral("autotempsave.miroVantel"));

    QProcess* first = start({ document });
    QByteArray log;
    // QFileInfo gives size 0 for a missing file, so this waits until the copy exists and has
    // content. SIGKILL then ends the child without any chance to clean up or save on exit.
    ASSERT_TRUE(waitFor(first, log, [&] { return QFileInfo(copy).size() > 0; })) << log.toStdString();
    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished(5000);

    // The second start gets no file, so the only thing that leads it to a document is the leftover
    // recovery copy.
    QProcess* second = start({});
    QByteArray secondLog;
    EXPECT_TRUE(waitFor(second, secondLog, [&] { return secondLog.contains("Offering the recovery copy"); }))
        << secondLog.toStdString();

    // The copy holds the edit: the text slide is there, the slide of the missing photo is not.
    auto restored = QVProject::initWithPath(copy);
    ASSERT_TRUE(restored);
    // Exactly one slide on the first track, and its resource ID is empty: that is the text slide,
    // not the slide of the missing photo.
    ASSERT_EQ(restored->tracks().first()->slides().size(), 1);
    EXPECT_TRUE(restored->tracks().first()->slides().first()->resourceID().isEmpty());
    QFile f(document);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The document file is unchanged byte for byte.
    EXPECT_EQ(f.readAll(), original);
}

TEST_F(ProcessTest, ASecondStartHandsItsFileToTheRunningInstance)
{
    // Autosave is kept out of the way, so the logged activity comes from the hand-over.
    env.insert("MIROVANTEL_AUTOSAVE_INTERVAL_MS", "600000");
    QProcess* running = start({});
    QByteArray log;
    // The instance's socket lies in the runtime folder and is named with the user ID. Its
    // appearance shows that the running instance is listening.
    const QString socket = QDir(env.value("XDG_RUNTIME_DIR")).filePath(QStringLiteral("mirovantel-%1.socket").arg(getuid()));
    ASSERT_TRUE(waitFor(running, log, [&] { return QFile::exists(socket); })) << log.toStdString();

    const QString document = writeDocument(QStringLiteral("handed.miroVantel"));
    QProcess* second = start({ document });
    // The second start must exit by itself within 10 s with code 0 once it has passed the file on.
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    // The running instance logs opening the handed document, and it is still running afterwards.
    EXPECT_TRUE(waitFor(running, log, [&] { return log.contains("Opened document " + document.toUtf8()); }))
        << log.toStdString();
    EXPECT_EQ(running->state(), QProcess::Running);
}

TEST_F(ProcessTest, ADocumentGivenAtStartFindsItsMediaInTheLibrary)
{
    // The child's library holds one photo; the document given on its command line uses it.
    const QString photo = path(QStringLiteral("red.png"));
    // A 64×48 red PNG, so the library entry points at a real image file.
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(photo));
    const QString id = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    {
        // The library is written to the child's config folder before launch. A plist holds the one
        // slide source under the fixed ID, and it is synchronized to disk so that the child reads
        // it at start.
        const QString config = QDir(env.value("XDG_CONFIG_HOME")).filePath(QStringLiteral("com.quembrix.mirovantel"));
        QDir().mkpath(config);
        mv::UserDefaults defaults(QDir(config).filePath(QStringLiteral("defaults.plist")));
        auto library = QVResourceMgr::initWithUserDefaults(defaults, false);
        library->addSlideSource(QVSlideSource::initWithPathFileIdentifier(QUrl::fromLocalFile(photo), id));
        library->saveResourceInfoToUserDefault();
        ASSERT_TRUE(defaults.synchronize());
    }
    const QString document = writeDocument(QStringLiteral("photo.miroVantel"), id);

    env.insert("MIROVANTEL_AUTOSAVE_INTERVAL_MS", "600000");
    QProcess* process = start({ document });
    QByteArray log;
    ASSERT_TRUE(waitFor(process, log, [&] { return log.contains("Opened document"); })) << log.toStdString();
    // Give a late warning its chance to be written.
    waitFor(process, log, [] { return false; }, 500);
    // The log must not contain the message about items left out, which would show that the
    // document's media were not matched in the library.
    EXPECT_FALSE(log.contains("were left out")) << log.toStdString();
}

} // namespace
