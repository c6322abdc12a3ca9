#pragma once
// A flash from the centre fills the picture and fades onto the later one. Drawn by "CIFlashTransition".

#include "model/QVTransition.h"

class QVTransitionFlash : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Flash"); }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};
