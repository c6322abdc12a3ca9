#pragma once
// What a transition effect pulls from its owner: the earlier and the later slide's pictures and
// opacities at a time in microseconds from the start of the overlap. The earlier slide's picture
// is the effect's input image, the later slide's its output image. Pictures carry no opacity of
// their own; the effect applies the two opacities itself. Called on the composing thread.

#include "platform/imaging/Image.h"

#include <cstdint>

class QVTransitionDataSource {
public:
    virtual ~QVTransitionDataSource() = default;

    virtual mv::ImageRef inputImageAtTimestamp(int64_t timestamp) const = 0;
    virtual mv::ImageRef outputImageAtTimestamp(int64_t timestamp) const = 0;
    virtual double alphaOfInputImageAtTimestamp(int64_t timestamp) const = 0;
    virtual double alphaOfOutputImageAtTimestamp(int64_t timestamp) const = 0;
};
