#pragma once
// A translucent white band sweeps across and leaves the later picture behind it. Drawn by
// "CISwipeTransition"; one class per direction, the family computes in one place.

#include "model/QVTransition.h"

class QVTransitionSwipe : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Swipe(Left)"); }
    virtual QVTransitionDirection direction() const { return QVTransitionDirectionLeft; }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};

class QVTransitionSwipeRight : public QVTransitionSwipe {
public:
    QString name() const override { return QStringLiteral("Swipe(Right)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionRight; }
};

class QVTransitionSwipeTop : public QVTransitionSwipe {
public:
    QString name() const override { return QStringLiteral("Swipe(Top)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionTop; }
};

class QVTransitionSwipeBottom : public QVTransitionSwipe {
public:
    QString name() const override { return QStringLiteral("Swipe(Bottom)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionBottom; }
};
