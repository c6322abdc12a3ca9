/*
 * Converts pictures to premultiplied ARGB32 copies and wraps them as engine images. Engine images
 * go back to pictures by rendering their full extent at scale 1 through one shared context.
 */
#include "model/NSImageConversion.h"

#include "platform/imaging/ImageContext.h"

namespace NSImageConversion {

QImage toCGImage(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    copy.detach(); // the caller owns its own pixels, as with a fresh bitmap
    return copy;
}

mv::ImageRef toCIImage(const QImage& image)
{
    return mv::Image::withQImage(toCGImage(image));
}

QImage CGImageFromCIImage(const mv::ImageRef& image)
{
    if (!image || image->isInfinite())
        return {};
    // Built once, on first use.
    static const mv::ImageContext context;
    return context.render(image, image->extent(), 1.0);
}

QImage imageFromCIImage(const mv::ImageRef&)
{
    return {};
}

} // namespace NSImageConversion
