#include "model/QVRenderImage.h"

#include "platform/foundation/Log.h"

#include <cmath>

std::shared_ptr<QVRenderImage> QVRenderImage::initWithSize(double width, double height)
{
    // Sizes that do not truncate to at least one pixel, or that no bitmap could hold, fail
    // before any conversion.
    constexpr double kLimit = 32768.0;
    const bool usable = std::isfinite(width) && std::isfinite(height) && width >= 1.0 && height >= 1.0
        && width < kLimit && height < kLimit;
    std::shared_ptr<QVRenderImage> target(new QVRenderImage);
    if (usable)
        target->m_bitmap
            = QImage(int(unsigned(width)), int(unsigned(height)), QImage::Format_ARGB32_Premultiplied);
    if (target->m_bitmap.isNull()) {
        mv::logError(QStringLiteral("Failed to create bitmap context."));
        return nullptr;
    }
    target->m_bitmap.fill(Qt::transparent);
    target->m_size = QSizeF(width, height);
    return target;
}

std::shared_ptr<mv::ImageContext> QVRenderImage::context()
{
    return mv::ImageContext::withBitmap(&m_bitmap);
}

QImage QVRenderImage::image() const
{
    return m_bitmap.copy();
}
