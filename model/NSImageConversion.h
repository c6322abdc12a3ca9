#pragma once
// Conversions between the platform picture (QImage), bitmaps and engine images. Stateless; any
// thread.

#include "platform/imaging/Image.h"

#include <QImage>

namespace NSImageConversion {

// A bitmap copy of the picture (premultiplied BGRA); null for a null picture.
QImage toCGImage(const QImage& image);
// An engine image of that bitmap; null for a null picture.
mv::ImageRef toCIImage(const QImage& image);
// The engine image rendered over its own extent; null for a null image and for an empty or
// infinite extent.
QImage CGImageFromCIImage(const mv::ImageRef& image);
// Answers null, always.
QImage imageFromCIImage(const mv::ImageRef& image);

} // namespace NSImageConversion
