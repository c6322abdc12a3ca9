#pragma once
// "Fade": the earlier slide's picture fades out while the later one fades in over it, linearly
// in time. For two opaque pictures the coverage dips to 0.75 at the midpoint, so tracks below
// show through.

#include "model/QVTransition.h"

class QVTransitionFade : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Fade"); }
    // Null, with a log line, for a time past a positive duration.
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};
