#pragma once
// Numbers read from documents. A number that is not finite reads as its field's default and a time is brought
// into the model's range, each with a log line: a document is refused only for damage to its structure, never
// for one odd value.

#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qvdecode {

// The longest time the model works with: 1,000 hours in microseconds. Longer (or negative) times
// in a file are damage, not a movie.
inline constexpr int64_t kLongestTime = int64_t(1000) * 3600 * 1000000;

inline void logReplaced(const QString& key, const QString& what)
{
    mv::logWarning(QStringLiteral("Read the value of \"%1\" as %2.").arg(key, what));
}

inline double finiteFloat(mv::KeyedUnarchiver& coder, const QString& key, double fallback)
{
    const double value = coder.decodeFloat(key);
    if (std::isfinite(value))
        return value;
    logReplaced(key, QStringLiteral("its default (it was not a finite number)"));
    return fallback;
}

// A time (or a length of time) bounded to 0 ... kLongestTime.
inline int64_t boundedTime(int64_t value, const QString& key)
{
    const int64_t bounded = std::clamp<int64_t>(value, 0, kLongestTime);
    if (bounded != value)
        logReplaced(key, QString::number(bounded));
    return bounded;
}

inline int64_t time(mv::KeyedUnarchiver& coder, const QString& key)
{
    return boundedTime(coder.decodeInt64(key), key);
}

} // namespace qvdecode
