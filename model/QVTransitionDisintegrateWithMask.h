#pragma once
// The earlier picture breaks up in the order of the mask's brightness and casts a soft shadow on
// the later one. Drawn by "CIDisintegrateWithMaskTransition" with the shared mask image scaled
// over the earlier picture.

#include "model/QVTransition.h"

#include <QRectF>
#include <mutex>

class QVTransitionDisintegrateWithMask : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Disintegrate With Mask"); }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;

    // The mask laid over a picture of extent `extent`: scaled by sy = (E.y + E.h) / M.h and
    // sx = E.w / M.w through "CILanczosScaleTransform", its left edge moved to the picture's.
    // Null without a mask or for an empty extent.
    static mv::ImageRef scaledMask(const mv::ImageRef& mask, const QRectF& extent);

private:
    // The scaled mask of the last frame: the same for every frame of one picture size.
    mv::ImageRef cachedMask(const QRectF& extent) const;

    mutable std::mutex m_maskLock;
    mutable mv::ImageRef m_mask;
    mutable QRectF m_maskExtent;
    mutable mv::ImageRef m_scaledMask;
};
