/*
 * Runs one PulseAudio daemon per test program in a fresh temporary folder, driven by a script that
 * loads a unix socket, a pipe sink, a pipe source and null devices. After start() both fifos are
 * open: writeSource feeds PCM into the source fifo and a background thread appends everything the
 * sink fifo yields to m_sink. instance() creates and starts the daemon on first use and registers
 * a stop at exit; stop() joins the reader, closes the fifos, ends the child and removes the
 * folder. NoServer points PULSE_SERVER at a socket that does not exist and puts it back when
 * destroyed.
 */
#include "PulseDaemon.h"
#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testaudio {

namespace {

// Created by instance() and only stopped, not deleted, at exit.
PulseDaemon* g_daemon = nullptr;

} // namespace

PulseDaemon& PulseDaemon::instance()
{
    if (!g_daemon) {
        g_daemon = new PulseDaemon;
        g_daemon->start();
        // Registered once, since this branch runs only while g_daemon is null.
        std::atexit(&PulseDaemon::stopInstance);
    }
    return *g_daemon;
}

void PulseDaemon::stopInstance()
{
    if (g_daemon)
        g_daemon->stop();
}

PulseDaemon::~PulseDaemon()
{
    stop();
}

bool PulseDaemon::start()
{
    // mkdtemp replaces XXXXXX inside tmpl, so tmpl then holds the folder actually created.
    QByteArray tmpl = QDir::temp().filePath(QStringLiteral("mv-pulse-XXXXXX")).toLocal8Bit();
    if (!mkdtemp(tmpl.data()))
        return false;
    m_dir = QString::fromLocal8Bit(tmpl);
    const QString config = m_dir + QStringLiteral("/daemon.pa");
    // %1 is the private folder, so the socket and both fifos live inside it; the pipe sink is the
    // default output, so anything played reaches the sink fifo.
    const QString script = QStringLiteral(
        "load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n"
        "load-module module-null-sink sink_name=nullsink sink_properties=device.description=NullOut\n"
        "load-module module-pipe-sink sink_name=pipesink file=%1/sink.fifo format=s16le rate=48000 "
        "channels=2 use_system_clock_for_timing=yes "
        "sink_properties=device.description=PipeOut\n"
        "load-module module-pipe-source source_name=pipesrc file=%1/source.fifo format=s16le rate=48000 "
        "channels=2 source_properties=\"device.description='%2'\"\n"
        "load-module module-null-source source_name=quiet channels=1 rate=44100 description=\"%3\"\n"
        "load-module module-null-source source_name=flower1 description=MySoundflowerIn\n"
        "load-module module-null-source source_name=flower2 description=soundFLOWER2ch\n"
        "set-default-sink pipesink\n"
        "set-default-source quiet\n")
                               .arg(m_dir, kPipeSourceDescription, kQuietSourceDescription);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return false;
    file.close();

    // Converted before fork, so the child needs no Qt string conversion.
    const QByteArray dir = m_dir.toLocal8Bit();
    const QByteArray configPath = config.toLocal8Bit();
    const QByteArray logPath = (m_dir + QStringLiteral("/daemon.log")).toLocal8Bit();
    // Taken before fork so the child can tell whether its parent has already gone.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The daemon must not outlive a test program that crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would never come, so the
        // child ends itself.
        if (getppid() != parent)
            _exit(1);
        // The daemon's output goes to daemon.log, which the warnings below print when start fails.
        const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        // Every path the daemon uses points at the private folder, so it shares nothing with a
        // daemon already running for the user.
        setenv("HOME", dir.constData(), 1);
        setenv("XDG_RUNTIME_DIR", dir.constData(), 1);
        setenv("XDG_CONFIG_HOME", dir.constData(), 1);
        setenv("PULSE_RUNTIME_PATH", dir.constData(), 1);
        setenv("PULSE_STATE_PATH", dir.constData(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
        // Root needs no --system here: an explicit script, no idle exit and no exit request.
        execlp("pulseaudio", "pulseaudio", "--system=false", "--daemonize=no", "--exit-idle-time=-1", "-n",
            "--disallow-exit", "--disallow-module-loading=false", "--use-pid-file=false",
            "--log-target=stderr", "-F", configPath.constData(), static_cast<char*>(nullptr));
        // Reached only if exec failed.
        _exit(127);
    }
    if (m_pid < 0)
        return false;

    // Set in this process so the code under test connects to this daemon.
    qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());
    QElapsedTimer timer;
    timer.start();
    // Waits up to 15 s. An early exit of the child is caught with a non-blocking waitpid;
    // readiness means the socket and both fifos exist and pactl info succeeds. When time runs out
    // the loop just ends and the fifo opens below decide.
    while (timer.elapsed() < 15000) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            QFile log(m_dir + QStringLiteral("/daemon.log"));
            if (log.open(QIODevice::ReadOnly))
                qWarning("pulseaudio exited:\n%s", log.readAll().constData());
            return false;
        }
        if (QFile::exists(m_dir + QStringLiteral("/native"))
            && QFile::exists(m_dir + QStringLiteral("/sink.fifo"))
            && QFile::exists(m_dir + QStringLiteral("/source.fifo")) && pactl({ QStringLiteral("info") }))
            break;
        QThread::msleep(20);
    }
    // A non-blocking write-only open of a fifo fails when no reader has it open, so this also
    // shows the daemon is reading its source; the read-only open succeeds with or without a
    // writer.
    m_sourceFd
        = ::open((m_dir + QStringLiteral("/source.fifo")).toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    m_sinkFd
        = ::open((m_dir + QStringLiteral("/sink.fifo")).toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    if (m_sourceFd < 0 || m_sinkFd < 0) {
        QFile log(m_dir + QStringLiteral("/daemon.log"));
        if (log.open(QIODevice::ReadOnly))
            qWarning("pulseaudio did not start:\n%s", log.readAll().constData());
        stop();
        return false;
    }
    // The writer blocks when the fifo is full, so the test can feed more than a pipe holds.
    fcntl(m_sourceFd, F_SETFL, fcntl(m_sourceFd, F_GETFL) & ~O_NONBLOCK);
    m_sinkReader = std::thread([this] {
        char buffer[65536];
        while (!m_stopReader.load()) {
            pollfd p { m_sinkFd, POLLIN, 0 };
            // The 50 ms timeout lets the thread see the stop flag at least that often.
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_sinkFd, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(m_sinkMutex);
                m_sink.append(buffer, n);
            }
        }
    });
    return true;
}

void PulseDaemon::stop()
{
    // The reader is joined before the fifos are closed, so it never reads a closed descriptor.
    if (m_sinkReader.joinable()) {
        m_stopReader.store(true);
        m_sinkReader.join();
    }
    if (m_sourceFd >= 0)
        ::close(m_sourceFd);
    if (m_sinkFd >= 0)
        ::close(m_sinkFd);
    // Fields are reset, so a second call skips the reader, the fifos and the folder.
    m_sourceFd = m_sinkFd = -1;
    test_support::stopChild(m_pid);
    m_pid = -1;
    if (!m_dir.isEmpty()) {
        QDir(m_dir).removeRecursively();
        m_dir.clear();
    }
}

// Loops over partial writes and retries on EINTR; the descriptor blocks, so a full fifo makes it
// wait. Any other error, or a write of zero bytes, returns false.
bool PulseDaemon::writeSource(const QByteArray& pcm)
{
    qsizetype done = 0;
    while (done < pcm.size()) {
        const ssize_t n = ::write(m_sourceFd, pcm.constData() + done, size_t(pcm.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray PulseDaemon::sinkBytes() const
{
    // Returns a copy taken under the lock, because the reader thread appends to m_sink meanwhile.
    std::lock_guard lock(m_sinkMutex);
    return m_sink;
}

// PULSE_SERVER is set in the child's environment, so pactl reaches this daemon whatever this
// process has set. A run that takes over 10 s, crashes or exits non-zero counts as failed.
bool PulseDaemon::pactl(const QStringList& arguments, QString* output) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

NoServer::NoServer()
{
    // m_had tells an unset variable from one set to an empty value, so the destructor can restore
    // either.
    m_had = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/mirovantel-test/native");
}

NoServer::~NoServer()
{
    if (m_had)
        qputenv("PULSE_SERVER", m_saved);
    else
        qunsetenv("PULSE_SERVER");
}

// v runs from 1 to 30000, left channel v and right channel -v, so no sample is 0. Example: seed 0,
// frame 0 gives (1, -1); frame 1 gives (8, -8).
QByteArray patternPcm(int frames, int seed)
{
    QByteArray out(frames * 4, '\0');
    auto* s = reinterpret_cast<int16_t*>(out.data());
    for (int i = 0; i < frames; ++i) {
        const int v = (i * 7 + seed) % 30000 + 1;
        s[2 * i] = int16_t(v);
        s[2 * i + 1] = int16_t(-v);
    }
    return out;
}

// A frame counts as silent only when all four bytes are 0; a trailing partial frame is dropped.
QByteArray nonSilentFrames(const QByteArray& pcm)
{
    QByteArray out;
    for (qsizetype at = 0; at + 4 <= pcm.size(); at += 4) {
        const char* f = pcm.constData() + at;
        if (f[0] || f[1] || f[2] || f[3])
            out.append(f, 4);
    }
    return out;
}

} // namespace testaudio
