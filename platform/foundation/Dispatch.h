#pragma once
// Dispatch queues: serial queues are a FIFO on a shared thread pool (no thread each), global
// queues run work concurrently by priority, and the main queue is the Qt event loop.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace mv {

enum class QueuePriority { High, Default, Low, Background };

// The processors this process may run on: a process pinned to a few cores (taskset, a container's
// share of cores) counts only those.
int usableProcessorCount();

class DispatchQueue {
public:
    using Work = std::function<void()>;
    virtual ~DispatchQueue() = default;

    // A new serial queue. Work runs one item at a time, in order, on pool threads.
    static std::shared_ptr<DispatchQueue> createSerial(const QString& label);
    // A serial queue labelled with a fresh UUID string.
    static std::shared_ptr<DispatchQueue> createSerial();
    // The main queue: work runs on the thread of the Qt event loop (QCoreApplication).
    static DispatchQueue& main();
    // A concurrent queue of the given priority.
    static DispatchQueue& global(QueuePriority priority = QueuePriority::Default);
    // True on the main thread.
    static bool isMainThread();

    virtual QString label() const = 0;
    virtual void async(Work work) = 0;
    // Runs work and waits for it. On a serial queue from inside its own work, and on the main
    // queue from the main thread, it runs inline instead of deadlocking.
    virtual void sync(Work work) = 0;
    // Runs work asynchronously after the delay (nanoseconds).
    virtual void after(int64_t delayNanoseconds, Work work) = 0;
    // True when called from work running on this queue.
    virtual bool isCurrent() const = 0;
};

// A counting semaphore.
class Semaphore {
public:
    explicit Semaphore(long value = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal();
    // Waits up to timeoutNanoseconds (negative: forever). Answers false on timeout.
    bool wait(int64_t timeoutNanoseconds = -1);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace mv
