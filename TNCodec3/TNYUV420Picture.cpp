/*
 * Checks sizes and rectangles for YUV 4:2:0 pictures held in one buffer: the Y plane, then Cb,
 * then Cr. convertFromBGRA points the helper at the matching spot in each plane, so threads can
 * fill separate tiles.
 */
#include "TNCodec3/TNYUV420Picture.h"

#include "TNCodec3/TNPictureConvertPrivate.h"

std::shared_ptr<TNYUV420Picture> TNYUV420Picture::initWithSize(const QSize& size)
{
    // OR-ing the sizes sets the low bit when either is odd. The area is capped at 2^28 pixels, so
    // the buffer size and offsets stay small (1920×1080 passes, 1921×1080 fails).
    if (size.width() <= 0 || size.height() <= 0 || (size.width() | size.height()) & 1
        || int64_t(size.width()) * size.height() > (int64_t(1) << 28))
        return nullptr;
    return std::shared_ptr<TNYUV420Picture>(new TNYUV420Picture(size));
}

TNYUV420Picture::TNYUV420Picture(const QSize& size)
    : _size(size)
    , _data(size_t(size.width()) * size_t(size.height()) * 3 / 2)
{
}

bool TNYUV420Picture::convertFromBGRA(const uint8_t* bgra, std::ptrdiff_t bytesPerRow, const QRect& rect)
{
    // Rejects odd position or size, a rectangle not inside the picture, and rows shorter than the
    // picture's width at 4 bytes a pixel.
    if (!bgra || rect.isEmpty() || (rect.x() | rect.y() | rect.width() | rect.height()) & 1
        || !QRect(QPoint(0, 0), _size).contains(rect) || bytesPerRow < std::ptrdiff_t(_size.width()) * 4)
        return false;
    const ptrdiff_t w = _size.width();
    uint8_t* y = _data.data();
    uint8_t* cb = y + ySize();
    uint8_t* cr = cb + ySize() / 4;
    // Each plane pointer starts at the rectangle's corner, with chroma coordinates halved and a
    // stride of w/2: a rect at (4,2) in an 8-wide picture starts Y at 2·8+4 = 20 and chroma at
    // 1·4+2 = 6.
    const tn::YUV420Planes planes { y + rect.y() * w + rect.x(), cb + (rect.y() / 2) * (w / 2) + rect.x() / 2,
        cr + (rect.y() / 2) * (w / 2) + rect.x() / 2, w, w / 2, w / 2 };
    // The source is advanced to the same corner, with rows of bytesPerRow and 4 bytes a pixel.
    return tn::convertBGRAToYUV420(bgra + rect.y() * bytesPerRow + ptrdiff_t(rect.x()) * 4, bytesPerRow,
        rect.width(), rect.height(), planes);
}
