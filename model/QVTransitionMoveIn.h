#pragma once
// The later slide's picture slides in from the named side over the earlier one, which stays.
// Paced with the ease-out curve. One class per direction; the family computes in one place.

#include "model/QVTransition.h"

class QVTransitionMoveIn : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Move In(Left)"); }
    virtual QVTransitionDirection direction() const { return QVTransitionDirectionLeft; }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};

class QVTransitionMoveInRight : public QVTransitionMoveIn {
public:
    QString name() const override { return QStringLiteral("Move In(Right)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionRight; }
};

class QVTransitionMoveInTop : public QVTransitionMoveIn {
public:
    QString name() const override { return QStringLiteral("Move In(Top)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionTop; }
};

class QVTransitionMoveInBottom : public QVTransitionMoveIn {
public:
    QString name() const override { return QStringLiteral("Move In(Bottom)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionBottom; }
};
