/*
 * Sets the swipe filter's parameters through filteredImageAtTimestamp; the sweep angle follows the
 * direction.
 */
#include "model/QVTransitionSwipe.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionSwipe::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CISwipeTransition"),
        [&](mv::ImageFilter& filter, [[maybe_unused]] const Frame& frame,
            [[maybe_unused]] const QRectF& extent) {
            filter.setValue(qvtransition::rectVector(extent), mv::kCIInputExtentKey);
            filter.setValue(qvtransition::sweepAngle(direction()), mv::kCIInputAngleKey);
            // The band's opacity of 0.5 is fixed and is the same for all four directions.
            filter.setValue(0.5, QStringLiteral("inputOpacity"));
        });
}
