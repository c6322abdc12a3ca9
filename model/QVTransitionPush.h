#pragma once
// The later slide's picture slides in from the named side and pushes the earlier one out ahead of it.
// Paced with the ease-out curve. One class per direction; the family computes in one place.

#include "model/QVTransition.h"

class QVTransitionPush : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Push(Left)"); }
    virtual QVTransitionDirection direction() const { return QVTransitionDirectionLeft; }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};

class QVTransitionPushRight : public QVTransitionPush {
public:
    QString name() const override { return QStringLiteral("Push(Right)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionRight; }
};

class QVTransitionPushTop : public QVTransitionPush {
public:
    QString name() const override { return QStringLiteral("Push(Top)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionTop; }
};

class QVTransitionPushBottom : public QVTransitionPush {
public:
    QString name() const override { return QStringLiteral("Push(Bottom)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionBottom; }
};
