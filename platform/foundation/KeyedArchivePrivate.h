#pragma once
// Names and helpers shared by the keyed archiver, the unarchiver and the class registry.

#include <QString>
#include <optional>
#include <vector>

namespace mv::archive {

inline constexpr const char* kArchiverName = "NSKeyedArchiver";
inline constexpr quint64 kVersion = 100000;
inline constexpr const char* kNull = "$null";
inline constexpr const char* kRootKey = "root";
// Nesting of objects and containers, on writing and on reading.
inline constexpr int kMaxDepth = 128;

// "NS.special" of NSValue.
inline constexpr int kSpecialPoint = 1;
inline constexpr int kSpecialSize = 2;
inline constexpr int kSpecialRect = 3;

// The platform value classes the coder itself reads and writes.
bool isBuiltinClassName(const QString& name);

// Keys starting with '$' are the archive's own; a caller's key of that form gets one more '$'.
inline QString escapeKey(const QString& key)
{
    return key.startsWith(u'$') ? u'$' + key : key;
}

// Parses the platform's geometry strings ("{1, 2}", "{{1, 2}, {3, 4}}"): `count` finite numbers
// in the nesting given by `rect`. Anything else answers nothing.
std::optional<std::vector<double>> parseGeometry(const QString& text, bool rect);

} // namespace mv::archive
