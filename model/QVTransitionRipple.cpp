/*
 * Sets the ripple filter's parameters through filteredImageAtTimestamp: a shading image, plus a
 * centre and an extent that are both taken from the frame's extent.
 */
#include "model/QVTransitionRipple.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionRipple::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CIRippleTransition"),
        [&](mv::ImageFilter& filter, [[maybe_unused]] const Frame& frame,
            [[maybe_unused]] const QRectF& extent) {
            filter.setImage(shadingImage(), QStringLiteral("inputShadingImage"));
            // Unlike the directional effects, the ripple takes no angle.
            filter.setValue(qvtransition::centreVector(extent), mv::kCIInputCenterKey);
            filter.setValue(qvtransition::rectVector(extent), mv::kCIInputExtentKey);
        });
}
