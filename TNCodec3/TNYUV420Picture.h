#pragma once
// A picture already in the encoder's pixel format: 8-bit YUV 4:2:0, BT.709, limited range, each
// chroma sample the mean of its 2 × 2 block. A data source may fill one beside the image of a
// TNVideoFrame2, on its own threads and tile by tile while the pixels are still in the cache; the
// muxer then copies it instead of converting the image on its own thread.

#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <vector>

class TNYUV420Picture {
public:
    // Nil unless both sizes are even and positive.
    static std::shared_ptr<TNYUV420Picture> initWithSize(const QSize& size);

    QSize size() const { return _size; }
    // Planes, rows packed: Y has width bytes a row, Cb and Cr width / 2.
    const uint8_t* y() const { return _data.data(); }
    const uint8_t* cb() const { return y() + ySize(); }
    const uint8_t* cr() const { return cb() + ySize() / 4; }

    // Converts `rect` (top-down pixels, even position and size, inside the picture) of a 32-bit
    // BGRA bitmap of the picture's size (first row the top; alpha not read). Safe from several
    // threads at once for rectangles that do not overlap. Answers false, converting nothing, for
    // an unusable rectangle.
    bool convertFromBGRA(const uint8_t* bgra, std::ptrdiff_t bytesPerRow, const QRect& rect);

private:
    explicit TNYUV420Picture(const QSize& size);
    size_t ySize() const { return size_t(_size.width()) * size_t(_size.height()); }

    QSize _size;
    std::vector<uint8_t> _data;
};
