/*
 * Checks that the text and annotation slide kinds return non-null faces that differ once both are
 * converted to ARGB32, and that the text face's corner pixel is transparent.
 */
#include "model/QVAnnotationAttribute.h"
#include "model/QVTextAttribute.h"

#include <gtest/gtest.h>

TEST(SlideKindFace, TextAndAnnotationSlidesHaveDistinctFaces)
{
    const QImage text = QVTextAttribute::nsImageOfFace();
    const QImage annotation = QVAnnotationAttribute::nsImageOfFace();
    ASSERT_FALSE(text.isNull());
    ASSERT_FALSE(annotation.isNull());
    EXPECT_NE(text.convertToFormat(QImage::Format_ARGB32), annotation.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(qAlpha(text.pixel(0, 0)), 0) << "rounded tile leaves the corner transparent";
}
