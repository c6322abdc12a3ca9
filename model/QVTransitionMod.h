#pragma once
// The later picture shows through holes that grow around the centre. Drawn by "CIModTransition".

#include "model/QVTransition.h"

class QVTransitionMod : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Mod"); }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};
