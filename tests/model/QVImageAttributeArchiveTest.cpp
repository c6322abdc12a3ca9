/*
 * Tests writing QVImageAttribute and its subclass QVSlideMotion into keyed binary property-list
 * archives and reading them back. RawArchive parses an archive with libplist to check key names,
 * value kinds and the class chain as stored. HandMade writes only chosen keys under a chosen class
 * name, producing archives with missing, wrongly typed or non-finite values. readBack decodes
 * through KeyedUnarchiver, and the fixture registers the QVSlideMotion class before every test.
 * Float fields are stored at single precision, so 0.3 reads back as 0.30000001192092896.
 */
#include "ImageAttributeTestSlide.h"
#include "model/QVImageAttribute.h"
#include "model/QVSlideMotion.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "tests/support/LogCapture.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <plist/plist.h>

namespace {

using TestSlide = ImageAttributeTestSlide;

// One second in time units.
constexpr int64_t S = 1000000;

// Lets the unique_ptr free the parsed tree with plist_free.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The archive's raw tree, for checking key names and value kinds as stored.
class RawArchive {
public:
    explicit RawArchive(const QByteArray& data)
    {
        plist_t root = nullptr;
        // $objects is the table every UID indexes into. $top/root holds the UID of the archived
        // object, and follow turns it into that object's dictionary.
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
        m_root.reset(root);
        m_objects = plist_dict_get_item(root, "$objects");
        m_top = follow(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"));
    }
    plist_t top() const { return m_top; }
    plist_t follow(plist_t uidNode) const
    {
        // A UID node stores an index into $objects; the node at that index is answered.
        uint64_t uid = 0;
        plist_get_uid_val(uidNode, &uid);
        return plist_array_get_item(m_objects, uint32_t(uid));
    }
    // Reads the kind stored directly under the key without following references, so a referenced
    // value shows as PLIST_UID.
    plist_type typeOf(const char* key) const { return plist_get_node_type(plist_dict_get_item(m_top, key)); }
    // The string a UID-valued key refers to.
    QString stringAt(const char* key) const
    {
        char* text = nullptr;
        // libplist hands back its own copy of the text, which is freed once converted.
        plist_get_string_val(follow(plist_dict_get_item(m_top, key)), &text);
        const QString s = QString::fromUtf8(text);
        free(text);
        return s;
    }
    double realAt(const char* key) const
    {
        double v = 0;
        plist_get_real_val(plist_dict_get_item(m_top, key), &v);
        return v;
    }
    QStringList classChain() const
    {
        // $class refers to a dictionary whose $classes array lists the object's class first and
        // then its bases.
        plist_t classes = plist_dict_get_item(follow(plist_dict_get_item(m_top, "$class")), "$classes");
        QStringList chain;
        for (uint32_t i = 0; i < plist_array_get_size(classes); ++i) {
            char* text = nullptr;
            plist_get_string_val(plist_array_get_item(classes, i), &text);
            chain << QString::fromUtf8(text);
            free(text);
        }
        return chain;
    }

private:
    // m_root owns the tree. m_objects and m_top point into it and are valid only while m_root
    // holds it.
    PlistPtr m_root;
    plist_t m_objects = nullptr;
    plist_t m_top = nullptr;
};

// Writes chosen keys under a model class name, for archives with missing or odd values.
class HandMade : public mv::Coding {
public:
    // Both the class name the reader sees and the keys written are supplied, so any content can be
    // decoded as a model class.
    HandMade(QString className, std::function<void(mv::KeyedArchiver&)> write)
        : m_className(std::move(className))
        , m_write(std::move(write))
    {
    }
    QString archiveClassName() const override { return m_className; }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override { m_write(coder); }

private:
    QString m_className;
    std::function<void(mv::KeyedArchiver&)> m_write;
};

QByteArray handMade(const QString& className, std::function<void(mv::KeyedArchiver&)> write)
{
    // The HandMade object becomes the archive's root object.
    return mv::KeyedArchiver::archivedData(std::make_shared<HandMade>(className, std::move(write)));
}

template <class T> std::shared_ptr<T> readBack(const QByteArray& data)
{
    // Answers null when the unarchiver rejects the data; the wrong-type cases rely on this.
    return mv::KeyedUnarchiver::unarchivedObjectOfClass<T>(data);
}

class QVImageAttributeArchive : public ::testing::Test {
protected:
    // Registration failure stops the test, since motion archives cannot decode without it.
    void SetUp() override { ASSERT_TRUE(QVSlideMotion::registerArchiveClass()); }
};

std::shared_ptr<QVImageAttribute> sampleAttribute(const std::shared_ptr<TestSlide>& slide)
{
    // Every field is changed from its default. Cropping 12.5 from the left of 400 gives srcRect x
    // 12.5 and width 387.5. Values such as 0.3 and 33.3 are not exact in float, so they expose
    // single-precision storage.
    auto a = QVImageAttribute::initWithSize(QSizeF(400, 300), slide);
    a->setCropLeft(12.5);
    a->setFrame(QRectF(10.25, -20.5, 640.125, 480.1));
    a->setShadowValidate(true);
    a->setShadowOffsetX(0.3);
    a->setShadowOffsetY(-7);
    a->setBlurRadius(2.5);
    a->setShadowColor(QColor::fromRgbF(1, 0, 0, 0.5));
    a->setUseColorControls(true);
    a->setBrightness(0.1);
    a->setContrast(1.25);
    a->setSaturation(0.75);
    a->setOpacity(0.3);
    a->setRotateDegree(33.3);
    return a;
}

TEST_F(QVImageAttributeArchive, EveryFieldComesBackWithFloatsAtSinglePrecision)
{
    auto slide = TestSlide::make(0, 7 * S);
    auto original = sampleAttribute(slide);
    const QByteArray data = mv::KeyedArchiver::archivedData(original);
    ASSERT_FALSE(data.isEmpty());

    auto back = readBack<QVImageAttribute>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->archiveClassName(), "QVImageAttribute");
    // The result is a plain attribute, not a motion. The slide is not archived, so no container
    // comes back.
    EXPECT_EQ(dynamic_cast<QVSlideMotion*>(back.get()), nullptr);
    EXPECT_EQ(back->container(), nullptr);
    // Geometry is written at full precision.
    EXPECT_EQ(back->frame().x(), original->frame().x());
    EXPECT_EQ(back->frame().height(), original->frame().height());
    EXPECT_EQ(back->srcRect().x(), 12.5);
    EXPECT_EQ(back->srcRect().width(), 387.5);
    EXPECT_EQ(back->oriSize(), QSizeF(400, 300));
    EXPECT_TRUE(back->shadowValidate());
    EXPECT_TRUE(back->useColorControls());
    // Float fields come back as the nearest float widened to double. -7, 2.5, 1.25 and 0.75 are
    // exact in float and so compare equal to what was set.
    EXPECT_EQ(back->shadowOffsetX(), 0.30000001192092896);
    EXPECT_EQ(back->opacity(), 0.30000001192092896);
    EXPECT_EQ(back->rotateDegree(), double(33.3f));
    EXPECT_EQ(back->brightness(), double(0.1f));
    EXPECT_EQ(back->shadowOffsetY(), -7);
    EXPECT_EQ(back->blurRadius(), 2.5);
    EXPECT_EQ(back->contrast(), 1.25);
    EXPECT_EQ(back->saturation(), 0.75);
    EXPECT_EQ(back->shadowColor().rgba(), original->shadowColor().rgba());
}

TEST_F(QVImageAttributeArchive, KeysAndKindsAreTheDocumentFormat)
{
    const RawArchive raw(mv::KeyedArchiver::archivedData(sampleAttribute(nullptr)));
    ASSERT_TRUE(raw.top());
    EXPECT_EQ(raw.classChain(), (QStringList { "QVImageAttribute", "NSObject" }));
    // Rectangles and sizes are stored as "{{x, y}, {w, h}}" text with up to 17 significant digits:
    // 480.1 prints as 480.10000000000002, while 10.25 stays short.
    EXPECT_EQ(raw.stringAt("_frame"), "{{10.25, -20.5}, {640.125, 480.10000000000002}}");
    EXPECT_EQ(raw.stringAt("_srcRect"), "{{12.5, 0}, {387.5, 300}}");
    EXPECT_EQ(raw.stringAt("_oriSize"), "{400, 300}");
    // Flags are booleans and all the numbers below are reals. Rotation is stored under
    // _rotateAngle, and the colour is a reference to a separate object.
    for (const char* key : { "_shadowValidate", "_useColorControls" })
        EXPECT_EQ(raw.typeOf(key), PLIST_BOOLEAN) << key;
    for (const char* key : { "_shadowOffsetX", "_shadowOffsetY", "_blurRadius", "_brightness", "_contrast",
             "_saturation", "_opacity", "_rotateAngle" })
        EXPECT_EQ(raw.typeOf(key), PLIST_REAL) << key;
    EXPECT_EQ(raw.realAt("_opacity"), double(0.3f));
    EXPECT_EQ(raw.typeOf("_shadowColor"), PLIST_UID);
}

TEST_F(QVImageAttributeArchive, NilShadowColorIsWrittenAsNil)
{
    auto a = QVImageAttribute::initWithSize(QSizeF(4, 3), nullptr);
    // A null QColor is archived as nil and returns invalid, not black.
    a->setShadowColor(QColor());
    auto back = readBack<QVImageAttribute>(mv::KeyedArchiver::archivedData(a));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->shadowColor().isValid());
}

TEST_F(QVImageAttributeArchive, MissingKeysReadAsZeroAndAMissingSourceSizeHealsWithoutNaN)
{
    // Only the frame and srcRect are written. Every other number reads as 0 and every flag as
    // false, unlike a new attribute, which has opacity 1, contrast 1 and blur 8.
    auto back = readBack<QVImageAttribute>(handMade("QVImageAttribute", [](mv::KeyedArchiver& coder) {
        coder.encodeRect(QRectF(0, 0, 800, 600), "_frame");
        coder.encodeRect(QRectF(0, 0, 400, 300), "_srcRect");
    }));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->opacity(), 0);
    EXPECT_EQ(back->contrast(), 0);
    EXPECT_EQ(back->blurRadius(), 0);
    EXPECT_FALSE(back->shadowValidate());
    EXPECT_FALSE(back->shadowColor().isValid());
    EXPECT_EQ(back->oriSize(), QSizeF(0, 0));

    // The owning slide sets itself; the old zero size must not turn the frame into NaN.
    auto slide = TestSlide::make(0, 7 * S, "S");
    slide->picture = QVImageAttribute::initWithSize(QSizeF(400, 300), slide);
    // The slide's picture supplies 400x300 as oriSize. The frame and srcRect stay exactly as
    // decoded rather than being scaled by a ratio over the old zero size.
    back->setContainer(slide);
    EXPECT_EQ(back->oriSize(), QSizeF(400, 300));
    EXPECT_EQ(back->frame(), QRectF(0, 0, 800, 600));
    EXPECT_EQ(back->srcRect(), QRectF(0, 0, 400, 300));

    // And its copy is still a copy.
    auto bare = readBack<QVImageAttribute>(handMade("QVImageAttribute", [](mv::KeyedArchiver&) {}));
    ASSERT_TRUE(bare);
    // Even with no keys and a zero oriSize, which initWithSize refuses, the decoded object can
    // still be copied.
    EXPECT_TRUE(bare->copyWithZone());
}

TEST_F(QVImageAttributeArchive, WrongTypedValuesRejectTheArchive)
{
    using Write = std::function<void(mv::KeyedArchiver&)>;
    struct Case {
        const char* what;
        const char* className;
        Write write;
    };
    // Each case stores one key with the wrong kind, or a time function too wide for 32 bits. The
    // whole archive is then refused instead of a partly filled object being answered. The last
    // three cases use the subclass name.
    const Case cases[] = {
        { "opacity as text", "QVImageAttribute",
            [](mv::KeyedArchiver& c) { c.encodeObject(QString("0.5"), "_opacity"); } },
        { "frame as a number", "QVImageAttribute",
            [](mv::KeyedArchiver& c) { c.encodeDouble(3, "_frame"); } },
        { "frame as bad geometry", "QVImageAttribute",
            [](mv::KeyedArchiver& c) { c.encodeObject(QString("{{1, 2}, {x}}"), "_frame"); } },
        { "shadow colour as text", "QVImageAttribute",
            [](mv::KeyedArchiver& c) { c.encodeObject(QString("red"), "_shadowColor"); } },
        { "shadow flag as data", "QVImageAttribute",
            [](mv::KeyedArchiver& c) { c.encodeObject(QVariant(QByteArray("x")), "_shadowValidate"); } },
        { "identifier as a number", "QVSlideMotion",
            [](mv::KeyedArchiver& c) { c.encodeInt64(5, "_identifier"); } },
        { "start as text", "QVSlideMotion",
            [](mv::KeyedArchiver& c) { c.encodeObject(QString("1"), "_timestamp"); } },
        { "pacing beyond 32 bits", "QVSlideMotion",
            [](mv::KeyedArchiver& c) { c.encodeInt64(INT64_C(1) << 40, "_timeFuntion"); } },
    };
    for (const Case& c : cases) {
        const QByteArray data = handMade(c.className, c.write);
        ASSERT_FALSE(data.isEmpty()) << c.what;
        // Reading as the base class also covers the motion archives, and null means refused.
        EXPECT_EQ(readBack<QVImageAttribute>(data), nullptr) << c.what;
    }
}

TEST_F(QVImageAttributeArchive, NonFiniteNumbersReadAsTheirDefaultsAndAreLogged)
{
    // NaN and infinite floats are replaced by the usual defaults: opacity 1, rotation 0,
    // brightness 0, blur 8, contrast 1. The finite 0.25 is kept. Each of the five replacements
    // logs one line.
    const float nan = std::nanf("");
    const QByteArray data = handMade("QVImageAttribute", [&](mv::KeyedArchiver& c) {
        c.encodeRect(QRectF(0, 0, 400, 300), "_frame");
        c.encodeRect(QRectF(0, 0, 400, 300), "_srcRect");
        c.encodeSize(QSizeF(400, 300), "_oriSize");
        c.encodeFloat(nan, "_opacity");
        c.encodeFloat(nan, "_rotateAngle");
        c.encodeFloat(nan, "_brightness");
        c.encodeFloat(INFINITY, "_blurRadius");
        c.encodeFloat(-INFINITY, "_contrast");
        c.encodeFloat(0.25f, "_saturation");
    });
    // Capture starts just before decoding, so only decoding's lines are counted.
    mv::test::LogCapture log;
    auto back = readBack<QVImageAttribute>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame(), QRectF(0, 0, 400, 300));
    EXPECT_EQ(back->opacity(), 1.0);
    EXPECT_EQ(back->rotateDegree(), 0.0);
    EXPECT_EQ(back->brightness(), 0.0);
    EXPECT_EQ(back->blurRadius(), 8.0);
    EXPECT_EQ(back->contrast(), 1.0);
    EXPECT_EQ(back->saturation(), 0.25);
    EXPECT_EQ(log.lines().size(), 5) << log.lines().join('\n').toStdString();
}

TEST_F(QVImageAttributeArchive, MotionKeepsItsRelativeStartUntilTheSlideSetsItself)
{
    auto slide = TestSlide::make(10 * S, 10 * S);
    // The slide starts at 10 s and lasts 10 s; the motion starts at absolute 11 s and lasts 2 s.
    auto motion = slide->addMotion(11 * S, 2 * S);
    motion->setTimeFunction(QVTimeFunctionEaseOut);
    motion->setOpacity(0.3);
    const QByteArray data = mv::KeyedArchiver::archivedData(motion);

    const RawArchive raw(data);
    EXPECT_EQ(raw.classChain(), (QStringList { "QVSlideMotion", "QVImageAttribute", "NSObject" }));
    for (const char* key : { "_timestamp", "_duration", "_timeFuntion" })
        EXPECT_EQ(raw.typeOf(key), PLIST_UINT) << key;
    EXPECT_EQ(raw.stringAt("_identifier"), motion->identifier());
    EXPECT_EQ(raw.typeOf("_opacity"), PLIST_REAL);

    auto back = std::dynamic_pointer_cast<QVSlideMotion>(readBack<QVImageAttribute>(data));
    ASSERT_TRUE(back);
    // The archive keeps the start relative to the slide, 11 s - 10 s = 1 s, and that is what
    // timestamp reports while there is no container.
    EXPECT_EQ(back->timestamp(), 1 * S);
    EXPECT_EQ(back->duration(), 2 * S);
    EXPECT_EQ(back->timeFunction(), QVTimeFunctionEaseOut);
    EXPECT_EQ(back->identifier(), motion->identifier());
    EXPECT_EQ(back->opacity(), 0.30000001192092896);
    EXPECT_EQ(back->container(), nullptr);

    auto elsewhere = TestSlide::make(30 * S, 10 * S, "OTHER");
    back->setContainer(elsewhere);
    // In a slide starting at 30 s, the relative 1 s becomes 31 s.
    EXPECT_EQ(back->timestamp(), 31 * S);
}

TEST_F(QVImageAttributeArchive, MotionWithMissingKeysGetsZeroTimesAndAFreshIdentifier)
{
    // Missing times read as 0, and -4 is kept as written. A nil identifier is replaced by a new
    // 36-character UUID string.
    auto back = readBack<QVSlideMotion>(handMade("QVSlideMotion", [](mv::KeyedArchiver& c) {
        c.encodeInt32(-4, "_timeFuntion");
        c.encodeObject(nullptr, "_identifier");
    }));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timestamp(), 0);
    EXPECT_EQ(back->duration(), 0);
    EXPECT_EQ(back->timeFunction(), -4);
    EXPECT_EQ(back->identifier().size(), 36);
    EXPECT_EQ(back->percentWithTimestamp(0), 1); // no length: complete, not NaN
}

TEST_F(QVImageAttributeArchive, ExtremeTimesReadBackWithoutOverflow)
{
    auto back = readBack<QVSlideMotion>(handMade("QVSlideMotion", [](mv::KeyedArchiver& c) {
        c.encodeInt64(INT64_MAX, "_timestamp");
        c.encodeInt64(INT64_MAX, "_duration");
    }));
    ASSERT_TRUE(back);
    auto slide = TestSlide::make(INT64_MAX, INT64_MAX, "S");
    back->setContainer(slide);
    // The relative start and the slide start are both INT64_MAX, and their sum stays at INT64_MAX
    // instead of wrapping.
    EXPECT_EQ(back->timestamp(), INT64_MAX);
    // Time 0 lies before the start, so the progress is 0.
    EXPECT_EQ(back->percentWithTimestamp(0), 0);
    back->setDuration(S);
    back->setTimestamp(INT64_MIN);
    // Even with a start at INT64_MIN and a 1 s duration, the progress at that instant must be a
    // number.
    EXPECT_FALSE(std::isnan(back->percentWithTimestamp(INT64_MIN)));
}

} // namespace
