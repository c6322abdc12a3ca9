#pragma once
// What the filter-drawn effects share: the angles of their directions and the vectors taken from
// the input picture's extent.

#include "model/QVBaseFunction.h"
#include "model/QVTransition.h"
#include "platform/imaging/ImageFilter.h"

#include <QRectF>
#include <QVariant>

namespace qvtransition {

// Bars Swipe, Copy Machine and Swipe: the direction the sweep runs in (radians).
inline double sweepAngle(QVTransitionDirection direction)
{
    const double pi = QVBaseFunction::PI();
    switch (direction) {
    case QVTransitionDirectionTop:
        return pi * 1.5;
    case QVTransitionDirectionRight:
        return pi;
    case QVTransitionDirectionBottom:
        return pi * 0.5;
    default:
        return 0;
    }
}

// Page Curl and Page Curl With Shadow: the corner that lifts first (radians).
inline double curlAngle(QVTransitionDirection direction)
{
    const double pi = QVBaseFunction::PI();
    switch (direction) {
    case QVTransitionDirectionTop:
        return pi * -0.75;
    case QVTransitionDirectionRight:
        return pi * 0.75;
    case QVTransitionDirectionBottom:
        return pi * 0.25;
    default:
        return pi * -0.25;
    }
}

inline QVariant rectVector(const QRectF& r)
{
    return QVariant::fromValue(mv::FilterVector(r.x(), r.y(), r.width(), r.height()));
}

inline QVariant centreVector(const QRectF& r)
{
    return QVariant::fromValue(mv::FilterVector(r.x() + r.width() * 0.5, r.y() + r.height() * 0.5));
}

} // namespace qvtransition
