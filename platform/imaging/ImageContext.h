#pragma once
// Renders engine images into 8-bit premultiplied BGRA bitmaps (QImage::Format_ARGB32_Premultiplied
// or a caller's buffer of that layout), tile by tile on a thread pool. A context holds no pixels
// between calls and may be used from several threads at once.

#include "platform/imaging/Image.h"

#include <QImage>
#include <QRectF>
#include <functional>
#include <memory>

namespace mv {

class ImageContext {
public:
    // threads: how many threads render the tiles of one call (0: one per core).
    explicit ImageContext(int threads = 0);
    // A context that draws into a bitmap it does not own; the bitmap must outlive the context.
    // A bitmap of another format is converted to ARGB32_Premultiplied first.
    static std::shared_ptr<ImageContext> withBitmap(QImage* bitmap);

    int threadCount() const { return m_threads; }
    void setThreadCount(int threads);
    int tileSize() const { return m_tile; }
    void setTileSize(int pixels);

    // The rectangle `rect` (image coordinates, y up) of the image at a scale: a new bitmap of
    // round(rect size × scale) pixels whose first row is the top. Null for a null image, an empty
    // or non-finite rectangle, or a result too large to allocate.
    QImage render(const ImageRef& image, const QRectF& rect, double scale = 1.0) const;
    // The image over its own extent at scale 1; null (nil) for an infinite extent.
    QImage render(const ImageRef& image) const;
    // The same into a caller's buffer of `size` pixels and `bytesPerRow` (BGRA premultiplied,
    // first row the top). Answers false (buffer untouched) where render would answer null.
    bool render(const ImageRef& image, const QRectF& rect, double scale, uchar* data, qsizetype bytesPerRow,
        const QSize& size) const;
    // The same, handing each finished tile's rectangle (top-down pixels of the buffer) to
    // `tileDone` on the thread that rendered it, while its pixels are still in that core's cache.
    bool render(const ImageRef& image, const QRectF& rect, double scale, uchar* data, qsizetype bytesPerRow,
        const QSize& size, const std::function<void(const QRect&)>& tileDone) const;

    // Draws `fromRect` of the image into `inRect` of the context's bitmap (pixels, y up from its
    // lower-left corner), laid over what the bitmap holds. Answers false without a bitmap.
    bool drawImage(const ImageRef& image, const QRectF& inRect, const QRectF& fromRect);
    QImage* bitmap() const { return m_bitmap; }

private:
    int m_threads = 0;
    int m_tile = 128;
    QImage* m_bitmap = nullptr;
};

} // namespace mv
