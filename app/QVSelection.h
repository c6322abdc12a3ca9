#pragma once
// The motion or fade selection inside one slide: that slide (under "kQVSlideObject") and the
// identifiers of its chosen motions or fades (under the slide's identifier). Empty when no slide.

#include "model/QVSlide.h"

#include <QStringList>
#include <memory>

inline const QString kQVSlideObject = QStringLiteral("kQVSlideObject");

struct QVItemSelection {
    std::shared_ptr<QVSlide> slide;
    QStringList identifiers;

    bool isEmpty() const { return !slide; }
    void clear()
    {
        slide = nullptr;
        identifiers.clear();
    }
    // By content: the same slide (by identifier) and the same identifiers in the same order.
    bool operator==(const QVItemSelection& other) const
    {
        if (!slide || !other.slide)
            return !slide && !other.slide;
        return slide->identifier() == other.slide->identifier() && identifiers == other.identifiers;
    }
};
