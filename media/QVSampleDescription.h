#pragma once
// How interleaved PCM bytes are laid out: rate, channel count and sample format. Immutable;
// shared freely between threads.

#include <cstdint>
#include <memory>

// Sample format code. Only the interleaved formats are accepted:
// 0 unsigned 8-bit, 1 signed 16-bit, 2 signed 32-bit, 3 32-bit float, 4 64-bit float.
using QVSampleFormat = int32_t;

class QVSampleDescription {
public:
    // count × bytes of one sample of the format; 0 for an unknown format or when the product
    // does not fit.
    static uint64_t bytesPerSampleWithChannelCount(uint64_t count, QVSampleFormat format);

    // Nil (with a log line) when the format is not an interleaved one. Rate and channel count are
    // stored as given.
    static std::shared_ptr<QVSampleDescription> initWithSampleRate(
        uint64_t samplerate, uint64_t numberOfChannel, QVSampleFormat format);

    // Frames per second.
    uint64_t samplerate() const { return _samplerate; }
    uint64_t numberOfChannel() const { return _numberOfChannel; }
    QVSampleFormat format() const { return _format; }
    // Bytes of one sample frame (all channels); 0 for a description with no channels.
    uint64_t bytesPerSample() const;
    // The codec layer's default channel mask for the channel count.
    uint64_t channelLayout() const;

    // Same object, or equal rate, channel count and format; false for null.
    bool isEqualTo(const QVSampleDescription* other) const;
    bool isEqualTo(const std::shared_ptr<const QVSampleDescription>& other) const
    {
        return isEqualTo(other.get());
    }
    bool isEqual(const QVSampleDescription* other) const { return isEqualTo(other); }
    friend bool operator==(const QVSampleDescription& a, const QVSampleDescription& b)
    {
        return a.isEqualTo(&b);
    }

private:
    QVSampleDescription(uint64_t samplerate, uint64_t numberOfChannel, QVSampleFormat format);

    uint64_t _samplerate;
    uint64_t _numberOfChannel;
    QVSampleFormat _format;
};

using QVSampleDescriptionPtr = std::shared_ptr<QVSampleDescription>;
