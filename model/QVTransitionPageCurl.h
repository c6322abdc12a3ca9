#pragma once
// The earlier picture curls away like a page, its back shaded, uncovering the later one. Drawn by
// "CIPageCurlTransition"; one class per direction, the family computes in one place.

#include "model/QVTransition.h"

class QVTransitionPageCurl : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Page Curl(Left)"); }
    virtual QVTransitionDirection direction() const { return QVTransitionDirectionLeft; }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};

class QVTransitionPageCurlRight : public QVTransitionPageCurl {
public:
    QString name() const override { return QStringLiteral("Page Curl(Right)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionRight; }
};

class QVTransitionPageCurlTop : public QVTransitionPageCurl {
public:
    QString name() const override { return QStringLiteral("Page Curl(Top)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionTop; }
};

class QVTransitionPageCurlBottom : public QVTransitionPageCurl {
public:
    QString name() const override { return QStringLiteral("Page Curl(Bottom)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionBottom; }
};
