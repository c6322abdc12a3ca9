#pragma once
// Offsets of the moving pictures of Push, Move In and Reveal, from the two pictures' own extents
// (not the project frame): a slide covering part of the frame moves by its own size.

#include "model/QVTransition.h"

#include <QPointF>
#include <QRectF>
#include <algorithm>

namespace qvtransition {

struct SlideOffsets {
    QPointF output; // the arriving picture (Push and Move In)
    QPointF input; // the leaving picture (Push)
};

// Push and Move In at eased progress p: the output starts just beyond the named side (its far
// edge on 0 for Left and Bottom, its near edge on the farther edge of the two pictures for Right
// and Top) and ends in place; Push moves the input the same way ahead of it.
inline SlideOffsets pushOffsets(
    QVTransitionDirection direction, const QRectF& in, const QRectF& out, double p)
{
    switch (direction) {
    case QVTransitionDirectionRight: {
        const double m = std::max(in.x() + in.width(), out.x() + out.width());
        const double v = QVTransition::fromValue(m, out.x(), p);
        return { { v - out.x(), 0 }, { v - m, 0 } };
    }
    case QVTransitionDirectionTop: {
        const double m = std::max(in.y() + in.height(), out.y() + out.height());
        const double v = QVTransition::fromValue(m, out.y(), p);
        return { { 0, v - out.y() }, { 0, v - m } };
    }
    case QVTransitionDirectionBottom: {
        const double v = QVTransition::fromValue(-out.height(), out.y(), p);
        return { { 0, v - out.y() }, { 0, v + out.height() } };
    }
    default: {
        const double v = QVTransition::fromValue(-out.width(), out.x(), p);
        return { { v - out.x(), 0 }, { v + out.width(), 0 } };
    }
    }
}

// Reveal at eased progress p: the input starts in place and ends beyond the named side.
inline QPointF revealOffset(QVTransitionDirection direction, const QRectF& in, const QRectF& out, double p)
{
    switch (direction) {
    case QVTransitionDirectionRight:
        return { QVTransition::fromValue(in.x(), std::max(in.x() + in.width(), out.x() + out.width()), p)
                - in.x(),
            0 };
    case QVTransitionDirectionTop:
        return { 0,
            QVTransition::fromValue(in.y(), std::max(in.y() + in.height(), out.y() + out.height()), p)
                - in.y() };
    case QVTransitionDirectionBottom:
        return { 0, QVTransition::fromValue(in.y(), -in.height() - in.y(), p) - in.y() };
    default:
        return { QVTransition::fromValue(in.x(), -in.width() - in.x(), p) - in.x(), 0 };
    }
}

} // namespace qvtransition
