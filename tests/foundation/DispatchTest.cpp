/*
 * Exercises the mv dispatch layer: serial queues, global queues of each priority on a shared
 * thread pool, the main queue tied to the Qt event loop, delayed work through after, Semaphore,
 * and usableProcessorCount. Tests wait on Semaphore with kLongWait, so a hang fails after ten
 * seconds instead of blocking the run. Main-queue tests make the process's one QCoreApplication
 * through application() and turn its loop with spinUntil. One death test uses a fresh process to
 * see main-queue work posted before any application exists. Delays and timeouts are in
 * nanoseconds, so 20'000'000 is 20 ms.
 */
#include "platform/foundation/Dispatch.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <set>
#include <thread>
#include <vector>

using namespace mv;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kLongWait = 10'000'000'000; // 10 s: only reached when something hangs

// Makes the process's QCoreApplication once; tests that need the event loop spin it briefly.
QCoreApplication& application()
{
    // Static storage: QCoreApplication keeps references to argc and argv for its whole life, so
    // they must outlive this function.
    static int argc = 1;
    static char name[] = "foundation_tests";
    static char* argv[] = { name, nullptr };
    // Made with new and never deleted, so it stays for the whole test process and each later call
    // returns the same instance.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

// Runs the event loop until done() holds or the time is up.
template <typename Predicate> bool spinUntil(Predicate done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Each turn handles pending events for at most 10 ms before the deadline is checked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(Dispatch, SerialQueueRunsItsWorkInOrderAndOneAtATime)
{
    auto queue = DispatchQueue::createSerial();
    // order has no lock; only the serial queue's one-at-a-time rule keeps push_back from racing,
    // and a breach of that rule shows in overlapped.
    std::vector<int> order;
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapped { false };
    Semaphore finished;
    constexpr int kItems = 2000;
    for (int i = 0; i < kItems; ++i) {
        queue->async([&, i] {
            // running counts items inside their body. A value other than 0 on entry means two
            // items ran at once.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
            // Only the last item signals; items run in order, so every earlier one is done by
            // then.
            if (i == kItems - 1)
                finished.signal();
        });
    }
    ASSERT_TRUE(finished.wait(kLongWait));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), size_t(kItems));
    for (int i = 0; i < kItems; ++i)
        ASSERT_EQ(order[size_t(i)], i);
}

TEST(Dispatch, SerialQueuesAreLabelledWithAFreshUpperCaseUuidUnlessGivenALabel)
{
    const QString a = DispatchQueue::createSerial()->label();
    const QString b = DispatchQueue::createSerial()->label();
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    // 36 is 32 hex digits plus 4 hyphens.
    EXPECT_EQ(a.size(), 36);
    EXPECT_TRUE(uuid.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(uuid.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
    EXPECT_EQ(DispatchQueue::createSerial(QStringLiteral("waveform"))->label(), QStringLiteral("waveform"));
}

TEST(Dispatch, GlobalQueuesOfEveryPriorityRunWorkConcurrently)
{
    for (QueuePriority priority :
        { QueuePriority::High, QueuePriority::Default, QueuePriority::Low, QueuePriority::Background }) {
        // Each item waits for all others to have started: only concurrent execution finishes.
        constexpr int kItems = 3;
        std::atomic<int> started { 0 };
        Semaphore allStarted, finished;
        for (int i = 0; i < kItems; ++i) {
            DispatchQueue::global(priority).async([&] {
                // fetch_add returns the old value, so the third starter sees 2 + 1 == 3 and posts
                // kItems signals, one for each waiting item including itself.
                if (started.fetch_add(1) + 1 == kItems)
                    for (int j = 0; j < kItems; ++j)
                        allStarted.signal();
                allStarted.wait(kLongWait);
                finished.signal();
            });
        }
        for (int i = 0; i < kItems; ++i)
            ASSERT_TRUE(finished.wait(kLongWait)) << int(priority);
    }
}

TEST(Dispatch, PoolGrowsWhenEveryWorkerIsBlocked)
{
    // More blocked items than the pool starts with: progress needs the pool to add threads.
    const int items = std::max(4, int(std::thread::hardware_concurrency())) + 4;
    std::atomic<int> started { 0 };
    Semaphore release, finished;
    for (int i = 0; i < items; ++i) {
        DispatchQueue::global(QueuePriority::Background).async([&] {
            if (started.fetch_add(1) + 1 == items)
                for (int j = 0; j < items; ++j)
                    release.signal();
            release.wait(kLongWait);
            finished.signal();
        });
    }
    for (int i = 0; i < items; ++i)
        ASSERT_TRUE(finished.wait(kLongWait));
    EXPECT_EQ(started.load(), items);
}

TEST(Dispatch, AfterRunsNoSoonerThanItsDelayAndEarlierDeadlinesFirst)
{
    auto queue = DispatchQueue::createSerial();
    std::mutex mutex;
    std::vector<int> order;
    Semaphore done;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstElapsed {};
    // A second apart: no scheduler delay under load turns the order round.
    queue->after(1'020'000'000, [&] {
        std::lock_guard lock(mutex);
        order.push_back(1020);
        done.signal();
    });
    queue->after(20'000'000, [&] {
        std::lock_guard lock(mutex);
        firstElapsed = std::chrono::steady_clock::now() - start;
        order.push_back(20);
        done.signal();
    });
    // Its signal is the third of the three waits below.
    DispatchQueue::global().after(-5, [&] { done.signal(); }); // a negative delay runs at once
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(done.wait(kLongWait));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int> { 20, 1020 }));
    // The start time is taken before either item is scheduled, so the short item cannot
    // legitimately run before 20 ms have passed.
    EXPECT_GE(firstElapsed, 20ms);
}

TEST(Dispatch, SyncOnASerialQueueFromItsOwnWorkRunsInline)
{
    auto a = DispatchQueue::createSerial();
    auto b = DispatchQueue::createSerial();
    std::vector<std::string> steps;
    // A sync from a queue's own work that queued behind the running item would never return.
    // Reaching the end shows it runs inline.
    a->sync([&] {
        steps.push_back("a");
        EXPECT_TRUE(a->isCurrent());
        a->sync([&] { steps.push_back("a-in-a"); });
        b->sync([&] {
            steps.push_back("b-in-a");
            EXPECT_TRUE(b->isCurrent());
            EXPECT_TRUE(a->isCurrent()); // still held by this thread
            a->sync([&] { steps.push_back("a-in-b-in-a"); });
        });
        // Once b's sync has returned, b is no longer current, while a still is until the outer
        // sync ends.
        EXPECT_FALSE(b->isCurrent());
    });
    EXPECT_FALSE(a->isCurrent());
    EXPECT_EQ(steps, (std::vector<std::string> { "a", "a-in-a", "b-in-a", "a-in-b-in-a" }));
}

TEST(Dispatch, SyncWaitsForEarlierWorkAndKeepsLaterWorkBehindIt)
{
    auto queue = DispatchQueue::createSerial();
    std::vector<int> order; // guarded by the queue itself
    Semaphore gate;
    queue->async([&] {
        gate.wait(kLongWait);
        order.push_back(1);
    });
    std::thread caller([&] {
        // This sync is submitted while item 1 blocks on gate, so it must queue behind item 1.
        queue->sync([&] {
            EXPECT_TRUE(queue->isCurrent());
            order.push_back(2);
        });
    });
    // Let the caller queue up behind the blocked item; generous, as a loaded machine may hold the
    // new thread back for many milliseconds.
    std::this_thread::sleep_for(200ms);
    // Posted after the caller's sync has been waiting for 200 ms, so item 2 must run before item
    // 3.
    queue->async([&] { order.push_back(3); });
    gate.signal();
    caller.join();
    // An empty sync returns only after item 3 has run, so order is complete before it is read.
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(Dispatch, GlobalQueueSyncRunsOnTheCallingThread)
{
    const auto caller = std::this_thread::get_id();
    std::thread::id ran;
    bool current = false;
    // A global queue's sync runs the work on the calling thread, and inside it isCurrent holds for
    // that priority's queue only.
    DispatchQueue::global(QueuePriority::Low).sync([&] {
        ran = std::this_thread::get_id();
        current = DispatchQueue::global(QueuePriority::Low).isCurrent();
    });
    EXPECT_EQ(ran, caller);
    EXPECT_TRUE(current);
    EXPECT_FALSE(DispatchQueue::global(QueuePriority::High).isCurrent());
}

TEST(Dispatch, HundredsOfSerialQueuesShareAFewThreads)
{
    constexpr int kQueues = 500, kItemsEach = 20;
    // 500 queues with 20 items each: 10000 items in all.
    std::vector<std::shared_ptr<DispatchQueue>> queues;
    for (int i = 0; i < kQueues; ++i)
        queues.push_back(DispatchQueue::createSerial());
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<int> counts(kQueues, 0);
    std::vector<bool> inOrder(kQueues, true);
    Semaphore finished;
    for (int n = 0; n < kItemsEach; ++n) {
        for (int q = 0; q < kQueues; ++q) {
            queues[size_t(q)]->async([&, q, n] {
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                // n is the item's place in its queue. counts[q] equal to n on entry shows that all
                // of that queue's earlier items ran first.
                if (counts[size_t(q)] != n)
                    inOrder[size_t(q)] = false;
                // Only each queue's twentieth item signals, giving 500 signals, one for each wait
                // below.
                if (++counts[size_t(q)] == kItemsEach)
                    finished.signal();
            });
        }
    }
    for (int q = 0; q < kQueues; ++q)
        ASSERT_TRUE(finished.wait(kLongWait));
    for (int q = 0; q < kQueues; ++q)
        EXPECT_TRUE(inOrder[size_t(q)]) << q;
    // About one thread per core (a few more may be left from blocked work in earlier tests), not one
    // per queue.
    const size_t cores = size_t(std::max(4, int(std::thread::hardware_concurrency())));
    // With 8 cores, at most 16 distinct threads may have run the 10000 items.
    EXPECT_LE(threads.size(), cores + 8);
}

TEST(Dispatch, ASerialQueueDroppedWithWorkPendingStillRunsIt)
{
    Semaphore done;
    {
        // The only shared_ptr to the queue is dropped at the closing brace while all three items
        // are still pending.
        auto queue = DispatchQueue::createSerial();
        queue->async([] { std::this_thread::sleep_for(5ms); });
        queue->async([&] { done.signal(); });
        queue->after(1'000'000, [&] { done.signal(); });
    }
    EXPECT_TRUE(done.wait(kLongWait));
    // Two waits: one for the async item and one for the 1 ms after item.
    EXPECT_TRUE(done.wait(kLongWait));
}

TEST(Dispatch, WorkThatThrowsDoesNotStopTheQueue)
{
    auto queue = DispatchQueue::createSerial();
    // Static so the capture-free sink can reach it. It is reset because it outlives the test.
    static std::atomic<int> logged;
    logged = 0;
    setLogSink([](LogLevel, const QString&) { ++logged; });
    Semaphore done;
    queue->async([] { throw std::runtime_error("boom"); });
    queue->async([&] { done.signal(); });
    const bool ran = done.wait(kLongWait);
    // The sink is removed before the checks, so later tests do not log into this counter.
    setLogSink(nullptr);
    EXPECT_TRUE(ran);
    // The thrown exception is logged exactly once.
    EXPECT_EQ(logged.load(), 1);
}

TEST(Dispatch, SemaphoreWaitTimesOutOrTakesASignal)
{
    Semaphore semaphore;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.wait(15'000'000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms);
    // A zero timeout only polls, and with no signal it fails at once.
    EXPECT_FALSE(semaphore.wait(0));

    semaphore.signal();
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.wait());
    EXPECT_FALSE(semaphore.wait(0));

    std::thread signaller([&] {
        std::this_thread::sleep_for(5ms);
        semaphore.signal();
    });
    // Returns once the worker's signal arrives, about 5 ms later.
    EXPECT_TRUE(semaphore.wait(-1));
    signaller.join();

    // A starting count of 2 allows exactly two waits before the next one fails.
    Semaphore initial(2);
    EXPECT_TRUE(initial.wait(0));
    EXPECT_TRUE(initial.wait(0));
    EXPECT_FALSE(initial.wait(0));
}

TEST(Dispatch, MainQueueRunsWorkOnTheEventLoopThreadInOrder)
{
    application();
    // The application was made on this test thread, which is therefore the main thread.
    EXPECT_TRUE(DispatchQueue::isMainThread());
    EXPECT_TRUE(DispatchQueue::main().isCurrent());

    std::vector<int> order; // touched on the main thread only
    std::atomic<bool> offMain { false };
    std::atomic<bool> syncDone { false };
    std::thread worker([&] {
        EXPECT_FALSE(DispatchQueue::isMainThread());
        EXPECT_FALSE(DispatchQueue::main().isCurrent());
        for (int i = 0; i < 100; ++i)
            DispatchQueue::main().async([&, i] {
                if (!DispatchQueue::isMainThread())
                    offMain = true;
                order.push_back(i);
            });
        // This sync blocks the worker until the main loop runs it, and it is queued behind all 100
        // async items.
        DispatchQueue::main().sync([&] {
            if (!DispatchQueue::main().isCurrent())
                offMain = true;
            order.push_back(100);
        });
        syncDone = true;
    });
    // The main thread must turn the event loop; without it neither the async items nor the
    // worker's sync would run.
    EXPECT_TRUE(spinUntil([&] { return syncDone.load(); }));
    worker.join();
    EXPECT_FALSE(offMain);
    ASSERT_EQ(order.size(), 101u);
    // 0 to 99 from the async items, then 100 from the sync, which ran last.
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

TEST(Dispatch, MainQueueSyncFromTheMainThreadRunsInline)
{
    application();
    bool ran = false;
    DispatchQueue::main().sync([&] { ran = true; });
    EXPECT_TRUE(ran); // no event loop turned in between
}

TEST(Dispatch, MainQueueAfterFiresOnTheMainThread)
{
    application();
    std::atomic<bool> ran { false };
    bool onMain = false;
    const auto start = std::chrono::steady_clock::now();
    DispatchQueue::main().after(20'000'000, [&] {
        onMain = DispatchQueue::isMainThread();
        ran = true;
    });
    EXPECT_TRUE(spinUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
    // The elapsed time is counted from before after was called, so it must be at least the 20 ms
    // delay.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

// Runs in a fresh process: work posted before any application exists, from the main thread and from
// a worker, runs in order once an application's event loop turns. Exits 0 on success.
[[noreturn]] void runMainQueueBeforeApplication()
{
    // Each failure exits with its own code: 3 if an application already exists, 4 if work ran with
    // no loop, 5 after ten seconds without quitting, 6 for a wrong order.
    if (QCoreApplication::instance())
        std::_Exit(3);
    std::atomic<int> step { 0 };
    // step goes 0, 1, 2, 3, one change per item; any item running out of turn sets -1.
    DispatchQueue::main().async([&] { step = step == 0 ? 1 : -1; });
    std::thread worker([&] { DispatchQueue::main().async([&] { step = step == 1 ? 2 : -1; }); });
    worker.join();
    // Gives posted work a chance to run. With no application step must still be 0.
    std::this_thread::sleep_for(10ms);
    if (step != 0)
        std::_Exit(4);
    int argc = 1;
    char name[] = "child";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    DispatchQueue::main().async([&] {
        step = step == 2 ? 3 : -1;
        QCoreApplication::quit();
    });
    // If the loop never runs the posted work, this timer ends the child with code 5 instead of
    // hanging.
    QTimer::singleShot(10'000, &app, [] { std::_Exit(5); });
    app.exec();
    std::_Exit(step == 3 ? 0 : 6);
}

TEST(DispatchDeathTest, MainQueueWorkPostedBeforeTheApplicationExistsRunsOnceItsLoopRuns)
{
    // The "threadsafe" style re-executes the test binary to run only this test, so the child
    // starts with no QCoreApplication even though earlier tests made one here.
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process with no application yet
    EXPECT_EXIT(runMainQueueBeforeApplication(), testing::ExitedWithCode(0), "");
}

TEST(DispatchProcessors, OnlyTheProcessorsTheProcessMayRunOnCount)
{
    cpu_set_t all;
    // pid 0 means the calling thread, so this reads the test thread's own affinity mask.
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(mv::usableProcessorCount(), CPU_COUNT(&all));
    int first = 0;
    // The lowest processor index the thread may run on.
    while (!CPU_ISSET(first, &all))
        ++first;
    // Pinned to one processor (as taskset does), the count follows.
    std::thread([first] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        EXPECT_EQ(mv::usableProcessorCount(), 1);
    }).join();
}
