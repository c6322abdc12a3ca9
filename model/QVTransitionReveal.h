#pragma once
// The earlier slide's picture slides out towards the named side and fades, uncovering the later one.
// Paced with the ease-out curve. One class per direction; the family computes in one place.

#include "model/QVTransition.h"

class QVTransitionReveal : public QVTransition {
public:
    QString name() const override { return QStringLiteral("Reveal(Left)"); }
    virtual QVTransitionDirection direction() const { return QVTransitionDirectionLeft; }
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
};

class QVTransitionRevealRight : public QVTransitionReveal {
public:
    QString name() const override { return QStringLiteral("Reveal(Right)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionRight; }
};

class QVTransitionRevealTop : public QVTransitionReveal {
public:
    QString name() const override { return QStringLiteral("Reveal(Top)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionTop; }
};

class QVTransitionRevealBottom : public QVTransitionReveal {
public:
    QString name() const override { return QStringLiteral("Reveal(Bottom)"); }
    QVTransitionDirection direction() const override { return QVTransitionDirectionBottom; }
};
