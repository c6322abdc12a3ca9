/*
 * Builds the picture for every Bars Swipe direction through the shared filter path; only the angle
 * differs between the four classes.
 */
#include "model/QVTransitionBarsSwipe.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionBarsSwipe::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CIBarsSwipeTransition"),
        [&](mv::ImageFilter& filter, [[maybe_unused]] const Frame& frame,
            [[maybe_unused]] const QRectF& extent) {
            // direction() is virtual, so each subclass picks its angle here; Left gives 0 radians.
            filter.setValue(float(qvtransition::sweepAngle(direction())), mv::kCIInputAngleKey);
            filter.setValue(40.0f, mv::kCIInputWidthKey);
            filter.setValue(20.0f, QStringLiteral("inputBarOffset"));
        });
}
