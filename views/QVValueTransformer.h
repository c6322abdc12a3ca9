#pragma once
// A two-way conversion between a model value and what a control shows (a number as a name).
// Bindings use it; an invalid QVariant stands for nil.

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

class QVValueTransformer {
public:
    virtual ~QVValueTransformer() = default;
    virtual QMetaType transformedValueClass() const = 0;
    virtual bool allowsReverseTransformation() const = 0;
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    virtual QVariant reverseTransformedValue(const QVariant& value) const = 0;

    // Whether values of the type are numbers (booleans not included), and whole ones.
    static bool isNumberType(QMetaType type);
    static bool isIntegerType(QMetaType type);

protected:
    // The integer a value answers: numbers, booleans and strings (their leading integer, 0
    // without one). Empty for anything else.
    static std::optional<qint64> integerValue(const QVariant& value);
    // The string a value has: strings themselves, numbers as their decimal text. Empty for
    // anything else.
    static std::optional<QString> stringValue(const QVariant& value);
};
