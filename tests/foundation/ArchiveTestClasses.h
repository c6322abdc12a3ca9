/*
 * Each class writes its fields under fixed keys in encodeWithCoder and reads them back in a static
 * initWithCoder that returns null once the unarchiver reports a failure.
 * registerTestArchiveClasses ties each archive class name and its chain of superclass names to its
 * type, once per process. sampleMotion and sampleTree build fixed values that use every kind of
 * encoder, a shared object and a nested node.
 */
#pragma once
// Small archivable classes shaped like the model's (an attribute, a subclass that adds keys, a
// node holding objects, lists and a dictionary), for the archiver tests and the fuzzer.

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <QList>
#include <mutex>

namespace mvtest {

class TestAttribute : public mv::Coding {
public:
    QRectF frame;
    QSizeF oriSize;
    QPointF start;
    double x = 0;
    double opacity = 0; // archived as a float
    bool shadow = false;
    qint32 kind = 0;
    qint64 time = 0;
    QByteArray format;
    QString identifier;
    QUrl url;

    QString archiveClassName() const override { return QStringLiteral("MVTestAttribute"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override
    {
        coder.encodeRect(frame, "_frame");
        coder.encodeSize(oriSize, "_oriSize");
        coder.encodePoint(start, "_startPoint");
        coder.encodeDouble(x, "_x");
        // Narrowed to float, so a value such as 0.3 comes back as the nearest float rather than
        // the original double.
        coder.encodeFloat(float(opacity), "_opacity");
        coder.encodeBool(shadow, "_shadowValidate");
        coder.encodeInt32(kind, "_kind");
        coder.encodeInt64(time, "_timestamp");
        coder.encodeBytes(format, "AudioStreamBasicDescription");
        coder.encodeObject(identifier, "_identifier");
        // Written as a QVariant holding the URL and read back with decodeUrl.
        coder.encodeObject(QVariant(url), "_url");
    }
    // Shared by both classes' initWithCoder, so TestMotion reads every base key before its own
    // duration.
    void readKeys(mv::KeyedUnarchiver& coder)
    {
        frame = coder.decodeRect("_frame");
        oriSize = coder.decodeSize("_oriSize");
        start = coder.decodePoint("_startPoint");
        x = coder.decodeDouble("_x");
        opacity = coder.decodeFloat("_opacity");
        shadow = coder.decodeBool("_shadowValidate");
        kind = coder.decodeInt32("_kind");
        time = coder.decodeInt64("_timestamp");
        format = coder.decodeBytes("AudioStreamBasicDescription");
        identifier = coder.decodeString("_identifier");
        url = coder.decodeUrl("_url");
    }
    static std::shared_ptr<TestAttribute> initWithCoder(mv::KeyedUnarchiver& coder)
    {
        auto object = std::make_shared<TestAttribute>();
        object->readKeys(coder);
        // A failure on any key throws away the whole object, not just that one field.
        return coder.failed() ? nullptr : object;
    }
};

class TestMotion : public TestAttribute {
public:
    qint64 duration = 0;

    QString archiveClassName() const override { return QStringLiteral("MVTestMotion"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override
    {
        TestAttribute::encodeWithCoder(coder);
        coder.encodeInt64(duration, "_duration");
    }
    static std::shared_ptr<TestMotion> initWithCoder(mv::KeyedUnarchiver& coder)
    {
        auto object = std::make_shared<TestMotion>();
        object->readKeys(coder);
        object->duration = coder.decodeInt64("_duration");
        return coder.failed() ? nullptr : object;
    }
};

class TestNode : public mv::Coding {
public:
    QString name;
    std::shared_ptr<TestAttribute> attribute;
    QList<std::shared_ptr<TestMotion>> motions;
    std::shared_ptr<TestNode> child;
    QVariantMap info;

    QString archiveClassName() const override { return QStringLiteral("MVTestNode"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override
    {
        coder.encodeObject(name, "_identifier");
        coder.encodeObject(attribute, "self.imageAttributes");
        // An empty motion list or info map writes no key at all.
        if (!motions.isEmpty()) {
            QVariantList list;
            for (const auto& motion : motions)
                list.append(mv::archivedObjectVariant(motion));
            coder.encodeObject(QVariant(list), "self.motions");
        }
        coder.encodeObject(child, "child");
        if (!info.isEmpty())
            coder.encodeObject(QVariant(info), "info");
    }
    static std::shared_ptr<TestNode> initWithCoder(mv::KeyedUnarchiver& coder)
    {
        auto node = std::make_shared<TestNode>();
        node->name = coder.decodeString("_identifier");
        // Each object key is decoded as a particular class, so an object archived under another
        // class name does not come back as this type.
        node->attribute = coder.decodeObjectOfClass<TestAttribute>("self.imageAttributes");
        node->motions = coder.decodeArrayOfObjectsOfClass<TestMotion>("self.motions");
        node->child = coder.decodeObjectOfClass<TestNode>("child");
        node->info = coder.decodeDictionary("info");
        return coder.failed() ? nullptr : node;
    }
};

inline void registerTestArchiveClasses()
{
    static std::once_flag once;
    // call_once lets every test and fuzzer run call this while registration still happens only
    // once.
    std::call_once(once, [] {
        mv::registerArchiveClass<TestAttribute>({ "MVTestAttribute", "NSObject" });
        // The chain lists the class and then its superclasses, so MVTestMotion names
        // MVTestAttribute before NSObject.
        mv::registerArchiveClass<TestMotion>({ "MVTestMotion", "MVTestAttribute", "NSObject" });
        mv::registerArchiveClass<TestNode>({ "MVTestNode", "NSObject" });
    });
}

inline std::shared_ptr<TestMotion> sampleMotion(int i)
{
    auto motion = std::make_shared<TestMotion>();
    // For i = 2: frame (20, 20, 400.5, 300), x 0.2, shadow true, kind -5, and a format of 40 bytes
    // that are each 2.
    motion->frame = QRectF(10 * i, 20, 400.5, 300);
    motion->oriSize = QSizeF(1920, 1080);
    motion->start = QPointF(-3.25, 0.1);
    motion->x = 0.1 * i;
    motion->opacity = 0.3;
    motion->shadow = i % 2 == 0;
    motion->kind = -7 + i;
    // Close to the int64 maximum of about 9.22e18; near that value doubles are 1024 apart, so a
    // trip through double or a 32-bit type would lose the added i.
    motion->time = 9'000'000'000'000'000'000 + i;
    motion->format = QByteArray(40, char(i));
    motion->identifier = QStringLiteral("motion-%1").arg(i);
    motion->duration = 2'000'000;
    return motion;
}

// A node with every kind of key, a shared attribute object and a nested child.
inline std::shared_ptr<TestNode> sampleTree()
{
    auto shared = std::make_shared<TestAttribute>();
    shared->frame = QRectF(0, 0, 800, 600);
    shared->oriSize = QSizeF(400, 300);
    shared->opacity = 1;
    // A non-ASCII identifier, and a file URL whose space and '#' have to be encoded, check that
    // text survives the round trip.
    shared->identifier = QStringLiteral("Zoë ✓");
    shared->url = QUrl::fromLocalFile(QStringLiteral("/tmp/My Movies/clip #1.mov"));
    auto root = std::make_shared<TestNode>();
    root->name = QStringLiteral("root");
    root->attribute = shared;
    root->motions = { sampleMotion(1), sampleMotion(2) };
    root->child = std::make_shared<TestNode>();
    root->child->name = QStringLiteral("child");
    root->child->attribute = shared; // the same object twice: written once
    root->info
        = { { "count", 3 }, { "names", QStringList { "a", "b" } }, { "blob", QByteArray("\x00\x01", 2) } };
    return root;
}

} // namespace mvtest
