#pragma once
// The image toolkit from which every picture chain is built (crop, alpha multiply, placement with
// rotation, drop shadows, colour fill, source-over) and the pacing curves. Class operations only;
// each builds its filters afresh and answers a lazy image (nothing renders here). Any thread.

#include "model/QVTimeFunction.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Shadow.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <array>
#include <optional>

class QVTransitionBase {
public:
    QVTransitionBase() = delete;

    // The image cut to the rectangle; null for a null image.
    static mv::ImageRef cropImage(const mv::ImageRef& image, const QRectF& rect);
    // Alpha multiplied by `alpha` (colour kept); the very same image when alpha is 1 within the
    // tolerance; null for a null image. Alpha above 1 saturates at render: colour never exceeds
    // coverage.
    static mv::ImageRef blendImage(const mv::ImageRef& image, double alpha);
    // Source rectangle (image coordinates) onto the destination, then turned by `degrees`
    // counter-clockwise about the destination's centre. Null for a null image or an empty
    // rectangle.
    static mv::ImageRef transformImage(
        const mv::ImageRef& image, const QRectF& fromRect, const QRectF& toRect, double degrees);
    // Where the shadow of a picture placed at dest lies (no shadow: no offset).
    static QRectF positionOfShadow(const std::optional<mv::Shadow>& shadow, const QRectF& dest);
    // The colour filling exactly the rectangle; null for an invalid colour.
    static mv::ImageRef colorImage(const QColor& color, const QRectF& dest);
    // The image's silhouette in the shadow colour, moved by the offset and blurred (not cropped);
    // null without a shadow.
    static mv::ImageRef shadowImage(
        const mv::ImageRef& image, const std::optional<mv::Shadow>& shadow, const QRectF& dest);
    // The image over the background; null for a null image; the image itself without background.
    static mv::ImageRef sourceOverImage(const mv::ImageRef& image, const mv::ImageRef& background);

    // Eased progress: function 0 answers the progress unchanged; 1 and 2 their curves; every other
    // value the ease-in-ease-out curve. No clamping.
    static double finalPercent(double progress, QVTimeFunction function);
    // The cubic Bézier of four control points at t, with the single-precision steps of the
    // curves' definition.
    static QPointF pointOnCubicBezier(const std::array<QPointF, 4>& points, float t);
};
