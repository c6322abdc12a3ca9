/*
 * Dissolve needs no inputs beyond the shared ones, so no callback is given.
 */
#include "model/QVTransitionDissolve.h"

#include "model/QVTransitionFilterPrivate.h"

mv::ImageRef QVTransitionDissolve::compositeImageAtTimestamp(int64_t timestamp) const
{
    return filteredImageAtTimestamp(timestamp, QStringLiteral("CIDissolveTransition"), nullptr);
}
