/*
 * Builds the move-in picture by laying the output, translated by the shared push geometry for the
 * eased progress, over the unmoved input.
 */
#include "model/QVTransitionMoveIn.h"

#include "model/QVTransitionBase.h"
#include "model/QVTransitionGeometryPrivate.h"

mv::ImageRef QVTransitionMoveIn::compositeImageAtTimestamp(int64_t timestamp) const
{
    const Frame frame = blendedFrameAtTimestamp(timestamp);
    // Without both pictures there is nothing to slide, so the output, which may be null, is
    // answered as is.
    if (!frame.output || !frame.input)
        return frame.output;
    const double p = QVTransitionBase::finalPercent(progressAtTimestamp(timestamp), QVTimeFunctionEaseOut);
    const auto offsets
        = qvtransition::pushOffsets(direction(), frame.input->extent(), frame.output->extent(), p);
    return QVTransitionBase::sourceOverImage(
        translateImage(frame.output, offsets.output.x(), offsets.output.y()), frame.input);
}
