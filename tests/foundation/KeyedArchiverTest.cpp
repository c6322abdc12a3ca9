/*
 * Checks KeyedArchiver and KeyedUnarchiver against each other and against outside readers. Plain
 * values and test object trees round trip, and an object written once reads back as one object.
 * The bytes must have the platform's keyed binary-plist layout, with "$archiver", "$version",
 * "$objects" starting with "$null", and "$top". The libplist helpers parse an archive into an
 * owned tree and read strings and UIDs. Most layout checks follow a UID from a dictionary to its
 * index in "$objects", and a Python plistlib script checks the same layout independently.
 */
#include "platform/foundation/KeyedArchiver.h"

#include "ArchiveTestClasses.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <plist/plist.h>

using namespace mv;
using namespace mvtest;

namespace {

struct PlistFree {
    // Lets unique_ptr free the parsed tree with plist_free when a PlistPtr goes away.
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

PlistPtr parse(const QByteArray& data)
{
    plist_t root = nullptr;
    // On malformed data root stays null, so the returned pointer is empty;
    // ArchiveHasThePlatformLayout asserts on this.
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    return PlistPtr(root);
}

QString stringOf(plist_t node)
{
    char* text = nullptr;
    // libplist allocates the string, which is copied into a QString and then released with free.
    plist_get_string_val(node, &text);
    QString s = QString::fromUtf8(text);
    free(text);
    return s;
}

uint64_t uidOf(plist_t node)
{
    uint64_t uid = 0;
    // Stays 0 when the node is not a UID, and 0 is also the index of "$null".
    plist_get_uid_val(node, &uid);
    return uid;
}

class KeyedArchiverTest : public ::testing::Test {
protected:
    // Registers the test classes so both archiver and unarchiver know their class names.
    void SetUp() override { registerTestArchiveClasses(); }
};

struct ValueCase {
    const char* name;
    QVariant value;
    QVariant expected; // what reading answers
};

} // namespace

TEST_F(KeyedArchiverTest, EveryPlainValueKindSurvivesARoundTrip)
{
    const QVariantList nested { 1, QStringLiteral("two"),
        QVariantList { 3.5, QVariantMap { { "k", true } } } };
    // More than 255 and more than 65535 objects: wider references and offsets.
    QVariantList many, manyRead;
    // The 70000 strings and the array holding them go past 65535 objects, so references and
    // offsets need wider fields.
    for (int i = 0; i < 70000; ++i) {
        many.append(QStringLiteral("item %1").arg(i));
        manyRead.append(QStringLiteral("item %1").arg(i));
    }
    const ValueCase cases[] = {
        { "70000 strings", many, manyRead },
        { "long data", QByteArray(100000, 'x'), QByteArray(100000, 'x') },
        { "string", QStringLiteral("Hello"), QStringLiteral("Hello") },
        { "empty string", QString(""), QString("") },
        { "unicode string", QStringLiteral("Zoë ✓ 映画"), QStringLiteral("Zoë ✓ 映画") },
        { "data", QByteArray("\x00\xff\x10", 3), QByteArray("\x00\xff\x10", 3) },
        { "empty data", QByteArray(""), QByteArray("") },
        { "true", true, true },
        { "false", false, false },
        { "int", 42, qint64(42) },
        { "negative int64", qint64(-9'000'000'000'000'000'000), qint64(-9'000'000'000'000'000'000) },
        { "max int64", qint64(std::numeric_limits<qint64>::max()),
            qint64(std::numeric_limits<qint64>::max()) },
        { "double", 0.1, 0.1 },
        { "float widens", 0.3f, double(0.3f) },
        { "array", nested, nested },
        { "string list", QStringList { "a", "b" }, QVariantList { "a", "b" } },
        { "dictionary", QVariantMap { { "a", 1 }, { "nested", nested }, { "$odd", QStringLiteral("x") } },
            QVariantMap { { "a", 1 }, { "nested", nested }, { "$odd", QStringLiteral("x") } } },
        { "empty array", QVariantList {}, QVariantList {} },
        { "size", QSizeF(1920, 1080), QSizeF(1920, 1080) },
        { "rect", QRectF(-1.5, 2, 400, 0.1), QRectF(-1.5, 2, 400, 0.1) },
        { "point", QPointF(0.25, -7), QPointF(0.25, -7) },
        { "file URL", QUrl::fromLocalFile("/home/a b/c#d.mov"), QUrl::fromLocalFile("/home/a b/c#d.mov") },
        { "web URL", QUrl("https://example.com/x?y=1"), QUrl("https://example.com/x?y=1") },
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = KeyedArchiver::archivedData(c.value);
        ASSERT_FALSE(data.isEmpty());
        QString error;
        const QVariant back = KeyedUnarchiver::unarchivedValue(data, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // The type name is printed because a failure is often only a type change, such as int
        // against qint64.
        EXPECT_EQ(back, c.expected) << back.metaType().name();
    }
}

TEST_F(KeyedArchiverTest, ObjectsRoundTripEveryKeyAndKeepSharedObjectsShared)
{
    const auto tree = sampleTree();
    const QByteArray data = KeyedArchiver::archivedData(tree);
    ASSERT_FALSE(data.isEmpty());
    QString error;
    const auto back = KeyedUnarchiver::unarchivedObjectOfClass<TestNode>(data, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->name, "root");
    ASSERT_TRUE(back->attribute);
    EXPECT_EQ(back->attribute->frame, QRectF(0, 0, 800, 600));
    EXPECT_EQ(back->attribute->identifier, QStringLiteral("Zoë ✓"));
    EXPECT_EQ(back->attribute->url, tree->attribute->url);
    ASSERT_EQ(back->motions.size(), 2);
    const auto& m = back->motions[1];
    const auto& original = tree->motions[1];
    EXPECT_EQ(m->frame, original->frame);
    EXPECT_EQ(m->oriSize, original->oriSize);
    EXPECT_EQ(m->start, original->start);
    EXPECT_EQ(m->x, original->x); // doubles keep every bit
    EXPECT_EQ(m->opacity, 0.30000001192092896); // floats come back at single precision
    EXPECT_EQ(m->shadow, original->shadow);
    EXPECT_EQ(m->kind, original->kind);
    EXPECT_EQ(m->time, original->time);
    EXPECT_EQ(m->format, original->format);
    EXPECT_EQ(m->duration, original->duration);
    EXPECT_TRUE(m->url.isEmpty());
    ASSERT_TRUE(back->child);
    // Pointer equality: the child's attribute and the root's attribute are one shared object after
    // reading.
    EXPECT_EQ(back->child->attribute, back->attribute) << "one object written once reads back as one object";
    EXPECT_EQ(back->info.value("count").toLongLong(), 3);
    EXPECT_EQ(back->info.value("names").toList(), (QVariantList { "a", "b" }));
    EXPECT_EQ(back->info.value("blob").toByteArray(), QByteArray("\x00\x01", 2));

    // The shared attribute has exactly one dictionary in "$objects".
    auto root = parse(data);
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    int attributes = 0;
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
        plist_t item = plist_array_get_item(objects, i);
        // Motions also carry "_oriSize" but add "_duration", so this count picks plain attribute
        // dictionaries only.
        if (plist_get_node_type(item) == PLIST_DICT && plist_dict_get_item(item, "_oriSize")
            && !plist_dict_get_item(item, "_duration"))
            ++attributes;
    }
    EXPECT_EQ(attributes, 1);
}

TEST_F(KeyedArchiverTest, ArchiveHasThePlatformLayout)
{
    const QByteArray data = KeyedArchiver::archivedData(sampleTree());
    // "bplist00" opens every binary property list.
    ASSERT_TRUE(data.startsWith("bplist00"));
    auto root = parse(data);
    ASSERT_TRUE(root);
    EXPECT_EQ(stringOf(plist_dict_get_item(root.get(), "$archiver")), "NSKeyedArchiver");
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(root.get(), "$version"), &version);
    EXPECT_EQ(version, 100000u);
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    ASSERT_EQ(plist_get_node_type(objects), PLIST_ARRAY);
    EXPECT_EQ(stringOf(plist_array_get_item(objects, 0)), "$null");
    plist_t top = plist_dict_get_item(root.get(), "$top");
    plist_t rootRef = plist_dict_get_item(top, "root");
    ASSERT_EQ(plist_get_node_type(rootRef), PLIST_UID);
    // A UID is an index into "$objects".
    plist_t rootObject = plist_array_get_item(objects, uint32_t(uidOf(rootRef)));
    ASSERT_EQ(plist_get_node_type(rootObject), PLIST_DICT);
    // Strings are separate entries in "$objects", reached by their UID.
    EXPECT_EQ(stringOf(plist_array_get_item(
                  objects, uint32_t(uidOf(plist_dict_get_item(rootObject, "_identifier"))))),
        "root");

    // The motion's class chain, and its keys: parent's, then its own, typed as the platform does.
    plist_t motions
        = plist_array_get_item(objects, uint32_t(uidOf(plist_dict_get_item(rootObject, "self.motions"))));
    // An array is a dictionary whose "NS.objects" holds the UIDs of its members.
    plist_t motionRefs = plist_dict_get_item(motions, "NS.objects");
    ASSERT_EQ(plist_array_get_size(motionRefs), 2u);
    plist_t motion = plist_array_get_item(objects, uint32_t(uidOf(plist_array_get_item(motionRefs, 0))));
    plist_t motionClass
        = plist_array_get_item(objects, uint32_t(uidOf(plist_dict_get_item(motion, "$class"))));
    EXPECT_EQ(stringOf(plist_dict_get_item(motionClass, "$classname")), "MVTestMotion");
    plist_t chain = plist_dict_get_item(motionClass, "$classes");
    // The chain runs from the object's own class through each parent to NSObject.
    ASSERT_EQ(plist_array_get_size(chain), 3u);
    EXPECT_EQ(stringOf(plist_array_get_item(chain, 0)), "MVTestMotion");
    EXPECT_EQ(stringOf(plist_array_get_item(chain, 1)), "MVTestAttribute");
    EXPECT_EQ(stringOf(plist_array_get_item(chain, 2)), "NSObject");
    plist_t listClass
        = plist_array_get_item(objects, uint32_t(uidOf(plist_dict_get_item(motions, "$class"))));
    EXPECT_EQ(stringOf(plist_dict_get_item(listClass, "$classname")), "NSArray");
    // Each key keeps the plist type the platform writes: boolean, unsigned integer, real and data.
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(motion, "_shadowValidate")), PLIST_BOOLEAN);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(motion, "_timestamp")), PLIST_UINT);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(motion, "_opacity")), PLIST_REAL);
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(motion, "AudioStreamBasicDescription")), PLIST_DATA);
    // Geometry is stored as a string in the same text format that stringFromRect and
    // stringFromSize produce.
    EXPECT_EQ(stringOf(plist_array_get_item(objects, uint32_t(uidOf(plist_dict_get_item(motion, "_frame"))))),
        "{{10, 20}, {400.5, 300}}");
    EXPECT_EQ(
        stringOf(plist_array_get_item(objects, uint32_t(uidOf(plist_dict_get_item(motion, "_oriSize"))))),
        "{1920, 1080}");
    // A nil object is a reference to "$null".
    EXPECT_EQ(uidOf(plist_dict_get_item(motion, "_url")), 0u);
}

TEST_F(KeyedArchiverTest, GeometryStringsUseThePlatformFormat)
{
    EXPECT_EQ(KeyedArchiver::stringFromSize(QSizeF(1920, 1080)), "{1920, 1080}");
    EXPECT_EQ(KeyedArchiver::stringFromRect(QRectF(0, -2.5, 400, 300)), "{{0, -2.5}, {400, 300}}");
    // Seventeen significant digits, so 0.1 shows its exact double value.
    EXPECT_EQ(KeyedArchiver::stringFromPoint(QPointF(0.1, 3)), "{0.10000000000000001, 3}");
}

TEST_F(KeyedArchiverTest, PythonPlistlibReadsTheArchive)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("archive.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(KeyedArchiver::archivedData(sampleTree()));
    file.close();
    // Past 255 objects references take two bytes, and counts past 14 their own integer.
    QStringList names;
    // 300 names plus their array exceed 255 objects, so references take two bytes, and the count
    // 300 is past 14.
    for (int i = 0; i < 300; ++i)
        names.append(QStringLiteral("näme %1").arg(i));
    const QString bigPath = dir.filePath("big.bin");
    QFile big(bigPath);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(KeyedArchiver::archivedData(names));
    big.close();
    // The script follows each UID's .data through "$objects" and prints one "|"-separated line per
    // archive.
    const char* script = R"(
import plistlib, sys
p = plistlib.load(open(sys.argv[1], 'rb'))
o = p['$objects']
root = o[p['$top']['root'].data]
cls = o[root['$class'].data]
motions = o[root['self.motions'].data]
m = o[motions['NS.objects'][1].data]
mcls = o[m['$class'].data]
print(p['$archiver'], p['$version'], o[0], cls['$classname'], '/'.join(mcls['$classes']),
      o[root['_identifier'].data], m['_timestamp'], m['_kind'], m['_shadowValidate'],
      round(m['_opacity'], 6), len(m['AudioStreamBasicDescription']), o[m['_oriSize'].data],
      o[o[o[root['self.imageAttributes'].data]['_url'].data]['NS.relative'].data],
      o[o[root['self.imageAttributes'].data]['_identifier'].data], sep='|')
big = plistlib.load(open(sys.argv[2], 'rb'))
names = [big['$objects'][u.data] for u in big['$objects'][big['$top']['root'].data]['NS.objects']]
print(len(names), names[0], names[299], sep='|')
)";
    QProcess process;
    process.start(python, { "-c", script, path, bigPath });
    // Thirty seconds for the interpreter to start and read both files.
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Expected values include the timestamp 9000000000000000002, the opacity rounded to six places
    // as 0.3, 40 bytes of description data, and the percent-encoded file URL.
    EXPECT_EQ(out,
        "NSKeyedArchiver|100000|$null|MVTestNode|MVTestMotion/MVTestAttribute/"
        "NSObject|root|9000000000000000002|-5|"
        "True|0.3|40|{1920, 1080}|file:///tmp/My%20Movies/clip%20%231.mov|Zoë ✓\n"
        "300|näme 0|näme 299");
}
