#pragma once
// Settings of one export: output file, container, and the video and audio encoder settings.
// Plain values; read by TNMuxerTask when it starts.

#include <QString>
#include <cstdint>
#include <memory>

class TNMuxerContext {
public:
    // `format` is a TNContainerFormat code; an unknown code makes the task fail with
    // TNMuxerResultUnsupportedFormat. Nil for an empty path.
    static std::shared_ptr<TNMuxerContext> initWithFilename(const QString& path, int32_t format);

    QString filename() const { return _filename; }
    int32_t format() const { return _format; }

    double frameRate() const { return _frameRate; }
    void setFrameRate(double frameRate) { _frameRate = frameRate; }
    // Pixels; the encoder rounds odd sizes down to even (pictures lose their last column or row).
    int width() const { return _width; }
    void setWidth(int width) { _width = width; }
    int height() const { return _height; }
    void setHeight(int height) { _height = height; }
    int videoCodecID() const { return _videoCodecID; } // TNCodecID; 0 counts as AVC
    void setVideoCodecID(int codecID) { _videoCodecID = codecID; }
    int videoBitrate() const { return _videoBitrate; } // bits per second
    void setVideoBitrate(int bitrate) { _videoBitrate = bitrate; }
    // x264/x265 speed preset ("veryfast", "medium", ...); empty keeps the encoder's usual one
    // ("medium" for AVC, "fast" for HEVC). An unknown name makes the encoder fail to open.
    QString videoPreset() const { return _videoPreset; }
    void setVideoPreset(const QString& preset) { _videoPreset = preset; }

    int audioCodecID() const { return _audioCodecID; } // TNCodecID
    void setAudioCodecID(int codecID) { _audioCodecID = codecID; }
    int sampleFormat() const { return _sampleFormat; } // TNSampleFormat of the frames handed in
    void setSampleFormat(int sampleFormat) { _sampleFormat = sampleFormat; }
    int numberOfChannels() const { return _numberOfChannels; }
    void setNumberOfChannels(int channels) { _numberOfChannels = channels; }
    int samplerate() const { return _samplerate; }
    void setSamplerate(int samplerate) { _samplerate = samplerate; }
    int audioBitrate() const { return _audioBitrate; }
    void setAudioBitrate(int bitrate) { _audioBitrate = bitrate; }

private:
    TNMuxerContext(QString filename, int32_t format)
        : _filename(std::move(filename))
        , _format(format)
    {
    }

    QString _filename;
    int32_t _format;
    double _frameRate = 0;
    int _width = 0;
    int _height = 0;
    int _videoCodecID = 1;
    int _videoBitrate = 0;
    QString _videoPreset;
    int _audioCodecID = 100;
    int _sampleFormat = 1;
    int _numberOfChannels = 2;
    int _samplerate = 48000;
    int _audioBitrate = 160000;
};
