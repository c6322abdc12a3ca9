/*
 * Starts the application. If files were given and an instance is already running, it hands them
 * over and exits. Otherwise it sets up the application object, listens for later starts, runs the
 * delegate's termination hook on aboutToQuit and launches with the files. With the report variable
 * set, a filter on the window prints the start-up figures once.
 */
#include "app/AppDelegate.h"
#include "app/QVApplication.h"
#include "app/QVMainWindow.h"
#include "app/QVSingleInstance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QTimer>
#include <cstdio>

namespace {

// With MIROVANTEL_STARTUP_REPORT set, one line on stderr once the window has been drawn: the
// milliseconds since main() began and the resident memory. The start-up benchmark reads it.
class StartupReport : public QObject {
public:
    explicit StartupReport(QElapsedTimer clock)
        : m_clock(clock)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            // After this paint and what it queued.
            QTimer::singleShot(0, this, [this] {
                QFile status(QStringLiteral("/proc/self/status"));
                QByteArray rss = "?";
                // If the status file cannot be read, rss stays "?". Otherwise the value after
                // "VmRSS:" is kept with its unit, such as "123456 kB".
                if (status.open(QIODevice::ReadOnly)) {
                    for (const QByteArray& line : status.readAll().split('\n')) {
                        if (line.startsWith("VmRSS:"))
                            rss = line.mid(6).trimmed();
                    }
                }
                std::fprintf(stderr, "startup: window drawn after %lld ms, rss %s\n",
                    static_cast<long long>(m_clock.elapsed()), rss.constData());
                std::fflush(stderr);
            });
        }
        // The base filter returns false, so the paint still reaches the window.
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer m_clock;
    bool m_reported = false;
};

} // namespace

int main(int argc, char* argv[])
{
    // The clock starts before QApplication so that its construction counts toward the reported
    // time.
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Mirovantel");
    QApplication::setOrganizationDomain("quembrix.com");
    QApplication::setDesktopFileName("com.quembrix.mirovantel");
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("applications-multimedia")));

    // Every argument after the program name is a path. With none, no handoff is tried and this
    // start runs on its own.
    const QStringList files = app.arguments().mid(1);
    // A second start hands its documents to the running instance and leaves.
    if (!files.isEmpty() && QVSingleInstance::sendToRunningInstance(files))
        return 0;

    QVApplication application;
    application.setUp();
    application.listenForOtherInstances();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, application.delegate(),
        [&application] { application.delegate()->applicationWillTerminate(); });
    std::unique_ptr<StartupReport> report;
    if (qEnvironmentVariableIsSet("MIROVANTEL_STARTUP_REPORT")) {
        report = std::make_unique<StartupReport>(clock);
        // The filter is installed before launch so the window's first paint is seen.
        application.window()->installEventFilter(report.get());
    }
    application.launch(files);
    return QApplication::exec();
}
