#pragma once
// Bars across the named side wipe the later picture in, every other bar lagging. Drawn by
// "CIBarsSwipeTransition"; one class per direction, the family computes in one place.

#include "model/QVTransition.h"

class QVTransitionBarsSwipe : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Bars Swipe(Left)"); }
    virtual QVTransitionDirection direction() const { return QVTransitionDirectionLeft; }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};

class QVTransitionBarsSwipeRight : public QVTransitionBarsSwipe {
public:
    QString name() const override { return QStringLiteral("Bars Swipe(Right)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionRight; }
};

class QVTransitionBarsSwipeTop : public QVTransitionBarsSwipe {
public:
    QString name() const override { return QStringLiteral("Bars Swipe(Top)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionTop; }
};

class QVTransitionBarsSwipeBottom : public QVTransitionBarsSwipe {
public:
    QString name() const override { return QStringLiteral("Bars Swipe(Bottom)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionBottom; }
};
