/*
 * Plain arithmetic on half-open ranges [location, location + length): the end, membership, overlap
 * and cover, plus boxing into QVariant.
 */
#include "model/QVRange.h"

#include <algorithm>

QVRange QVMakeRange(int64_t location, int64_t length)
{
    return { location, std::max<int64_t>(length, 0) };
}

bool QVEqualRanges(QVRange a, QVRange b)
{
    return a == b;
}

int64_t QVMaxRange(QVRange range)
{
    return range.location + range.length;
}

QVRange QVIntersectionRange(QVRange a, QVRange b)
{
    // Example: {10, 5} and {12, 10} end at 15 and 22, so the overlap starts at 12 and runs to 15,
    // giving {12, 3}.
    if (a.length == 0 || b.length == 0 || QVMaxRange(a) <= b.location || QVMaxRange(b) <= a.location)
        return { 0, 0 };
    const int64_t location = std::max(a.location, b.location);
    return QVMakeRange(location, std::min(QVMaxRange(a), QVMaxRange(b)) - location);
}

bool QVRangesIntersect(QVRange a, QVRange b)
{
    return a.length != 0 && b.length != 0 && QVMaxRange(a) >= b.location && QVMaxRange(b) >= a.location;
}

bool QVLocationInRange(int64_t location, QVRange range)
{
    // Half-open: for {10, 5}, 10 through 14 are inside and 15 is not.
    return location >= range.location && location < QVMaxRange(range);
}

QVRange QVUnionRange(QVRange a, QVRange b)
{
    if (b.length == 0)
        return a;
    if (a.length == 0)
        return b;
    const int64_t location = std::min(a.location, b.location);
    return QVMakeRange(location, std::max(QVMaxRange(a), QVMaxRange(b)) - location);
}

QVariant valueWithQVRange(QVRange range)
{
    return QVariant::fromValue(range);
}

QVRange qvrangeValue(const QVariant& value)
{
    // Only a value that already holds a QVRange is read; no conversion is tried.
    return value.metaType() == QMetaType::fromType<QVRange>() ? value.value<QVRange>() : QVRange {};
}
