#include "media/QVSampleDescription.h"

#include "TNCodec3/TNAudioFrame2.h"
#include "platform/foundation/Log.h"

#include <climits>

uint64_t QVSampleDescription::bytesPerSampleWithChannelCount(uint64_t count, QVSampleFormat format)
{
    uint64_t bytes = 0;
    // A product that wraps would make every later offset wrong; 0 marks it unusable instead.
    if (__builtin_mul_overflow(count, uint64_t(TNAudioFrame2::bytesForSampleFormat(format)), &bytes))
        return 0;
    return bytes;
}

QVSampleDescription::QVSampleDescription(uint64_t samplerate, uint64_t numberOfChannel, QVSampleFormat format)
    : _samplerate(samplerate)
    , _numberOfChannel(numberOfChannel)
    , _format(format)
{
}

std::shared_ptr<QVSampleDescription> QVSampleDescription::initWithSampleRate(
    uint64_t samplerate, uint64_t numberOfChannel, QVSampleFormat format)
{
    // The "none" code maps to itself too, so a format must also have a sample size.
    if (TNAudioFrame2::packedSampleFormat(format) != format
        || TNAudioFrame2::bytesForSampleFormat(format) == 0) {
        mv::logWarning(QStringLiteral("Warning: only support packed sample."));
        return nullptr;
    }
    return std::shared_ptr<QVSampleDescription>(new QVSampleDescription(samplerate, numberOfChannel, format));
}

uint64_t QVSampleDescription::bytesPerSample() const
{
    return bytesPerSampleWithChannelCount(_numberOfChannel, _format);
}

uint64_t QVSampleDescription::channelLayout() const
{
    // The codec layer counts channels in an int; no layout names more channels than that anyway.
    return _numberOfChannel > uint64_t(INT_MAX)
        ? 0
        : TNAudioFrame2::defaultChannelLayoutByChannel(int(_numberOfChannel));
}

bool QVSampleDescription::isEqualTo(const QVSampleDescription* other) const
{
    if (!other)
        return false;
    return other == this
        || (_samplerate == other->_samplerate && _numberOfChannel == other->_numberOfChannel
            && _format == other->_format);
}
