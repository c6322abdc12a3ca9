/*
 * Builds the Disintegrate With Mask picture through the shared filter path, using the shared mask
 * scaled to the input picture's extent. scaledMask does the scaling, and cachedMask keeps the
 * result under a lock. The mask is rebuilt only when the mask or the extent changes, so the scale
 * filter runs once per picture size.
 */
#include "model/QVTransitionDisintegrateWithMask.h"

#include "model/QVTransitionFilterPrivate.h"

#include <QTransform>
#include <cmath>

mv::ImageRef QVTransitionDisintegrateWithMask::scaledMask(const mv::ImageRef& mask, const QRectF& extent)
{
    if (!mask)
        return nullptr;
    const QRectF m = mask->extent();
    // A mask without size, or an empty picture, has no scale: no mask rather than a division by zero.
    if (!(m.width() > 0) || !(m.height() > 0) || !std::isfinite(m.width()) || !std::isfinite(m.height()))
        return nullptr;
    const float sx = float(extent.width() / m.width());
    // sy uses the extent's bottom edge, not its height: an extent of (0, 20, 400, 200) over a 100
    // by 100 mask gives sx 4 and sy 2.2.
    const float sy = float((extent.y() + extent.height()) / m.height());
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy))
        return nullptr;
    auto lanczos = mv::ImageFilter::filterWithName(QStringLiteral("CILanczosScaleTransform"));
    lanczos->setDefaults();
    lanczos->setValue(sy, mv::kCIInputScaleKey);
    // The height scales by inputScale and the width by inputScale times the aspect ratio, so sx /
    // sy leaves the width scaled by sx.
    lanczos->setValue(sx / sy, mv::kCIInputAspectRatioKey);
    lanczos->setImage(mask, mv::kCIInputImageKey);
    const mv::ImageRef scaled = lanczos->outputImage();
    if (!scaled)
        return nullptr;
    // Over the picture where it stands, not at the frame's left edge.
    return translateImage(scaled, extent.x() - scaled->extent().x(), 0);
}

mv::ImageRef QVTransitionDisintegrateWithMask::cachedMask(const QRectF& extent) const
{
    const mv::ImageRef mask = maskImage();
    std::lock_guard lock(m_maskLock);
    // A null scaled mask fails this test every time, so a mask that could not be scaled is retried
    // on each frame.
    if (m_mask != mask || m_maskExtent != extent || !m_scaledMask) {
        m_mask = mask;
        m_maskExtent = extent;
        m_scaledMask = scaledMask(mask, extent);
    }
    return m_scaledMask;
}

mv::ImageRef QVTransitionDisintegrateWithMask::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CIDisintegrateWithMaskTransition"),
        [&](mv::ImageFilter& filter, const Frame&, const QRectF& extent) {
            filter.setImage(cachedMask(extent), mv::kCIInputMaskImageKey);
            filter.setValue(8.0, QStringLiteral("inputShadowRadius"));
            filter.setValue(double(0.65f), QStringLiteral("inputShadowDensity"));
            filter.setValue(
                QVariant::fromValue(mv::FilterVector(10, -10)), QStringLiteral("inputShadowOffset"));
        });
}
