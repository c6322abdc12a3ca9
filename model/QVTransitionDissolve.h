#pragma once
// The earlier picture dissolves into the later one. Drawn by "CIDissolveTransition".

#include "model/QVTransition.h"

class QVTransitionDissolve : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Dissolve"); }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};
