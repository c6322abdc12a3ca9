/*
 * Shared FFmpeg helpers for the codec code. It provides a deleter for output containers, a
 * one-time setup of FFmpeg logging, error message text, and a two-way mapping between
 * TNSampleFormat codes and FFmpeg sample formats. It also converts between channel masks and
 * FFmpeg channel layouts, falling back to the default layout for a channel count whenever a mask
 * cannot be used.
 */
#include "TNCodec3/TNFFmpegPrivate.h"

#include "TNCodec3/TNCodec3.h"

#include <cstdlib>
#include <mutex>

namespace tn {

void OutputFormatDeleter::operator()(AVFormatContext* c) const
{
    // A null context is ignored, so an unset OutputFormatPtr can be reset freely.
    if (!c)
        return;
    // pb is closed here only if it is still open; avio_closep leaves pb null, so an output already
    // closed by its writer is just freed.
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE))
        avio_closep(&c->pb);
    avformat_free_context(c);
}

void initialize()
{
    static std::once_flag once;
    // call_once makes the level change happen once, even when several threads start work at the
    // same time; with MV_FFMPEG_LOG set, FFmpeg keeps its usual log level.
    std::call_once(once, [] {
        if (!std::getenv("MV_FFMPEG_LOG"))
            av_log_set_level(AV_LOG_QUIET);
    });
}

QString errorText(const QString& what, const QString& file, int averror)
{
    // AV_ERROR_MAX_STRING_SIZE is the buffer length FFmpeg's own error macros use.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QStringLiteral("%1 (%2): %3").arg(what, file, QString::fromUtf8(text));
}

AVSampleFormat toAVSampleFormat(int32_t code)
{
    // Only the ten listed codes map; any other code gives AV_SAMPLE_FMT_NONE, which callers treat
    // as unusable sound.
    switch (code) {
    case TNSampleFormatU8:
        return AV_SAMPLE_FMT_U8;
    case TNSampleFormatS16:
        return AV_SAMPLE_FMT_S16;
    case TNSampleFormatS32:
        return AV_SAMPLE_FMT_S32;
    case TNSampleFormatFLT:
        return AV_SAMPLE_FMT_FLT;
    case TNSampleFormatDBL:
        return AV_SAMPLE_FMT_DBL;
    case TNSampleFormatU8P:
        return AV_SAMPLE_FMT_U8P;
    case TNSampleFormatS16P:
        return AV_SAMPLE_FMT_S16P;
    case TNSampleFormatS32P:
        return AV_SAMPLE_FMT_S32P;
    case TNSampleFormatFLTP:
        return AV_SAMPLE_FMT_FLTP;
    case TNSampleFormatDBLP:
        return AV_SAMPLE_FMT_DBLP;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

int32_t fromAVSampleFormat(AVSampleFormat format)
{
    switch (format) {
    case AV_SAMPLE_FMT_U8:
        return TNSampleFormatU8;
    case AV_SAMPLE_FMT_S16:
        return TNSampleFormatS16;
    case AV_SAMPLE_FMT_S32:
        return TNSampleFormatS32;
    case AV_SAMPLE_FMT_FLT:
        return TNSampleFormatFLT;
    case AV_SAMPLE_FMT_DBL:
        return TNSampleFormatDBL;
    case AV_SAMPLE_FMT_U8P:
        return TNSampleFormatU8P;
    case AV_SAMPLE_FMT_S16P:
        return TNSampleFormatS16P;
    case AV_SAMPLE_FMT_S32P:
        return TNSampleFormatS32P;
    case AV_SAMPLE_FMT_FLTP:
        return TNSampleFormatFLTP;
    case AV_SAMPLE_FMT_DBLP:
        return TNSampleFormatDBLP;
    default:
        return TNSampleFormatNone;
    }
}

AVChannelLayout channelLayoutFor(uint64_t mask, int channels)
{
    // The mask is used only when its bit count equals channels: a stereo mask with 2 channels is
    // kept, while a mask of 0, or a 6-bit mask with 2 channels, falls back to the default layout;
    // the caller must uninit the result.
    AVChannelLayout layout {};
    if (mask && av_popcount64(mask) == channels && av_channel_layout_from_mask(&layout, mask) == 0)
        return layout;
    av_channel_layout_default(&layout, channels);
    return layout;
}

uint64_t maskOf(const AVChannelLayout& layout)
{
    // Layouts in custom or unspecified order give the mask of the default layout for their channel
    // count, or 0 when that default is not native.
    if (layout.order == AV_CHANNEL_ORDER_NATIVE)
        return layout.u.mask;
    AVChannelLayout def {};
    av_channel_layout_default(&def, layout.nb_channels);
    const uint64_t mask = def.order == AV_CHANNEL_ORDER_NATIVE ? def.u.mask : 0;
    av_channel_layout_uninit(&def);
    return mask;
}

} // namespace tn
