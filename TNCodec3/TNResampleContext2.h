#pragma once
// Converts sound between sample formats, channel layouts and rates. Keeps its filter state from
// call to call, so consecutive frames join without clicks. One thread at a time.

#include <cstdint>
#include <memory>

class TNAudioFrame2;

class TNResampleContext2 {
public:
    ~TNResampleContext2();

    // Layouts are channel masks (TNAudioFrame2::defaultChannelLayoutByChannel). Nil for unusable settings.
    static std::shared_ptr<TNResampleContext2> initWithSampleFormat(int32_t sampleFormat,
        int32_t destSampleFormat, uint64_t srcChannelLayout, uint64_t destChannelLayout, int srcSampleRate,
        int destSampleRate);

    // True when this context converts exactly these formats, channel counts and rates.
    bool assertSampleFormat(int32_t sampleFormat, int32_t destSampleFormat, int srcChannels, int destChannel,
        int srcSampleRate, int destSampleRate) const;

    // The converted frame (interleaved bytes, destination format); its frame count may differ from the
    // input's since the converter holds a few samples back. Nil when the frame does not match the
    // source settings or conversion fails.
    std::shared_ptr<TNAudioFrame2> resampleFrame(const std::shared_ptr<TNAudioFrame2>& frame);
    // What the converter still holds, at the end of a stream. Nil when nothing is left.
    std::shared_ptr<TNAudioFrame2> flush();

    struct Private;

private:
    explicit TNResampleContext2(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};
