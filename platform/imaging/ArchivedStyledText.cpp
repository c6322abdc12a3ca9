/*
 * Converts StyledText to and from the platform's archived attributed-string record, keeping only
 * the font and colour of each run. Encoding writes the characters, then a single attribute
 * dictionary when there is one run, or else a deduplicated list of dictionaries with a varint run
 * table that points into it. Decoding accepts either shape and rebuilds each dictionary with
 * attributesOf. It checks that the runs point at existing dictionaries and exactly cover the
 * string, then appends the text run by run.
 */
#include "platform/imaging/ArchivedStyledText.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ArchivedColor.h"
#include "platform/imaging/ArchivedFont.h"

namespace mv {

namespace {

const QString kFontKey = QStringLiteral("NSFont");
const QString kColorKey = QStringLiteral("NSColor");

QVariantMap dictionaryOf(const TextAttributes& attributes)
{
    QVariantMap dictionary;
    // Only a font marked present and a valid colour are written; a run with neither gives an empty
    // dictionary.
    if (attributes.hasFont)
        dictionary.insert(kFontKey, archivedObjectVariant(std::make_shared<ArchivedFont>(attributes.font)));
    if (attributes.color.isValid())
        dictionary.insert(
            kColorKey, archivedObjectVariant(std::make_shared<ArchivedColor>(attributes.color)));
    return dictionary;
}

// The attributes of one dictionary; a font or colour of another class is a fault.
std::optional<TextAttributes> attributesOf(const QVariant& value)
{
    // Anything but a dictionary is refused, and the caller reports unreadable attributes.
    if (value.metaType() != QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    const QVariantMap dictionary = value.toMap();
    TextAttributes attributes;
    if (const auto it = dictionary.constFind(kFontKey); it != dictionary.cend()) {
        // An entry that is not an ArchivedFont, such as a colour under the font key, refuses the
        // whole dictionary rather than being skipped.
        const auto font = objectFromVariant<ArchivedFont>(*it);
        if (!font)
            return std::nullopt;
        attributes.font = font->font();
        attributes.hasFont = true;
    }
    // Keys other than NSFont and NSColor are ignored.
    if (const auto it = dictionary.constFind(kColorKey); it != dictionary.cend()) {
        const auto color = objectFromVariant<ArchivedColor>(*it);
        if (!color)
            return std::nullopt;
        attributes.color = color->color();
    }
    return attributes;
}

void appendNumber(QByteArray& out, quint64 value)
{
    // Writes 7 bits at a time, low bits first, with the high bit set on every byte but the last:
    // 300 gives 0xAC 0x02, and 0 gives one 0x00 byte.
    do {
        quint8 byte = value & 0x7f;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
}

} // namespace

QByteArray ArchivedStyledText::attributeInfo(const QList<std::pair<qint64, qint64>>& runs)
{
    QByteArray info;
    for (const auto& [length, index] : runs) {
        appendNumber(info, quint64(length));
        appendNumber(info, quint64(index));
    }
    return info;
}

std::optional<QList<std::pair<qint64, qint64>>> ArchivedStyledText::parseAttributeInfo(
    const QByteArray& bytes)
{
    QList<std::pair<qint64, qint64>> runs;
    qsizetype at = 0;
    auto next = [&](qint64& out) {
        quint64 value = 0;
        for (int shift = 0;; shift += 7) {
            // At most nine bytes, 63 bits, per number. A ninth byte with its continuation bit set,
            // or data ending mid-number, refuses the data.
            if (at >= bytes.size() || shift > 56)
                return false;
            const quint8 byte = quint8(bytes[at++]);
            value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        if (value > quint64(INT64_MAX))
            return false;
        out = qint64(value);
        return true;
    };
    // Numbers come in pairs, so an odd count makes next(index) fail at the end and refuses the
    // data.
    while (at < bytes.size()) {
        qint64 length = 0, index = 0;
        if (!next(length) || !next(index))
            return std::nullopt;
        runs.append({ length, index });
    }
    return runs;
}

void ArchivedStyledText::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeObject(m_text.string(), QStringLiteral("NSString"));
    const QList<StyledText::Run>& runs = m_text.runs();
    // With no runs, NSAttributes is not written, and decoding builds the text with default
    // attributes.
    if (runs.isEmpty())
        return;
    if (runs.size() == 1) {
        // One run writes a bare dictionary and no NSAttributeInfo.
        coder.encodeObject(QVariant(dictionaryOf(runs.first().attributes)), QStringLiteral("NSAttributes"));
        return;
    }
    // Distinct dictionaries once each; the runs refer to them by index.
    QList<TextAttributes> distinct;
    QList<std::pair<qint64, qint64>> info;
    for (const StyledText::Run& run : runs) {
        // indexOf compares attributes with ==, so equal runs share a dictionary: runs A, B, A give
        // dictionaries [A, B] and pairs (lenA, 0), (lenB, 1), (lenA, 0).
        qsizetype index = distinct.indexOf(run.attributes);
        if (index < 0) {
            index = distinct.size();
            distinct.append(run.attributes);
        }
        info.append({ run.length, index });
    }
    QVariantList dictionaries;
    for (const TextAttributes& attributes : distinct)
        dictionaries.append(dictionaryOf(attributes));
    coder.encodeObject(QVariant(dictionaries), QStringLiteral("NSAttributes"));
    coder.encodeObject(QVariant(attributeInfo(info)), QStringLiteral("NSAttributeInfo"));
}

std::shared_ptr<ArchivedStyledText> ArchivedStyledText::initWithCoder(KeyedUnarchiver& coder)
{
    auto fail = [&coder](const QString& why) -> std::shared_ptr<ArchivedStyledText> {
        coder.failWithError(QStringLiteral("styled text: %1").arg(why));
        return nullptr;
    };
    const QString string = coder.decodeString(QStringLiteral("NSString"));
    const QVariant attributes = coder.decodeObject(QStringLiteral("NSAttributes"));
    if (coder.failed())
        return nullptr;
    StyledText text;
    if (!attributes.isValid()) {
        // A missing NSAttributes gives the whole string with default attributes.
        text = StyledText(string, {});
    } else if (attributes.metaType() == QMetaType::fromType<QVariantMap>()) {
        const auto style = attributesOf(attributes);
        if (!style)
            return fail(QStringLiteral("unreadable attributes"));
        text = StyledText(string, *style);
    } else if (attributes.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList list = attributes.toList();
        QList<TextAttributes> styles;
        for (const QVariant& member : list) {
            const auto style = attributesOf(member);
            if (!style)
                return fail(QStringLiteral("unreadable attributes"));
            styles.append(*style);
        }
        QList<std::pair<qint64, qint64>> runs;
        if (coder.containsValueForKey(QStringLiteral("NSAttributeInfo"))) {
            const auto parsed = parseAttributeInfo(coder.decodeData(QStringLiteral("NSAttributeInfo")));
            // Checked before the parse result so an error already raised by decodeData is not
            // replaced by a vaguer one.
            if (coder.failed())
                return nullptr;
            if (!parsed)
                return fail(QStringLiteral("unreadable \"NSAttributeInfo\""));
            runs = *parsed;
        } else if (styles.size() == 1) {
            // A one-element list without a run table covers the whole string with that dictionary.
            runs.append({ string.size(), 0 });
        } else {
            return fail(QStringLiteral("attribute runs without \"NSAttributeInfo\""));
        }
        qint64 at = 0;
        for (const auto& [length, index] : runs) {
            // Comparing length with size minus at avoids the overflow at + length could hit for a
            // huge length. With a 5-unit string and at = 3, lengths up to 2 fit.
            if (index < 0 || index >= styles.size() || length > string.size() - at)
                return fail(QStringLiteral("attribute runs that do not fit the text"));
            // Positions count QString UTF-16 units, so run lengths do too.
            text.append(string.mid(at, length), styles[index]);
            at += length;
        }
        // Runs that stop short fail as well, so a decoded text covers every character.
        if (at != string.size())
            return fail(QStringLiteral("attribute runs that do not cover the text"));
    } else {
        return fail(QStringLiteral("\"NSAttributes\" of the wrong type"));
    }
    return std::make_shared<ArchivedStyledText>(text);
}

bool ArchivedStyledText::registerArchiveClasses()
{
    const QString attributed = QStringLiteral("NSAttributedString");
    const QString mutableAttributed = QStringLiteral("NSMutableAttributedString");
    const QString object = QStringLiteral("NSObject");
    // Each call is made before && ok, so a failed registration does not short-circuit the ones
    // after it.
    bool ok = ArchivedColor::registerArchiveClass();
    ok = ArchivedFont::registerArchiveClass() && ok;
    // One chain for each archived name, each listing its ancestors, so all three names decode to
    // ArchivedStyledText.
    ok = registerArchiveClass<ArchivedStyledText>(
             { QStringLiteral("NSTextStorage"), mutableAttributed, attributed, object })
        && ok;
    ok = registerArchiveClass<ArchivedStyledText>({ mutableAttributed, attributed, object }) && ok;
    ok = registerArchiveClass<ArchivedStyledText>({ attributed, object }) && ok;
    return ok;
}

} // namespace mv
