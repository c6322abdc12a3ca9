#include "views/QVValueTransformer.h"

#include <QRegularExpression>

namespace {
bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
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
