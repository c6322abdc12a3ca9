#pragma once
// The earlier picture curls away like a page and casts a shadow on the later one. Drawn by
// "CIPageCurlWithShadowTransition"; one class per direction, the family computes in one place.

#include "model/QVTransition.h"

class QVTransitionPageCurlWithShadow : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Page Curl With Shadow(Left)"); }
    virtual QVTransitionDirection direction() const { return QVTransitionDirectionLeft; }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};

class QVTransitionPageCurlWithShadowRight : public QVTransitionPageCurlWithShadow {
public:
    QString name() const override { return QStringLiteral("Page Curl With Shadow(Right)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionRight; }
};

class QVTransitionPageCurlWithShadowTop : public QVTransitionPageCurlWithShadow {
public:
    QString name() const override { return QStringLiteral("Page Curl With Shadow(Top)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionTop; }
};

class QVTransitionPageCurlWithShadowBottom : public QVTransitionPageCurlWithShadow {
public:
    QString name() const override { return QStringLiteral("Page Curl With Shadow(Bottom)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionBottom; }
};
