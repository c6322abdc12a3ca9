#pragma once
// What the waveform needs of an audio/video source: its sound's facts and its raw decoded sound.
// QVVideoSource implements it; tests use doubles.

#include "media/QVSampleBuffer.h"
#include "model/QVRange.h"

#include <cstdint>
#include <memory>

class QVFeatureSampleSource {
public:
    virtual ~QVFeatureSampleSource() = default;
    // The source has sound.
    virtual bool audioValidate() const = 0;
    // Length of the source, microseconds. Read from any thread.
    virtual int64_t duration() const = 0;
    // Frames per second of the stored sound.
    virtual int64_t sampleRate() const = 0;
    // The raw decoded sound of every stored block overlapping the range of source frames, in the
    // source's own interleaved description (it may begin before the range and end after it);
    // nil when no block overlaps. Called on a worker queue.
    virtual std::shared_ptr<QVSampleBuffer> sampleBufferWithRange(QVRange range) = 0;
};
