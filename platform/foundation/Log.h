#pragma once
// The system log: one line per message on stderr with time and severity. Thread-safe.

#include <QString>

namespace mv {

enum class LogLevel { Debug, Info, Warning, Error };

void log(LogLevel level, const QString& message);
inline void logError(const QString& message)
{
    log(LogLevel::Error, message);
}
inline void logWarning(const QString& message)
{
    log(LogLevel::Warning, message);
}
inline void logInfo(const QString& message)
{
    log(LogLevel::Info, message);
}

// Tests capture log lines; the sink is called with the message text only (no time or severity).
using LogSink = void (*)(LogLevel, const QString&);
void setLogSink(LogSink sink); // nullptr restores stderr

} // namespace mv
