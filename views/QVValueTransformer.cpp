/*
 * Classifies QVariant types for transformer subclasses and extracts an integer or a string from a
 * value. Numbers and booleans give both, strings give their text and their leading integer, and
 * anything else gives no value.
 */
#include "views/QVValueTransformer.h"

#include <QRegularExpression>

bool QVValueTransformer::isIntegerType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool QVValueTransformer::isNumberType(QMetaType type)
{
    return isIntegerType(type) || type.id() == QMetaType::Double || type.id() == QMetaType::Float;
}

namespace {
// Numbers and booleans both answer an integer and a string.
bool isNumber(const QVariant& value)
{
    // Booleans count here although isNumberType excludes them, so true yields the integer 1.
    return QVValueTransformer::isNumberType(value.metaType()) || value.metaType().id() == QMetaType::Bool;
}
} // namespace

std::optional<qint64> QVValueTransformer::integerValue(const QVariant& value)
{
    if (isNumber(value))
        return value.toLongLong();
    if (value.metaType().id() == QMetaType::QString) {
        // As a string's integer value: leading blanks, an optional sign and digits; 0 otherwise.
        static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?\\d+)"));
        const auto match = leading.match(value.toString());
        // " -12px" yields -12, while "px12" has no leading integer and yields 0, not an empty
        // result.
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }
    return std::nullopt;
}

std::optional<QString> QVValueTransformer::stringValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    if (isNumber(value))
        return value.toString();
    return std::nullopt;
}
