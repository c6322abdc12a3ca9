#pragma once
// One picture with its time stamp and duration (TNTimebase units).

#include "TNCodec3/TNYUV420Picture.h"

#include <QImage>
#include <cstdint>
#include <memory>

class TNVideoFrame2 {
public:
    // Nil for a null image. The image is shared, not copied (QImage is implicitly shared).
    static std::shared_ptr<TNVideoFrame2> initWithCGImage(const QImage& image);

    // The picture: Format_RGB32 for opaque sources, Format_ARGB32_Premultiplied with alpha, at the
    // display size and orientation. Shares the pixels; the caller's copy is its own.
    QImage cgImage() const { return _image; }
    int64_t timeStamp() const { return _timeStamp; }
    void setTimeStamp(int64_t timeStamp) { _timeStamp = timeStamp; }
    int64_t duration() const { return _duration; }
    void setDuration(int64_t duration) { _duration = duration; }
    // The same picture already converted for the encoder (optional; nil by default). The muxer
    // takes it when its size is the encoder's, so it must show exactly what the image shows.
    std::shared_ptr<const TNYUV420Picture> yuv420() const { return _yuv420; }
    void setYuv420(std::shared_ptr<const TNYUV420Picture> picture) { _yuv420 = std::move(picture); }

private:
    explicit TNVideoFrame2(QImage image)
        : _image(std::move(image))
    {
    }

    QImage _image;
    int64_t _timeStamp = 0;
    int64_t _duration = 0;
    std::shared_ptr<const TNYUV420Picture> _yuv420;
};
