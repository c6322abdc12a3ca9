/*
 * Sets the page-curl filter's parameters through filteredImageAtTimestamp, which passes the frame
 * and extent into the lambda.
 */
#include "model/QVTransitionPageCurl.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionPageCurl::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CIPageCurlTransition"),
        [&](mv::ImageFilter& filter, [[maybe_unused]] const Frame& frame,
            [[maybe_unused]] const QRectF& extent) {
            // The input is also given as the back side of the curling page.
            filter.setImage(frame.input, QStringLiteral("inputBacksideImage"));
            filter.setImage(shadingImage(), QStringLiteral("inputShadingImage"));
            // The angle follows the direction, and the extent is the frame's extent as a vector.
            filter.setValue(qvtransition::curlAngle(direction()), mv::kCIInputAngleKey);
            filter.setValue(qvtransition::rectVector(extent), mv::kCIInputExtentKey);
        });
}
