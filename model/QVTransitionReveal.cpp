/*
 * Builds the reveal picture: the input, moved by the reveal offset for the eased progress, fades
 * as it moves and is laid over the output.
 */
#include "model/QVTransitionReveal.h"

#include "model/QVTransitionBase.h"
#include "model/QVTransitionGeometryPrivate.h"

mv::ImageRef QVTransitionReveal::compositeImageAtTimestamp(int64_t timestamp) const
{
    // The input's alpha is applied together with the fade, after the move.
    const Frame frame = blendedFrameAtTimestamp(timestamp, false);
    if (!frame.output || !frame.input)
        return frame.output;
    const double p = QVTransitionBase::finalPercent(progressAtTimestamp(timestamp), QVTimeFunctionEaseOut);
    const QPointF offset
        = qvtransition::revealOffset(direction(), frame.input->extent(), frame.output->extent(), p);
    // The fade multiplies into the input's own alpha; at p 0.25 and an inputAlpha of 1, the moved
    // input is drawn at 0.75.
    const mv::ImageRef moved = QVTransitionBase::blendImage(
        translateImage(frame.input, offset.x(), offset.y()), (1 - p) * frame.inputAlpha);
    return QVTransitionBase::sourceOverImage(moved, frame.output);
}
