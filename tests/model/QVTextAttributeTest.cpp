/*
 * Tests a text-overlay attribute: its defaults, how style setters spread through its styled text,
 * how a box height maps to a font size, the layout and orientation of its rendered bitmap, and the
 * caching of bitmap and image until a setter runs. It also covers copying, key-value observation,
 * keyed archiving with bad input, and rendering from a second thread. Before each test the fixture
 * registers the archive class. Bitmaps are read through helpers that flip rows, so checks can use
 * y-up coordinates. Archives with chosen keys come from a coding object that writes under the
 * attribute's class name.
 */
#include "model/QVTextAttribute.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ArchivedColor.h"
#include "platform/imaging/ArchivedStyledText.h"
#include "tests/support/GuiApplicationEnvironment.h"

#include <QFontInfo>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <thread>

namespace {

// A y-up pixel of a rendering (row 0 of the bitmap is its top).
QColor pixelUp(const QImage& image, int x, int y)
{
    // Row 0 of the bitmap is its top, so a y-up y maps to row height-1-y: in a 50-row image, y 0
    // reads row 49 and y 12 reads row 37. Both x and y must lie inside the image.
    return QColor::fromRgba(image.pixel(x, image.height() - 1 - y));
}

// Columns of ink (alpha above half) in the rows [top, bottom) of a bitmap, as min and max x.
std::pair<int, int> inkColumns(const QImage& image, int top, int bottom)
{
    // Because minX starts at the width and maxX at -1, a band with no ink answers {width, -1}.
    // Callers test second >= 0 to tell whether a row has ink.
    int minX = image.width(), maxX = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) > 128) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    return { minX, maxX };
}

// Wraps an empty styled text, which gives style setters no characters to act on.
std::shared_ptr<QVTextAttribute> emptyText()
{
    return QVTextAttribute::initWithAttributeString(mv::StyledText());
}

// The archive carries the tested class's name, but its keys come only from the write callback.
// This lets a test archive any chosen keys and value types and have them decoded as a real
// attribute.
class RawObject : public mv::Coding {
public:
    std::function<void(mv::KeyedArchiver&)> write;
    QString archiveClassName() const override { return QStringLiteral("QVTextAttribute"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override { write(coder); }
};

// Archives the raw object and decodes those bytes as the attribute class. It answers null when
// decoding refuses what the callback wrote.
std::shared_ptr<QVTextAttribute> readRaw(std::function<void(mv::KeyedArchiver&)> write)
{
    auto raw = std::make_shared<RawObject>();
    raw->write = std::move(write);
    return mv::KeyedUnarchiver::unarchivedObjectOfClass<QVTextAttribute>(
        mv::KeyedArchiver::archivedData(raw));
}

class QVTextAttributeTest : public testing::Test {
protected:
    // Round trips decode by class name, so registration has to succeed before every test.
    void SetUp() override { ASSERT_TRUE(QVTextAttribute::registerArchiveClass()); }
};

} // namespace

TEST_F(QVTextAttributeTest, ANewTextIsWhiteHelvetica18OnHalfTransparentBlack)
{
    // A missing styled text (nullopt) yields no object at all, while an empty one is accepted (see
    // emptyText).
    EXPECT_EQ(QVTextAttribute::initWithAttributeString(std::nullopt), nullptr);
    QVTextAttribute text;
    EXPECT_EQ(text.title(), "Input text here");
    EXPECT_EQ(text.font().family(), "Helvetica");
    EXPECT_DOUBLE_EQ(text.fontSize(), 18);
    EXPECT_EQ(text.fontColor(), QColor(Qt::white));
    EXPECT_DOUBLE_EQ(text.fontOpacity(), 1);
    // Comparing 64-bit RGBA checks the half alpha exactly, rather than after rounding to 8 bits.
    EXPECT_EQ(text.backgroundColor().rgba64(), QColor::fromRgbF(0, 0, 0, 0.5f).rgba64());
    EXPECT_NEAR(text.backgroundOpacity(), 0.5, 1e-4);
    EXPECT_DOUBLE_EQ(text.backgroundRoundRadius(), 4);
    // The requested family is kept; what draws is the metric-compatible Nimbus Sans.
    EXPECT_TRUE(QFontInfo(text.font()).family().startsWith("Nimbus Sans"))
        << QFontInfo(text.font()).family().toStdString();
}

TEST_F(QVTextAttributeTest, AnEmptyTextAnswersTheDefaultsAndIgnoresStyleSetters)
{
    const auto text = emptyText();
    EXPECT_DOUBLE_EQ(text->fontSize(), 18);
    EXPECT_EQ(text->font().family(), "Helvetica");
    EXPECT_DOUBLE_EQ(text->font().pointSizeF(), 18);
    EXPECT_EQ(text->fontColor(), QColor(Qt::white));
    const QImage before = text->bitmap();
    ASSERT_FALSE(before.isNull());
    text->setFont(mv::fontWithName("DejaVu Serif", 40));
    text->setFontSize(50);
    text->setFontColor(Qt::red);
    text->setFontOpacity(0.2);
    // An unchanged cacheKey shows that none of the setters above re-rendered the empty text.
    EXPECT_EQ(text->bitmap().cacheKey(), before.cacheKey());
    EXPECT_TRUE(text->attrbutedString().isEmpty());
    EXPECT_DOUBLE_EQ(text->fontSize(), 18);
}

TEST_F(QVTextAttributeTest, AnEmptyTitleLeavesOneSpaceInTheOldStyle)
{
    QVTextAttribute text;
    text.setFontSize(30);
    text.setFontColor(Qt::yellow);
    // An empty title becomes a single space, so the run keeps the old style. That is why the size
    // and colour set earlier still read back.
    text.setTitle("");
    EXPECT_EQ(text.title(), " ");
    EXPECT_DOUBLE_EQ(text.fontSize(), 30);
    EXPECT_EQ(text.fontColor(), QColor(Qt::yellow));
    text.setTitle("Two\nlines");
    EXPECT_EQ(text.title(), "Two\nlines");
    // The whole title shares one run, even across the newline.
    EXPECT_EQ(text.attrbutedString().runs().size(), 1);
}

TEST_F(QVTextAttributeTest, ColourChangesKeepTheOpacityAndOpacityChangesKeepTheColour)
{
    struct Case {
        const char* name;
        std::function<void(QVTextAttribute&)> change;
        QColor expected;
    };
    // Every case starts from font opacity 0.4. Colour setters replace only the RGB and keep the
    // 0.4 alpha, an invalid colour leaves the white in place, and the opacity setter keeps the
    // white RGB.
    const Case cases[] = {
        { "opaque red", [](QVTextAttribute& t) { t.setFontColor(Qt::red); },
            QColor::fromRgbF(1, 0, 0, 0.4f) },
        { "no colour", [](QVTextAttribute& t) { t.setFontColor(QColor()); },
            QColor::fromRgbF(1, 1, 1, 0.4f) },
        { "red at 0.9", [](QVTextAttribute& t) { t.setFontColor(QColor::fromRgbF(1, 0, 0, 0.9f)); },
            QColor::fromRgbF(1, 0, 0, 0.4f) },
        { "opacity 0.7", [](QVTextAttribute& t) { t.setFontOpacity(0.7); }, QColor::fromRgbF(1, 1, 1, 0.7f) },
    };
    for (const Case& c : cases) {
        QVTextAttribute text;
        text.setFontOpacity(0.4);
        c.change(text);
        EXPECT_EQ(text.fontColor().rgba64(), c.expected.rgba64()) << c.name;
        EXPECT_NEAR(text.fontOpacity(), c.expected.alphaF(), 1e-4) << c.name;
    }
    // The background opacity: a missing background stays missing.
    QVTextAttribute text;
    // On the default black background, the opacity becomes that colour's alpha.
    text.setBackgroundOpacity(0.25);
    EXPECT_EQ(text.backgroundColor().rgba64(), QColor::fromRgbF(0, 0, 0, 0.25f).rgba64());
    text.setBackgroundColor(QColor());
    // With no background colour, opacity has nothing to act on. The colour stays invalid and the
    // opacity reads 0.
    text.setBackgroundOpacity(0.8);
    EXPECT_FALSE(text.backgroundColor().isValid());
    EXPECT_DOUBLE_EQ(text.backgroundOpacity(), 0);
}

TEST_F(QVTextAttributeTest, FontSizeFollowsTheHeightOfTheTextBox)
{
    // Pairs of box height and expected size. Heights of 20 and below, including 0, give 8. The
    // listed points from 50 to 120 fit height minus 12 (50 gives 38, 120 gives 108), and 121 gives
    // 100.
    const std::pair<double, double> cases[]
        = { { 19.9, 8 }, { 20, 8 }, { 50, 38 }, { 120, 108 }, { 121, 100 }, { 0, 8 } };
    for (const auto& [height, size] : cases)
        EXPECT_DOUBLE_EQ(QVTextAttribute::sizeFromHeight(height), size) << height;
}

TEST_F(QVTextAttributeTest, SetFontSizeKeepsTheFamilyAndSetFontAppliesToEveryCharacter)
{
    // The second run differs from the first in family, size and colour.
    mv::StyledText styled("ab", QVTextAttribute::defaultAttributes());
    styled.append("cd", mv::TextAttributes::withFont(mv::fontWithName("DejaVu Serif", 30), Qt::red));
    const auto text = QVTextAttribute::initWithAttributeString(styled);
    // Afterwards every run reads 40 points. Because a later colour change merges the runs into
    // one, resizing must have left them differing only in colour.
    text->setFontSize(40);
    EXPECT_EQ(text->font().family(), "Helvetica");
    const mv::StyledText resized = text->attrbutedString();
    for (const auto& run : resized.runs())
        EXPECT_DOUBLE_EQ(run.attributes.font.pointSizeF(), 40);
    // Colours of the runs still differ.
    EXPECT_EQ(text->attrbutedString().runs().size(), 2);
    text->setFontColor(Qt::green);
    EXPECT_EQ(text->attrbutedString().runs().size(), 1);
}

TEST_F(QVTextAttributeTest, TheRenderingIsTheTextSizePlus32WithTheBackgroundEightPixelsIn)
{
    QVTextAttribute text;
    text.setTitle("Probe");
    // The size adds 16 on each side of the text: a 100x22 text would give 132x54.
    const QSizeF size = text.size();
    const QSizeF textSize = text.attrbutedString().size();
    EXPECT_DOUBLE_EQ(size.width(), textSize.width() + 32);
    EXPECT_DOUBLE_EQ(size.height(), textSize.height() + 32);
    const QImage image = text.bitmap();
    // The bitmap takes the size truncated to whole pixels.
    ASSERT_EQ(image.size(), QSize(int(size.width()), int(size.height())));
    // Transparent border, half-transparent black background, white glyphs.
    for (const QPoint corner : { QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1), QPoint(4, 20) })
        EXPECT_EQ(pixelUp(image, corner.x(), corner.y()).alpha(), 0);
    // Pixel (12, 12) lies 4 pixels inside the background's 8-pixel inset. That keeps it within the
    // default 4-pixel corner rounding.
    const QColor background = pixelUp(image, 12, 12);
    EXPECT_NEAR(background.alpha(), 128, 1);
    EXPECT_EQ(background.red(), 0);
    // The background spans (8, 8, text + 16): inside just within each edge, clear just outside.
    const int w = image.width(), h = image.height(), midY = h / 2, midX = w / 2;
    // The background starts 8 pixels in from each edge. Column or row 9 is inside and 6 is
    // outside, and w-10 and w-7 (likewise h-10 and h-7) mirror this at the far edges.
    EXPECT_NEAR(pixelUp(image, 9, midY).alpha(), 128, 1);
    EXPECT_EQ(pixelUp(image, 6, midY).alpha(), 0);
    EXPECT_NEAR(pixelUp(image, midX, 9).alpha(), 128, 1);
    EXPECT_EQ(pixelUp(image, midX, 6).alpha(), 0);
    EXPECT_NEAR(pixelUp(image, w - 10, 12).alpha(), 128, 1);
    EXPECT_EQ(pixelUp(image, w - 7, 12).alpha(), 0);
    EXPECT_NEAR(pixelUp(image, 12, h - 10).alpha(), 128, 1);
    EXPECT_EQ(pixelUp(image, 12, h - 7).alpha(), 0);
    // Ink is sought only between 16-pixel margins. The glyphs must stay within those margins and
    // span more than 20 columns.
    const auto [minX, maxX] = inkColumns(image, 16, image.height() - 16);
    EXPECT_GE(minX, 16);
    EXPECT_LE(maxX, image.width() - 16);
    EXPECT_GT(maxX, minX + 20);
}

TEST_F(QVTextAttributeTest, GlyphsAreUprightAndNotMirrored)
{
    // A 100-point L with no background, so only glyph pixels pass inkColumns.
    const auto text = QVTextAttribute::initWithAttributeString(
        mv::StyledText("L", mv::TextAttributes::withFont(mv::fontWithName("Helvetica", 100), Qt::white)));
    text->setBackgroundColor(QColor());
    const QImage image = text->bitmap();
    ASSERT_FALSE(image.isNull());
    // Find the glyph's rows, then compare its top and bottom slices: an L has its foot at the
    // bottom, reaching right of the stem.
    int top = -1, bottom = -1;
    // Rows are scanned in stored order from the top, so an upright L must have its foot near the
    // larger row index, bottom.
    for (int y = 0; y < image.height(); ++y) {
        if (inkColumns(image, y, y + 1).second >= 0) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    // A 100-point glyph spans more than 40 rows. A shorter band would make the slices below
    // meaningless.
    ASSERT_GT(bottom - top, 40);
    const auto upper = inkColumns(image, top, top + 10);
    // The last six inked rows, which hold the foot.
    const auto lower = inkColumns(image, bottom - 5, bottom + 1);
    EXPECT_NEAR(upper.first, lower.first, 2); // the stem on the left in both
    EXPECT_GT(lower.second, upper.second + 20); // the foot reaches right, at the bottom
}

TEST_F(QVTextAttributeTest, TheRenderingIsCachedUntilASetterChangesIt)
{
    // Most setters write the value a new attribute already holds (size 18, opacity 1, radius 4,
    // the default title, a default copy). A new cacheKey after them therefore shows that the
    // setter call itself drops the cached rendering.
    const std::pair<const char*, std::function<void(QVTextAttribute&)>> setters[] = {
        { "font", [](QVTextAttribute& t) { t.setFont(mv::fontWithName("DejaVu Sans", 20)); } },
        { "fontSize", [](QVTextAttribute& t) { t.setFontSize(18); } },
        { "fontColor", [](QVTextAttribute& t) { t.setFontColor(Qt::white); } },
        { "fontOpacity", [](QVTextAttribute& t) { t.setFontOpacity(1); } },
        { "title", [](QVTextAttribute& t) { t.setTitle("Input text here"); } },
        { "backgroundColor", [](QVTextAttribute& t) { t.setBackgroundColor(Qt::blue); } },
        { "backgroundOpacity", [](QVTextAttribute& t) { t.setBackgroundOpacity(0.5); } },
        { "backgroundRoundRadius", [](QVTextAttribute& t) { t.setBackgroundRoundRadius(4); } },
        { "copyFromOther",
            [](QVTextAttribute& t) { t.copyFromOther(QVTextAttribute().copyWithZone().get()); } },
    };
    for (const auto& [name, setter] : setters) {
        QVTextAttribute text;
        const QImage first = text.bitmap();
        const mv::ImageRef image = text.image();
        ASSERT_TRUE(image);
        // The image's extent starts at the origin and matches the bitmap's size.
        EXPECT_EQ(image->extent(), QRectF(QPointF(0, 0), first.size()));
        EXPECT_EQ(text.bitmap().cacheKey(), first.cacheKey()) << name;
        EXPECT_EQ(text.image(), image) << name;
        setter(text);
        EXPECT_NE(text.bitmap().cacheKey(), first.cacheKey()) << name;
        EXPECT_NE(text.image(), image) << name;
    }
}

TEST_F(QVTextAttributeTest, HugeOrNonFiniteSizesGiveNoRendering)
{
    QVTextAttribute text;
    // A 20000-point font or a 3000-character title gives no bitmap and no image. Setting the size
    // back to 18 renders again.
    text.setFontSize(20000);
    EXPECT_TRUE(text.bitmap().isNull());
    EXPECT_EQ(text.image(), nullptr);
    text.setFontSize(18);
    EXPECT_FALSE(text.bitmap().isNull());
    text.setTitle(QString(3000, u'W'));
    EXPECT_TRUE(text.bitmap().isNull());
}

TEST_F(QVTextAttributeTest, CopiesAreIndependentAndCopyFromOtherTakesTextAndBackground)
{
    QVTextAttribute original;
    original.setBackgroundColor(Qt::red);
    original.setBackgroundRoundRadius(9);
    const auto copy = original.copyWithZone();
    copy->setTitle("changed");
    EXPECT_EQ(original.title(), "Input text here");
    EXPECT_EQ(copy->backgroundColor(), QColor(Qt::red));
    EXPECT_DOUBLE_EQ(copy->backgroundRoundRadius(), 9);

    QVTextAttribute target;
    // A null source leaves the target unchanged.
    target.copyFromOther(nullptr);
    EXPECT_EQ(target.title(), "Input text here");
    target.copyFromOther(copy.get());
    EXPECT_EQ(target.title(), "changed");
    EXPECT_EQ(target.backgroundColor(), QColor(Qt::red));
    EXPECT_DOUBLE_EQ(target.backgroundRoundRadius(), 9);
}

TEST_F(QVTextAttributeTest, ObserversHearOfDependentKeys)
{
    QVTextAttribute text;
    QStringList heard;
    std::vector<mv::ObserverToken> tokens;
    for (const char* key : { "size", "fontSize", "font", "backgroundOpacity" })
        tokens.push_back(text.observe(key,
            [&](mv::Observable&, const QString& k, const mv::KeyChange&, const QString&) { heard << k; }));
    struct Case {
        std::function<void()> change;
        QStringList keys;
    };
    // A title change notifies only size, and font size or font notify size, fontSize and font. A
    // background colour notifies backgroundOpacity, since opacity reads the colour's alpha. A font
    // colour notifies none of the four keys.
    const Case cases[] = {
        { [&] { text.setTitle("x"); }, { "size" } },
        { [&] { text.setFontSize(30); }, { "size", "fontSize", "font" } },
        { [&] { text.setFont(mv::fontWithName("Helvetica", 20)); }, { "size", "fontSize", "font" } },
        { [&] { text.setBackgroundColor(Qt::red); }, { "backgroundOpacity" } },
        { [&] { text.setFontColor(Qt::red); }, {} },
    };
    for (const Case& c : cases) {
        heard.clear();
        c.change();
        heard.sort();
        QStringList expected = c.keys;
        expected.sort();
        EXPECT_EQ(heard, expected);
    }
    // Bindings: a nil number is ignored.
    EXPECT_TRUE(text.setValueForKey("fontSize", QVariant()));
    EXPECT_DOUBLE_EQ(text.valueForKey("fontSize").toDouble(), 20);
    EXPECT_TRUE(text.setValueForKey("fontOpacity", 0.5));
    EXPECT_NEAR(text.fontOpacity(), 0.5, 1e-4);
}

TEST_F(QVTextAttributeTest, ArchivesRoundTripAndOmitAMissingBackground)
{
    // Two differently styled runs, so the round trip must keep styles per run.
    mv::StyledText styled("Hi ", QVTextAttribute::defaultAttributes());
    styled.append("there", mv::TextAttributes::withFont(mv::fontWithName("Helvetica", 30), Qt::red));
    const auto text = QVTextAttribute::initWithAttributeString(styled);
    text->setBackgroundRoundRadius(6.1);
    const auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVTextAttribute>(
        mv::KeyedArchiver::archivedData(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->attrbutedString(), styled);
    EXPECT_EQ(back->backgroundColor().rgba64(), text->backgroundColor().rgba64());
    // The radius is archived as a float, so 6.1 comes back as float(6.1) widened to double.
    EXPECT_DOUBLE_EQ(back->backgroundRoundRadius(), double(6.1f)); // single precision

    text->setBackgroundColor(QColor());
    const QByteArray data = mv::KeyedArchiver::archivedData(text);
    plist_t root = nullptr;
    // The binary plist is parsed to inspect the raw keys. The attribute's dictionary is the one
    // holding _textStorage: it must lack _backgroundColor and store the radius as a real.
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    ASSERT_NE(root, nullptr);
    plist_t objects = plist_dict_get_item(root, "$objects");
    bool sawRadius = false;
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
        plist_t item = plist_array_get_item(objects, i);
        // Skips every object that is not the attribute's dictionary.
        if (plist_get_node_type(item) != PLIST_DICT || !plist_dict_get_item(item, "_textStorage"))
            continue;
        EXPECT_EQ(plist_dict_get_item(item, "_backgroundColor"), nullptr);
        EXPECT_EQ(plist_get_node_type(plist_dict_get_item(item, "_backgroundRoundRadius")), PLIST_REAL);
        sawRadius = true;
    }
    plist_free(root);
    // Proves the loop actually found the attribute's dictionary.
    EXPECT_TRUE(sawRadius);
    const auto plain = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVTextAttribute>(data);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->backgroundColor().isValid());
}

TEST_F(QVTextAttributeTest, ArchivesWithMissingKeysReadEmptyAndWrongTypesFail)
{
    // An archive with no keys decodes as an empty attribute: empty text, no background and radius
    // 0.
    const auto empty = readRaw([](mv::KeyedArchiver&) {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->attrbutedString().isEmpty());
    EXPECT_FALSE(empty->backgroundColor().isValid());
    EXPECT_DOUBLE_EQ(empty->backgroundRoundRadius(), 0);

    // Each archive writes one key with the wrong type: a string as text storage or radius, a
    // styled text as background colour, and a colour as text storage. Each must make decoding
    // answer null.
    const std::function<void(mv::KeyedArchiver&)> faults[] = {
        [](mv::KeyedArchiver& c) { c.encodeObject(QStringLiteral("text"), "_textStorage"); },
        [](mv::KeyedArchiver& c) { c.encodeObject(QStringLiteral("4"), "_backgroundRoundRadius"); },
        [](mv::KeyedArchiver& c) {
            c.encodeObject(
                std::make_shared<mv::ArchivedStyledText>(mv::StyledText("a", {})), "_backgroundColor");
        },
        [](mv::KeyedArchiver& c) { c.encodeObject(mv::ArchivedColor::object(Qt::red), "_textStorage"); },
    };
    for (const auto& write : faults)
        EXPECT_EQ(readRaw(write), nullptr);
}

TEST_F(QVTextAttributeTest, RenderingOnAnotherThreadWhileColoursChangeNeverTearsAnImage)
{
    QVTextAttribute text;
    text.setBackgroundColor(QColor());
    // These values are shared with the composer thread, and being atomic lets both threads use
    // them without a data race.
    std::atomic<bool> stop = false;
    std::atomic<int> renders = 0, bad = 0;
    // Colour and opacity never change the layout, so any other size marks a torn or mixed
    // rendering.
    const QSize expected = text.bitmap().size();
    std::thread composer([&] {
        while (!stop) {
            const QImage image = text.bitmap();
            if (image.size() != expected)
                ++bad;
            ++renders;
        }
    });
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue, Qt::white };
    // Edits go on until the composer has rendered a good number of times in between.
    for (int i = 0; i < 200 || (renders < 50 && i < 200000); ++i) {
        text.setFontColor(colours[i % 4]);
        // Opacity alternates between 0.5 and 1.
        text.setFontOpacity(0.5 + (i % 2) * 0.5);
    }
    // The flag is set before join so the thread's loop can end.
    stop = true;
    composer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(renders, 0);
    // The cache answers the last state.
    text.setFontColor(Qt::white);
    text.setFontOpacity(1);
    // At least one fully opaque pixel with red and blue at 255 proves the cache holds the final
    // white, opaque state, not an earlier colour or half opacity.
    const QImage last = text.bitmap();
    bool sawWhite = false;
    for (int y = 0; y < last.height() && !sawWhite; ++y)
        for (int x = 0; x < last.width(); ++x)
            if (qAlpha(last.pixel(x, y)) == 255 && qRed(last.pixel(x, y)) == 255
                && qBlue(last.pixel(x, y)) == 255)
                sawWhite = true;
    EXPECT_TRUE(sawWhite);
}

TEST_F(QVTextAttributeTest, CorruptedArchivesFailCleanly)
{
    mv::StyledText styled("Hi ", QVTextAttribute::defaultAttributes());
    styled.append("there", mv::TextAttributes::withFont(mv::fontWithName("DejaVu Serif", 30), Qt::red));
    const QByteArray data = mv::KeyedArchiver::archivedData(QVTextAttribute::initWithAttributeString(styled));
    ASSERT_FALSE(data.isEmpty());
    // Deterministic byte flips and truncations: each read answers an attribute or nil, and an
    // attribute it answers can be measured and rendered.
    ASSERT_TRUE(mv::KeyedUnarchiver::unarchivedObjectOfClass<QVTextAttribute>(data));
    int refused = 0;
    quint32 seed = 12345;
    // A fixed seed makes the sequence of damage the same on every run.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 600; ++i) {
        QByteArray bytes = data;
        // Every fifth case truncates the archive to a random shorter length. The others overwrite
        // one to three random positions with random bytes.
        if (i % 5 == 4) {
            bytes.truncate(next() % bytes.size());
        } else {
            for (int flips = 1 + next() % 3; flips > 0; --flips)
                bytes[next() % bytes.size()] = char(next());
        }
        const auto text = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVTextAttribute>(bytes);
        // Whatever decodes must report a valid size and render without crashing; the bitmap may
        // still be null.
        if (text) {
            EXPECT_TRUE(text->size().isValid());
            text->bitmap();
        } else {
            ++refused;
        }
    }
    // At least one damaged archive must be refused.
    EXPECT_GT(refused, 0);
}
