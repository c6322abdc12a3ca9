#pragma once
// The earlier picture folds up like an accordion over the later one. Drawn by "CIAccordionFoldTransition".

#include "model/QVTransition.h"

class QVTransitionAccordionFold : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Accordion Fold"); }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};
