#pragma once
// The light bar of a copier passes over the earlier picture and leaves the later one behind it. Drawn by
// "CICopyMachineTransition"; one class per direction, the family computes in one place.

#include "model/QVTransition.h"

class QVTransitionCopyMachine : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Copy Machine(Left)"); }
    virtual QVTransitionDirection direction() const { return QVTransitionDirectionLeft; }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};

class QVTransitionCopyMachineRight : public QVTransitionCopyMachine {
public:
    QString name() const override { return QStringLiteral("Copy Machine(Right)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionRight; }
};

class QVTransitionCopyMachineTop : public QVTransitionCopyMachine {
public:
    QString name() const override { return QStringLiteral("Copy Machine(Top)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionTop; }
};

class QVTransitionCopyMachineBottom : public QVTransitionCopyMachine {
public:
    QString name() const override { return QStringLiteral("Copy Machine(Bottom)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionBottom; }
};
