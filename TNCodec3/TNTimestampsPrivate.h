#pragma once
// Stream time stamps of encoded pictures; private to TNCodec3 (and its tests).

#include <algorithm>
#include <cstdint>

namespace tn {

// Ticks per second of picture time stamps in written files: fine enough that microsecond stamps of
// any usual frame rate stay apart.
inline constexpr int kVideoTimescale = 90000;

// The stream time stamp (kVideoTimescale ticks) of a picture stamped `stamp` with `duration`
// (both in `unitsPerSecond`), following a picture at `previous` (INT64_MIN for none). Rounds
// to the nearest tick and never repeats or goes back: a stamp that would moves one frame duration on.
inline int64_t videoStreamStamp(int64_t stamp, int64_t duration, int64_t previous, int64_t unitsPerSecond)
{
    // Whole seconds and the remainder apart, so large stamps do not overflow.
    const auto toTicks = [&](int64_t v) {
        int64_t seconds = v / unitsPerSecond;
        int64_t rest = v % unitsPerSecond;
        if (rest < 0) {
            rest += unitsPerSecond;
            --seconds;
        }
        return seconds * kVideoTimescale + (rest * kVideoTimescale + unitsPerSecond / 2) / unitsPerSecond;
    };
    int64_t pts = toTicks(stamp);
    if (previous != INT64_MIN && pts <= previous)
        pts = previous + std::max<int64_t>(1, toTicks(duration));
    return pts;
}

} // namespace tn
