#pragma once
// Times come from documents, drags and pastes: sums and differences saturate instead of wrapping.

#include <cstdint>

namespace qvtime {

// Sums of two times, exact before they are clamped back into range.
__extension__ using Wide = __int128;

inline int64_t add(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

inline int64_t subtract(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

} // namespace qvtime
