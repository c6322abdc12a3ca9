#pragma once
// Runs work that must not block on a FIFO; when it does, a writer is attached to the FIFO so the
// blocked open() returns and the test can fail instead of hanging.

#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace mv::test {

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// True when the work finished within the time without anyone writing to the FIFO.
inline bool finishesWithoutBlockingOn(const QString& fifo, const std::function<void()>& work,
    std::chrono::seconds limit = std::chrono::seconds(5))
{
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool inTime = done.wait_for(limit) == std::future_status::ready;
    // Unblocks readers (and, opened for reading too, writers) until the work is over.
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
        if (writer >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::close(writer);
        }
    }
    runner.join();
    return inTime;
}

} // namespace mv::test
