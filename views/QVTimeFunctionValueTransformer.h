#pragma once
// Shows a motion's pacing number as its name ("Linear pacing", ...) and turns a name back into
// the number.

#include "views/QVValueTransformer.h"

class QVTimeFunctionValueTransformer : public QVValueTransformer {
public:
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QString>(); }
    bool allowsReverseTransformation() const override { return true; }
    // The name of the value's integer; nil for a number without a name and for anything else.
    QVariant transformedValue(const QVariant& value) const override;
    // The number of the value's string (ease-in for an unknown name); ease-in without a string.
    QVariant reverseTransformedValue(const QVariant& value) const override;
};
