/*
 * Builds dispatch queues on one shared worker pool and one timer thread. Global queues hand each
 * item straight to the pool at their priority. A serial queue keeps its own FIFO and submits a
 * single drain job that runs items in order, and a sync caller either takes the queue over or
 * waits for the drain to hand it its turn. The main queue posts work into the Qt event loop,
 * buffering it until a QCoreApplication exists. A thread-local stack of frames records which
 * queues the current thread is running, which drives isCurrent and the inline path of sync.
 */
#include "platform/foundation/Dispatch.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <queue>
#include <sched.h>
#include <thread>
#include <vector>

namespace mv {

// Counts the CPUs in the affinity mask. If that call fails, it falls back to hardware_concurrency,
// which may report 0, hence the floor of 1.
int usableProcessorCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

namespace {

using Clock = std::chrono::steady_clock;

// Dynamic initialisation runs on the thread that starts the process, before main().
const std::thread::id g_processMainThread = std::this_thread::get_id();

// The queues a thread is running work of, innermost first. A synchronous hand-over keeps the outer
// queue held, so both count as current.
struct QueueFrame {
    const DispatchQueue* queue;
    QueueFrame* outer;
};
thread_local QueueFrame* t_frames = nullptr;

// Pushes a frame when built and pops it when destroyed, so frames nest strictly on the stack of
// runGuarded.
class FrameScope {
public:
    explicit FrameScope(const DispatchQueue* queue)
        : m_frame { queue, t_frames }
    {
        t_frames = &m_frame;
    }
    ~FrameScope() { t_frames = m_frame.outer; }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    QueueFrame m_frame;
};

// Walks every frame, not just the innermost. Work on A that syncs onto B and then syncs back onto
// A runs that last part inline.
bool holds(const DispatchQueue* queue)
{
    for (QueueFrame* f = t_frames; f; f = f->outer)
        if (f->queue == queue)
            return true;
    return false;
}

// Work never lets an exception escape into a pool thread or the event loop.
void runGuarded(const DispatchQueue::Work& work, const DispatchQueue* queue)
{
    // The frame is in place for the whole call, so isCurrent answers true inside the work.
    FrameScope scope(queue);
    try {
        if (work)
            work();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Uncaught exception in work on queue %1: %2")
                     .arg(queue->label(), QString::fromUtf8(e.what())));
    } catch (...) {
        logError(QStringLiteral("Uncaught exception in work on queue %1").arg(queue->label()));
    }
}

// A shared pool of worker threads taking jobs by priority. It keeps about one thread per core
// and adds threads (up to a cap) only when queued work has waited while every worker was busy,
// which is what keeps long or blocking work from starving the rest. Extra threads leave after
// a while without work.
class ThreadPool {
public:
    using Job = std::function<void()>;

    static ThreadPool& shared()
    {
        // Never destroyed: workers may still run while the process exits.
        static ThreadPool* pool = new ThreadPool;
        return *pool;
    }

    // An idle worker is woken if there is one. Below the base count a thread is spawned. Otherwise
    // the supervisor watches for a stall: with a base of 8 and all 8 busy, the job waits and a
    // ninth thread may come after 40 ms.
    void submit(QueuePriority priority, Job job)
    {
        std::unique_lock lock(m_mutex);
        m_jobs[size_t(priority)].push_back(std::move(job));
        ++m_pending;
        if (m_idle > 0)
            m_workAvailable.notify_one();
        else if (m_threads < m_baseThreads)
            spawnLocked();
        else
            pokeSupervisorLocked();
    }

private:
    static constexpr int kMaxThreads = 64;
    static constexpr auto kStallBeforeGrowth = std::chrono::milliseconds(40);
    static constexpr auto kExtraThreadIdleExit = std::chrono::seconds(5);

    // At least 4 base threads even on one or two cores, so a few blocking jobs do not stop the
    // pool.
    ThreadPool()
        : m_baseThreads(std::max(4, usableProcessorCount()))
    {
    }

    // The supervisor is started once, on first need, and never exits.
    void pokeSupervisorLocked()
    {
        if (!m_supervisorRunning) {
            m_supervisorRunning = true;
            std::thread([this] { supervise(); }).detach();
        }
        m_supervisorWake.notify_one();
    }

    void spawnLocked()
    {
        ++m_threads;
        std::thread([this] { work(); }).detach();
    }

    // Base threads wait indefinitely. An extra thread leaves only when its wait timed out, nothing
    // is pending and the pool is still above base. A spurious wake just loops back to the pending
    // check.
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            while (m_pending == 0) {
                ++m_idle;
                const bool extra = m_threads > m_baseThreads;
                bool woken = true;
                if (extra)
                    woken
                        = m_workAvailable.wait_for(lock, kExtraThreadIdleExit) == std::cv_status::no_timeout;
                else
                    m_workAvailable.wait(lock);
                --m_idle;
                if (!woken && m_pending == 0 && m_threads > m_baseThreads) {
                    --m_threads;
                    return;
                }
            }
            Job job;
            // The first non-empty deque in priority order wins, so lower priorities wait while any
            // higher job is queued.
            for (auto& list : m_jobs) {
                if (!list.empty()) {
                    job = std::move(list.front());
                    list.pop_front();
                    break;
                }
            }
            --m_pending;
            // Read by the supervisor to tell progress from a stall.
            ++m_started;
            // Idle workers counted at submit may all have been taken by now.
            if (m_pending > 0 && m_idle == 0)
                pokeSupervisorLocked();
            lock.unlock();
            job();
            // Captures are destroyed before relocking, because a destructor that submits work
            // would otherwise lock m_mutex twice.
            job = nullptr; // release captures outside the lock
            lock.lock();
        }
    }

    // Grows the pool while work waits and no job has started for a while.
    void supervise()
    {
        // After a stall starts, it watches for 40 ms and spawns one thread if work still waits and
        // no job started meanwhile. A job taken by the thread spawned last round does not count as
        // progress, so growth can continue round after round.
        std::unique_lock lock(m_mutex);
        const auto stalled = [this] { return m_pending > 0 && m_idle == 0; };
        uint64_t fromNewThread = 0; // the job a thread spawned last round takes is no progress
        for (;;) {
            m_supervisorWake.wait(lock, stalled);
            const uint64_t startedBefore = m_started;
            const Clock::time_point deadline = Clock::now() + kStallBeforeGrowth;
            // Pokes wake the wait early; looping holds the full window.
            while (Clock::now() < deadline)
                m_supervisorWake.wait_until(lock, deadline);
            const bool progressed = m_started - startedBefore > fromNewThread;
            fromNewThread = 0;
            if (stalled() && !progressed && m_threads < kMaxThreads) {
                spawnLocked();
                fromNewThread = 1;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_supervisorWake;
    std::array<std::deque<Job>, 4> m_jobs; // indexed by QueuePriority, highest first
    // The total number of jobs across the four deques.
    size_t m_pending = 0;
    uint64_t m_started = 0;
    int m_threads = 0;
    // Workers blocked on m_workAvailable, a subset of m_threads.
    int m_idle = 0;
    const int m_baseThreads;
    bool m_supervisorRunning = false;
};

// One thread that waits for deadlines and then hands work to its queue.
class Timer {
public:
    static Timer& shared()
    {
        static Timer* timer = new Timer;
        return *timer;
    }

    // Starts the timer thread on first use. The notify makes it re-read the earliest deadline if
    // this one is sooner.
    void schedule(Clock::time_point deadline, std::function<void()> fire)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push(Entry { deadline, m_sequence++, std::move(fire) });
        if (!m_running) {
            m_running = true;
            std::thread([this] { run(); }).detach();
        }
        m_wake.notify_one();
    }

private:
    struct Entry {
        Clock::time_point deadline;
        uint64_t sequence; // equal deadlines fire in the order they were given
        std::function<void()> fire;
        // With std::greater this turns the priority queue into a min-heap: the earliest deadline
        // sits on top, and ties go to the lower sequence.
        bool operator>(const Entry& other) const
        {
            return deadline != other.deadline ? deadline > other.deadline : sequence > other.sequence;
        }
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_entries.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const Clock::time_point next = m_entries.top().deadline;
            if (Clock::now() < next) {
                // Loops rather than firing, because an earlier entry may have arrived while
                // waiting.
                m_wake.wait_until(lock, next);
                continue;
            }
            // top() is const. Moving out only fire is fine because ordering reads just deadline
            // and sequence, and the entry is popped right away.
            std::function<void()> fire = std::move(const_cast<Entry&>(m_entries.top()).fire);
            m_entries.pop();
            lock.unlock();
            // Runs on the timer thread, so one fire delays the next. Each fire in this file only
            // enqueues work.
            fire();
            fire = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> m_entries;
    uint64_t m_sequence = 0;
    bool m_running = false;
};

void scheduleAfter(int64_t delayNanoseconds, std::function<void()> fire)
{
    // A negative delay is clamped to zero and fires at once.
    const Clock::time_point deadline
        = Clock::now() + std::chrono::nanoseconds(std::max<int64_t>(0, delayNanoseconds));
    Timer::shared().schedule(deadline, std::move(fire));
}

// Blocks a thread until another hands over (a queue turn, a finished job).
struct Handoff {
    // One-shot: done is never reset, and a signal that comes before wait still releases it.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void signal()
    {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return done; });
    }
};

const char* priorityName(QueuePriority priority)
{
    switch (priority) {
    case QueuePriority::High:
        return "high";
    case QueuePriority::Default:
        return "default";
    case QueuePriority::Low:
        return "low";
    case QueuePriority::Background:
        return "background";
    }
    // Reached only by values outside the enum.
    return "default";
}

class GlobalQueue final : public DispatchQueue {
public:
    explicit GlobalQueue(QueuePriority priority)
        : m_priority(priority)
        , m_label(QStringLiteral("mv.global.%1").arg(QLatin1String(priorityName(priority))))
    {
    }

    QString label() const override { return m_label; }

    void async(Work work) override
    {
        // Capturing this is valid because global queues are never destroyed.
        ThreadPool::shared().submit(m_priority, [this, work = std::move(work)] { runGuarded(work, this); });
    }

    // Concurrent: nothing to wait for, so the work runs on the caller's thread.
    void sync(Work work) override { runGuarded(work, this); }

    void after(int64_t delayNanoseconds, Work work) override
    {
        // The delayed work goes through async, so it still runs at this queue's pool priority.
        scheduleAfter(delayNanoseconds, [this, work = std::move(work)]() mutable { async(std::move(work)); });
    }

    bool isCurrent() const override { return holds(this); }

private:
    const QueuePriority m_priority;
    const QString m_label;
};

class SerialQueue final : public DispatchQueue, public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(QString label)
        : m_label(std::move(label))
    {
    }

    QString label() const override { return m_label; }

    // Only the push that finds the queue unowned schedules a drain, so at most one drain exists.
    // Later items are seen by the running drain or picked up by release.
    void async(Work work) override
    {
        std::unique_lock lock(m_mutex);
        m_items.push_back(Item { std::move(work), nullptr });
        if (m_owned)
            return;
        m_owned = true;
        lock.unlock();
        scheduleDrain();
    }

    // Three paths: inline when this thread already holds the queue; straight on the caller's
    // thread when the queue is unowned; otherwise it queues a turn marker and blocks until the
    // drain reaches it. The earlier items always finish first.
    void sync(Work work) override
    {
        if (holds(this)) {
            runGuarded(work, this);
            return;
        }
        std::unique_lock lock(m_mutex);
        if (!m_owned) {
            m_owned = true;
            lock.unlock();
        } else {
            // Wait for the queue to reach our turn; the drain then leaves the queue to us.
            auto turn = std::make_shared<Handoff>();
            m_items.push_back(Item { nullptr, turn });
            lock.unlock();
            turn->wait();
        }
        runGuarded(work, this);
        release();
    }

    void after(int64_t delayNanoseconds, Work work) override
    {
        // shared_from_this keeps the queue alive until the timer fires, which relies on
        // createSerial having made it with make_shared.
        scheduleAfter(delayNanoseconds,
            [self = shared_from_this(), work = std::move(work)]() mutable { self->async(std::move(work)); });
    }

    bool isCurrent() const override { return holds(this); }

private:
    struct Item {
        Work work;
        std::shared_ptr<Handoff> turn; // set for a synchronous caller waiting for its turn
    };

    // After 64 items, drain resubmits itself to the back of the Default deque.
    static constexpr int kBatch = 64; // items run before giving other queues a turn

    void scheduleDrain()
    {
        ThreadPool::shared().submit(QueuePriority::Default, [self = shared_from_this()] { self->drain(); });
    }

    // Runs with the queue owned; gives up ownership when empty or hands it to a sync caller.
    void drain()
    {
        // The lock is taken per item, so async can append while work runs.
        for (int n = 0; n < kBatch; ++n) {
            std::unique_lock lock(m_mutex);
            if (m_items.empty()) {
                m_owned = false;
                return;
            }
            Item item = std::move(m_items.front());
            m_items.pop_front();
            lock.unlock();
            if (item.turn) {
                item.turn->signal();
                // Returns with m_owned still true: ownership passes to the waiting sync caller,
                // who ends it through release.
                return;
            }
            runGuarded(item.work, this);
        }
        scheduleDrain();
    }

    // Items pushed during a sync keep the queue owned and get a fresh drain; otherwise ownership
    // ends.
    void release()
    {
        std::unique_lock lock(m_mutex);
        if (m_items.empty()) {
            m_owned = false;
            return;
        }
        lock.unlock();
        scheduleDrain();
    }

    const QString m_label;
    std::mutex m_mutex;
    std::deque<Item> m_items;
    bool m_owned = false; // a drain is scheduled or running, or a sync caller holds the queue
};

// Work posted before any QCoreApplication exists waits here until one is made.
std::mutex g_mainPendingMutex;
std::vector<DispatchQueue::Work>* g_mainPending = nullptr;

class MainQueue final : public DispatchQueue {
public:
    QString label() const override { return QStringLiteral("mv.main"); }

    void async(Work work) override
    {
        std::lock_guard lock(g_mainPendingMutex);
        QCoreApplication* app = QCoreApplication::instance();
        // Work also queues while buffered work is unflushed, so new work cannot overtake it.
        if (!app || (g_mainPending && !g_mainPending->empty())) {
            if (!g_mainPending)
                g_mainPending = new std::vector<Work>;
            g_mainPending->push_back(std::move(work));
            return;
        }
        post(app, std::move(work));
    }

    void sync(Work work) override
    {
        if (isMainThread()) {
            runGuarded(work, this);
            return;
        }
        auto done = std::make_shared<Handoff>();
        // Capturing work by reference is valid because the caller blocks until done is signalled.
        // Called before a QCoreApplication exists, it blocks until one is made and the buffer is
        // flushed.
        async([&work, done] {
            runGuarded(work, &DispatchQueue::main());
            done->signal();
        });
        done->wait();
    }

    void after(int64_t delayNanoseconds, Work work) override
    {
        scheduleAfter(delayNanoseconds, [this, work = std::move(work)]() mutable { async(std::move(work)); });
    }

    bool isCurrent() const override { return isMainThread(); }

    static void post(QCoreApplication* app, Work work)
    {
        // A queued invocation runs the functor later in the application object's thread, from its
        // event loop.
        QMetaObject::invokeMethod(
            app, [work = std::move(work)] { runGuarded(work, &DispatchQueue::main()); },
            Qt::QueuedConnection);
    }

    // Holding the mutex while posting keeps a concurrent async behind the buffered work,
    // preserving order.
    static void flushPending()
    {
        std::lock_guard lock(g_mainPendingMutex);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !g_mainPending)
            return;
        for (Work& work : *g_mainPending)
            post(app, std::move(work));
        g_mainPending->clear();
    }
};

void flushMainQueueOnStartup()
{
    MainQueue::flushPending();
}

} // namespace

// Qt calls this when the QCoreApplication is constructed, releasing work posted before then.
Q_COREAPP_STARTUP_FUNCTION(flushMainQueueOnStartup)

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(const QString& label)
{
    return std::make_shared<SerialQueue>(label);
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial()
{
    return createSerial(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

DispatchQueue& DispatchQueue::main()
{
    static MainQueue* queue = new MainQueue;
    return *queue;
}

DispatchQueue& DispatchQueue::global(QueuePriority priority)
{
    // Indexed in enum order; an out-of-range value falls back to the Default queue.
    static GlobalQueue* queues[4]
        = { new GlobalQueue(QueuePriority::High), new GlobalQueue(QueuePriority::Default),
              new GlobalQueue(QueuePriority::Low), new GlobalQueue(QueuePriority::Background) };
    const size_t index = size_t(priority);
    return *queues[index < 4 ? index : size_t(QueuePriority::Default)];
}

bool DispatchQueue::isMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    // With no application yet, the main thread is the one that ran static initialisation.
    return std::this_thread::get_id() == g_processMainThread;
}

struct Semaphore::State {
    std::mutex mutex;
    std::condition_variable cv;
    long value;
};

// The count may start at any value; wait succeeds only while it is above zero.
Semaphore::Semaphore(long value)
    : m_state(std::make_unique<State>())
{
    m_state->value = value;
}

Semaphore::~Semaphore() = default;

void Semaphore::signal()
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->value;
    m_state->cv.notify_one();
}

// A negative timeout waits forever and zero polls. wait_for with a predicate rechecks it at the
// deadline, so a signal that lands just then still succeeds, and the count drops only on success.
bool Semaphore::wait(int64_t timeoutNanoseconds)
{
    std::unique_lock lock(m_state->mutex);
    const auto available = [this] { return m_state->value > 0; };
    if (timeoutNanoseconds < 0) {
        m_state->cv.wait(lock, available);
    } else if (!m_state->cv.wait_for(lock, std::chrono::nanoseconds(timeoutNanoseconds), available)) {
        return false;
    }
    --m_state->value;
    return true;
}

} // namespace mv
