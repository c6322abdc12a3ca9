#pragma once
// A private PulseAudio daemon for the audio tests: its own runtime folder and socket, a pipe
// source fed by the test, a pipe sink whose output the test reads back, a null sink and a quiet
// default input. The daemon dies with the test process, whatever ends it.

#include "tests/support/EventPump.h"
#include "tests/support/LogCapture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace testaudio {

// Names and descriptions of the daemon's devices.
inline const QString kPipeSourceDescription = QStringLiteral("Test Pipe Mic");
inline const QString kQuietSourceDescription = QStringLiteral("Quiet Mono Mic");

class PulseDaemon {
public:
    // The test program's daemon, started on first use; PULSE_SERVER then names it.
    static PulseDaemon& instance();
    static void stopInstance();
    ~PulseDaemon();

    bool running() const { return m_pid > 0; }
    QString serverAddress() const { return QStringLiteral("unix:") + m_dir + QStringLiteral("/native"); }
    // Feeds the pipe source (s16le, 48 kHz, stereo).
    bool writeSource(const QByteArray& pcm);
    // Everything the pipe sink (s16le, 48 kHz, stereo, the default output) has played.
    QByteArray sinkBytes() const;
    // Runs pactl against this daemon; false when it failed. *output gets its standard output.
    bool pactl(const QStringList& arguments, QString* output = nullptr) const;

private:
    PulseDaemon() = default;
    bool start();
    void stop();

    QString m_dir;
    pid_t m_pid = -1;
    int m_sourceFd = -1;
    int m_sinkFd = -1;
    std::thread m_sinkReader;
    std::atomic<bool> m_stopReader { false };
    mutable std::mutex m_sinkMutex;
    QByteArray m_sink;
};

// Points PULSE_SERVER at a socket nobody listens on, for as long as it lives.
class NoServer {
public:
    NoServer();
    ~NoServer();

private:
    QByteArray m_saved;
    bool m_had = false;
};

using test_support::pumpFor;
using test_support::pumpUntil;

// Interleaved s16le stereo frames whose samples are never 0, so played sound stands out from
// the silence a sink plays between buffers.
QByteArray patternPcm(int frames, int seed = 0);
// The frames of s16le stereo audio that are not silent.
QByteArray nonSilentFrames(const QByteArray& pcm);

using mv::test::LogCapture;

} // namespace testaudio
