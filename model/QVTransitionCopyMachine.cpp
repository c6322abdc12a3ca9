/*
 * Builds the picture for every Copy Machine direction through the shared filter path, taking the
 * angle from the subclass's direction.
 */
#include "model/QVTransitionCopyMachine.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionCopyMachine::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CICopyMachineTransition"),
        [&](mv::ImageFilter& filter, [[maybe_unused]] const Frame& frame,
            [[maybe_unused]] const QRectF& extent) {
            filter.setValue(float(qvtransition::sweepAngle(direction())), mv::kCIInputAngleKey);
            // The extent passed in belongs to the blended input picture, given as an x, y, width,
            // height vector.
            filter.setValue(qvtransition::rectVector(extent), mv::kCIInputExtentKey);
        });
}
