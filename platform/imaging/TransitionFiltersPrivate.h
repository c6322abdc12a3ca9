#pragma once
// The transition filters of the engine (dissolve, swipes, bars, copy machine, mod, flash, ripple,
// page curls, accordion fold, disintegrate with a mask), handed to the filter registry when it is
// first built.

#include "platform/imaging/ImageFilter.h"

#include <vector>

namespace mv {

struct FilterKind {
    QString name;
    QVariantMap defaults;
    ImageFilter::Builder builder;
};

std::vector<FilterKind> transitionFilterKinds();

} // namespace mv
