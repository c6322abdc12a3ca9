#pragma once
// One block of decoded or to-be-encoded sound: interleaved samples with their format and time stamp.

#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QByteArray>
#include <cstdint>
#include <memory>

class TNAudioFrame2 : public mv::Coding {
public:
    // Copies numberOfSamples frames of interleaved bytes. Nil when the format, channel count or rate is
    // unusable or `samples` holds fewer bytes than the frames need.
    static std::shared_ptr<TNAudioFrame2> initWithSampleFormat(int32_t sampleFormat, int numberOfChannel,
        int sampleRate, int numberOfSamples, const QByteArray& samples);
    static std::shared_ptr<TNAudioFrame2> initWithSampleFormat(int32_t sampleFormat, int numberOfChannel,
        int sampleRate, int numberOfSamples, const void* samples, int64_t byteCount);

    // Time of the first sample in TNTimebase units.
    int64_t timeStamp() const { return _timeStamp; }
    void setTimeStamp(int64_t timeStamp) { _timeStamp = timeStamp; }
    // Sample frames (one sample per channel).
    int numberOfSamples() const { return _numberOfSamples; }
    // Sample type as a TNSampleFormat code; may be a planar code, the bytes are interleaved regardless.
    int32_t sampleFormat() const { return _sampleFormat; }
    int numberOfChannel() const { return _numberOfChannel; }
    int sampleRate() const { return _sampleRate; }
    // FFmpeg-compatible channel mask (AV_CH_*); the default layout for the channel count unless set.
    uint64_t channelLayout() const { return _channelLayout; }
    void setChannelLayout(uint64_t layout) { _channelLayout = layout; }
    // Interleaved bytes: numberOfSamples x numberOfChannel x bytesForSampleFormat(sampleFormat).
    QByteArray dataOfPackedSamples() const { return _data; }
    // Length in TNTimebase units.
    int64_t duration() const;

    // Bytes of one sample of one channel; 0 for an unknown code.
    static int bytesForSampleFormat(int32_t sampleFormat);
    // The interleaved code of the same sample type; a packed code maps to itself, unknown to -1.
    static int32_t packedSampleFormat(int32_t sampleFormat);
    static uint64_t defaultChannelLayoutByChannel(int numberOfChannel);

    // Keyed archiving of every field. Nil (and the coder failed) unless the bytes match the format,
    // channel count and frame count exactly.
    static std::shared_ptr<TNAudioFrame2> initWithCoder(mv::KeyedUnarchiver& coder);
    QString archiveClassName() const override { return QStringLiteral("TNAudioFrame2"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Puts the class on the unarchiver's allow-list; call once before reading archives of frames.
    // Inline on purpose: it registers with the calling program's archive registry.
    static bool registerArchiveClass()
    {
        return mv::registerArchiveClass<TNAudioFrame2>(
            { QStringLiteral("TNAudioFrame2"), QStringLiteral("NSObject") });
    }

private:
    friend class TNDemuxerContext;
    friend class TNResampleContext2;
    // Takes the bytes as they are; the factories check them first.
    TNAudioFrame2(int32_t sampleFormat, int numberOfChannel, int sampleRate, int numberOfSamples,
        QByteArray packedData);

    int64_t _timeStamp = 0;
    int32_t _sampleFormat;
    int _numberOfChannel;
    int _sampleRate;
    int _numberOfSamples;
    uint64_t _channelLayout;
    QByteArray _data;
};
