#include "TNCodec3/TNAudioFrame2.h"

#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNFFmpegPrivate.h"

TNAudioFrame2::TNAudioFrame2(
    int32_t sampleFormat, int numberOfChannel, int sampleRate, int numberOfSamples, QByteArray packedData)
    : _sampleFormat(sampleFormat)
    , _numberOfChannel(numberOfChannel)
    , _sampleRate(sampleRate)
    , _numberOfSamples(numberOfSamples)
    , _channelLayout(defaultChannelLayoutByChannel(numberOfChannel))
    , _data(std::move(packedData))
{
}

std::shared_ptr<TNAudioFrame2> TNAudioFrame2::initWithSampleFormat(int32_t sampleFormat, int numberOfChannel,
    int sampleRate, int numberOfSamples, const void* samples, int64_t byteCount)
{
    const int bytes = bytesForSampleFormat(sampleFormat);
    if (bytes == 0 || numberOfChannel <= 0 || numberOfChannel > 64 || sampleRate <= 0 || numberOfSamples < 0)
        return nullptr;
    const int64_t needed = int64_t(numberOfSamples) * numberOfChannel * bytes;
    if (needed > INT32_MAX || byteCount < needed || (needed > 0 && !samples))
        return nullptr;
    // A deep copy: callers hand over buffers that are only valid during the call.
    QByteArray copy(static_cast<const char*>(samples), qsizetype(needed));
    return std::shared_ptr<TNAudioFrame2>(
        new TNAudioFrame2(sampleFormat, numberOfChannel, sampleRate, numberOfSamples, std::move(copy)));
}

std::shared_ptr<TNAudioFrame2> TNAudioFrame2::initWithSampleFormat(
    int32_t sampleFormat, int numberOfChannel, int sampleRate, int numberOfSamples, const QByteArray& samples)
{
    return initWithSampleFormat(
        sampleFormat, numberOfChannel, sampleRate, numberOfSamples, samples.constData(), samples.size());
}

int64_t TNAudioFrame2::duration() const
{
    return _sampleRate > 0 ? int64_t(_numberOfSamples) * TNTimebase / _sampleRate : 0;
}

int TNAudioFrame2::bytesForSampleFormat(int32_t sampleFormat)
{
    const AVSampleFormat f = tn::toAVSampleFormat(sampleFormat);
    return f == AV_SAMPLE_FMT_NONE ? 0 : av_get_bytes_per_sample(f);
}

int32_t TNAudioFrame2::packedSampleFormat(int32_t sampleFormat)
{
    const AVSampleFormat f = tn::toAVSampleFormat(sampleFormat);
    return f == AV_SAMPLE_FMT_NONE ? TNSampleFormatNone : tn::fromAVSampleFormat(av_get_packed_sample_fmt(f));
}

uint64_t TNAudioFrame2::defaultChannelLayoutByChannel(int numberOfChannel)
{
    if (numberOfChannel <= 0)
        return 0;
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, numberOfChannel);
    const uint64_t mask = tn::maskOf(layout);
    av_channel_layout_uninit(&layout);
    return mask;
}
