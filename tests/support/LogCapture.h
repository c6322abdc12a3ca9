#pragma once
// Collects the log lines written while it lives. The sink is process-wide, so one capture at a time;
// lines may arrive from any thread.

#include "platform/foundation/Log.h"

#include <QStringList>
#include <mutex>
#include <utility>

namespace mv::test {

class LogCapture {
public:
    LogCapture()
    {
        clear();
        mv::setLogSink(&LogCapture::sink);
    }
    ~LogCapture() { mv::setLogSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(mutex());
        return store();
    }
    bool contains(const QString& line) const { return lines().contains(line); }
    // The lines so far, leaving none.
    QStringList take()
    {
        std::lock_guard lock(mutex());
        return std::exchange(store(), {});
    }
    void clear()
    {
        std::lock_guard lock(mutex());
        store().clear();
    }

private:
    static void sink(mv::LogLevel, const QString& line)
    {
        std::lock_guard lock(mutex());
        store().append(line);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& store()
    {
        static QStringList lines;
        return lines;
    }
};

} // namespace mv::test
