/*
 * Sets the shadowed page-curl filter's parameters through filteredImageAtTimestamp; unlike the
 * plain curl it takes no shading image but a shadow.
 */
#include "model/QVTransitionPageCurlWithShadow.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionPageCurlWithShadow::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CIPageCurlWithShadowTransition"),
        [&](mv::ImageFilter& filter, [[maybe_unused]] const Frame& frame,
            [[maybe_unused]] const QRectF& extent) {
            filter.setImage(frame.input, QStringLiteral("inputBacksideImage"));
            filter.setValue(qvtransition::curlAngle(direction()), mv::kCIInputAngleKey);
            // The shadow's size of 0.6 and amount of 0.8 are fixed and are the same for all four
            // directions.
            filter.setValue(0.6, QStringLiteral("inputShadowSize"));
            filter.setValue(0.8, QStringLiteral("inputShadowAmount"));
            // The shadow uses the same extent rectangle as the effect itself.
            filter.setValue(qvtransition::rectVector(extent), QStringLiteral("inputShadowExtent"));
            filter.setValue(qvtransition::rectVector(extent), mv::kCIInputExtentKey);
        });
}
