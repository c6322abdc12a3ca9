#pragma once
// Shows an annotation type number as its name ("Arrow", "Line", ...) and turns a name back into
// the number.

#include "views/QVValueTransformer.h"

class QVAnnotationTypeValueTransformer : public QVValueTransformer {
public:
    QMetaType transformedValueClass() const override { return QMetaType::fromType<QString>(); }
    bool allowsReverseTransformation() const override { return true; }
    // The name of the value's integer (0 to 5); nil for other numbers and for anything else.
    QVariant transformedValue(const QVariant& value) const override;
    // The type of the value's string (5, unknown, for another name); 3, rectangle, without a string.
    QVariant reverseTransformedValue(const QVariant& value) const override;
};
