#pragma once
// The platform's archive form of a colour ("NSColor"): "NSColorSpace" with its components as
// text ("NSRGB": "r g b[ a]", "NSWhite": "w[ a]", NUL-terminated bytes, alpha left out when 1).
// Greys are written in the white space, other colours in calibrated RGB. Reading also takes the
// device spaces, CMYK and a catalogue colour's fallback.

#include "platform/foundation/Coding.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <optional>

namespace mv {

class ArchivedColor : public Coding {
public:
    explicit ArchivedColor(const QColor& color)
        : m_color(color)
    {
    }
    QColor color() const { return m_color; }

    // An object to encode, or null (nil) for an invalid colour.
    static std::shared_ptr<ArchivedColor> object(const QColor& color);
    // The colour of a decoded object, invalid for nil.
    static QColor colorOf(const std::shared_ptr<ArchivedColor>& object)
    {
        return object ? object->m_color : QColor();
    }

    QString archiveClassName() const override { return QStringLiteral("NSColor"); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    static std::shared_ptr<ArchivedColor> initWithCoder(KeyedUnarchiver& coder);
    // Puts "NSColor" on the unarchiver's allow-list (idempotent).
    static bool registerArchiveClass();

    // Component text: finite numbers separated by blanks, up to a NUL. Nothing for anything else
    // or for fewer than `minCount` or more than `maxCount` numbers.
    static std::optional<QList<double>> parseComponents(const QByteArray& bytes, int minCount, int maxCount);
    // Shortest round-trip form of each number, blank-separated, NUL-terminated.
    static QByteArray componentText(const QList<double>& components);

private:
    QColor m_color;
};

} // namespace mv
