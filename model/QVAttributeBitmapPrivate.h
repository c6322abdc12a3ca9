#pragma once
// Bitmaps of the text and shape renderings: 32-bit premultiplied, fully transparent, at 72 dpi so
// that font points are pixels.

#include <QImage>
#include <cmath>

namespace qv_private {

// A document or a paste can carry any size; anything beyond these gives no bitmap.
inline constexpr double kMaxBitmapSide = 16384;
inline constexpr double kMaxBitmapPixels = 64.0 * 1024 * 1024;

// A bitmap of width × height truncated to whole pixels; null when a side is below one pixel, not
// finite or too large.
inline QImage makeAttributeBitmap(double width, double height)
{
    if (!std::isfinite(width) || !std::isfinite(height))
        return {};
    width = std::trunc(width);
    height = std::trunc(height);
    if (width < 1 || height < 1 || width > kMaxBitmapSide || height > kMaxBitmapSide
        || width * height > kMaxBitmapPixels)
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

} // namespace qv_private
