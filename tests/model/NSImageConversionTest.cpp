/*
 * Checks the conversions between QImage and engine images. Null input gives null output. An RGB888
 * picture becomes a premultiplied ARGB32 bitmap and an engine image with a matching extent, and
 * converting that engine image back gives the same pixels. A second test covers QVRenderImage:
 * invalid sizes fail and log a message, fractional sizes are truncated for the bitmap, and drawing
 * through its context lands y-up while earlier snapshots stay unchanged.
 */
#include "model/NSImageConversion.h"

#include "model/QVRenderImage.h"
#include "platform/imaging/ImageFilter.h"
#include "tests/support/LogCapture.h"

#include <QColor>
#include <QStringList>
#include <gtest/gtest.h>

TEST(NSImageConversion, PicturesBecomeBitmapsAndEngineImages)
{
    EXPECT_TRUE(NSImageConversion::toCGImage(QImage()).isNull());
    EXPECT_FALSE(NSImageConversion::toCIImage(QImage()));

    QImage picture(3, 2, QImage::Format_RGB888);
    picture.fill(QColor(10, 200, 30));
    const QImage bitmap = NSImageConversion::toCGImage(picture);
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(bitmap.pixel(2, 1), qRgb(10, 200, 30));

    const mv::ImageRef image = NSImageConversion::toCIImage(picture);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), QRectF(0, 0, 3, 2));
    const QImage back = NSImageConversion::CGImageFromCIImage(image);
    EXPECT_EQ(back.size(), QSize(3, 2));
    EXPECT_EQ(back.pixel(0, 0), qRgb(10, 200, 30));

    EXPECT_TRUE(NSImageConversion::CGImageFromCIImage(nullptr).isNull());
    EXPECT_TRUE(NSImageConversion::CGImageFromCIImage(mv::Image::withColor(Qt::red)).isNull())
        << "an infinite extent renders nothing";
    // imageFromCIImage returns a null image even for the finite image that CGImageFromCIImage
    // converted above.
    EXPECT_TRUE(NSImageConversion::imageFromCIImage(image).isNull());
}

TEST(QVRenderImage, ABitmapOfTheTruncatedSizeThatContextsDrawInto)
{
    {
        mv::test::LogCapture log;
        EXPECT_FALSE(QVRenderImage::initWithSize(0, 10));
        EXPECT_FALSE(QVRenderImage::initWithSize(10, -3));
        // A zero, negative or very large size each fail the same way, with one log line per
        // attempt.
        EXPECT_FALSE(QVRenderImage::initWithSize(1e12, 10));
        EXPECT_EQ(log.lines(),
            QStringList({ "Failed to create bitmap context.", "Failed to create bitmap context.",
                "Failed to create bitmap context." }));
    }

    auto target = QVRenderImage::initWithSize(4.9, 3.2);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->size(), QSizeF(4.9, 3.2));
    // The requested 4.9 × 3.2 is truncated to a 4 × 3 bitmap, while size() still reports the
    // fractional values.
    ASSERT_EQ(target->cgContext()->size(), QSize(4, 3));
    // 4 pixels × 4 bytes per ARGB pixel gives 16 bytes per line, with no padding.
    EXPECT_EQ(target->cgContext()->bytesPerLine(), 16);
    EXPECT_EQ(target->image().pixel(0, 0), 0u) << "transparent at first";

    auto context = target->context();
    ASSERT_TRUE(context);
    auto fill = mv::ImageFilter::filterWithName("CIConstantColorGenerator");
    fill->setValue(QColor(255, 0, 0), mv::kCIInputColorKey);
    // The red fill covers the 2×1 rect at the origin, which in y-up coordinates is the left half
    // of the bottom row.
    ASSERT_TRUE(context->drawImage(fill->outputImage(), { 0, 0, 2, 1 }, { 0, 0, 2, 1 }));
    const QImage snapshot = target->image();
    EXPECT_EQ(snapshot.pixel(0, 2), qRgb(255, 0, 0)) << "y up: the bottom row";
    // Column 2 lies just outside the 2-wide rect.
    EXPECT_EQ(snapshot.pixel(2, 2), 0u);
    EXPECT_EQ(snapshot.pixel(0, 0), 0u);
    // The snapshot is a copy: later drawing does not change it.
    context->drawImage(fill->outputImage(), { 0, 0, 4, 3 }, { 0, 0, 4, 3 });
    EXPECT_EQ(snapshot.pixel(0, 0), 0u);
    EXPECT_EQ(target->image().pixel(0, 0), qRgb(255, 0, 0));
}
