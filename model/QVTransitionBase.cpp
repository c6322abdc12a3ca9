/*
 * Implements the image toolkit by building fresh filters on each call and chaining their outputs,
 * so nothing is rendered here. Crop, alpha multiply, placement, colour fill and source-over each
 * wrap one or two filters. shadowImage chains a colour fill, source-in compositing, transformImage
 * and a blur. finalPercent maps progress through a fixed cubic Bézier for each pacing function,
 * evaluated by pointOnCubicBezier.
 */
#include "model/QVTransitionBase.h"

#include "model/QVBaseFunction.h"
#include "platform/imaging/ImageFilter.h"

#include <cmath>

using mv::ImageRef;

namespace {

QVariant imageValue(const ImageRef& image)
{
    // A null image becomes an empty QVariant rather than a variant holding a null reference.
    return image ? QVariant::fromValue(image) : QVariant();
}

QVariant rectVector(const QRectF& r)
{
    return QVariant::fromValue(mv::FilterVector(r.x(), r.y(), r.width(), r.height()));
}

bool isEmptyRect(const QRectF& r)
{
    // Written with negations so that a NaN width or height also counts as empty.
    return !(r.width() > 0) || !(r.height() > 0);
}

} // namespace

ImageRef QVTransitionBase::cropImage(const ImageRef& image, const QRectF& rect)
{
    if (!image)
        return nullptr;
    auto crop = mv::ImageFilter::filterWithName(QStringLiteral("CICrop"));
    crop->setValue(imageValue(image), mv::kCIInputImageKey);
    crop->setValue(rectVector(rect), QStringLiteral("inputRectangle"));
    return crop->outputImage();
}

ImageRef QVTransitionBase::blendImage(const ImageRef& image, double alpha)
{
    if (!image)
        return nullptr;
    // Within QVBaseFunction::expression() of 1, the image itself is returned and no filter is
    // built.
    if (std::fabs(alpha - 1.0) < QVBaseFunction::expression())
        return image;
    auto matrix = mv::ImageFilter::filterWithName(QStringLiteral("CIColorMatrix"));
    matrix->setDefaults();
    matrix->setValue(imageValue(image), mv::kCIInputImageKey);
    // Colour rows are the identity and the bias is zero, so only alpha changes: with alpha 0.5, a
    // pixel's coverage of 1 becomes 0.5.
    matrix->setValue(QVariant::fromValue(mv::FilterVector(1, 0, 0, 0)), QStringLiteral("inputRVector"));
    matrix->setValue(QVariant::fromValue(mv::FilterVector(0, 1, 0, 0)), QStringLiteral("inputGVector"));
    matrix->setValue(QVariant::fromValue(mv::FilterVector(0, 0, 1, 0)), QStringLiteral("inputBVector"));
    matrix->setValue(QVariant::fromValue(mv::FilterVector(0, 0, 0, 0)), QStringLiteral("inputBiasVector"));
    matrix->setValue(QVariant::fromValue(mv::FilterVector(0, 0, 0, alpha)), QStringLiteral("inputAVector"));
    return matrix->value(mv::kCIOutputImageKey).value<ImageRef>();
}

ImageRef QVTransitionBase::transformImage(
    const ImageRef& image, const QRectF& fromRect, const QRectF& toRect, double degrees)
{
    // Empty rectangles are rejected before their widths and heights are used as divisors.
    if (!image || isEmptyRect(fromRect) || isEmptyRect(toRect))
        return nullptr;
    // Example: from (0, 0, 100, 50) to (10, 20, 200, 100) gives kx = ky = 2 and a translation of
    // (10, 20), so the corner (100, 50) lands on (210, 120).
    const double kx = toRect.width() / fromRect.width(), ky = toRect.height() / fromRect.height();
    // p -> D.origin + (kx, ky) (p - S.origin), then the turn about the destination's centre.
    const QTransform place(
        kx, 0, 0, ky, kx * (toRect.x() / kx - fromRect.x()), ky * (toRect.y() / ky - fromRect.y()));
    // QTransform multiplies row vectors, so place * rotation first places the image and then turns
    // it about the destination's centre.
    const QTransform transform
        = place * QVBaseFunction::transformRotate(degrees, QVBaseFunction::centerOfRect(toRect));
    auto affine = mv::ImageFilter::filterWithName(QStringLiteral("CIAffineTransform"));
    affine->setValue(imageValue(image), mv::kCIInputImageKey);
    affine->setValue(QVariant::fromValue(transform), mv::kCIInputTransformKey);
    return affine->outputImage();
}

QRectF QVTransitionBase::positionOfShadow(const std::optional<mv::Shadow>& shadow, const QRectF& dest)
{
    const QSizeF offset = shadow ? shadow->shadowOffset : QSizeF(0, 0);
    return { dest.x() + offset.width(), dest.y() + offset.height(), dest.width(), dest.height() };
}

ImageRef QVTransitionBase::colorImage(const QColor& color, const QRectF& dest)
{
    if (!color.isValid())
        return nullptr;
    auto generator = mv::ImageFilter::filterWithName(QStringLiteral("CIConstantColorGenerator"));
    generator->setValue(QVariant::fromValue(color), mv::kCIInputColorKey);
    // The generator's image has no bounds, so it is cut to dest.
    auto crop = mv::ImageFilter::filterWithName(QStringLiteral("CICrop"));
    crop->setValue(imageValue(generator->outputImage()), mv::kCIInputImageKey);
    crop->setValue(rectVector(dest), QStringLiteral("inputRectangle"));
    return crop->outputImage();
}

ImageRef QVTransitionBase::shadowImage(
    const ImageRef& image, const std::optional<mv::Shadow>& shadow, const QRectF& dest)
{
    if (!shadow)
        return nullptr;
    const QRectF at = positionOfShadow(shadow, dest);
    auto generator = mv::ImageFilter::filterWithName(QStringLiteral("CIConstantColorGenerator"));
    // An invalid shadow colour is passed as an empty value, not as the colour.
    generator->setValue(shadow->shadowColor.isValid() ? QVariant::fromValue(shadow->shadowColor) : QVariant(),
        mv::kCIInputColorKey);
    // Source-in keeps the colour only where the picture has coverage, which gives the picture's
    // silhouette.
    auto sourceIn = mv::ImageFilter::filterWithName(QStringLiteral("CISourceInCompositing"));
    sourceIn->setValue(imageValue(generator->outputImage()), mv::kCIInputImageKey);
    sourceIn->setValue(imageValue(image), mv::kCIInputBackgroundImageKey);
    // The silhouette keeps its size and is moved from dest to the offset rectangle without
    // turning.
    const ImageRef moved = transformImage(sourceIn->outputImage(), dest, at, 0);
    auto blur = mv::ImageFilter::filterWithName(QStringLiteral("CIGaussianBlur"));
    blur->setValue(imageValue(moved), mv::kCIInputImageKey);
    blur->setValue(QVariant::fromValue(float(shadow->shadowBlurRadius)), mv::kCIInputRadiusKey);
    return blur->outputImage();
}

ImageRef QVTransitionBase::sourceOverImage(const ImageRef& image, const ImageRef& background)
{
    if (!image)
        return nullptr;
    if (!background)
        return image;
    auto over = mv::ImageFilter::filterWithName(QStringLiteral("CISourceOverCompositing"));
    over->setValue(imageValue(image), mv::kCIInputImageKey);
    over->setValue(imageValue(background), mv::kCIInputBackgroundImageKey);
    return over->outputImage();
}

// This file is built with -ffp-contract=off: the single-precision steps below must round one by
// one, exactly as written.
double QVTransitionBase::finalPercent(double progress, QVTimeFunction function)
{
    if (function == QVTimeFunctionLinear)
        return progress;
    // Only y is read at parameter t = progress, so the x of the control points never affects the
    // result. Ease-in at 0.5 gives 0.3125; ease-in-out at 0.5 gives 0.5.
    std::array<QPointF, 4> points;
    if (function == QVTimeFunctionEaseIn)
        points = { QPointF(0, 0), QPointF(0.5, 0), QPointF(1, 0.5), QPointF(1, 1) };
    else if (function == QVTimeFunctionEaseOut)
        points = { QPointF(0, 0), QPointF(0, 0.5), QPointF(0.5, 1), QPointF(1, 1) };
    else
        points = { QPointF(0, 0), QPointF(0.5, 0), QPointF(0.5, 1), QPointF(1, 1) };
    return pointOnCubicBezier(points, float(progress)).y();
}

namespace {

double cubicCoordinate(double p0, double p1, double p2, double p3, float t)
{
    // Power-form coefficients, each rounded to float in turn. The ease-in y points 0, 0, 0.5, 1
    // give c 0, b 1.5 and a -0.5.
    const float c = float(3.0 * (p1 - p0));
    const float b = float(3.0 * (p2 - p1) - double(c));
    const float a = float(p3 - p0 - double(c) - double(b));
    const float t2 = t * t;
    const float t3 = t2 * t;
    // This grouping is kept as written because float addition is not associative, and regrouping
    // would change the last bits.
    const float s = (b * t2 + a * t3) + c * t;
    return double(s) + p0;
}

} // namespace

QPointF QVTransitionBase::pointOnCubicBezier(const std::array<QPointF, 4>& p, float t)
{
    return { cubicCoordinate(p[0].x(), p[1].x(), p[2].x(), p[3].x(), t),
        cubicCoordinate(p[0].y(), p[1].y(), p[2].y(), p[3].y(), t) };
}
