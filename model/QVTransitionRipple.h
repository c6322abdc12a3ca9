#pragma once
// A ripple spreads from the centre and leaves the later picture inside it. Drawn by "CIRippleTransition".

#include "model/QVTransition.h"

class QVTransitionRipple : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Ripple"); }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};
