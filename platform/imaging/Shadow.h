#pragma once
// A drop shadow: offset (y up), blur radius and colour (with its alpha); an invalid colour means
// none.

#include <QColor>
#include <QSizeF>

namespace mv {

struct Shadow {
    QSizeF shadowOffset;
    double shadowBlurRadius = 0.0;
    QColor shadowColor;
};

} // namespace mv
