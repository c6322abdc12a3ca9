/*
 * Tests keyed archiving of colours, fonts and styled text: objects are written with KeyedArchiver,
 * the binary list is parsed with libplist to check which keys and value types were written, and
 * the result is read back with KeyedUnarchiver. Archived objects are looked up in the top-level
 * $objects array by a key they must hold. RawObject writes whatever keys a test gives it under a
 * chosen class name, which feeds the reader malformed or unusual archives. Each test first
 * registers the styled-text archive classes and stops if that fails.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ArchivedColor.h"
#include "platform/imaging/ArchivedFont.h"
#include "platform/imaging/ArchivedStyledText.h"
#include "tests/support/GuiApplicationEnvironment.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

using namespace mv;

namespace {

// Deleter that lets PlistPtr free a parsed tree when it leaves scope.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The first archived object that has the given key.
plist_t objectWithKey(plist_t root, const char* key)
{
    // A missing $objects array or entries that are not dictionaries are skipped; null comes back
    // when no object has the key, which callers assert against.
    plist_t objects = plist_dict_get_item(root, "$objects");
    for (uint32_t i = 0; objects && i < plist_array_get_size(objects); ++i) {
        plist_t item = plist_array_get_item(objects, i);
        if (plist_get_node_type(item) == PLIST_DICT && plist_dict_get_item(item, key))
            return item;
    }
    return nullptr;
}

QByteArray dataOf(plist_t node)
{
    char* bytes = nullptr;
    uint64_t length = 0;
    // plist_get_data_val hands out a buffer that is copied into the QByteArray and then released
    // with free.
    plist_get_data_val(node, &bytes, &length);
    QByteArray out(bytes, qsizetype(length));
    free(bytes);
    return out;
}

PlistPtr parse(const QByteArray& data)
{
    plist_t root = nullptr;
    // If parsing fails root stays null, and an empty pointer is returned.
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    return PlistPtr(root);
}

// An object written under a styled-text class name with whatever keys a test gives it, to make
// archives our own writer would never produce.
class RawObject : public Coding {
public:
    // Returned unchanged as the archive class name, so the reader treats the object as that class.
    QString name;
    std::function<void(KeyedArchiver&)> write;
    QString archiveClassName() const override { return name; }
    // Only the keys the test's function writes end up in the archive.
    void encodeWithCoder(KeyedArchiver& coder) const override { write(coder); }
};

CodingPtr raw(const QString& name, std::function<void(KeyedArchiver&)> write)
{
    auto object = std::make_shared<RawObject>();
    object->name = name;
    object->write = std::move(write);
    return object;
}

// Archives the object and unarchives it as T; on failure error receives the reader's message,
// which some tests require to be non-empty.
template <class T> std::shared_ptr<T> roundTrip(const CodingPtr& object, QString* error = nullptr)
{
    return KeyedUnarchiver::unarchivedObjectOfClass<T>(KeyedArchiver::archivedData(object), error);
}

class ArchivedValuesTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ArchivedStyledText::registerArchiveClasses()); }
};

} // namespace

// Each colour is archived and its dictionary found by NSColorSpace; the space number and component
// key are checked, and the component value must be data. The explicit sizes are one more than the
// visible text, so a trailing zero byte is expected: "0 0 1" is five characters and six bytes. An
// opaque colour omits alpha, and equal components with alpha 0.5 give NSWhite "0 0.5".
TEST_F(ArchivedValuesTest, ColoursAreWrittenAsComponentTextInTheirColourSpace)
{
    struct Case {
        QColor color;
        int space;
        const char* key;
        QByteArray text;
    };
    const Case cases[] = {
        { QColor::fromRgbF(0, 0, 1), 1, "NSRGB", QByteArray("0 0 1", 6) },
        { QColor::fromRgbF(1, 0, 0, 0.5f), 1, "NSRGB", QByteArray("1 0 0 0.5", 10) },
        { QColor::fromRgbF(0, 0, 0, 0.5f), 3, "NSWhite", QByteArray("0 0.5", 6) },
        { QColor(Qt::white), 3, "NSWhite", QByteArray("1", 2) },
    };
    for (const Case& c : cases) {
        const PlistPtr root = parse(KeyedArchiver::archivedData(ArchivedColor::object(c.color)));
        plist_t color = objectWithKey(root.get(), "NSColorSpace");
        ASSERT_NE(color, nullptr);
        uint64_t space = 0;
        plist_get_uint_val(plist_dict_get_item(color, "NSColorSpace"), &space);
        EXPECT_EQ(space, uint64_t(c.space)) << c.key;
        plist_t components = plist_dict_get_item(color, c.key);
        ASSERT_NE(components, nullptr) << c.key;
        EXPECT_EQ(plist_get_node_type(components), PLIST_DATA);
        EXPECT_EQ(dataOf(components), c.text);
        const auto back = roundTrip<ArchivedColor>(ArchivedColor::object(c.color));
        ASSERT_TRUE(back);
        // Comparison at 16 bits per channel, so text rounding that changes a 16-bit value fails
        // the round trip.
        EXPECT_EQ(back->color().rgba64(), c.color.rgba64());
    }
}

// Archives built by hand check reading for space numbers 1 and 2 with NSRGB, 4 with NSWhite and 5
// with NSCMYK. Some texts are plain literals whose QByteArray has no trailing zero, so the reader
// must accept component text with or without one.
TEST_F(ArchivedValuesTest, ColoursOfEveryKnownSpaceAreRead)
{
    struct Case {
        int space;
        const char* key;
        QByteArray text;
        QColor expected;
    };
    const Case cases[] = {
        { 1, "NSRGB", QByteArray("0.37640449 0.51123595 0.64981276 0.63", 37),
            QColor::fromRgbF(0.37640449f, 0.51123595f, 0.64981276f, 0.63f) },
        { 2, "NSRGB", "1 1 0", QColor::fromRgbF(1, 1, 0) },
        { 4, "NSWhite", QByteArray("0.25", 5), QColor::fromRgbF(0.25f, 0.25f, 0.25f) },
        { 5, "NSCMYK", "0 0 0 1", QColor::fromRgbF(0, 0, 0) },
        // Extended-range components are clamped to what a colour holds.
        { 1, "NSRGB", "1.5 -0.25 0.5", QColor::fromRgbF(1, 0, 0.5f) },
    };
    for (const Case& c : cases) {
        const auto color = roundTrip<ArchivedColor>(raw("NSColor", [&](KeyedArchiver& coder) {
            coder.encodeInt32(c.space, "NSColorSpace");
            coder.encodeBytes(c.text, c.key);
        }));
        ASSERT_TRUE(color) << c.text.constData();
        EXPECT_EQ(color->color().rgba64(), c.expected.rgba64()) << c.text.constData();
    }
}

TEST_F(ArchivedValuesTest, UnreadableColoursFailTheArchive)
{
    // Each writer breaks one thing: no components, too few components, a NaN, words instead of
    // numbers, white components stored as a string, and a colour space stored as a string. Each
    // must fail the whole unarchive and set an error message.
    const std::function<void(KeyedArchiver&)> faults[] = {
        [](KeyedArchiver& coder) { coder.encodeInt32(1, "NSColorSpace"); },
        [](KeyedArchiver& coder) {
            coder.encodeInt32(1, "NSColorSpace");
            coder.encodeBytes("0 1", "NSRGB");
        },
        [](KeyedArchiver& coder) {
            coder.encodeInt32(1, "NSColorSpace");
            coder.encodeBytes("0 nan 1", "NSRGB");
        },
        [](KeyedArchiver& coder) {
            coder.encodeInt32(1, "NSColorSpace");
            coder.encodeBytes("red green blue", "NSRGB");
        },
        [](KeyedArchiver& coder) {
            coder.encodeInt32(3, "NSColorSpace");
            coder.encodeObject(QStringLiteral("0.5"), "NSWhite"); // a string, not bytes
        },
        [](KeyedArchiver& coder) {
            coder.encodeObject(QStringLiteral("one"), "NSColorSpace");
            coder.encodeBytes("1 0 0", "NSRGB");
        },
    };
    for (const auto& write : faults) {
        QString error;
        EXPECT_FALSE(roundTrip<ArchivedColor>(raw("NSColor", write), &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// Fonts are found by their NSfFlags key; the size must be written as a real and the name as a UID,
// a reference to a separate archived object. Names read back as the family plus a face suffix,
// such as "Helvetica-Bold" or "DejaVu Serif-Italic", and family, size, bold and italic must
// survive.
TEST_F(ArchivedValuesTest, FontsKeepTheirFamilySizeAndFace)
{
    QFont bold = fontWithName("Helvetica", 24.5);
    bold.setBold(true);
    QFont italic = fontWithName("DejaVu Serif", 10);
    italic.setItalic(true);
    struct Case {
        QFont font;
        QString name;
    };
    const Case cases[] = {
        { fontWithName("Helvetica", 18), "Helvetica" },
        { bold, "Helvetica-Bold" },
        { italic, "DejaVu Serif-Italic" },
    };
    for (const Case& c : cases) {
        const CodingPtr object = std::make_shared<ArchivedFont>(c.font);
        const PlistPtr root = parse(KeyedArchiver::archivedData(object));
        plist_t font = objectWithKey(root.get(), "NSfFlags");
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(plist_get_node_type(plist_dict_get_item(font, "NSSize")), PLIST_REAL);
        EXPECT_EQ(plist_get_node_type(plist_dict_get_item(font, "NSName")), PLIST_UID);
        const auto back = roundTrip<ArchivedFont>(object);
        ASSERT_TRUE(back);
        EXPECT_EQ(ArchivedFont::nameOfFont(back->font()), c.name);
        EXPECT_EQ(back->font().family(), c.font.family());
        EXPECT_DOUBLE_EQ(back->font().pointSizeF(), c.font.pointSizeF());
        EXPECT_EQ(back->font().bold(), c.font.bold());
        EXPECT_EQ(back->font().italic(), c.font.italic());
    }
    // The platform's own names of Helvetica's faces.
    const QFont oblique = ArchivedFont::fontWithArchivedName("Helvetica-BoldOblique", 12);
    // The archived name "Helvetica-BoldOblique" reads as a bold italic Helvetica and gives back
    // the same name.
    EXPECT_EQ(oblique.family(), "Helvetica");
    EXPECT_TRUE(oblique.bold() && oblique.italic());
    EXPECT_EQ(ArchivedFont::nameOfFont(oblique), "Helvetica-BoldOblique");
    // A hyphen that is part of the name stays in the family.
    EXPECT_EQ(ArchivedFont::fontWithArchivedName("Foo-Sans", 12).family(), "Foo-Sans");
}

TEST_F(ArchivedValuesTest, FontsWithoutANameOrWithAWrongTypedSizeFail)
{
    // A font with no NSName fails, and so does one whose NSSize is a string.
    EXPECT_FALSE(roundTrip<ArchivedFont>(
        raw("NSFont", [](KeyedArchiver& coder) { coder.encodeDouble(12, "NSSize"); })));
    EXPECT_FALSE(roundTrip<ArchivedFont>(raw("NSFont", [](KeyedArchiver& coder) {
        coder.encodeObject(QStringLiteral("Helvetica"), "NSName");
        coder.encodeObject(QStringLiteral("12"), "NSSize");
    })));
    // A missing or unusable size is the platform's default size.
    const auto font = roundTrip<ArchivedFont>(raw(
        "NSFont", [](KeyedArchiver& coder) { coder.encodeObject(QStringLiteral("Helvetica"), "NSName"); }));
    ASSERT_TRUE(font);
    // A name with no size reads back with a point size of 12.
    EXPECT_DOUBLE_EQ(font->font().pointSizeF(), 12);
}

// A single-run text must write one NSAttributes dictionary and no NSAttributeInfo; the three runs
// of lengths 2, 3 and 1 must write NSAttributeInfo. The round trip also covers an empty text and
// compares each run's length, colour and point size.
TEST_F(ArchivedValuesTest, StyledTextUsesOneDictionaryForOneRunAndARunArrayForSeveral)
{
    const TextAttributes white = TextAttributes::withFont(fontWithName("Helvetica", 18), Qt::white);
    const TextAttributes red = TextAttributes::withFont(fontWithName("Helvetica", 30), Qt::red);

    const StyledText single("Hello", white);
    const PlistPtr singleRoot
        = parse(KeyedArchiver::archivedData(std::make_shared<ArchivedStyledText>(single)));
    plist_t singleObject = objectWithKey(singleRoot.get(), "NSString");
    ASSERT_NE(singleObject, nullptr);
    EXPECT_NE(plist_dict_get_item(singleObject, "NSAttributes"), nullptr);
    EXPECT_EQ(plist_dict_get_item(singleObject, "NSAttributeInfo"), nullptr);

    StyledText several("ab", white);
    several.append("cde", red);
    several.append("f", white);
    const PlistPtr root = parse(KeyedArchiver::archivedData(std::make_shared<ArchivedStyledText>(several)));
    plist_t object = objectWithKey(root.get(), "NSAttributeInfo");
    ASSERT_NE(object, nullptr);

    for (const StyledText& text : { single, several, StyledText() }) {
        const auto back = roundTrip<ArchivedStyledText>(std::make_shared<ArchivedStyledText>(text));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->text().string(), text.string());
        ASSERT_EQ(back->text().runs().size(), text.runs().size());
        for (qsizetype i = 0; i < text.runs().size(); ++i) {
            EXPECT_EQ(back->text().runs()[i].length, text.runs()[i].length);
            EXPECT_EQ(
                back->text().runs()[i].attributes.color.rgba64(), text.runs()[i].attributes.color.rgba64());
            EXPECT_EQ(back->text().runs()[i].attributes.font.pointSizeF(),
                text.runs()[i].attributes.font.pointSizeF());
        }
    }
}

TEST_F(ArchivedValuesTest, AttributeInfoNumbersUseSevenBitGroups)
{
    // Each pair is a run length and an index into the attribute dictionaries. Six numbers encode
    // to seven bytes because 300, above 127, does not fit in one seven-bit group.
    const QList<std::pair<qint64, qint64>> runs = { { 2, 0 }, { 300, 1 }, { 1, 0 } };
    const QByteArray info = ArchivedStyledText::attributeInfo(runs);
    EXPECT_EQ(info,
        QByteArray::fromHex("0200ac020101"
                            "00"));
    EXPECT_EQ(ArchivedStyledText::parseAttributeInfo(info), runs);
    // The three inputs below must each be rejected rather than yield runs.
    EXPECT_FALSE(ArchivedStyledText::parseAttributeInfo(QByteArray::fromHex("02")));
    EXPECT_FALSE(ArchivedStyledText::parseAttributeInfo(QByteArray::fromHex("0280")));
    EXPECT_FALSE(ArchivedStyledText::parseAttributeInfo(QByteArray(12, char(0xff))));
}

TEST_F(ArchivedValuesTest, StyledTextWhoseRunsDoNotFitTheTextFails)
{
    // A real archived font, so the style dictionary holds an object of the font class.
    const QVariant font
        = archivedObjectVariant(std::make_shared<ArchivedFont>(fontWithName("Helvetica", 18)));
    const QVariantMap style { { "NSFont", font } };
    struct Case {
        const char* name;
        std::function<void(KeyedArchiver&)> write;
        bool readable;
    };
    // Runs must cover the text exactly and every index must name an existing dictionary: lengths 4
    // or 1+1 against three characters fail, as does index 2 with two dictionaries. One dictionary
    // in an array with no info is read, while wrong-typed fonts, attributes or characters fail.
    const Case cases[] = {
        { "one dictionary in an array, no info",
            [&](KeyedArchiver& c) {
                c.encodeObject(QStringLiteral("abc"), "NSString");
                c.encodeObject(QVariant(QVariantList { style }), "NSAttributes");
            },
            true },
        { "runs longer than the text",
            [&](KeyedArchiver& c) {
                c.encodeObject(QStringLiteral("abc"), "NSString");
                c.encodeObject(QVariant(QVariantList { style }), "NSAttributes");
                c.encodeObject(QVariant(ArchivedStyledText::attributeInfo({ { 4, 0 } })), "NSAttributeInfo");
            },
            false },
        { "runs shorter than the text",
            [&](KeyedArchiver& c) {
                c.encodeObject(QStringLiteral("abc"), "NSString");
                c.encodeObject(QVariant(QVariantList { style, style }), "NSAttributes");
                c.encodeObject(
                    QVariant(ArchivedStyledText::attributeInfo({ { 1, 0 }, { 1, 1 } })), "NSAttributeInfo");
            },
            false },
        { "an index past the dictionaries",
            [&](KeyedArchiver& c) {
                c.encodeObject(QStringLiteral("abc"), "NSString");
                c.encodeObject(QVariant(QVariantList { style, style }), "NSAttributes");
                c.encodeObject(QVariant(ArchivedStyledText::attributeInfo({ { 3, 2 } })), "NSAttributeInfo");
            },
            false },
        { "a font of the wrong class",
            [&](KeyedArchiver& c) {
                c.encodeObject(QStringLiteral("abc"), "NSString");
                c.encodeObject(
                    QVariant(QVariantMap { { "NSFont", QStringLiteral("Helvetica") } }), "NSAttributes");
            },
            false },
        { "attributes that are a string",
            [&](KeyedArchiver& c) {
                c.encodeObject(QStringLiteral("abc"), "NSString");
                c.encodeObject(QStringLiteral("bold"), "NSAttributes");
            },
            false },
        { "characters that are a number", [&](KeyedArchiver& c) { c.encodeInt32(3, "NSString"); }, false },
    };
    for (const Case& c : cases) {
        // All cases use the class name NSMutableAttributedString, and only readability is
        // compared.
        const auto text = roundTrip<ArchivedStyledText>(raw("NSMutableAttributedString", c.write));
        EXPECT_EQ(bool(text), c.readable) << c.name;
    }
}
