/*
 * Maps annotation type numbers to display names and back, through QVAnnotationAttribute's name
 * functions.
 */
#include "views/QVAnnotationTypeValueTransformer.h"

#include "model/QVAnnotationAttribute.h"

QVariant QVAnnotationTypeValueTransformer::transformedValue(const QVariant& value) const
{
    const auto number = integerValue(value);
    // A value that isn't an integer, or lies below 0 or above the unknown type, gives an invalid
    // variant.
    if (!number || *number < 0 || *number > QVAnnotationTypeUnknown)
        return {};
    return QVAnnotationAttribute::nameFromAnnotationType(int(*number));
}

QVariant QVAnnotationTypeValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    const auto string = stringValue(value);
    return QVariant::fromValue<int>(
        string ? QVAnnotationAttribute::nameToAnnotationType(*string) : QVAnnotationTypeRectangle);
}
