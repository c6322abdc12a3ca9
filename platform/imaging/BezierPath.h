#pragma once
// A drawable path with its stroke settings (what a platform Bézier path object carries).

#include <QPainterPath>
#include <Qt>

namespace mv {

struct BezierPath {
    QPainterPath path;
    double lineWidth = 1.0; // the platform's default
    Qt::PenCapStyle lineCapStyle = Qt::FlatCap;
    Qt::PenJoinStyle lineJoinStyle = Qt::MiterJoin;
};

} // namespace mv
