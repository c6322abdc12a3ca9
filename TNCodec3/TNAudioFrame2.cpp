/*
 * Holds one block of packed audio samples with its sample format, channel count, rate, sample
 * count, channel mask and time stamp. The initWithSampleFormat factories check these values
 * against the byte count and copy the bytes. initWithCoder applies a stricter, exact-size check to
 * archived frames. Sample sizes, packed formats and default channel masks come from FFmpeg through
 * the tn conversion helpers.
 */
#include "TNCodec3/TNAudioFrame2.h"

#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNFFmpegPrivate.h"

// Takes the bytes as given and sets the channel mask to the default for the channel count. All
// checking is done by the factories and by initWithCoder.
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
    // An unknown sample format gives 0 bytes and is refused. Also refused: 0 channels or more than
    // 64, a rate of 0 or less, and a negative sample count. Zero samples is allowed.
    if (bytes == 0 || numberOfChannel <= 0 || numberOfChannel > 64 || sampleRate <= 0 || numberOfSamples < 0)
        return nullptr;
    // For example, 1,024 samples of 2 channels at 2 bytes each need 4,096 bytes. A need above
    // INT32_MAX is refused. A larger byteCount is accepted, and only the first needed bytes are
    // copied.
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
    // The array's size is the byte count that the sample count is checked against.
    return initWithSampleFormat(
        sampleFormat, numberOfChannel, sampleRate, numberOfSamples, samples.constData(), samples.size());
}

int64_t TNAudioFrame2::duration() const
{
    // Length in TNTimebase units, truncated by integer division. It is 0 when the rate is 0 or
    // less.
    return _sampleRate > 0 ? int64_t(_numberOfSamples) * TNTimebase / _sampleRate : 0;
}

int TNAudioFrame2::bytesForSampleFormat(int32_t sampleFormat)
{
    const AVSampleFormat f = tn::toAVSampleFormat(sampleFormat);
    // 0 marks a format that FFmpeg cannot name, which the factories treat as invalid.
    return f == AV_SAMPLE_FMT_NONE ? 0 : av_get_bytes_per_sample(f);
}

int32_t TNAudioFrame2::packedSampleFormat(int32_t sampleFormat)
{
    const AVSampleFormat f = tn::toAVSampleFormat(sampleFormat);
    // A planar format maps to its interleaved counterpart; a format that is already packed is
    // returned as itself.
    return f == AV_SAMPLE_FMT_NONE ? TNSampleFormatNone : tn::fromAVSampleFormat(av_get_packed_sample_fmt(f));
}

uint64_t TNAudioFrame2::defaultChannelLayoutByChannel(int numberOfChannel)
{
    if (numberOfChannel <= 0)
        return 0;
    AVChannelLayout layout {};
    // FFmpeg's standard layout for this channel count, reduced to a mask and then freed. No
    // channels gives a mask of 0.
    av_channel_layout_default(&layout, numberOfChannel);
    const uint64_t mask = tn::maskOf(layout);
    av_channel_layout_uninit(&layout);
    return mask;
}

namespace {
const QString kTimeStamp = QStringLiteral("self.timeStamp");
const QString kSampleFormat = QStringLiteral("self.sampleFormat");
const QString kNumberOfChannel = QStringLiteral("self.numberOfChannel");
const QString kSampleRate = QStringLiteral("self.sampleRate");
const QString kNumberOfSamples = QStringLiteral("self.numberOfSamples");
const QString kChannelLayout = QStringLiteral("self.channelLayout");
const QString kData = QStringLiteral("self.dataOfPackedSamples");
} // namespace

void TNAudioFrame2::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    coder.encodeInt64(_timeStamp, kTimeStamp);
    coder.encodeInt32(_sampleFormat, kSampleFormat);
    coder.encodeInt32(_numberOfChannel, kNumberOfChannel);
    coder.encodeInt32(_sampleRate, kSampleRate);
    coder.encodeInt32(_numberOfSamples, kNumberOfSamples);
    coder.encodeInt64(qint64(_channelLayout), kChannelLayout);
    coder.encodeObject(QVariant(_data), kData);
}

std::shared_ptr<TNAudioFrame2> TNAudioFrame2::initWithCoder(mv::KeyedUnarchiver& coder)
{
    const qint64 timeStamp = coder.decodeInt64(kTimeStamp);
    const qint32 format = coder.decodeInt32(kSampleFormat);
    const qint32 channels = coder.decodeInt32(kNumberOfChannel);
    const qint32 rate = coder.decodeInt32(kSampleRate);
    const qint32 count = coder.decodeInt32(kNumberOfSamples);
    const quint64 layout = quint64(coder.decodeInt64(kChannelLayout));
    const QByteArray data = coder.decodeData(kData);
    // A decode error recorded by the coder returns null before any checks.
    if (coder.failed())
        return nullptr;
    // Cache files are outside data: the bytes must be exactly what the facts say.
    const int bytes = bytesForSampleFormat(format);
    // The size must match exactly, unlike the factories, which accept extra bytes. For example,
    // 1,024 stereo 16-bit samples must come with exactly 4,096 bytes.
    if (bytes == 0 || channels <= 0 || channels > 64 || rate <= 0 || count < 0
        || qint64(data.size()) != qint64(count) * channels * bytes) {
        coder.failWithError(QStringLiteral("TNAudioFrame2 archive does not hold what its facts say"));
        return nullptr;
    }
    auto frame = std::shared_ptr<TNAudioFrame2>(new TNAudioFrame2(format, channels, rate, count, data));
    frame->_timeStamp = timeStamp;
    // A stored mask of 0 keeps the default mask that the constructor set.
    if (layout != 0)
        frame->_channelLayout = layout;
    return frame;
}
