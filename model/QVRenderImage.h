#pragma once
// An off-screen render target: a premultiplied BGRA bitmap of a fixed size with engine contexts
// drawing into it. The size never changes after creation, so it may be read from any thread.

#include "platform/imaging/ImageContext.h"

#include <QImage>
#include <QSizeF>
#include <memory>

class QVRenderImage {
public:
    // Width and height are truncated to whole pixels. Null (with the log line "Failed to create
    // bitmap context.") when no bitmap can be made.
    static std::shared_ptr<QVRenderImage> initWithSize(double width, double height);

    QSizeF size() const { return m_size; }
    // The bitmap (owned by this object), rows from the top, transparent at first.
    QImage* cgContext() { return &m_bitmap; }
    // A new context drawing into the bitmap, made at each call.
    std::shared_ptr<mv::ImageContext> context();
    // A snapshot of the bitmap.
    QImage image() const;

private:
    QVRenderImage() = default;
    QSizeF m_size;
    QImage m_bitmap;
};
