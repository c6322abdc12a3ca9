/*
 * Runs one export on a thread of its own. A Writer built from a copy of the TNMuxerContext opens
 * the container and encoders, then pulls pictures and sound from the data source, always taking
 * whichever stream is behind, and writes packets until both streams end. Pictures reach the H.264
 * or HEVC encoder either by wrapping planes the source already converted or by converting the
 * frame's image here. Sound is resampled to the encoder's format and queued in a FIFO that cuts it
 * into encoder-sized frames. Progress and the final result code go to the block; a failed run
 * removes a file it created.
 */
#include "TNCodec3/TNMuxerTask.h"

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNFFmpegPrivate.h"
#include "TNCodec3/TNMuxerContext.h"
#include "TNCodec3/TNMuxerTaskDataSource.h"
#include "TNCodec3/TNPictureConvertPrivate.h"
#include "TNCodec3/TNTimestampsPrivate.h"
#include "TNCodec3/TNVideoFrame2.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// x264 "medium" is its own default and the best use of the modest bit rates an export asks for;
// x265 "fast" keeps HEVC exports within a few times the AVC time (its "medium" is far slower).
constexpr const char* kX264Preset = "medium";
constexpr const char* kX265Preset = "fast";

// MP4 exports always get a video stream; M4A, MP3 and WAV carry sound only.
const char* muxerName(int32_t container)
{
    switch (container) {
    case TNContainerFormatMP4:
        return "mp4";
    case TNContainerFormatM4A:
        return "ipod";
    case TNContainerFormatMP3:
        return "mp3";
    case TNContainerFormatWAV:
        return "wav";
    default:
        return nullptr;
    }
}

// PCM export always writes 16-bit little-endian integer samples, whatever sample format the frames
// arrive in.
const char* audioEncoderName(int codecID)
{
    switch (codecID) {
    case TNAudioCodecAAC:
        return "aac";
    case TNAudioCodecMP3:
        return "libmp3lame";
    case TNAudioCodecPCM:
        return "pcm_s16le";
    default:
        return nullptr;
    }
}

const char* videoEncoderName(int codecID)
{
    switch (codecID) {
    // 0 and TNVideoCodecAVC both pick libx264, matching the settings' rule that 0 counts as AVC.
    case 0:
    case TNVideoCodecAVC:
        return "libx264";
    case TNVideoCodecHEVC:
        return "libx265";
    default:
        return nullptr;
    }
}

// What each container holds: players expect these pairings, whatever else FFmpeg could write.
bool containerHolds(int32_t container, int codecID)
{
    switch (container) {
    case TNContainerFormatMP4:
        return codecID == 0 || codecID == TNVideoCodecAVC || codecID == TNVideoCodecHEVC
            || codecID == TNAudioCodecAAC || codecID == TNAudioCodecMP3;
    case TNContainerFormatM4A:
        return codecID == TNAudioCodecAAC;
    case TNContainerFormatMP3:
        return codecID == TNAudioCodecMP3;
    case TNContainerFormatWAV:
        return codecID == TNAudioCodecPCM;
    default:
        return false;
    }
}

// Does one export from start to finish on the task's thread; nothing else touches its state. Every
// step returns 0 or a TNMuxerResult code, and the first nonzero code ends the run.
class Writer {
public:
    Writer(TNMuxerTask* task, const TNMuxerContext& settings, TNMuxerTaskDataSource* source,
        const TNMuxerTaskBlock& block)
        : task(task)
        , settings(settings)
        , source(source)
        , block(block)
        , path(settings.filename())
    {
    }

    // setup, pump and finish run in that order, each only after the one before returned 0.
    int run()
    {
        int code = 0;
        try {
            code = setup();
            if (code == 0)
                code = pump();
            if (code == 0)
                code = finish();
        } catch (const std::exception& e) {
            // Nothing may escape the task's thread; a throwing data source fails the export.
            code = fail(TNMuxerResultEncodeFailed,
                QStringLiteral("Export stopped (%1): %2").arg(path, QString::fromUtf8(e.what())));
        }
        // A file is removed only if this run created it, so a path whose open failed is left as it
        // was.
        if (code != 0) {
            closeAll();
            if (createdFile)
                QFile::remove(path);
        }
        return code;
    }

private:
    TNMuxerTask* task;
    // Refers to the copy of the settings made on the task's thread, which outlives the Writer.
    const TNMuxerContext& settings;
    TNMuxerTaskDataSource* source;
    const TNMuxerTaskBlock& block;
    QString path;

    tn::OutputFormatPtr output;
    bool createdFile = false;
    bool headerWritten = false;
    // One packet is reused for every receive; av_interleaved_write_frame takes over its data and
    // leaves it blank.
    tn::PacketPtr packet { av_packet_alloc() };

    tn::CodecContextPtr videoEncoder;
    AVStream* videoStream = nullptr;
    tn::FramePtr videoFrame;
    int convertThreads = 1; // strips of each picture converted at once
    // Start value standing for no picture yet; each stamp is worked out from the previous one.
    int64_t lastVideoPts = INT64_MIN;
    // Compared with audioPosition in pump to choose which stream to pull next.
    int64_t videoPosition = 0; // end of the pictures written so far, TNTimebase units

    tn::CodecContextPtr audioEncoder;
    AVStream* audioStream = nullptr;
    tn::FramePtr audioFrame;
    tn::SwrPtr swr;
    // Input settings of the current converter; a frame that differs in any of the four makes
    // writeAudio drain this converter and build a new one.
    AVSampleFormat swrFormat = AV_SAMPLE_FMT_NONE;
    int swrRate = 0;
    uint64_t swrLayout = 0;
    int swrChannels = 0;
    tn::FifoPtr fifo;
    // Samples per encoder frame; 1024 is used for encoders without a fixed frame size.
    int frameSize = 1024;
    // When false, the final partial frame is padded with silence up to frameSize.
    bool smallLastFrame = true;
    // Time stamp of the next sound frame, counted in samples because the encoder's time base is
    // 1/rate.
    int64_t samplesWritten = 0;
    // Kept as a double so that fractional units from rates which do not divide TNTimebase still
    // add up over many frames.
    double audioPosition = 0; // end of the sound handed in so far, TNTimebase units

    // Whole export length from the data source; 0 or less turns progress reporting off.
    int64_t length = 0;
    int lastPercent = -1;

    void closeAll()
    {
        // Encoders are released before the output; the output's deleter closes the file only if
        // finish has not closed it already.
        videoEncoder.reset();
        audioEncoder.reset();
        output.reset();
    }

    int fail(int code, const QString& message)
    {
        mv::logError(message);
        return code;
    }

    // Encoders are opened before the file, so bad settings fail without leaving a file behind; the
    // streams must exist before the header is written.
    int setup()
    {
        const char* muxer = muxerName(settings.format());
        if (!muxer)
            return fail(TNMuxerResultUnsupportedFormat,
                QStringLiteral("Unknown container code %1 (%2)").arg(settings.format()).arg(path));
        const bool wantsVideo = settings.format() == TNContainerFormatMP4;
        // MP4 with no channels or no rate becomes a picture-only export; the other containers then
        // have nothing to write and fail.
        const bool wantsAudio = settings.numberOfChannels() > 0 && settings.samplerate() > 0;
        if (!wantsAudio && !wantsVideo)
            return fail(TNMuxerResultInvalidSettings, QStringLiteral("No sound settings for %1").arg(path));

        AVFormatContext* raw = nullptr;
        int ret = avformat_alloc_output_context2(&raw, nullptr, muxer, path.toUtf8().constData());
        if (ret < 0 || !raw)
            return fail(TNMuxerResultUnsupportedFormat,
                tn::errorText(QStringLiteral("Cannot make muxer"), path, ret));
        output.reset(raw);
        // With "auto", the WAV muxer switches to RF64 only when the size needs it.
        if (settings.format() == TNContainerFormatWAV)
            av_opt_set(output->priv_data, "rf64", "auto", 0); // long exports pass 4 GiB
        // The index goes before the data, so players and browsers start before the whole file
        // has arrived (the muxer moves it there when the file is finished).
        if (settings.format() == TNContainerFormatMP4 || settings.format() == TNContainerFormatM4A)
            av_opt_set(output->priv_data, "movflags", "+faststart", 0);

        if (wantsVideo) {
            if (int code = openVideo())
                return code;
        }
        if (wantsAudio) {
            if (int code = openAudio())
                return code;
        }

        ret = avio_open(&output->pb, path.toUtf8().constData(), AVIO_FLAG_WRITE);
        if (ret < 0)
            return fail(TNMuxerResultOpenOutputFailed,
                tn::errorText(QStringLiteral("Cannot create file"), path, ret));
        createdFile = true;
        // The muxer may change the streams' time bases here; encode rescales each packet to
        // st->time_base, so packet stamps stay correct.
        ret = avformat_write_header(output.get(), nullptr);
        if (ret < 0)
            return fail(
                TNMuxerResultWriteFailed, tn::errorText(QStringLiteral("Cannot write header"), path, ret));
        headerWritten = true;
        return 0;
    }

    int openVideo()
    {
        const char* name = videoEncoderName(settings.videoCodecID());
        if (!name)
            return fail(TNMuxerResultUnsupportedFormat,
                QStringLiteral("Unknown video codec %1 (%2)").arg(settings.videoCodecID()).arg(path));
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec)
            return fail(TNMuxerResultEncoderUnavailable,
                QStringLiteral("Encoder %1 is not available (%2)").arg(QString::fromLatin1(name), path));
        if (!containerHolds(settings.format(), settings.videoCodecID()))
            return fail(TNMuxerResultUnsupportedFormat,
                QStringLiteral("Container cannot hold %1 (%2)").arg(QString::fromLatin1(name), path));
        const double fps = settings.frameRate();
        // 4:2:0 needs even sizes: round odd ones down (pictures lose their last column or row).
        const int width = settings.width() & ~1;
        const int height = settings.height() & ~1;
        // The negated test also rejects a NaN frame rate.
        if (width < 2 || height < 2 || width > 16384 || height > 16384 || !(fps > 0 && fps <= 1000))
            return fail(TNMuxerResultInvalidSettings,
                QStringLiteral("Unusable picture settings %1x%2 at %3 fps (%4)")
                    .arg(settings.width())
                    .arg(settings.height())
                    .arg(fps)
                    .arg(path));
        videoStream = avformat_new_stream(output.get(), nullptr);
        videoEncoder.reset(avcodec_alloc_context3(codec));
        if (!videoStream || !videoEncoder)
            return fail(TNMuxerResultEncoderOpenFailed, QStringLiteral("Out of memory (%1)").arg(path));
        AVCodecContext* enc = videoEncoder.get();
        enc->width = width;
        enc->height = height;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational { 1, tn::kVideoTimescale };
        // av_d2q turns the rate into a fraction with terms up to 100000; for example, 29.97
        // becomes 2997/100.
        enc->framerate = av_d2q(fps, 100000);
        enc->sample_aspect_ratio = AVRational { 1, 1 };
        // A bit rate of 0 leaves the encoder's own rate control in place.
        if (settings.videoBitrate() > 0)
            enc->bit_rate = settings.videoBitrate();
        enc->color_primaries = AVCOL_PRI_BT709;
        enc->color_trc = AVCOL_TRC_BT709;
        enc->colorspace = AVCOL_SPC_BT709;
        enc->color_range = AVCOL_RANGE_MPEG;
        enc->chroma_sample_location = AVCHROMA_LOC_CENTER; // chroma is the mean of each 2 × 2 block
        // 0 lets the codec pick its own thread count.
        enc->thread_count = 0;
        // With a global header, the codec's setup data goes into the stream's extradata, as MP4
        // requires.
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        const QByteArray preset = settings.videoPreset().toUtf8();
        // avcodec_open2 takes out the options it used; the dictionary is freed afterwards in every
        // case.
        if (codec->id == AV_CODEC_ID_HEVC) {
            av_dict_set(&options, "preset", preset.isEmpty() ? kX265Preset : preset.constData(), 0);
            // Limits libx265's own console output to errors.
            av_dict_set(&options, "x265-params", "log-level=error", 0);
        } else {
            av_dict_set(&options, "preset", preset.isEmpty() ? kX264Preset : preset.constData(), 0);
        }
        int ret = avcodec_open2(enc, codec, &options);
        av_dict_free(&options);
        if (ret < 0)
            return fail(TNMuxerResultEncoderOpenFailed,
                tn::errorText(QStringLiteral("Cannot open video encoder"), path, ret));
        // The parameters are copied after the encoder opens so that the extradata it produced is
        // included.
        avcodec_parameters_from_context(videoStream->codecpar, enc);
        videoStream->time_base = enc->time_base;
        videoStream->avg_frame_rate = enc->framerate;
        if (codec->id == AV_CODEC_ID_HEVC)
            videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1'); // the tag players expect in mp4

        // Reusable frame for pictures converted on this thread; its colour settings are also
        // copied into frames made by wrap.
        videoFrame.reset(av_frame_alloc());
        videoFrame->format = enc->pix_fmt;
        videoFrame->width = width;
        videoFrame->height = height;
        videoFrame->color_primaries = AVCOL_PRI_BT709;
        videoFrame->color_trc = AVCOL_TRC_BT709;
        videoFrame->colorspace = AVCOL_SPC_BT709;
        videoFrame->color_range = AVCOL_RANGE_MPEG;
        videoFrame->chroma_location = AVCHROMA_LOC_CENTER;
        if (av_frame_get_buffer(videoFrame.get(), 0) < 0)
            return fail(TNMuxerResultEncoderOpenFailed, QStringLiteral("Out of memory (%1)").arg(path));
        // At most 4 strips, and never more than the usable processors.
        convertThreads = std::min(4, mv::usableProcessorCount());
        return 0;
    }

    int openAudio()
    {
        const char* name = audioEncoderName(settings.audioCodecID());
        if (!name)
            return fail(TNMuxerResultUnsupportedFormat,
                QStringLiteral("Unknown audio codec %1 (%2)").arg(settings.audioCodecID()).arg(path));
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec)
            return fail(TNMuxerResultEncoderUnavailable,
                QStringLiteral("Encoder %1 is not available (%2)").arg(QString::fromLatin1(name), path));
        if (!containerHolds(settings.format(), settings.audioCodecID()))
            return fail(TNMuxerResultUnsupportedFormat,
                QStringLiteral("Container cannot hold %1 (%2)").arg(QString::fromLatin1(name), path));
        const int rate = settings.samplerate();
        const int channels = settings.numberOfChannels();
        // A null rate list means any rate is accepted; otherwise the rate must appear in it. For
        // example, 22050 against a list of 44100 and 48000 fails.
        bool rateSupported = !codec->supported_samplerates;
        for (const int* r = codec->supported_samplerates; r && *r; ++r)
            rateSupported = rateSupported || *r == rate;
        if (!rateSupported || channels > 8 || (codec->id == AV_CODEC_ID_MP3 && channels > 2))
            return fail(TNMuxerResultInvalidSettings,
                QStringLiteral("Unusable sound settings %1 Hz, %2 channels (%3)")
                    .arg(rate)
                    .arg(channels)
                    .arg(path));

        audioStream = avformat_new_stream(output.get(), nullptr);
        audioEncoder.reset(avcodec_alloc_context3(codec));
        if (!audioStream || !audioEncoder)
            return fail(TNMuxerResultEncoderOpenFailed, QStringLiteral("Out of memory (%1)").arg(path));
        AVCodecContext* enc = audioEncoder.get();
        // The encoder's first listed sample format is used, or S16 when it lists none; swr
        // converts every input to it.
        enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        enc->sample_rate = rate;
        // The encoder always uses the default layout for the channel count; input layouts are
        // mapped onto it by the converter.
        av_channel_layout_default(&enc->ch_layout, channels);
        enc->time_base = AVRational { 1, rate };
        // PCM has a fixed bit rate set by its format, so no bit rate is passed to it.
        if (settings.audioBitrate() > 0 && codec->id != AV_CODEC_ID_PCM_S16LE)
            enc->bit_rate = settings.audioBitrate();
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int ret = avcodec_open2(enc, codec, nullptr);
        if (ret < 0)
            return fail(TNMuxerResultEncoderOpenFailed,
                tn::errorText(QStringLiteral("Cannot open audio encoder"), path, ret));
        avcodec_parameters_from_context(audioStream->codecpar, enc);
        audioStream->time_base = enc->time_base;

        const bool variable = codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
        frameSize = enc->frame_size > 0 && !variable ? enc->frame_size : 1024;
        smallLastFrame = variable || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        // Space for four frames to start with; av_audio_fifo_write grows the queue when more is
        // needed.
        fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, channels, frameSize * 4));
        audioFrame.reset(av_frame_alloc());
        audioFrame->format = enc->sample_fmt;
        audioFrame->sample_rate = rate;
        av_channel_layout_copy(&audioFrame->ch_layout, &enc->ch_layout);
        // nb_samples is set before av_frame_get_buffer so that the buffer holds a full frame.
        audioFrame->nb_samples = frameSize;
        if (!fifo || av_frame_get_buffer(audioFrame.get(), 0) < 0)
            return fail(TNMuxerResultEncoderOpenFailed, QStringLiteral("Out of memory (%1)").arg(path));
        return 0;
    }

    // Sends one frame (null: flush) and writes every packet that comes out.
    int encode(AVCodecContext* enc, AVStream* st, AVFrame* frame)
    {
        // A null frame starts the flush; after that, receive yields the remaining packets and then
        // EOF.
        int ret = avcodec_send_frame(enc, frame);
        if (ret < 0)
            return fail(
                TNMuxerResultEncodeFailed, tn::errorText(QStringLiteral("Encoding failed"), path, ret));
        for (;;) {
            ret = avcodec_receive_packet(enc, packet.get());
            // EAGAIN means the encoder needs more input; EOF means a flush has been drained. Both
            // end this call without error.
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return 0;
            if (ret < 0)
                return fail(
                    TNMuxerResultEncodeFailed, tn::errorText(QStringLiteral("Encoding failed"), path, ret));
            // Encoder stamps are rescaled to the stream's time base, which the header may have
            // changed.
            av_packet_rescale_ts(packet.get(), enc->time_base, st->time_base);
            packet->stream_index = st->index;
            ret = av_interleaved_write_frame(output.get(), packet.get());
            if (ret < 0)
                return fail(
                    TNMuxerResultWriteFailed, tn::errorText(QStringLiteral("Writing failed"), path, ret));
        }
    }

    // The frame's image into the encoder's frame.
    int convertPicture(QImage image)
    {
        if (image.isNull() || image.width() <= 0 || image.height() <= 0)
            return fail(
                TNMuxerResultBadFrame, QStringLiteral("Empty picture handed to the muxer (%1)").arg(path));
        // Other layouts are brought to RGB32, one of the three 32-bit layouts passed on to
        // convertBGRAToYUV420.
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
            && image.format() != QImage::Format_ARGB32_Premultiplied)
            image = image.convertToFormat(QImage::Format_RGB32);
        const int width = videoEncoder->width, height = videoEncoder->height;
        // A picture of the encoder's size, or one column or row more (an odd size rounded down),
        // is taken as it is, less that column or row; any other size is scaled to fit.
        if (image.width() < width || image.width() > width + 1 || image.height() < height
            || image.height() > height + 1) {
            image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
                && image.format() != QImage::Format_ARGB32_Premultiplied)
                image = image.convertToFormat(QImage::Format_RGB32);
            // scaled gives a null image when it cannot allocate, which shows up here as a wrong
            // size.
            if (image.width() != width || image.height() != height)
                return fail(TNMuxerResultEncodeFailed, QStringLiteral("Out of memory (%1)").arg(path));
        }
        const tn::YUV420Planes planes { videoFrame->data[0], videoFrame->data[1], videoFrame->data[2],
            videoFrame->linesize[0], videoFrame->linesize[1], videoFrame->linesize[2] };
        if (!tn::convertBGRAToYUV420(
                image.constBits(), image.bytesPerLine(), width, height, planes, convertThreads))
            return fail(TNMuxerResultEncodeFailed, QStringLiteral("Cannot convert pictures (%1)").arg(path));
        return 0;
    }

    // An encoder frame over the planes of a picture the source converted already, holding the
    // picture until the encoder lets go of it: nothing is copied on this thread.
    tn::FramePtr wrap(const std::shared_ptr<const TNYUV420Picture>& picture)
    {
        tn::FramePtr f(av_frame_alloc());
        // Copying properties from videoFrame gives wrapped pictures the same colour settings as
        // converted ones.
        if (!f || av_frame_copy_props(f.get(), videoFrame.get()) < 0)
            return nullptr;
        f->format = videoFrame->format;
        f->width = videoFrame->width;
        f->height = videoFrame->height;
        // The heap-held shared_ptr keeps the picture alive until the last reference to the buffer
        // is released, which may happen inside the encoder long after this call returns.
        auto* holder = new std::shared_ptr<const TNYUV420Picture>(picture);
        // The buffer spans width*height*3/2 bytes starting at the Y plane; for 1920x1080 that is
        // 3110400 bytes.
        const size_t bytes = size_t(f->width) * size_t(f->height) * 3 / 2;
        f->buf[0] = av_buffer_create(
            const_cast<uint8_t*>(picture->y()), bytes,
            [](void* opaque, uint8_t*) {
                delete static_cast<std::shared_ptr<const TNYUV420Picture>*>(opaque);
            },
            holder, AV_BUFFER_FLAG_READONLY);
        // If the buffer was not created, nothing owns holder, so it is deleted here.
        if (!f->buf[0]) {
            delete holder;
            return nullptr;
        }
        f->data[0] = const_cast<uint8_t*>(picture->y());
        f->data[1] = const_cast<uint8_t*>(picture->cb());
        f->data[2] = const_cast<uint8_t*>(picture->cr());
        // Line sizes are the plane widths: Y is width bytes, each chroma plane is width/2 bytes.
        f->linesize[0] = f->width;
        f->linesize[1] = f->linesize[2] = f->width / 2;
        return f;
    }

    int writeVideo(const TNVideoFrame2& frame)
    {
        const int width = videoEncoder->width, height = videoEncoder->height;
        tn::FramePtr wrapped;
        // A ready picture is used only when it matches the encoder's size; otherwise, or when wrap
        // fails, the frame's image is converted.
        if (const auto ready = frame.yuv420(); ready && ready->size() == QSize(width, height))
            wrapped = wrap(ready);
        if (!wrapped) {
            // The encoder may still hold the previous picture in videoFrame; making it writable
            // gives a fresh buffer instead of overwriting data the encoder still needs.
            if (av_frame_make_writable(videoFrame.get()) < 0)
                return fail(TNMuxerResultEncodeFailed, QStringLiteral("Out of memory (%1)").arg(path));
            if (int code = convertPicture(frame.cgImage()))
                return code;
        }
        AVFrame* out = wrapped ? wrapped.get() : videoFrame.get();

        // A frame without its own duration lasts one frame period; at 25 fps that is
        // TNTimebase/25, rounded.
        const int64_t frameDuration = int64_t(std::llround(double(TNTimebase) / settings.frameRate()));
        const int64_t duration = frame.duration() > 0 ? frame.duration() : frameDuration;
        lastVideoPts = tn::videoStreamStamp(frame.timeStamp(), duration, lastVideoPts, TNTimebase);
        out->pts = lastVideoPts;
        // The stamp is in kVideoTimescale units; videoPosition is the end of this picture in
        // TNTimebase units, which pump compares with audioPosition.
        videoPosition = av_rescale(lastVideoPts, TNTimebase, tn::kVideoTimescale) + duration;
        return encode(videoEncoder.get(), videoStream, out);
    }

    int writeAudio(const TNAudioFrame2& frame)
    {
        const AVSampleFormat format
            = tn::toAVSampleFormat(TNAudioFrame2::packedSampleFormat(frame.sampleFormat()));
        const int channels = frame.numberOfChannel();
        const int rate = frame.sampleRate();
        const int count = frame.numberOfSamples();
        const QByteArray bytes = frame.dataOfPackedSamples();
        // The data must hold count*channels*bytes-per-sample bytes; for example, 1024 stereo S16
        // samples need 4096 bytes.
        if (format == AV_SAMPLE_FMT_NONE || channels <= 0 || rate <= 0 || count < 0
            || bytes.size() < qsizetype(count) * channels * av_get_bytes_per_sample(format))
            return fail(
                TNMuxerResultBadFrame, QStringLiteral("Unusable sound handed to the muxer (%1)").arg(path));
        if (count == 0)
            return 0;
        if (!swr || format != swrFormat || rate != swrRate || channels != swrChannels
            || frame.channelLayout() != swrLayout) {
            // Samples the old converter still buffers are drained into the queue first, so a
            // change of input format loses no sound.
            if (swr) {
                if (int code = convert(nullptr, 0))
                    return code;
            }
            SwrContext* raw = nullptr;
            // A mask that does not fit the channel count falls back to the default layout for that
            // count.
            AVChannelLayout in = tn::channelLayoutFor(frame.channelLayout(), channels);
            int ret = swr_alloc_set_opts2(&raw, &audioEncoder->ch_layout, audioEncoder->sample_fmt,
                audioEncoder->sample_rate, &in, format, rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            if (ret >= 0)
                ret = swr_init(raw);
            if (ret < 0) {
                swr_free(&raw);
                return fail(TNMuxerResultEncodeFailed,
                    tn::errorText(QStringLiteral("Cannot convert sound"), path, ret));
            }
            swr.reset(raw);
            swrFormat = format;
            swrRate = rate;
            swrChannels = channels;
            swrLayout = frame.channelLayout();
        }
        // Each frame adds its own length at its own rate, so a rate change mid-export still adds
        // up: 480 samples at 48000 Hz add TNTimebase/100.
        audioPosition += double(count) * double(TNTimebase) / rate;
        return convert(reinterpret_cast<const uint8_t*>(bytes.constData()), count);
    }

    // Converts interleaved input (null: what the converter holds) into the queue of encoder frames,
    // then encodes every whole frame.
    int convert(const uint8_t* in, int count)
    {
        // swr_get_out_samples bounds the output, including samples the converter buffers; with
        // null input it covers what a drain returns. At 0, conversion is skipped and only the
        // queue is encoded.
        const int capacity = swr_get_out_samples(swr.get(), count);
        if (capacity > 0) {
            uint8_t** planes = nullptr;
            int ret = av_samples_alloc_array_and_samples(
                &planes, nullptr, audioEncoder->ch_layout.nb_channels, capacity, audioEncoder->sample_fmt, 0);
            if (ret < 0)
                return fail(TNMuxerResultEncodeFailed, QStringLiteral("Out of memory (%1)").arg(path));
            // Interleaved input uses a single plane pointer.
            const uint8_t* inputs[1] = { in };
            const int got = swr_convert(swr.get(), planes, capacity, in ? inputs : nullptr, count);
            if (got > 0)
                ret = av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes), got);
            // The sample data is freed before the pointer array that held it.
            av_freep(&planes[0]);
            av_freep(&planes);
            if (got < 0 || ret < 0)
                return fail(TNMuxerResultEncodeFailed,
                    tn::errorText(QStringLiteral("Cannot convert sound"), path, got < 0 ? got : ret));
        }
        // Only whole frames are encoded here; any remainder waits in the queue for more sound or
        // the final call.
        return encodeQueued(false);
    }

    int encodeQueued(bool last)
    {
        // Full frames always go out; with last set, the final partial frame goes out too.
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (last && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(av_audio_fifo_size(fifo.get()), frameSize);
            if (av_frame_make_writable(audioFrame.get()) < 0)
                return fail(TNMuxerResultEncodeFailed, QStringLiteral("Out of memory (%1)").arg(path));
            // Restored to full size on each pass, because a short last frame lowers it.
            audioFrame->nb_samples = frameSize;
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(audioFrame->data), n) < n)
                return fail(TNMuxerResultEncodeFailed, QStringLiteral("Sound queue failed (%1)").arg(path));
            // For example, with a frame size of 1024 and 300 samples left, the encoder gets either
            // a 300-sample frame or 300 samples followed by 724 samples of silence.
            if (n < frameSize) {
                if (smallLastFrame)
                    audioFrame->nb_samples = n;
                else
                    av_samples_set_silence(audioFrame->data, n, frameSize - n,
                        audioEncoder->ch_layout.nb_channels, audioEncoder->sample_fmt);
            }
            // Padding samples count toward samplesWritten, so stamps keep following the samples
            // actually encoded.
            audioFrame->pts = samplesWritten;
            samplesWritten += audioFrame->nb_samples;
            if (int code = encode(audioEncoder.get(), audioStream, audioFrame.get()))
                return code;
        }
        return 0;
    }

    // Progress is set by the furthest-behind stream still running: with a 10 s export, pictures at
    // 4 s and sound at 5 s give 40. Percent values only rise, and the block is called only when
    // the value grows.
    void reportProgress(bool videoDone, bool audioDone)
    {
        if (length <= 0)
            return;
        double position = double(length);
        if (!videoDone)
            position = std::min(position, double(videoPosition));
        if (!audioDone)
            position = std::min(position, audioPosition);
        const int percent = std::clamp(int(std::floor(position * 100.0 / double(length))), 0, 100);
        if (percent > lastPercent) {
            lastPercent = percent;
            if (block)
                block(TNMuxerTaskActionProgress, percent);
        }
    }

    // Each pass pulls one frame from one stream; a null frame from the source ends that stream and
    // flushes its encoder. The loop ends when both streams are done, or when either one is absent
    // from the start.
    int pump()
    {
        length = source->TNMuxerTaskLength(task);
        bool videoDone = !videoEncoder;
        bool audioDone = !audioEncoder;
        while (!videoDone || !audioDone) {
            // Pull whichever stream is behind, so the two stay interleaved in the file.
            const bool pullVideo = !videoDone && (audioDone || double(videoPosition) <= audioPosition);
            if (pullVideo) {
                std::shared_ptr<TNVideoFrame2> frame = source->TNMuxerTaskGetVideoFrame(task);
                if (!frame) {
                    videoDone = true;
                    if (int code = encode(videoEncoder.get(), videoStream, nullptr))
                        return code;
                } else if (int code = writeVideo(*frame)) {
                    return code;
                }
            } else {
                std::shared_ptr<TNAudioFrame2> frame = source->TNMuxerTaskGetAudioFrame(task);
                if (!frame) {
                    audioDone = true;
                    // The converter is drained first, then the short remainder is encoded, then
                    // the encoder is flushed, so no samples are lost.
                    if (swr) {
                        if (int code = convert(nullptr, 0))
                            return code;
                    }
                    if (int code = encodeQueued(true))
                        return code;
                    if (int code = encode(audioEncoder.get(), audioStream, nullptr))
                        return code;
                } else if (int code = writeAudio(*frame)) {
                    return code;
                }
            }
            reportProgress(videoDone, audioDone);
        }
        return 0;
    }

    int finish()
    {
        // For MP4 and M4A, the trailer is where the muxer moves the index to the front of the
        // file.
        int ret = av_write_trailer(output.get());
        if (ret < 0)
            return fail(
                TNMuxerResultWriteFailed, tn::errorText(QStringLiteral("Cannot finish file"), path, ret));
        // The file is closed here so that a failed final write is reported instead of being lost
        // in the deleter.
        ret = avio_closep(&output->pb);
        if (ret < 0)
            return fail(
                TNMuxerResultWriteFailed, tn::errorText(QStringLiteral("Cannot close file"), path, ret));
        closeAll();
        return 0;
    }
};

} // namespace

// mutex guards dataSource, started and done; finished is signalled once done becomes true.
struct TNMuxerTask::Private {
    std::shared_ptr<TNMuxerContext> context;
    mutable std::mutex mutex;
    std::condition_variable finished;
    std::shared_ptr<TNMuxerTaskDataSource> dataSource;
    bool started = false;
    bool done = false;
};

TNMuxerTask::TNMuxerTask(std::shared_ptr<TNMuxerContext> context)
    : d(std::make_unique<Private>())
{
    d->context = std::move(context);
}

TNMuxerTask::~TNMuxerTask() = default;

std::shared_ptr<TNMuxerTask> TNMuxerTask::initWithMuxerContext(std::shared_ptr<TNMuxerContext> context)
{
    // A task without settings is never created.
    if (!context)
        return nullptr;
    return std::shared_ptr<TNMuxerTask>(new TNMuxerTask(std::move(context)));
}

std::shared_ptr<TNMuxerContext> TNMuxerTask::muxerContext() const
{
    return d->context;
}

// Only takes effect before the start, because startMuxerWithBlock copies the source when it
// starts.
void TNMuxerTask::setDataSource(std::shared_ptr<TNMuxerTaskDataSource> dataSource)
{
    std::lock_guard lock(d->mutex);
    d->dataSource = std::move(dataSource);
}

std::shared_ptr<TNMuxerTaskDataSource> TNMuxerTask::dataSource() const
{
    std::lock_guard lock(d->mutex);
    return d->dataSource;
}

// Needs the task to be owned by a shared_ptr, for shared_from_this. A second call reports
// TNMuxerResultAlreadyStarted on the calling thread and does nothing else.
void TNMuxerTask::startMuxerWithBlock(TNMuxerTaskBlock block)
{
    std::shared_ptr<TNMuxerTaskDataSource> source;
    {
        std::lock_guard lock(d->mutex);
        if (d->started) {
            if (block)
                block(TNMuxerTaskActionComplete, TNMuxerResultAlreadyStarted);
            return;
        }
        d->started = true;
        source = d->dataSource;
    }
    tn::initialize();
    // Capturing self keeps the task alive until the thread ends, even if every caller lets go of
    // it.
    std::thread([self = shared_from_this(), block = std::move(block), source = std::move(source)]() mutable {
        if (block)
            block(TNMuxerTaskActionStart, 0);
        int code = TNMuxerResultNoDataSource;
        if (source) {
            // The settings are copied, so changes to the context after the start do not affect
            // this export.
            const TNMuxerContext settings = *self->d->context;
            Writer writer(self.get(), settings, source.get(), block);
            code = writer.run();
        } else {
            mv::logError(QStringLiteral("Muxer task started without a data source"));
        }
        // Both references to the source are dropped before the completion block runs.
        source.reset();
        {
            std::lock_guard lock(self->d->mutex);
            self->d->dataSource.reset(); // breaks the cycle with a data source that holds the task
        }
        if (block)
            block(TNMuxerTaskActionComplete, code);
        {
            std::lock_guard lock(self->d->mutex);
            self->d->done = true;
        }
        self->d->finished.notify_all();
    }).detach();
}

// Returns at once if the task was never started. Calling it from inside the block would wait
// forever, since done is set only after the block returns.
void TNMuxerTask::waitUntilDone()
{
    std::unique_lock lock(d->mutex);
    if (!d->started)
        return;
    d->finished.wait(lock, [this] { return d->done; });
}
