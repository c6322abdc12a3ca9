#pragma once
// A span of time in microseconds or of sample frames: location then length, both signed 64-bit.

#include <QMetaType>
#include <QVariant>
#include <cstdint>

struct QVRange {
    int64_t location = 0;
    int64_t length = 0;

    friend bool operator==(const QVRange&, const QVRange&) = default;
};
Q_DECLARE_METATYPE(QVRange)

// NSNotFound: the missing index; {NSNotFound, 0} is the missing range.
inline constexpr int64_t NSNotFound = INT64_MAX;

// A negative length becomes 0; a negative location is kept.
QVRange QVMakeRange(int64_t location, int64_t length);
bool QVEqualRanges(QVRange a, QVRange b);
// The overlap; ranges that only touch give {0, 0}.
QVRange QVIntersectionRange(QVRange a, QVRange b);
// Both non-empty and touching or overlapping.
bool QVRangesIntersect(QVRange a, QVRange b);
bool QVLocationInRange(int64_t location, QVRange range);
int64_t QVMaxRange(QVRange range);
// The smallest range covering both, gaps included; an empty side is ignored.
QVRange QVUnionRange(QVRange a, QVRange b);

// Boxing so ranges travel in lists, maps and notifications. Never archived.
QVariant valueWithQVRange(QVRange range);
// {0, 0} when the value holds no range.
QVRange qvrangeValue(const QVariant& value);
