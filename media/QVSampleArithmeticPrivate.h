#pragma once
// Checked arithmetic for frame and byte counts: ranges and descriptions come from documents,
// caches and callers, so no product or sum may wrap.

#include "media/QVSampleDescription.h"
#include "model/QVRange.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace qvsample {

// Bytes of one frame as a signed count; nullopt when the description has none or too many.
inline std::optional<int64_t> frameBytes(const QVSampleDescription& description)
{
    const uint64_t bytes = description.bytesPerSample();
    if (bytes == 0 || bytes > uint64_t(INT64_MAX))
        return std::nullopt;
    return int64_t(bytes);
}

inline std::optional<int64_t> checkedMul(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

inline std::optional<int64_t> checkedAdd(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

inline std::optional<int64_t> checkedSub(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

// A range with a non-negative length whose end fits.
inline bool isWellFormed(QVRange range)
{
    return range.length >= 0 && checkedAdd(range.location, range.length).has_value();
}

// QVIntersectionRange for well-formed ranges; {0, 0} when either is not.
inline QVRange safeIntersection(QVRange a, QVRange b)
{
    if (!isWellFormed(a) || !isWellFormed(b))
        return { 0, 0 };
    return QVIntersectionRange(a, b);
}

// The bytes [offset, offset + count) when they lie inside data; nullopt otherwise.
inline std::optional<int64_t> byteSpanEnd(const QByteArray& data, int64_t offset, int64_t count)
{
    if (offset < 0 || count < 0)
        return std::nullopt;
    const auto end = checkedAdd(offset, count);
    if (!end || *end > data.size())
        return std::nullopt;
    return end;
}

} // namespace qvsample
