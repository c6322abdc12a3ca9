/*
 * Opens a media file with FFmpeg, picks at most one picture stream and one sound stream, refuses
 * encrypted content, and records each stream's facts (length, sample type, channels, rate, display
 * size, rotation, frame rate). The probing context is only read for facts; on the first decode
 * call each stream gets its own StreamReader that opens the file again, so sound and pictures read
 * at their own pace. Decoded sound is converted when needed, laid on a continuous sample timeline
 * (gaps filled with silence, overlaps trimmed, huge jumps closed up) and handed out from a queue
 * one block per call. Pictures are scaled to a display-size BGRA QImage, rotated upright and given
 * strictly rising time stamps in TNTimebase units.
 */
#include "TNCodec3/TNDemuxerContext.h"

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNFFmpegPrivate.h"
#include "TNCodec3/TNVideoFrame2.h"
#include "platform/foundation/Log.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/encryption_info.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The unit of origin, audioLength and videoLength, and the step between stream time bases and
// codec time.
constexpr AVRational kMicroseconds { 1, 1000000 };
// Largest picture side decoded; larger streams are taken as damaged rather than allocated.
constexpr int kMaxSide = 16384;

// TNTimebase as an FFmpeg rational; the int cast requires TNTimebase to fit in an int.
AVRational codecTimebase()
{
    return AVRational { 1, int(TNTimebase) };
}

// Extensions offered for import, each with the demuxer that reads it; only those this build has
// are reported.
struct Extension {
    const char* ext;
    const char* demuxer;
};
constexpr Extension kAudioExtensions[] = {
    { "mp3", "mp3" },
    { "m4a", "mov" },
    { "aac", "aac" },
    { "wav", "wav" },
    { "aif", "aiff" },
    { "aiff", "aiff" },
    { "aifc", "aiff" },
    { "flac", "flac" },
    { "ogg", "ogg" },
    { "oga", "ogg" },
    { "opus", "ogg" },
    { "caf", "caf" },
    { "ac3", "ac3" },
    { "wma", "asf" },
    { "amr", "amr" },
    { "mka", "matroska" },
};
constexpr Extension kVideoExtensions[] = {
    { "mp4", "mov" },
    { "m4v", "mov" },
    { "mov", "mov" },
    { "3gp", "mov" },
    { "mkv", "matroska" },
    { "webm", "matroska" },
    { "avi", "avi" },
    { "flv", "flv" },
    { "wmv", "asf" },
    { "asf", "asf" },
    { "mpg", "mpeg" },
    { "mpeg", "mpeg" },
    { "vob", "mpeg" },
    { "ts", "mpegts" },
    { "mts", "mpegts" },
    { "m2ts", "mpegts" },
    { "ogv", "ogg" },
    { "dv", "dv" },
};

// Keeps the table's order; an extension is listed when av_find_input_format knows its demuxer
// name, so several extensions rise or fall together with one demuxer such as "mov".
template <size_t N> QStringList available(const Extension (&table)[N])
{
    QStringList list;
    for (const Extension& e : table) {
        if (av_find_input_format(e.demuxer))
            list << QString::fromLatin1(e.ext);
    }
    return list;
}

// av_rescale_q rounds to the nearest unit.
int64_t toCodecTime(int64_t value, AVRational from)
{
    return av_rescale_q(value, from, codecTimebase());
}

// Compares the stream's codec tag with a fixed set of four-character codes that
// initWithFilenameError treats as protected; MKTAG packs the four characters into one integer.
bool isProtectedTag(uint32_t tag)
{
    return tag == MKTAG('e', 'n', 'c', 'v') || tag == MKTAG('e', 'n', 'c', 'a')
        || tag == MKTAG('d', 'r', 'm', 's') || tag == MKTAG('d', 'r', 'm', 'i')
        || tag == MKTAG('p', '4', '0', '4');
}

// Clockwise rotation (0, 90, 180, 270) that shows the picture upright, as the ffmpeg tool turns it.
int rotationOf(const AVStream* st)
{
    // No display matrix means the stream needs no turning.
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    // av_display_rotation_get gives a counterclockwise angle (NaN for an unusable matrix);
    // negating it gives the clockwise angle.
    double theta = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(theta))
        return 0;
    // Brings theta into [0, 360), keeping values less than 0.9 degrees below 360 just under 0: -90
    // becomes 270, while 359.5 becomes -0.5.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    // Rounds to the nearest quarter turn; the % 4 folds a full turn into 0, e.g. 350 gives
    // lround(3.89) = 4, so 0.
    const int quarter = int(std::lround(theta / 90.0)) % 4;
    return quarter * 90;
}

// Picks the swscale coefficient set for a YUV source from its colour-space tag; untagged streams
// are chosen by picture height.
int swsColorspace(AVColorSpace space, int height)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601; // untagged HD is almost always BT.709
    }
}

// Full range when the pixel format is one of the JPEG-range YUV formats or the range tag says JPEG
// (full).
bool isFullRange(const AVFrame* f)
{
    switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return f->color_range == AVCOL_RANGE_JPEG;
    }
}

// Copies planar samples into one interleaved block.
void interleave(const AVFrame* f, int bytes, int channels, char* out)
{
    // Sample i of channel c lands at slot i * channels + c: with 2 channels, channel 1's third
    // sample goes to slot 5. Widths of 4 and 2 bytes copy as integers, others one memcpy per
    // sample; `out` must hold nb_samples x channels x bytes.
    const int n = f->nb_samples;
    if (bytes == 4) {
        auto* dst = reinterpret_cast<uint32_t*>(out);
        for (int c = 0; c < channels; ++c) {
            const auto* src = reinterpret_cast<const uint32_t*>(f->extended_data[c]);
            for (int i = 0; i < n; ++i)
                dst[i * channels + c] = src[i];
        }
    } else if (bytes == 2) {
        auto* dst = reinterpret_cast<uint16_t*>(out);
        for (int c = 0; c < channels; ++c) {
            const auto* src = reinterpret_cast<const uint16_t*>(f->extended_data[c]);
            for (int i = 0; i < n; ++i)
                dst[i * channels + c] = src[i];
        }
    } else {
        for (int c = 0; c < channels; ++c) {
            const uint8_t* src = f->extended_data[c];
            for (int i = 0; i < n; ++i)
                std::memcpy(out + (size_t(i) * channels + c) * bytes, src + size_t(i) * bytes, bytes);
        }
    }
}

} // namespace

// One stream with a demuxer of its own over the file.
struct StreamReader {
    QString path;
    tn::InputFormatPtr format;
    AVStream* stream = nullptr;
    tn::CodecContextPtr codec;
    // Packet and frame are reused for every read; `frame` holds the last decoded frame until the
    // caller unrefs it.
    tn::PacketPtr packet { av_packet_alloc() };
    tn::FramePtr frame { av_frame_alloc() };
    // flushing: the end of the file was reached and a null packet sent, so the decoder is
    // draining. finished and failed are final: next() returns false from then on.
    bool flushing = false;
    bool finished = false;
    bool failed = false;

    // Opens the file again for this stream alone; the facts context gives the codec parameters.
    bool open(const QString& file, const AVFormatContext* facts, int index, bool video)
    {
        path = file;
        AVFormatContext* raw = nullptr;
        // A fresh demuxer per stream, so one stream's reading never consumes the other's packets.
        int ret = avformat_open_input(&raw, file.toUtf8().constData(), nullptr, nullptr);
        if (ret < 0) {
            mv::logWarning(tn::errorText(QStringLiteral("Cannot open media file"), file, ret));
            return false;
        }
        format.reset(raw);
        // Files without a header may reveal streams only after packets are read, so stream
        // information is probed first.
        if (format->ctx_flags & AVFMTCTX_NOHEADER) {
            ret = avformat_find_stream_info(format.get(), nullptr);
            if (ret < 0) {
                mv::logWarning(tn::errorText(QStringLiteral("Cannot read stream information"), file, ret));
                return false;
            }
        }
        // A stream matches when it has the same index and codec as in the facts context, or,
        // before any match, the same stream id and media type. The first match is kept and every
        // other stream is discarded.
        const AVStream* want = facts->streams[index];
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            AVStream* st = format->streams[i];
            const bool same = (int(i) == index && st->codecpar->codec_id == want->codecpar->codec_id)
                || (!stream && st->id == want->id && st->codecpar->codec_type == want->codecpar->codec_type);
            if (same && !stream)
                stream = st;
            else
                st->discard = AVDISCARD_ALL; // the demuxer skips what this reader never decodes
        }
        if (!stream) {
            mv::logWarning(QStringLiteral("Stream %1 went missing on reopening (%2)").arg(index).arg(file));
            return false;
        }
        // The decoder comes from the facts context's parameters, which initWithFilenameError
        // already checked are decodable.
        const AVCodec* decoder = avcodec_find_decoder(want->codecpar->codec_id);
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec || avcodec_parameters_to_context(codec.get(), want->codecpar) < 0)
            return false;
        // Lets the decoder read packet times in this stream's time base, so best_effort_timestamp
        // is in stream->time_base.
        codec->pkt_timebase = stream->time_base;
        if (video) {
            // thread_count 0 lets FFmpeg choose the thread count; threading is set for pictures
            // only.
            codec->thread_count = 0;
            codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        }
        ret = avcodec_open2(codec.get(), decoder, nullptr);
        if (ret < 0) {
            mv::logWarning(tn::errorText(QStringLiteral("Cannot open decoder"), file, ret));
            return false;
        }
        return true;
    }

    // The next decoded frame in `frame`, or false at the end.
    bool next()
    {
        if (finished || failed)
            return false;
        // Counts failures within this call only; more than 100 with no frame in between ends the
        // stream.
        int errors = 0;
        for (;;) {
            // Receive first: EAGAIN means the decoder needs another packet, EOF that draining is
            // complete.
            int ret = avcodec_receive_frame(codec.get(), frame.get());
            if (ret == 0)
                return true;
            if (ret == AVERROR_EOF) {
                finished = true;
                return false;
            }
            if (ret != AVERROR(EAGAIN)) {
                // A damaged frame: skip it, but give up on a stream that decodes nothing.
                if (++errors > 100) {
                    mv::logWarning(tn::errorText(QStringLiteral("Decoding failed"), path, ret));
                    failed = true;
                    return false;
                }
                continue;
            }
            // EAGAIN after the null packet means nothing more will come out.
            if (flushing) {
                finished = true;
                return false;
            }
            ret = av_read_frame(format.get(), packet.get());
            if (ret < 0) {
                // End of file and I/O end are the usual ways a read stops and are not logged.
                if (ret != AVERROR_EOF && ret != AVERROR(EIO))
                    mv::logWarning(tn::errorText(QStringLiteral("Reading stopped early"), path, ret));
                flushing = true;
                // The null packet starts draining, so frames still held by the decoder come out
                // before EOF.
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            // Packets of other streams are discarded by the demuxer, and any that still arrive are
            // dropped here.
            if (packet->stream_index == stream->index) {
                ret = avcodec_send_packet(codec.get(), packet.get());
                if (ret < 0 && ret != AVERROR(EAGAIN) && ++errors > 100) {
                    mv::logWarning(tn::errorText(QStringLiteral("Decoding failed"), path, ret));
                    failed = true;
                }
            }
            // Every packet, sent or not, is released before the next read.
            av_packet_unref(packet.get());
            if (failed)
                return false;
        }
    }
};

// Sound time stamps that jump further ahead than this are closed up rather than filled with
// silence (ten seconds: far longer than any real pause between packets).
constexpr int kLongestSoundGapSeconds = 10;

// Holds the probed facts context, the chosen stream indices, and the lazily opened readers with
// their conversion state. Times stay in microseconds relative to origin until an accessor converts
// them.
struct TNDemuxerContext::Private {
    QString path;
    tn::InputFormatPtr facts;
    int audioIndex = -1;
    int videoIndex = -1;
    int64_t origin = 0; // microseconds of the file that count as time 0

    // Sound facts and state.
    int64_t audioLength = 0;
    AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE; // what the decoder hands out (bytes interleaved)
    // TNSampleFormat code of decodedFormat; it may be a planar code while the handed-out bytes are
    // interleaved outFormat.
    int32_t sampleFormatCode = TNSampleFormatNone;
    int channels = 0;
    int sampleRate = 0;
    uint64_t channelMask = 0;
    std::unique_ptr<StreamReader> audio;
    bool audioOpened = false;
    tn::SwrPtr swr; // only when the decoder's output differs from the facts
    // The input the converter was built for; a decoded frame that differs in format, rate or
    // layout rebuilds it.
    AVSampleFormat swrInFormat = AV_SAMPLE_FMT_NONE;
    int swrInRate = 0;
    AVChannelLayout swrInLayout {};
    // The converter's buffered samples are flushed once, at the end of the stream.
    bool swrFlushed = false;
    // An item is either a run of silence (count 0, no bytes) or a block of decoded frames (silence
    // 0).
    struct Pending {
        int64_t silence; // frames of silence before the bytes
        QByteArray bytes;
        int count;
    };
    std::deque<Pending> pending;
    int64_t placedEnd = 0; // sample frames queued so far, from time 0
    int64_t emitted = 0; // sample frames handed out so far
    int64_t skipped = 0; // sample frames of time-stamp jumps closed up (not filled)
    // The jump warning is logged once per file.
    bool jumpLogged = false;

    // Picture facts and state.
    int64_t videoLength = 0;
    int displayWidth = 0, displayHeight = 0; // before rotation
    int rotation = 0;
    // 0 when the frame rate is unknown.
    double fps = 0;
    std::unique_ptr<StreamReader> video;
    bool videoOpened = false;
    // Kept across pictures by sws_getCachedContext and freed in the destructor.
    SwsContext* sws = nullptr;
    // INT64_MIN until the first picture is handed out.
    int64_t lastVideoStamp = INT64_MIN;

    // The scaler and the copied channel layout are not held by smart pointers, so they are
    // released here.
    ~Private()
    {
        sws_freeContext(sws);
        av_channel_layout_uninit(&swrInLayout);
    }

    // End of the stream in microseconds from origin, clamped at 0; 0 when neither the stream nor
    // the container knows its duration. Example: time base 1/1000, start 0, duration 5000 gives
    // 5,000,000 minus origin. Container start and duration are already in microseconds.
    int64_t streamEnd(const AVStream* st) const
    {
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
            return std::max<int64_t>(
                0, av_rescale_q(start + st->duration, st->time_base, kMicroseconds) - origin);
        }
        if (facts->duration != AV_NOPTS_VALUE && facts->duration > 0) {
            const int64_t start = facts->start_time != AV_NOPTS_VALUE ? facts->start_time : 0;
            return std::max<int64_t>(0, start + facts->duration - origin);
        }
        return 0;
    }

    // Time stamps come from the count of frames handed out, not from the file, so blocks follow
    // each other without gaps: at 44100 Hz, emitted 44100 gives exactly one second in TNTimebase
    // units, rounded down.
    std::shared_ptr<TNAudioFrame2> makeAudio(QByteArray bytes, int count)
    {
        auto f = std::shared_ptr<TNAudioFrame2>(
            new TNAudioFrame2(sampleFormatCode, channels, sampleRate, count, std::move(bytes)));
        f->setChannelLayout(channelMask);
        f->setTimeStamp(av_rescale_rnd(emitted, TNTimebase, sampleRate, AV_ROUND_DOWN));
        emitted += count;
        return f;
    }

    // The next frame of the queue: silence is made a second at a time when it is handed out, so a
    // long gap costs no memory.
    std::shared_ptr<TNAudioFrame2> takePending()
    {
        if (pending.empty())
            return nullptr;
        Pending& item = pending.front();
        if (item.silence > 0) {
            // Silence is made at most one second per call: 100000 frames at 48000 Hz come out as
            // 48000, 48000 and 4000.
            const int n = int(std::min<int64_t>(item.silence, sampleRate));
            item.silence -= n;
            const int bytesPerFrame = av_get_bytes_per_sample(outFormat) * channels;
            // Unsigned 8-bit sound is silent at its midpoint 0x80; every other type at zero.
            const char fill = outFormat == AV_SAMPLE_FMT_U8 ? char(0x80) : 0;
            // A silence item has count 0, so it leaves the queue with its last second.
            if (item.silence == 0 && item.count == 0)
                pending.pop_front();
            return makeAudio(QByteArray(qsizetype(n) * bytesPerFrame, fill), n);
        }
        auto frame = makeAudio(std::move(item.bytes), item.count);
        pending.pop_front();
        return frame;
    }

    // Places `count` interleaved frames that start at sample `start` (or right after the last one
    // when the start is unknown) on the continuous timeline.
    void place(QByteArray bytes, int count, int64_t start)
    {
        const int bytesPerFrame = av_get_bytes_per_sample(outFormat) * channels;
        // Start times within 1% of a second (at least one frame) of the expected spot are taken as
        // continuous: 480 frames at 48000 Hz.
        const int64_t tolerance = std::max(1, sampleRate / 100);
        if (start != AV_NOPTS_VALUE) {
            // Stamps after a closed jump are shifted back by the frames already skipped, so they
            // line up with the timeline.
            start -= skipped;
            int64_t diff = start - placedEnd;
            // A jump far beyond the stream's pace (a broken or joined recording) is a
            // discontinuity: the sound goes on right after the jump instead of hours of silence.
            if (diff > int64_t(kLongestSoundGapSeconds) * sampleRate) {
                if (!jumpLogged)
                    mv::logWarning(QStringLiteral("Closed a gap of %1 s in the sound time stamps of %2")
                                       .arg(double(diff) / sampleRate, 0, 'f', 3)
                                       .arg(path));
                jumpLogged = true;
                skipped += diff;
                diff = 0;
            }
            // With placedEnd 48000 at 48000 Hz: start 48300 places the block directly; start 60000
            // queues 12000 frames of silence first; start 47000 drops the block's first 1000
            // frames. A start more than 480000 frames ahead is closed up instead.
            if (diff > tolerance) {
                pending.push_back(Pending { diff, {}, 0 });
                placedEnd += diff;
            } else if (diff < -tolerance) {
                // A block lying entirely before placedEnd is dropped whole, since count falls to
                // 0.
                const int64_t drop = std::min<int64_t>(-diff, count);
                bytes.remove(0, qsizetype(drop) * bytesPerFrame);
                count -= int(drop);
            }
        }
        // A block with an unknown start is appended right after the last one.
        if (count > 0) {
            pending.push_back(Pending { 0, std::move(bytes), count });
            placedEnd += count;
        }
    }

    bool convert(const AVFrame* f, int64_t start)
    {
        // The converter is built on the first frame that cannot go the direct way and rebuilt
        // whenever the frame's input changes; its output is always outFormat at the facts' rate
        // and channel layout.
        const bool changed = !swr || swrInFormat != f->format || swrInRate != f->sample_rate
            || av_channel_layout_compare(&swrInLayout, &f->ch_layout) != 0;
        if (changed) {
            SwrContext* raw = nullptr;
            AVChannelLayout outLayout = tn::channelLayoutFor(channelMask, channels);
            int ret = swr_alloc_set_opts2(&raw, &outLayout, outFormat, sampleRate,
                const_cast<AVChannelLayout*>(&f->ch_layout), AVSampleFormat(f->format), f->sample_rate, 0,
                nullptr);
            av_channel_layout_uninit(&outLayout);
            if (ret >= 0)
                ret = swr_init(raw);
            if (ret < 0) {
                swr_free(&raw);
                mv::logWarning(tn::errorText(QStringLiteral("Cannot convert sound"), path, ret));
                return false;
            }
            swr.reset(raw);
            swrInFormat = AVSampleFormat(f->format);
            swrInRate = f->sample_rate;
            av_channel_layout_uninit(&swrInLayout);
            // The layout is copied so the comparison still works after the frame is released.
            av_channel_layout_copy(&swrInLayout, &f->ch_layout);
        }
        return drain(f, start);
    }

    // Runs the converter over `f` (or flushes it for null) and places what comes out. The converter's
    // own delay is a few samples, well inside the placing tolerance.
    bool drain(const AVFrame* f, int64_t start)
    {
        // An upper bound for this input plus what the converter holds; the buffer is cut to the
        // count actually produced.
        const int outCount = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0);
        if (outCount <= 0)
            return true;
        const int bytesPerFrame = av_get_bytes_per_sample(outFormat) * channels;
        QByteArray bytes(qsizetype(outCount) * bytesPerFrame, Qt::Uninitialized);
        uint8_t* out = reinterpret_cast<uint8_t*>(bytes.data());
        // Null input with zero samples flushes the converter's remaining samples.
        const int got = swr_convert(swr.get(), &out, outCount,
            f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, f ? f->nb_samples : 0);
        if (got < 0) {
            mv::logWarning(tn::errorText(QStringLiteral("Cannot convert sound"), path, got));
            return false;
        }
        bytes.truncate(qsizetype(got) * bytesPerFrame);
        // A flush passes no start, so its samples follow the last block.
        place(std::move(bytes), got, start);
        return true;
    }

    void decodeAudio()
    {
        // The reader opens on the first call; a failed open marks it failed, so next() ends the
        // stream at once and no sound comes out.
        if (!audioOpened) {
            audioOpened = true;
            audio = std::make_unique<StreamReader>();
            if (!audio->open(path, facts.get(), audioIndex, false))
                audio->failed = true;
        }
        // Decodes until at least one item is queued; an empty queue on return means the end of the
        // sound.
        while (pending.empty()) {
            if (!audio->next()) {
                if (swr && !swrFlushed) {
                    swrFlushed = true;
                    drain(nullptr, AV_NOPTS_VALUE);
                    continue;
                }
                return;
            }
            AVFrame* f = audio->frame.get();
            int64_t start = AV_NOPTS_VALUE;
            // Frame time in the stream's base to microseconds, minus origin, to sample frames:
            // 2,000,000 microseconds with origin 0 at 44100 Hz gives 88200.
            if (f->best_effort_timestamp != AV_NOPTS_VALUE) {
                const int64_t us
                    = av_rescale_q(f->best_effort_timestamp, audio->stream->time_base, kMicroseconds);
                start = av_rescale(us - origin, sampleRate, 1000000);
            }
            // The direct way is used only before any converter exists and when the decoder's
            // output already matches; once a converter is built, every frame goes through it.
            const bool direct = !swr && f->format == audioDecodedFormat() && f->sample_rate == sampleRate
                && f->ch_layout.nb_channels == channels;
            if (direct) {
                const int bytes = av_get_bytes_per_sample(outFormat);
                QByteArray data(qsizetype(f->nb_samples) * bytes * channels, Qt::Uninitialized);
                // Planar frames are interleaved; packed frames are one block in plane 0 and are
                // copied whole.
                if (av_sample_fmt_is_planar(AVSampleFormat(f->format)))
                    interleave(f, bytes, channels, data.data());
                else
                    std::memcpy(data.data(), f->extended_data[0], size_t(data.size()));
                place(std::move(data), f->nb_samples, start);
            } else if (!convert(f, start)) {
                audio->failed = true;
            }
            // Leaves the reused frame empty for the next receive.
            av_frame_unref(f);
        }
    }

    // The decoder's own format that maps to outFormat without conversion.
    AVSampleFormat decodedFormat = AV_SAMPLE_FMT_NONE;
    AVSampleFormat audioDecodedFormat() const { return decodedFormat; }

    bool openVideo()
    {
        videoOpened = true;
        video = std::make_unique<StreamReader>();
        return video->open(path, facts.get(), videoIndex, true);
    }

    std::shared_ptr<TNVideoFrame2> decodeVideo()
    {
        // openVideo creates the reader before opening it, so `video` exists even when the open
        // fails.
        if (!videoOpened && !openVideo())
            video->failed = true;
        if (!video->next())
            return nullptr;
        AVFrame* f = video->frame.get();
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        const bool alpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
        // The display size (anamorphic correction, before rotation) when known, else the decoded
        // size.
        const int w = displayWidth > 0 ? displayWidth : f->width;
        const int h = displayHeight > 0 ? displayHeight : f->height;
        QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // A null image means the picture buffer could not be allocated; the frame is skipped
        // without ending the stream.
        if (image.isNull()) {
            av_frame_unref(f);
            return nullptr;
        }
        // Point sampling when the size is unchanged, bicubic when stretching to the display size.
        const int flags = (w == f->width && h == f->height) ? SWS_POINT : SWS_BICUBIC;
        // BGRA bytes match QImage's 32-bit formats on little-endian hosts; the cached context is
        // reused while size and format stay the same.
        sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGRA,
            flags, nullptr, nullptr, nullptr);
        if (!sws) {
            mv::logWarning(QStringLiteral("Cannot convert pictures (%1)").arg(path));
            av_frame_unref(f);
            video->failed = true;
            return nullptr;
        }
        // Only YUV-type sources get a colour matrix and input range; the output is full-range RGB
        // with default brightness, contrast and saturation (16.16 fixed point).
        if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
            const int* coefficients = sws_getCoefficients(swsColorspace(f->colorspace, f->height));
            sws_setColorspaceDetails(sws, coefficients, isFullRange(f) ? 1 : 0,
                sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        uint8_t* dst[4] = { image.bits(), nullptr, nullptr, nullptr };
        int dstStride[4] = { int(image.bytesPerLine()), 0, 0, 0 };
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);

        // Stream time to microseconds, minus origin, to TNTimebase units.
        int64_t stamp = f->best_effort_timestamp != AV_NOPTS_VALUE
            ? toCodecTime(
                av_rescale_q(f->best_effort_timestamp, video->stream->time_base, kMicroseconds) - origin,
                kMicroseconds)
            : AV_NOPTS_VALUE;
        // One frame's length from the frame rate, or a twenty-fifth of a second when the rate is
        // unknown.
        const int64_t frameDuration = fps > 0 ? int64_t(std::llround(TNTimebase / fps)) : TNTimebase / 25;
        int64_t duration = f->pkt_duration > 0 ? toCodecTime(f->pkt_duration, video->stream->time_base) : 0;
        if (duration <= 0)
            duration = frameDuration;
        // A picture without a time stamp follows the previous one by one frame, or starts at 0.
        if (stamp == AV_NOPTS_VALUE)
            stamp = lastVideoStamp == INT64_MIN ? 0 : lastVideoStamp + frameDuration;
        if (stamp < 0) // pictures before the start of the file show from time 0 (the cache compares unsigned)
            stamp = 0;
        // Stamps must rise strictly: an equal or earlier stamp becomes the previous one plus one
        // unit.
        if (lastVideoStamp != INT64_MIN && stamp <= lastVideoStamp)
            stamp = lastVideoStamp + 1;
        lastVideoStamp = stamp;
        av_frame_unref(f);

        // swscale writes straight alpha, so the image is labelled ARGB32 and then premultiplied.
        if (alpha)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
        // Turns the picture clockwise by the rotation found in the stream, so 90 and 270 swap
        // width and height, as videoDisplaySize reports.
        if (rotation != 0)
            image = image.transformed(QTransform().rotate(rotation));
        auto frame = TNVideoFrame2::initWithCGImage(image);
        // Stamp and duration are set only when a frame is returned.
        if (frame) {
            frame->setTimeStamp(stamp);
            frame->setDuration(duration);
        }
        return frame;
    }
};

// Takes ownership of the state built by initWithFilenameError.
TNDemuxerContext::TNDemuxerContext(std::unique_ptr<Private> p)
    : d(std::move(p))
{
}

TNDemuxerContext::~TNDemuxerContext() = default;

// Extensions whose demuxer this FFmpeg build has.
QStringList TNDemuxerContext::supportAudioFormats()
{
    return available(kAudioExtensions);
}

QStringList TNDemuxerContext::supportVideoFormats()
{
    return available(kVideoExtensions);
}

std::shared_ptr<TNDemuxerContext> TNDemuxerContext::initWithFilename(const QString& path)
{
    // The same, without reporting why a file was refused.
    return initWithFilenameError(path, nullptr);
}

std::shared_ptr<TNDemuxerContext> TNDemuxerContext::initWithFilenameError(const QString& path, int* error)
{
    // Reset first, so only refused protected content leaves an error; every other failure returns
    // null with TNDemuxerErrorNone.
    if (error)
        *error = TNDemuxerErrorNone;
    tn::initialize();
    if (path.isEmpty())
        return nullptr;
    auto d = std::make_unique<Private>();
    d->path = path;
    AVFormatContext* raw = nullptr;
    // This context serves only for probing and facts; it also reads packets below, which is why
    // decoding reopens the file.
    int ret = avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr);
    if (ret < 0) {
        mv::logWarning(tn::errorText(QStringLiteral("Cannot open media file"), path, ret));
        return nullptr;
    }
    d->facts.reset(raw);
    ret = avformat_find_stream_info(raw, nullptr);
    if (ret < 0) {
        mv::logWarning(tn::errorText(QStringLiteral("Cannot read stream information"), path, ret));
        return nullptr;
    }

    // Cover art in sound files is an attached picture, not a picture stream.
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* st = raw->streams[i];
        const AVCodecParameters* par = st->codecpar;
        const bool decodable = avcodec_find_decoder(par->codec_id) != nullptr;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && decodable && par->width > 0 && par->height > 0 && par->width <= kMaxSide
            && par->height <= kMaxSide) {
            if (d->videoIndex < 0
                || (st->disposition & AV_DISPOSITION_DEFAULT
                    && !(raw->streams[d->videoIndex]->disposition & AV_DISPOSITION_DEFAULT)))
                d->videoIndex = int(i);
        }
    }
    // FFmpeg's best sound stream, kept only when it is decodable with a positive rate and 1 to 64
    // channels.
    const int bestAudio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (bestAudio >= 0 && avcodec_find_decoder(raw->streams[bestAudio]->codecpar->codec_id)
        && raw->streams[bestAudio]->codecpar->sample_rate > 0
        && raw->streams[bestAudio]->codecpar->ch_layout.nb_channels > 0
        && raw->streams[bestAudio]->codecpar->ch_layout.nb_channels <= 64)
        d->audioIndex = bestAudio;

    // Encrypted tracks: marked by their sample entry, their stream side data or, for common
    // encryption without a protection header, on every packet.
    bool isProtected = false;
    // Only the chosen streams are checked; other encrypted streams in the file do not refuse it.
    for (int index : { d->audioIndex, d->videoIndex }) {
        if (index < 0)
            continue;
        const AVStream* st = raw->streams[index];
        if (isProtectedTag(st->codecpar->codec_tag)
            || av_stream_get_side_data(st, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr))
            isProtected = true;
    }
    if (!isProtected && (d->audioIndex >= 0 || d->videoIndex >= 0)) {
        tn::PacketPtr packet(av_packet_alloc());
        // Reads at most 64 packets of any stream, stopping at the first chosen-stream packet
        // carrying encryption info.
        for (int n = 0; n < 64 && av_read_frame(raw, packet.get()) >= 0; ++n) {
            const bool ours = packet->stream_index == d->audioIndex || packet->stream_index == d->videoIndex;
            if (ours && av_packet_get_side_data(packet.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr))
                isProtected = true;
            av_packet_unref(packet.get());
            if (isProtected)
                break;
        }
    }
    if (isProtected) {
        mv::logWarning(QStringLiteral("Protected content cannot be decoded (%1)").arg(path));
        if (error)
            *error = TNDemuxerErrorProtected;
        return nullptr;
    }

    // Container start time in microseconds, never negative; subtracting it makes the file's start
    // time 0. Sound before it is trimmed by place and pictures before it show at 0.
    d->origin = raw->start_time != AV_NOPTS_VALUE ? std::max<int64_t>(0, raw->start_time) : 0;

    if (d->audioIndex >= 0) {
        const AVStream* st = raw->streams[d->audioIndex];
        const AVCodecParameters* par = st->codecpar;
        d->channels = par->ch_layout.nb_channels;
        d->sampleRate = par->sample_rate;
        d->channelMask = tn::maskOf(par->ch_layout);
        AVSampleFormat f = AVSampleFormat(par->format);
        // TNSampleFormat has no 64-bit integer code, so such sound is decoded and then converted
        // to double.
        if (f == AV_SAMPLE_FMT_S64)
            f = AV_SAMPLE_FMT_DBL;
        else if (f == AV_SAMPLE_FMT_S64P)
            f = AV_SAMPLE_FMT_DBLP;
        else if (tn::fromAVSampleFormat(f) == TNSampleFormatNone)
            f = AV_SAMPLE_FMT_FLTP; // unknown until decoding: the decoder's output is converted to it
        d->decodedFormat = f;
        // The packed form of the decoded type, e.g. FLTP gives FLT: the layout of every handed-out
        // byte block.
        d->outFormat = av_get_packed_sample_fmt(f);
        d->sampleFormatCode = tn::fromAVSampleFormat(f);
        d->audioLength = d->streamEnd(st);
    }
    if (d->videoIndex >= 0) {
        const AVStream* st = raw->streams[d->videoIndex];
        const AVCodecParameters* par = st->codecpar;
        // The stream's aspect ratio wins over the codec's.
        AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
        int w = par->width;
        int h = par->height;
        // 720x576 with ratio 16:15 shows as 768x576; with 8:9 as 720x648.
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
            // Widen or heighten, never shrink: no source pixel is lost.
            if (sar.num > sar.den)
                w = int(av_rescale(w, sar.num, sar.den));
            else
                h = int(av_rescale(h, sar.den, sar.num));
        }
        if (w > kMaxSide || h > kMaxSide) { // an absurd aspect ratio: show the coded pixels
            w = par->width;
            h = par->height;
        }
        // At least one pixel on each side.
        d->displayWidth = std::max(1, w);
        d->displayHeight = std::max(1, h);
        d->rotation = rotationOf(st);
        // FFmpeg's frame-rate guess from the stream and container.
        const AVRational rate = av_guess_frame_rate(raw, const_cast<AVStream*>(st), nullptr);
        d->fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        d->videoLength = d->streamEnd(st);
    }
    return std::shared_ptr<TNDemuxerContext>(new TNDemuxerContext(std::move(d)));
}

bool TNDemuxerContext::audioStreamExist() const
{
    return d->audioIndex >= 0;
}
bool TNDemuxerContext::videoStreamExist() const
{
    return d->videoIndex >= 0;
}
// Lengths are kept in microseconds and converted to TNTimebase units here.
int64_t TNDemuxerContext::audioStreamLength() const
{
    return toCodecTime(d->audioLength, kMicroseconds);
}
int64_t TNDemuxerContext::videoStreamLength() const
{
    return toCodecTime(d->videoLength, kMicroseconds);
}
int32_t TNDemuxerContext::audioSampleFormat() const
{
    return d->sampleFormatCode;
}
int TNDemuxerContext::numberOfChannel() const
{
    return d->channels;
}
int TNDemuxerContext::audioSampleRate() const
{
    return d->sampleRate;
}
uint64_t TNDemuxerContext::audioChannelLayout() const
{
    return d->channelMask;
}
double TNDemuxerContext::frameRate() const
{
    return d->fps;
}

QSizeF TNDemuxerContext::videoDisplaySize() const
{
    if (d->videoIndex < 0)
        return {};
    // A quarter turn swaps width and height.
    if (d->rotation == 90 || d->rotation == 270)
        return QSizeF(d->displayHeight, d->displayWidth);
    return QSizeF(d->displayWidth, d->displayHeight);
}

// Null when the file has no sound or it has ended; each call hands out one decoded block or up to
// one second of silence.
std::shared_ptr<TNAudioFrame2> TNDemuxerContext::decodeNextAudioFrame()
{
    if (d->audioIndex < 0)
        return nullptr;
    d->decodeAudio();
    return d->takePending();
}

std::shared_ptr<TNVideoFrame2> TNDemuxerContext::decodeNextVideoFrame()
{
    if (d->videoIndex < 0)
        return nullptr;
    // Null when the file has no pictures, they have ended, or a picture could not be made.
    return d->decodeVideo();
}

// The furthest read offset of the two readers; 0 before any decode call has opened one. Compared
// against fileSize, it gives reading progress.
int64_t TNDemuxerContext::bytePosition() const
{
    int64_t position = 0;
    for (const StreamReader* reader : { d->audio.get(), d->video.get() }) {
        if (reader && reader->format && reader->format->pb)
            position = std::max<int64_t>(position, avio_tell(reader->format->pb));
    }
    return position;
}

int64_t TNDemuxerContext::fileSize() const
{
    // avio_size is negative or zero when the size is unknown; that is reported as 0.
    const int64_t size = d->facts && d->facts->pb ? avio_size(d->facts->pb) : -1;
    return size > 0 ? size : 0;
}
