// The keyed-archive reader against any bytes. Built two ways: as a libFuzzer target by
// scripts/test.d/fuzz-archive (clang, -fsanitize=fuzzer,address), and into the foundation test
// program, whose driver feeds it mutated valid archives.
//
// Property: reading never crashes, and whatever it accepts writes back and reads again as the
// same value.

#include "ArchiveTestClasses.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mvtest {

// Three valid archives: the sample object tree alone, a dictionary mixing plain kinds with nested
// objects, and a list of three motions. The test driver mutates these, and LLVMFuzzerInitialize
// writes them out as the starting corpus.
std::vector<QByteArray> fuzzSeedArchives()
{
    registerTestArchiveClasses();
    const QVariantMap plain { { "self.resolution", QSizeF(1920, 1080) }, { "kQVProjectVersion", "1.0.0" },
        { "self.frameRate", 30.0f }, { "self.timestampOfCursor", qint64(123456789) },
        { "self.tracks", QVariantList { mv::archivedObjectVariant(sampleTree()), QVariantList {} } },
        { "rect", QRectF(1, 2, 3, 4) }, { "point", QPointF(5, 6) }, { "flag", true },
        { "url", QUrl::fromLocalFile("/tmp/a b.mov") }, { "bytes", QByteArray(16, '\x7f') } };
    QVariantList motions;
    for (int i = 0; i < 3; ++i)
        motions.append(mv::archivedObjectVariant(sampleMotion(i)));
    return { mv::KeyedArchiver::archivedData(mv::archivedObjectVariant(sampleTree())),
        mv::KeyedArchiver::archivedData(plain), mv::KeyedArchiver::archivedData(motions) };
}

namespace {

// A canonical text of a decoded value. Archive bytes themselves are not compared: libplist may
// or may not share equal data objects depending on where they sit in memory.
QString describe(const QVariant& value, int depth = 0)
{
    // Depth cap: a very deep or cyclic value ends in "<deep>" instead of recursing without bound.
    // Both sides of a comparison are cut at the same depth.
    if (depth > 200)
        return QStringLiteral("<deep>");
    if (!value.isValid())
        return QStringLiteral("nil");
    // The motion is described through a TestAttribute copy of itself for its shared fields,
    // followed by its duration.
    if (auto motion = mv::objectFromVariant<TestMotion>(value))
        return QStringLiteral("motion(%1,%2)")
            .arg(describe(QVariant::fromValue(
                              std::static_pointer_cast<mv::Coding>(std::make_shared<TestAttribute>(*motion))),
                depth + 1))
            .arg(motion->duration);
    if (auto attribute = mv::objectFromVariant<TestAttribute>(value)) {
        const auto& a = *attribute;
        // Reals use 17 significant digits, so two doubles that differ in the last bit give
        // different text.
        return QStringLiteral("attribute(%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11)")
            .arg(mv::KeyedArchiver::stringFromRect(a.frame), mv::KeyedArchiver::stringFromSize(a.oriSize),
                mv::KeyedArchiver::stringFromPoint(a.start), QString::number(a.x, 'g', 17),
                QString::number(a.opacity, 'g', 17))
            .arg(a.shadow)
            .arg(a.kind)
            .arg(a.time)
            .arg(QString::fromLatin1(a.format.toHex()),
                a.identifier.isNull() ? QStringLiteral("nil") : a.identifier,
                QString::fromUtf8(a.url.toEncoded()));
    }
    if (auto node = mv::objectFromVariant<TestNode>(value)) {
        QStringList motions;
        for (const auto& motion : node->motions)
            motions.append(describe(mv::archivedObjectVariant(motion), depth + 1));
        return QStringLiteral("node(%1|%2|[%3]|%4|%5)")
            .arg(node->name.isNull() ? QStringLiteral("nil") : node->name,
                describe(mv::archivedObjectVariant(node->attribute), depth + 1), motions.join(','),
                describe(mv::archivedObjectVariant(node->child), depth + 1),
                describe(node->info.isEmpty() ? QVariant() : QVariant(node->info), depth + 1));
    }
    // A Coding object of no test class becomes "object?" without its contents, so only its
    // presence is compared.
    if (value.metaType() == QMetaType::fromType<mv::CodingPtr>())
        return value.value<mv::CodingPtr>() ? QStringLiteral("object?") : QStringLiteral("nil");
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& member : value.toList())
            parts.append(describe(member, depth + 1));
        return '[' + parts.join(',') + ']';
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        // QVariantMap is ordered by key, so the text does not depend on insertion order.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts.append(it.key() + '=' + describe(it.value(), depth + 1));
        return '{' + parts.join(',') + '}';
    }
    case QMetaType::QByteArray:
        return "data:" + QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::Double:
        return "real:" + QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QSizeF:
        return "size:" + mv::KeyedArchiver::stringFromSize(value.toSizeF());
    case QMetaType::QRectF:
        return "rect:" + mv::KeyedArchiver::stringFromRect(value.toRectF());
    case QMetaType::QPointF:
        return "point:" + mv::KeyedArchiver::stringFromPoint(value.toPointF());
    case QMetaType::QUrl:
        return "url:" + QString::fromUtf8(value.toUrl().toEncoded());
    default:
        // Every other kind is its type name plus toString; a qlonglong 42 gives "qlonglong:42".
        return QString::fromLatin1(value.metaType().name()) + ':' + value.toString();
    }
}

} // namespace

bool keyedUnarchiverHoldsOn(const uint8_t* bytes, size_t size)
{
    registerTestArchiveClasses();
    // fromRawData does not copy, so data is only valid while the caller's bytes are.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    // The typed entry point runs the class checks on the root.
    (void)mv::KeyedUnarchiver::unarchivedObjectOfClass<TestNode>(data);
    const QVariant value = mv::KeyedUnarchiver::unarchivedValue(data);
    // Refusing input is allowed. Only what is accepted must write back and read again the same.
    if (!value.isValid())
        return true;
    // What was accepted writes back and reads again as the same value.
    const QByteArray written = mv::KeyedArchiver::archivedData(value);
    // A value that was read but cannot be written again counts as a failure.
    if (written.isEmpty())
        return false;
    const QVariant again = mv::KeyedUnarchiver::unarchivedValue(written);
    return again.isValid() && describe(again) == describe(value);
}

} // namespace mvtest

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // abort makes libFuzzer report a crash and save the input that caused it.
    if (!mvtest::keyedUnarchiverHoldsOn(data, size))
        std::abort();
    return 0;
}

// With MV_FUZZ_SEED_DIR set, writes the seed archives there before fuzzing starts.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const QString folder = qEnvironmentVariable("MV_FUZZ_SEED_DIR");
    if (folder.isEmpty())
        return 0;
    QDir().mkpath(folder);
    int index = 0;
    for (const QByteArray& seed : mvtest::fuzzSeedArchives()) {
        // The files are named seed-0.bplist, seed-1.bplist and seed-2.bplist, in the order
        // fuzzSeedArchives returns them.
        QFile file(QDir(folder).filePath(QStringLiteral("seed-%1.bplist").arg(index++)));
        if (file.open(QIODevice::WriteOnly))
            file.write(seed);
    }
    return 0;
}
