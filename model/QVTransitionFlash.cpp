/*
 * Builds the Flash picture through the shared filter path, with both inputs taken from the input
 * picture's extent.
 */
#include "model/QVTransitionFlash.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionFlash::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CIFlashTransition"),
        [&](mv::ImageFilter& filter, [[maybe_unused]] const Frame& frame,
            [[maybe_unused]] const QRectF& extent) {
            // The centre is the extent's midpoint: an extent of (0, 0, 100, 50) gives the centre
            // (50, 25).
            filter.setValue(qvtransition::centreVector(extent), mv::kCIInputCenterKey);
            filter.setValue(qvtransition::rectVector(extent), mv::kCIInputExtentKey);
        });
}
