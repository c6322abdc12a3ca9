/*
 * Builds the Accordion Fold picture through the shared filter path, adding only fixed fold inputs.
 */
#include "model/QVTransitionAccordionFold.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionAccordionFold::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CIAccordionFoldTransition"),
        [&](mv::ImageFilter& filter, [[maybe_unused]] const Frame& frame,
            [[maybe_unused]] const QRectF& extent) {
            // These are constants, the same on every frame; frame and extent are not read.
            filter.setValue(20.0f, QStringLiteral("inputNumberOfFolds"));
            filter.setValue(0.4f, QStringLiteral("inputFoldShadowAmount"));
        });
}
