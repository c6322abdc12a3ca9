/*
 * Wraps an FFmpeg software resampler. initWithSampleFormat checks the settings, builds and
 * initialises the converter on packed (interleaved) formats, and stores the settings.
 * resampleFrame checks each frame against the stored source settings, takes the first frame's time
 * stamp as the base, and passes the interleaved bytes to Private::run. run converts them and
 * stamps each output frame by the count of frames produced so far. flush calls run with no input
 * to drain what the converter holds back, so it belongs after the last resampleFrame.
 */
#include "TNCodec3/TNResampleContext2.h"

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNFFmpegPrivate.h"
#include "platform/foundation/Log.h"

struct TNResampleContext2::Private {
    tn::SwrPtr swr;
    int32_t srcFormat, dstFormat;
    uint64_t dstLayout;
    int srcChannels, dstChannels;
    int srcRate, dstRate;
    // The first input frame's stamp; later input stamps are not read, so output time follows only
    // from produced.
    int64_t baseStamp = 0;
    bool started = false;
    int64_t produced = 0; // output frames handed out since the first input

    std::shared_ptr<TNAudioFrame2> run(const uint8_t* in, int inCount)
    {
        // An upper bound on the output for inCount new frames plus whatever is buffered, used to
        // size the buffer.
        const int capacity = swr_get_out_samples(swr.get(), inCount);
        if (capacity < 0)
            return nullptr;
        const int bytesPerFrame = TNAudioFrame2::bytesForSampleFormat(dstFormat) * dstChannels;
        QByteArray bytes(qsizetype(capacity) * bytesPerFrame, Qt::Uninitialized);
        uint8_t* out = reinterpret_cast<uint8_t*>(bytes.data());
        const uint8_t* inputs[1] = { in };
        // A null input array asks the converter to drain its buffered samples; got is the count
        // actually written, at most capacity.
        const int got = swr_convert(swr.get(), &out, capacity, in ? inputs : nullptr, inCount);
        if (got < 0) {
            mv::logWarning(tn::errorText(QStringLiteral("Resampling failed"), QStringLiteral("sound"), got));
            return nullptr;
        }
        // Shrinks to what was written; got may be 0 while the converter is still buffering.
        bytes.truncate(qsizetype(got) * bytesPerFrame);
        auto frame = std::shared_ptr<TNAudioFrame2>(
            new TNAudioFrame2(dstFormat, dstChannels, dstRate, got, std::move(bytes)));
        frame->setChannelLayout(dstLayout);
        // Rounds down produced output frames rescaled to TNTimebase units: at 48000 Hz, after
        // 48000 frames the stamp is baseStamp + TNTimebase, one second on.
        frame->setTimeStamp(baseStamp + av_rescale_rnd(produced, TNTimebase, dstRate, AV_ROUND_DOWN));
        produced += got;
        return frame;
    }
};

TNResampleContext2::TNResampleContext2(std::unique_ptr<Private> p)
    : d(std::move(p))
{
}

TNResampleContext2::~TNResampleContext2() = default;

std::shared_ptr<TNResampleContext2> TNResampleContext2::initWithSampleFormat(int32_t sampleFormat,
    int32_t destSampleFormat, uint64_t srcChannelLayout, uint64_t destChannelLayout, int srcSampleRate,
    int destSampleRate)
{
    tn::initialize();
    const int32_t srcPacked = TNAudioFrame2::packedSampleFormat(sampleFormat);
    const int32_t dstPacked = TNAudioFrame2::packedSampleFormat(destSampleFormat);
    // The channel count is the number of bits set in the mask; for example, 0x3 gives 2.
    const int srcChannels = av_popcount64(srcChannelLayout);
    const int dstChannels = av_popcount64(destChannelLayout);
    // A negative packed format means the code cannot be used.
    if (srcPacked < 0 || dstPacked < 0 || srcChannels == 0 || dstChannels == 0 || srcSampleRate <= 0
        || destSampleRate <= 0)
        return nullptr;
    AVChannelLayout in = tn::channelLayoutFor(srcChannelLayout, srcChannels);
    AVChannelLayout out = tn::channelLayoutFor(destChannelLayout, dstChannels);
    SwrContext* raw = nullptr;
    // The bytes are interleaved whatever the code says, so the converter works on packed formats.
    int ret = swr_alloc_set_opts2(&raw, &out, tn::toAVSampleFormat(dstPacked), destSampleRate, &in,
        tn::toAVSampleFormat(srcPacked), srcSampleRate, 0, nullptr);
    // The layout structs are released whether or not the options call succeeded, before its result
    // is checked.
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (ret >= 0)
        ret = swr_init(raw);
    if (ret < 0) {
        swr_free(&raw);
        mv::logWarning(
            tn::errorText(QStringLiteral("Cannot make a resampler"), QStringLiteral("sound"), ret));
        return nullptr;
    }
    auto d = std::make_unique<Private>();
    d->swr.reset(raw);
    // Keeps the caller's codes as given, not the packed forms, for assertSampleFormat's exact
    // comparison.
    d->srcFormat = sampleFormat;
    d->dstFormat = destSampleFormat;
    d->dstLayout = destChannelLayout;
    d->srcChannels = srcChannels;
    d->dstChannels = dstChannels;
    d->srcRate = srcSampleRate;
    d->dstRate = destSampleRate;
    return std::shared_ptr<TNResampleContext2>(new TNResampleContext2(std::move(d)));
}

bool TNResampleContext2::assertSampleFormat(int32_t sampleFormat, int32_t destSampleFormat, int srcChannels,
    int destChannel, int srcSampleRate, int destSampleRate) const
{
    return sampleFormat == d->srcFormat && destSampleFormat == d->dstFormat && srcChannels == d->srcChannels
        && destChannel == d->dstChannels && srcSampleRate == d->srcRate && destSampleRate == d->dstRate;
}

std::shared_ptr<TNAudioFrame2> TNResampleContext2::resampleFrame(const std::shared_ptr<TNAudioFrame2>& frame)
{
    if (!frame)
        return nullptr;
    // Compares packed forms, so a planar and an interleaved frame of the same sample type both
    // pass; dataOfPackedSamples hands over interleaved bytes either way.
    if (TNAudioFrame2::packedSampleFormat(frame->sampleFormat())
            != TNAudioFrame2::packedSampleFormat(d->srcFormat)
        || frame->numberOfChannel() != d->srcChannels || frame->sampleRate() != d->srcRate) {
        mv::logWarning(QStringLiteral("Resampler got a frame of another format"));
        return nullptr;
    }
    // Only the first frame sets the base; a flush before any frame stamps from 0.
    if (!d->started) {
        d->started = true;
        d->baseStamp = frame->timeStamp();
    }
    const QByteArray bytes = frame->dataOfPackedSamples();
    return d->run(reinterpret_cast<const uint8_t*>(bytes.constData()), frame->numberOfSamples());
}

std::shared_ptr<TNAudioFrame2> TNResampleContext2::flush()
{
    auto frame = d->run(nullptr, 0);
    // flush gives nil for an empty drain, whereas resampleFrame can return a frame of 0 samples
    // while the converter is filling up.
    return frame && frame->numberOfSamples() > 0 ? frame : nullptr;
}
