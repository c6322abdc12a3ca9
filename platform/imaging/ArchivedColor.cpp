/*
 * Converts between a QColor and the platform's keyed-archive colour record. Encoding reduces the
 * colour to 16-bit RGBA, turns each channel into its shortest decimal that reads back the same,
 * and writes one grey value or three RGB values, plus alpha when it is not 1, as NUL-terminated
 * text. Decoding reads the colour-space code, picks the matching component key, parses its text
 * with parseComponents and clamps each number to 0…1, or takes a named colour's nested colour.
 */
#include "platform/imaging/ArchivedColor.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace mv {

namespace {

// The platform's colour-space codes.
enum ColorSpace {
    kCalibratedRGB = 1,
    kDeviceRGB = 2,
    kCalibratedWhite = 3,
    kDeviceWhite = 4,
    kDeviceCMYK = 5,
    kNamed = 6,
};

// Components outside 0…1 (extended range) are clamped: a QColor holds no more.
float unit(double value)
{
    return float(std::clamp(value, 0.0, 1.0));
}

// The shortest decimal that reads back as the same 16-bit component (0.5, not 0.50000763).
double shortestComponent(quint16 value)
{
    // Tries 1 to 16 significant digits. For 32768, one digit gives 0.5, and qRound(0.5 × 65535 =
    // 32767.5) is 32768, so 0.5 is returned.
    for (int digits = 1; digits < 17; ++digits) {
        const double candidate = QByteArray::number(value / 65535.0, 'g', digits).toDouble();
        if (qRound(candidate * 65535.0) == value)
            return candidate;
    }
    // Reached only if no shorter form matched.
    return value / 65535.0;
}

} // namespace

std::shared_ptr<ArchivedColor> ArchivedColor::object(const QColor& color)
{
    // An invalid colour encodes as nil, and colorOf turns nil back into an invalid colour.
    if (!color.isValid())
        return nullptr;
    return std::make_shared<ArchivedColor>(color);
}

std::optional<QList<double>> ArchivedColor::parseComponents(
    const QByteArray& bytes, int minCount, int maxCount)
{
    // Text ends at the first NUL, so componentText's terminator and anything after it are ignored.
    const qsizetype end = bytes.indexOf('\0');
    const QByteArray text = end < 0 ? bytes : bytes.left(end);
    QList<double> values;
    const char* p = text.constData();
    const char* const last = p + text.size();
    while (p < last) {
        // Only blanks, tabs and line breaks separate numbers. Any other character, including a
        // comma or a leading '+', makes from_chars fail and the whole text is refused.
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            ++p;
            continue;
        }
        double value = 0;
        const auto [next, error] = std::from_chars(p, last, value);
        // The count is checked before appending, so a fifth number with maxCount 4 fails instead
        // of being dropped. NaN and infinities are refused too.
        if (error != std::errc() || !std::isfinite(value) || values.size() >= maxCount)
            return std::nullopt;
        values.append(value);
        p = next;
    }
    if (values.size() < minCount)
        return std::nullopt;
    return values;
}

QByteArray ArchivedColor::componentText(const QList<double>& components)
{
    QByteArray text;
    for (double value : components) {
        char buffer[32];
        // to_chars with no format gives the shortest text that parses back to the same double.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        if (!text.isEmpty())
            text += ' ';
        text.append(buffer, result.ptr - buffer);
    }
    text += '\0';
    return text;
}

void ArchivedColor::encodeWithCoder(KeyedArchiver& coder) const
{
    // Going through 16-bit channels puts the archived numbers at 1/65535 resolution whatever the
    // QColor's own spec.
    const QRgba64 rgb = m_color.toRgb().rgba64();
    const double r = shortestComponent(rgb.red()), g = shortestComponent(rgb.green()),
                 b = shortestComponent(rgb.blue()), a = shortestComponent(rgb.alpha());
    QList<double> components;
    // Equal channels are written as one white value: opaque mid grey gives NSWhite "0.5" rather
    // than three numbers.
    if (r == g && g == b) {
        coder.encodeInt32(kCalibratedWhite, QStringLiteral("NSColorSpace"));
        components = { r };
    } else {
        coder.encodeInt32(kCalibratedRGB, QStringLiteral("NSColorSpace"));
        components = { r, g, b };
    }
    // shortestComponent gives exactly 1.0 for 65535, so opaque colours carry no alpha.
    if (a != 1.0)
        components.append(a);
    // At most two components arise only from the white branch, since RGB always has three.
    const bool white = components.size() <= 2;
    coder.encodeBytes(componentText(components), white ? QStringLiteral("NSWhite") : QStringLiteral("NSRGB"));
}

std::shared_ptr<ArchivedColor> ArchivedColor::initWithCoder(KeyedUnarchiver& coder)
{
    const int space = coder.decodeInt32(QStringLiteral("NSColorSpace"));
    auto fail = [&coder](const QString& why) -> std::shared_ptr<ArchivedColor> {
        coder.failWithError(QStringLiteral("colour: %1").arg(why));
        return nullptr;
    };
    // Checked before any component is read, so a bad NSColorSpace stops here.
    if (coder.failed())
        return nullptr;
    QColor color;
    // Space 0 is accepted by the RGB and white branches, which then go by which key is present;
    // RGB wins when both are.
    if ((space == kCalibratedRGB || space == kDeviceRGB || space == 0)
        && coder.containsValueForKey(QStringLiteral("NSRGB"))) {
        const auto c = parseComponents(coder.decodeBytes(QStringLiteral("NSRGB")), 3, 4);
        if (!c)
            return fail(QStringLiteral("unreadable \"NSRGB\" components"));
        // A fourth number is alpha, and without it the colour is opaque. Out-of-range values are
        // clamped, so 1.2 becomes 1.
        color = QColor::fromRgbF(
            unit((*c)[0]), unit((*c)[1]), unit((*c)[2]), c->size() > 3 ? unit((*c)[3]) : 1.0f);
    } else if ((space == kCalibratedWhite || space == kDeviceWhite || space == 0)
        && coder.containsValueForKey(QStringLiteral("NSWhite"))) {
        const auto c = parseComponents(coder.decodeBytes(QStringLiteral("NSWhite")), 1, 2);
        if (!c)
            return fail(QStringLiteral("unreadable \"NSWhite\" components"));
        const float w = unit((*c)[0]);
        color = QColor::fromRgbF(w, w, w, c->size() > 1 ? unit((*c)[1]) : 1.0f);
    } else if (space == kDeviceCMYK && coder.containsValueForKey(QStringLiteral("NSCMYK"))) {
        const auto c = parseComponents(coder.decodeBytes(QStringLiteral("NSCMYK")), 4, 5);
        if (!c)
            return fail(QStringLiteral("unreadable \"NSCMYK\" components"));
        // CMYK is converted to RGB at once, so every decoded colour has an RGB spec.
        color = QColor::fromCmykF(
            unit((*c)[0]), unit((*c)[1]), unit((*c)[2]), unit((*c)[3]), c->size() > 4 ? unit((*c)[4]) : 1.0f)
                    .toRgb();
    } else if (space == kNamed && coder.containsValueForKey(QStringLiteral("NSColor"))) {
        // A catalogue colour carries its value as a nested colour.
        color = colorOf(coder.decodeObjectOfClass<ArchivedColor>(QStringLiteral("NSColor")));
        // Also fails when the nested object decoded as nil.
        if (!color.isValid())
            return fail(QStringLiteral("a named colour without its value"));
    } else {
        return fail(QStringLiteral("colour space %1 without its components").arg(space));
    }
    // Catches a failure raised inside a decode the branch did not check itself.
    if (coder.failed())
        return nullptr;
    return std::make_shared<ArchivedColor>(color);
}

bool ArchivedColor::registerArchiveClass()
{
    return mv::registerArchiveClass<ArchivedColor>({ QStringLiteral("NSColor"), QStringLiteral("NSObject") });
}

} // namespace mv
