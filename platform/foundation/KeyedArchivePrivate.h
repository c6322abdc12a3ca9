#pragma once
// Names and helpers shared by the keyed archiver, the unarchiver and the class registry.

#include <QByteArray>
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

// A key as libplist takes it (escaped, UTF-8, NUL-terminated). Short ASCII keys, the usual
// case, are converted on the stack: archives set and read millions of keys.
class KeyBytes {
public:
    explicit KeyBytes(const QString& key)
    {
        const bool escape = key.startsWith(u'$');
        const qsizetype length = key.size() + (escape ? 1 : 0);
        if (length < qsizetype(sizeof(m_small))) {
            char* out = m_small;
            if (escape)
                *out++ = '$';
            bool ascii = true;
            for (QChar c : key) {
                if (c.unicode() == 0 || c.unicode() >= 0x80) {
                    ascii = false;
                    break;
                }
                *out++ = char(c.unicode());
            }
            *out = '\0';
            if (ascii) {
                m_data = m_small;
                return;
            }
        }
        m_large = escapeKey(key).toUtf8();
        m_data = m_large.constData();
    }
    const char* data() const { return m_data; }

private:
    char m_small[64];
    QByteArray m_large;
    const char* m_data = nullptr;
};

// Parses the platform's geometry strings ("{1, 2}", "{{1, 2}, {3, 4}}"): `count` finite numbers
// in the nesting given by `rect`. Anything else answers nothing.
std::optional<std::vector<double>> parseGeometry(const QString& text, bool rect);

} // namespace mv::archive
