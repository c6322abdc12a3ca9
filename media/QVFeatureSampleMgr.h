#pragma once
// Waveform points of one source's sound at one zoom (source microseconds per point). A request
// answers at once with the points already known and computes the missing ones on the manager's
// own serial queue, in chunks of bounded size, announcing each through a handler on the main
// queue; drawing never waits for decoding.
//
// Requests, the load-range list and cancelling belong to the main thread. The point list is read
// and changed only on the samples queue, computing runs only on the calculation queue.

#include "media/QVFeatureSample.h"
#include "media/QVFeatureSampleSource.h"
#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "model/QVRange.h"

#include <QList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class QVVideoSource;

namespace mv {
class DispatchQueue;
}

class QVFeatureSampleMgr : public std::enable_shared_from_this<QVFeatureSampleMgr> {
public:
    // Called on the main queue: (false, index) after each point stored, (true, INT64_MAX) when a
    // run ends without being cancelled.
    using ProgressHandler = std::function<void(bool finished, uint64_t index)>;

    // Nil (logged) with no source, a zoom of 0, or a source without sound.
    static std::shared_ptr<QVFeatureSampleMgr> initWithVideoSource(
        const std::shared_ptr<QVFeatureSampleSource>& videoSource, uint64_t unitsPerPixel);
    // The same for an audio/video source, which owns its manager: the manager reaches it through
    // a weak link, so the two do not keep each other alive.
    static std::shared_ptr<QVFeatureSampleMgr> initWithVideoSource(
        const std::shared_ptr<QVVideoSource>& videoSource, uint64_t unitsPerPixel);
    // Always nil (logged): no source.
    static std::shared_ptr<QVFeatureSampleMgr> init();
    ~QVFeatureSampleMgr();

    const std::shared_ptr<QVFeatureSampleSource>& videoSource() const { return m_videoSource; }
    uint64_t unitsPerPixel() const { return m_unitsPerPixel; }
    // ⌈source duration ÷ unitsPerPixel⌉.
    uint64_t numberOfFeatureSamples() const;

    // The known points for source time t … t + d (two points beyond included), in index order;
    // queues the missing ones. Main thread.
    QList<std::shared_ptr<QVFeatureSample>> featureSampleAtTimestamp(
        uint64_t timestamp, uint64_t duration, const ProgressHandler& progressHandler);
    // Stops every run queued so far at its next point; runs queued later work normally, and no
    // handler of a stopped run is called afterwards. Does not wait for the worker.
    void cancelCalcFeatureSamples();

    // --- Used inside the class; public for tests -------------------------------------------------
    std::optional<QVFeatureSample> featureSampleWithIndexOfSource(uint64_t index) const;
    std::vector<QVFeatureSample> featureSamplesWithIndexesOfSource(const std::set<uint64_t>& indexes) const;
    void insertFeatureSample(const QVFeatureSample& sample);
    // The point of a block of interleaved PCM (its range's length in frames); nil (logged) for a
    // format outside 0 … 4.
    static std::optional<QVFeatureSample> calcFeatureSampleFromData(
        const QVSampleData& data, const QVSampleDescription& description, uint64_t index);
    bool rangeInLoadQueue(QVRange range) const;
    void addRangeToLoadQueue(QVRange range);
    const std::vector<QVRange>& loadQueueRanges() const { return m_loadQueueRange; }

    // Frames fetched from the source at most per step of a run (a run covering more is split).
    static constexpr int64_t kMaxFramesPerChunk = 1 << 20;

private:
    QVFeatureSampleMgr(const std::shared_ptr<QVFeatureSampleSource>& videoSource, uint64_t unitsPerPixel);
    mv::DispatchQueue& featureSamplesQueue() const;
    mv::DispatchQueue& calcFeatureSamplesQueue() const;
    // Queues the points a … b (both included) on the calculation queue.
    void calcFeatureSamplesFrom(uint64_t from, uint64_t to, const ProgressHandler& progressHandler);
    void runCalculation(
        uint64_t from, uint64_t to, const ProgressHandler& progressHandler, uint64_t generation);
    bool cancelled(uint64_t generation) const { return m_cancelGeneration.load() != generation; }
    void notify(const ProgressHandler& handler, bool finished, uint64_t index, uint64_t generation);

    const std::shared_ptr<QVFeatureSampleSource> m_videoSource;
    const uint64_t m_unitsPerPixel;

    std::vector<QVFeatureSample> m_featureSamples; // on the samples queue; sorted by index
    std::vector<QVRange> m_loadQueueRange; // main thread
    // Cancelling moves the generation on; a run stops when its generation is no longer current.
    std::atomic<uint64_t> m_cancelGeneration { 0 };

    mutable std::once_flag m_samplesQueueOnce;
    mutable std::shared_ptr<mv::DispatchQueue> m_samplesQueue;
    mutable std::once_flag m_calcQueueOnce;
    mutable std::shared_ptr<mv::DispatchQueue> m_calcQueue;
};
