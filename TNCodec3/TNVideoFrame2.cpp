/*
 * Wraps a non-null QImage in a shared frame and answers nullptr for a null image.
 */
#include "TNCodec3/TNVideoFrame2.h"

std::shared_ptr<TNVideoFrame2> TNVideoFrame2::initWithCGImage(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    return std::shared_ptr<TNVideoFrame2>(new TNVideoFrame2(image));
}
