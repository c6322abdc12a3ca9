// Throughput of serial and global queues, and the cost of announcing a change or posting a
// notification with a given number of observers.

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Observable.h"

#include <benchmark/benchmark.h>
#include <vector>

using namespace mv;

// Each iteration queues 1000 empty blocks and then one empty sync block. Because the queue is
// serial, the sync returns only after all 1000 earlier blocks have run, so the timed loop covers
// the whole drain.
static void SerialQueueAsync(benchmark::State& state)
{
    auto queue = DispatchQueue::createSerial();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            queue->async([] {});
        queue->sync([] {});
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(SerialQueueAsync);

// Many sources each with its own queue: work spread over n queues.
static void ManySerialQueues(benchmark::State& state)
{
    std::vector<std::shared_ptr<DispatchQueue>> queues;
    for (int64_t i = 0; i < state.range(0); ++i)
        queues.push_back(DispatchQueue::createSerial());
    // With Arg(500), each iteration queues 10 rounds × 500 = 5000 blocks, spread across the
    // queues.
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round)
            for (auto& queue : queues)
                queue->async([] {});
        // The queues are synced one after another, and each sync waits for that queue's backlog.
        // The iteration ends only when every queue has drained.
        for (auto& queue : queues)
            queue->sync([] {});
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 10);
}
BENCHMARK(ManySerialQueues)->Arg(10)->Arg(500);

static void GlobalQueueAsync(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh semaphore is made each iteration. Every block signals it once, and the 1000
        // waits return only when all blocks have run. That keeps `done`, which is captured by
        // reference, alive for as long as any block uses it.
        Semaphore done;
        for (int i = 0; i < 1000; ++i)
            DispatchQueue::global().async([&] { done.signal(); });
        for (int i = 0; i < 1000; ++i)
            done.wait();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(GlobalQueueAsync);

namespace {
class Item : public Observable {
public:
    void setX(double v)
    {
        ChangeScope change(*this, "x");
        m_x = v;
    }
    QVariant valueForKey(const QString& key) const override
    {
        return key == "x" ? QVariant(m_x) : QVariant();
    }
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override
    {
        // Here "frame" depends on "x", so an observer of "frame" is also told when x changes.
        static const KeyDependencies table { { { "frame" }, { "x" } } };
        return table.affecting(key);
    }

private:
    double m_x = 0;
};
} // namespace

static void ObservableSetter(benchmark::State& state)
{
    Item item;
    std::vector<ObserverToken> tokens;
    // Even indices observe "frame" and odd ones observe "x", so both the dependent and the direct
    // path are timed. With Arg(1), the single observer watches "frame".
    for (int64_t i = 0; i < state.range(0); ++i)
        tokens.push_back(item.observe(
            i % 2 ? "x" : "frame",
            [](Observable&, const QString&, const KeyChange& c, const QString&) {
                benchmark::DoNotOptimize(c);
            },
            ObserveOld | ObserveNew));
    double v = 0;
    for (auto _ : state)
        item.setX(v += 1);
}
BENCHMARK(ObservableSetter)->Arg(0)->Arg(1)->Arg(10);

static void NotificationPost(benchmark::State& state)
{
    NotificationCenter center;
    std::vector<ObserverToken> tokens;
    // Even indices register for "M" and odd ones for "N", and only "N" is posted. With Arg(1), the
    // one observer is on "M", so that case times a post that matches nothing.
    for (int64_t i = 0; i < state.range(0); ++i)
        tokens.push_back(center.addObserver(
            i % 2 ? "N" : "M", [](const Notification& n) { benchmark::DoNotOptimize(n); }));
    const QString name = QStringLiteral("N");
    for (auto _ : state)
        center.post(name);
}
BENCHMARK(NotificationPost)->Arg(0)->Arg(1)->Arg(100);

BENCHMARK_MAIN();
