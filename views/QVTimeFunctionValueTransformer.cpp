/*
 * Converts between QVTimeFunction integers and their display names, using QVSlideMotion's tables
 * in both directions.
 */
#include "views/QVTimeFunctionValueTransformer.h"

#include "model/QVSlideMotion.h"

QVariant QVTimeFunctionValueTransformer::transformedValue(const QVariant& value) const
{
    const auto number = integerValue(value);
    // The range check comes before the cast, so a number outside int32 gives a null value rather
    // than a wrapped one.
    if (!number || *number < INT32_MIN || *number > INT32_MAX)
        return {};
    const QString name = QVSlideMotion::nameFromTimeFunction(QVTimeFunction(*number));
    return name.isNull() ? QVariant() : QVariant(name);
}

QVariant QVTimeFunctionValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    const auto string = stringValue(value);
    // A value that is not a string falls back to ease-in.
    return QVariant::fromValue<int>(string ? QVSlideMotion::nameToTimeFunction(*string) : QVTimeFunctionEaseIn);
}
