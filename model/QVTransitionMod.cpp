/*
 * Builds the Mod picture through the shared filter path, centring the effect on the input
 * picture's extent.
 */
#include "model/QVTransitionMod.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionMod::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CIModTransition"),
        [&](mv::ImageFilter& filter, [[maybe_unused]] const Frame& frame,
            [[maybe_unused]] const QRectF& extent) {
            filter.setValue(qvtransition::centreVector(extent), mv::kCIInputCenterKey);
        });
}
