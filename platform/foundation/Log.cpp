/*
 * Formats each message as one line with the current local time, the level name and the text, and
 * writes it to stderr, unless a sink is installed, in which case only the sink gets the level and
 * message.
 */
#include "platform/foundation/Log.h"

#include <QDateTime>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace mv {

namespace {
std::atomic<LogSink> g_sink { nullptr };
std::mutex g_stderrMutex;

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    // Reached only for a value outside the four enumerators, which is then printed as info.
    return "info";
}
} // namespace

void log(LogLevel level, const QString& message)
{
    if (LogSink sink = g_sink.load()) {
        sink(level, message);
        return;
    }
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + " mirovantel["
        + levelName(level) + "] " + message.toUtf8() + "\n";
    // Serialises writers across threads so each line is written whole.
    std::lock_guard lock(g_stderrMutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void setLogSink(LogSink sink)
{
    g_sink.store(sink);
}

} // namespace mv
