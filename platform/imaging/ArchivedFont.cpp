/*
 * Converts between a QFont and the platform's archived font record, which names a font as its
 * family plus an optional style suffix. Encoding puts only bold and italic into the suffix, using
 * Oblique instead of Italic for Helvetica, and writes a point size and fixed flags. Decoding
 * splits the name at its last dash, looks the suffix up in kSuffixes to set weight and slant, and
 * asks fontWithName for the family at the decoded size, using 12 points for a missing or unusable
 * size.
 */
#include "platform/imaging/ArchivedFont.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/StyledText.h"

#include <cmath>

namespace mv {

namespace {

// The flags the platform writes for a plain font; their meaning is the platform's own and
// nothing here reads them.
constexpr qint32 kFontFlags = 16;
// The platform's size for a font archived without one.
constexpr double kDefaultPointSize = 12;

struct StyleSuffix {
    const char* suffix;
    QFont::Weight weight;
    bool italic;
};
// Face suffixes of font names; the first match of a weight/slant pair is the one written.
constexpr StyleSuffix kSuffixes[] = {
    { "Bold", QFont::Bold, false },
    { "Italic", QFont::Normal, true },
    { "BoldItalic", QFont::Bold, true },
    { "Oblique", QFont::Normal, true },
    { "BoldOblique", QFont::Bold, true },
    { "Regular", QFont::Normal, false },
    { "Roman", QFont::Normal, false },
    { "Light", QFont::Light, false },
    { "LightItalic", QFont::Light, true },
    { "LightOblique", QFont::Light, true },
    { "Medium", QFont::Medium, false },
    { "Semibold", QFont::DemiBold, false },
    { "SemiBold", QFont::DemiBold, false },
    { "Heavy", QFont::ExtraBold, false },
    { "Black", QFont::Black, false },
    { "Thin", QFont::Thin, false },
};

// Helvetica's slanted faces are obliques.
bool usesOblique(const QString& family)
{
    return family.compare(QLatin1String("Helvetica"), Qt::CaseInsensitive) == 0
        || family.startsWith(QLatin1String("Helvetica "), Qt::CaseInsensitive);
}

} // namespace

QString ArchivedFont::nameOfFont(const QFont& font)
{
    const QString family = font.family();
    // DemiBold and above count as bold. Lighter weights such as Light or Medium get no suffix, so
    // they read back as Normal.
    const bool bold = font.weight() >= QFont::DemiBold;
    const bool italic = font.italic();
    if (!bold && !italic)
        return family;
    const bool oblique = usesOblique(family);
    // Bold italic Helvetica gives "Helvetica-BoldOblique"; bold italic Times gives
    // "Times-BoldItalic".
    const char* suffix = bold ? (italic ? (oblique ? "BoldOblique" : "BoldItalic") : "Bold")
                              : (oblique ? "Oblique" : "Italic");
    return family + u'-' + QLatin1String(suffix);
}

QFont ArchivedFont::fontWithArchivedName(const QString& name, double pointSize)
{
    QString family = name;
    QFont::Weight weight = QFont::Normal;
    bool italic = false;
    // Only the last dash splits, and not when it is the first character. A suffix missing from the
    // table leaves the whole name as the family, so "Noto-Sans" stays one family.
    const qsizetype dash = name.lastIndexOf(u'-');
    if (dash > 0) {
        const QString suffix = name.mid(dash + 1);
        // Matching is case-sensitive, hence separate "Semibold" and "SemiBold" entries.
        for (const StyleSuffix& s : kSuffixes) {
            if (suffix == QLatin1String(s.suffix)) {
                family = name.left(dash);
                weight = s.weight;
                italic = s.italic;
                break;
            }
        }
    }
    QFont font = fontWithName(family, pointSize);
    // Set after fontWithName, so they override whatever face it picked.
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

void ArchivedFont::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeObject(nameOfFont(m_font), QStringLiteral("NSName"));
    // A font sized in pixels reports a point size of -1, so it is archived at 12 points.
    const double size = m_font.pointSizeF() > 0 ? m_font.pointSizeF() : kDefaultPointSize;
    coder.encodeDouble(size, QStringLiteral("NSSize"));
    coder.encodeInt32(kFontFlags, QStringLiteral("NSfFlags"));
}

std::shared_ptr<ArchivedFont> ArchivedFont::initWithCoder(KeyedUnarchiver& coder)
{
    const QString name = coder.decodeString(QStringLiteral("NSName"));
    double size = coder.decodeDouble(QStringLiteral("NSSize"));
    // The value is discarded; decoding it only lets a wrong type mark the coder failed.
    coder.decodeInt32(QStringLiteral("NSfFlags")); // type-checked only
    if (coder.failed())
        return nullptr;
    // Checked after coder.failed(), so a type error is reported as that and not as a missing name.
    if (name.isEmpty()) {
        coder.failWithError(QStringLiteral("a font without a name"));
        return nullptr;
    }
    // A zero, negative, NaN or infinite size becomes 12 points rather than failing the decode.
    if (!std::isfinite(size) || size <= 0)
        size = kDefaultPointSize;
    return std::make_shared<ArchivedFont>(fontWithArchivedName(name, size));
}

bool ArchivedFont::registerArchiveClass()
{
    return mv::registerArchiveClass<ArchivedFont>({ QStringLiteral("NSFont"), QStringLiteral("NSObject") });
}

} // namespace mv
