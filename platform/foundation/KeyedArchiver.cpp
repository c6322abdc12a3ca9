/*
 * Builds a keyed archive as a binary property list. Every encoded value becomes an entry in a flat
 * object table whose index is its UID. Keyed slots in the dictionary being filled hold either a
 * plain value or a UID reference to such an entry. Private keeps the table, a stack of
 * dictionaries being filled, and caches that let one object, string or class be written once and
 * referenced many times. encodeAny sends objects through encodeCoding, encodeWithCoder and
 * endCoding, collections to encodeContainer and the rest to encodeValue. encodedData must come
 * last: it moves the table and top dictionary into the root and serializes them.
 */
#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/KeyedArchivePrivate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlistPrivate.h"

#include <QHash>
#include <QStringList>
#include <vector>

namespace mv {

struct KeyedArchiver::Private {
    std::vector<plist_t> objects; // owned until encodedData() moves them into "$objects"
    plist_t top = nullptr; // owned until encodedData()
    std::vector<plist_t> contexts; // dictionaries being filled; contexts[0] is top
    // Maps an encoded object's address to its UID, so a second encode of the same object writes
    // only a reference.
    QHash<const Coding*, quint64> objectUids;
    std::vector<CodingPtr> keepAlive; // so an address cannot be reused while it names a UID
    // Class description entries by class name; the chain kept is the one given on the first
    // request for that name.
    QHash<QString, quint64> classUids;
    // Equal strings share one entry, whether they came from encodeObject, a geometry key or a URL.
    QHash<QString, quint64> stringUids;
    // Nesting count checked by enter() against archive::kMaxDepth; encodeContainer and endCoding
    // bring it back down.
    int depth = 0;
    // Set by encodedData; after that ok() is false and every further encode is dropped.
    bool finished = false;
    QString error;

    Private()
    {
        // Entry 0 is the null marker, so UID 0 means nil and the first real entry gets UID 1.
        objects.push_back(plist_new_string(archive::kNull));
        top = plist_new_dict();
        contexts.push_back(top);
    }

    ~Private()
    {
        for (plist_t node : objects)
            if (node)
                plist_free(node);
        // Frees only what encodedData has not handed over; it nulls top and each table slot as it
        // moves them.
        if (top)
            plist_free(top);
    }

    // False after the first failure or once finished, which turns every later encode into a no-op.
    bool ok() const { return error.isEmpty() && !finished; }

    void fail(const QString& message)
    {
        // Keeps the first message, the one nearest the cause.
        if (error.isEmpty())
            error = message;
    }

    void set(const QString& key, plist_t node)
    {
        // The caller already allocated the node, so it is freed here instead of being leaked when
        // values are no longer accepted.
        if (!ok()) {
            plist_free(node);
            return;
        }
        // Writes into the innermost dictionary: top for top-level calls, or the object whose
        // encodeWithCoder is running.
        plist_dict_set_item(contexts.back(), archive::KeyBytes(key).data(), node);
    }

    quint64 reserve(plist_t node)
    {
        // The UID is the index in the table: after the constructor the first call returns 1, the
        // next 2.
        objects.push_back(node);
        return objects.size() - 1;
    }

    quint64 classUid(const QString& name, const QStringList& chain)
    {
        // Cached by name alone, so a later call with a different chain reuses the first entry.
        if (auto it = classUids.constFind(name); it != classUids.cend())
            return *it;
        plist_t dict = plist_new_dict();
        const quint64 uid = reserve(dict);
        plist_t classes = plist_new_array();
        for (const QString& entry : chain)
            plist_array_append_item(classes, plist_new_string(entry.toUtf8().constData()));
        plist_dict_set_item(dict, "$classes", classes);
        plist_dict_set_item(dict, "$classname", plist_new_string(name.toUtf8().constData()));
        classUids.insert(name, uid);
        return uid;
    }

    quint64 stringUid(const QString& string)
    {
        if (auto it = stringUids.constFind(string); it != stringUids.cend())
            return *it;
        const quint64 uid = reserve(plist_new_string(string.toUtf8().constData()));
        stringUids.insert(string, uid);
        return uid;
    }

    bool enter()
    {
        // The count is raised before the check, so the limit is how many levels may be open at
        // once.
        if (++depth > archive::kMaxDepth) {
            fail(QStringLiteral("values nested more than %1 levels").arg(archive::kMaxDepth));
            return false;
        }
        return true;
    }

    // A platform value object: a dictionary with "$class" set after its keys.
    quint64 beginValueObject(plist_t& dict)
    {
        // Reserved before its members are encoded, so a container's UID is lower than those of its
        // members.
        dict = plist_new_dict();
        return reserve(dict);
    }

    quint64 encodeCoding(const CodingPtr& object)
    {
        // A null object is written as UID 0, the null marker.
        if (!object)
            return 0;
        // An object already seen returns its existing UID; its keys are not encoded again.
        if (auto it = objectUids.constFind(object.get()); it != objectUids.cend())
            return *it;
        const QString name = object->archiveClassName();
        // The reader never passes a built-in name to a class factory, so an object claiming one
        // could not be read back.
        if (name.isEmpty() || archive::isBuiltinClassName(name)) {
            fail(QStringLiteral("an object gives the class name \"%1\", which cannot be archived").arg(name));
            return 0;
        }
        plist_t dict = plist_new_dict();
        const quint64 uid = reserve(dict);
        // Registered before encodeWithCoder runs, so an object that reaches itself through a
        // member gets a reference to this UID instead of recursing without end.
        objectUids.insert(object.get(), uid);
        keepAlive.push_back(object);
        if (!enter())
            return 0;
        // From here the public encode calls write into this dictionary; endCoding must follow
        // encodeWithCoder to pop it.
        contexts.push_back(dict);
        return uid;
    }

    void endCoding(const QString& name, plist_t dict)
    {
        // Pops and unwinds depth even after a failure, so the stack stays matched with
        // encodeCoding.
        contexts.pop_back();
        --depth;
        // $class is added after the object's own keys, so its class entry takes a UID after those
        // of the members.
        if (ok())
            plist_dict_set_item(dict, "$class", plist_new_uid(classUid(name, archiveClassChain(name))));
    }

    quint64 encodeValue(const QVariant& value);
    quint64 encodeAny(const QVariant& value);
    quint64 encodeContainer(const QVariant& value, bool isList);

    KeyedArchiver* q = nullptr;
};

quint64 KeyedArchiver::Private::encodeAny(const QVariant& value)
{
    if (!ok())
        return 0;
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<CodingPtr>()) {
        const CodingPtr object = value.value<CodingPtr>();
        // Computed before encodeCoding, which registers the object; only a first encounter runs
        // encodeWithCoder, while a repeat just returns the stored UID.
        const bool fresh = object && !objectUids.contains(object.get());
        const quint64 uid = encodeCoding(object);
        if (fresh && ok()) {
            plist_t dict = objects[uid];
            // encodeWithCoder calls back into the owning archiver's public interface, which writes
            // into dict because encodeCoding pushed it.
            object->encodeWithCoder(*q);
            endCoding(object->archiveClassName(), dict);
        }
        return uid;
    }
    const int id = type.id();
    // QStringList counts as a list; toList in encodeContainer turns each string into a member.
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return encodeContainer(value, true);
    if (id == QMetaType::QVariantMap || id == QMetaType::QVariantHash)
        return encodeContainer(value, false);
    return encodeValue(value);
}

quint64 KeyedArchiver::Private::encodeContainer(const QVariant& value, bool isList)
{
    if (!enter())
        return 0;
    plist_t dict = nullptr;
    const quint64 uid = beginValueObject(dict);
    // Each member goes through encodeAny and is stored as a UID, so members can be objects,
    // strings, numbers or nested collections.
    auto uidsOf = [&](const QVariantList& members) {
        plist_t array = plist_new_array();
        for (const QVariant& member : members)
            plist_array_append_item(array, plist_new_uid(encodeAny(member)));
        return array;
    };
    const char* className = nullptr;
    if (isList) {
        plist_dict_set_item(dict, "NS.objects", uidsOf(value.toList()));
        className = "NSArray";
    } else {
        // QVariantMap orders by key, and keys() and values() walk that same order, so the two
        // arrays pair by index: {"b": 2, "a": 1} writes NS.keys [a, b] and NS.objects [1, 2].
        const QVariantMap map = value.toMap();
        QVariantList keys;
        for (const QString& name : map.keys())
            keys.append(name);
        plist_dict_set_item(dict, "NS.keys", uidsOf(keys));
        plist_dict_set_item(dict, "NS.objects", uidsOf(map.values()));
        className = "NSDictionary";
    }
    // Members are UIDs, not keyed slots, so no context was pushed and only depth is unwound.
    --depth;
    plist_dict_set_item(dict, "$class", plist_new_uid(classUid(className, { className, "NSObject" })));
    return uid;
}

quint64 KeyedArchiver::Private::encodeValue(const QVariant& value)
{
    if (!ok() || !value.isValid())
        return 0;
    const QMetaType type = value.metaType();
    switch (type.id()) {
    case QMetaType::QString: {
        const QString string = value.toString();
        // A null QString is nil; an empty but non-null one is still written as a string entry.
        return string.isNull() ? 0 : stringUid(string);
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // Byte arrays are not deduplicated; each gets its own entry.
        return reserve(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        // Numbers inside a QVariant become table entries, unlike encodeInt64 and the other typed
        // calls, which store the value in place under the key.
        return reserve(plist::fromVariant(value));
    case QMetaType::QSizeF:
    case QMetaType::QSize:
    case QMetaType::QRectF:
    case QMetaType::QRect:
    case QMetaType::QPointF:
    case QMetaType::QPoint: {
        // Size, rect and point become NSValue objects holding the geometry string plus an
        // NS.special marker that tells the reader which of the three it is.
        int special = 0;
        const char* key = nullptr;
        QString text;
        switch (type.id()) {
        case QMetaType::QSizeF:
        case QMetaType::QSize:
            special = archive::kSpecialSize;
            key = "NS.sizeval";
            // QSize and QRect go through the floating-point forms, so QSize(3, 4) gives "{3, 4}".
            text = KeyedArchiver::stringFromSize(value.toSizeF());
            break;
        case QMetaType::QRectF:
        case QMetaType::QRect:
            special = archive::kSpecialRect;
            key = "NS.rectval";
            text = KeyedArchiver::stringFromRect(value.toRectF());
            break;
        default:
            special = archive::kSpecialPoint;
            key = "NS.pointval";
            text = KeyedArchiver::stringFromPoint(value.toPointF());
            break;
        }
        plist_t dict = nullptr;
        const quint64 uid = beginValueObject(dict);
        plist_dict_set_item(dict, key, plist_new_uid(stringUid(text)));
        plist_dict_set_item(dict, "NS.special", plist_new_uint(uint64_t(special)));
        plist_dict_set_item(dict, "$class", plist_new_uid(classUid("NSValue", { "NSValue", "NSObject" })));
        return uid;
    }
    case QMetaType::QUrl: {
        const QUrl url = value.toUrl();
        // An empty URL is nil.
        if (url.isEmpty())
            return 0;
        plist_t dict = nullptr;
        const quint64 uid = beginValueObject(dict);
        // UID 0 is the null marker, so the reader finds no base and takes the relative string as
        // the whole URL.
        plist_dict_set_item(dict, "NS.base", plist_new_uid(0));
        plist_dict_set_item(
            dict, "NS.relative", plist_new_uid(stringUid(QString::fromUtf8(url.toEncoded()))));
        plist_dict_set_item(dict, "$class", plist_new_uid(classUid("NSURL", { "NSURL", "NSObject" })));
        return uid;
    }
    default:
        break;
    }
    // Any other type fails the whole archive.
    fail(QStringLiteral("a value of type %1 has no archive form").arg(QString::fromLatin1(type.name())));
    return 0;
}

KeyedArchiver::KeyedArchiver()
    : d(std::make_unique<Private>())
{
    d->q = this;
}

KeyedArchiver::~KeyedArchiver() = default;

QByteArray KeyedArchiver::archivedData(const QVariant& root)
{
    // A fresh archiver per call, since encodedData may run only once.
    KeyedArchiver archiver;
    archiver.encodeObject(root, archive::kRootKey);
    QByteArray data = archiver.encodedData();
    // Empty data means encoding or writing failed; the reason is the archiver's first error.
    if (data.isEmpty())
        logError(QStringLiteral("Failed to archive: %1").arg(archiver.errorString()));
    return data;
}

QByteArray KeyedArchiver::archivedData(const CodingPtr& root)
{
    // archivedObjectVariant wraps the object so it takes the CodingPtr branch of encodeAny.
    return archivedData(archivedObjectVariant(root));
}

void KeyedArchiver::encodeObject(const CodingPtr& object, const QString& key)
{
    encodeObject(archivedObjectVariant(object), key);
}

void KeyedArchiver::encodeObject(const QVariant& value, const QString& key)
{
    if (!d->ok())
        return;
    // A failure inside encodeAny returns 0, but set then sees !ok() and drops the reference.
    const quint64 uid = d->encodeAny(value);
    // Every object, nil included, is stored under the key as a UID reference.
    d->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeBool(bool value, const QString& key)
{
    d->set(key, plist_new_bool(value ? 1 : 0));
}
void KeyedArchiver::encodeInt32(qint32 value, const QString& key)
{
    encodeInt64(value, key);
}
void KeyedArchiver::encodeInteger(qint64 value, const QString& key)
{
    encodeInt64(value, key);
}
// encodeInt32 and encodeInteger both come here, so all integers share one stored form.
void KeyedArchiver::encodeInt64(qint64 value, const QString& key)
{
    // Stored in place under the key, not as a table entry.
    d->set(key, plist_new_uint(uint64_t(value)));
}
// libplist writes a real that a float holds exactly as a 4-byte real, as the platform does for floats.
void KeyedArchiver::encodeFloat(float value, const QString& key)
{
    d->set(key, plist_new_real(double(value)));
}
void KeyedArchiver::encodeDouble(double value, const QString& key)
{
    d->set(key, plist_new_real(value));
}

void KeyedArchiver::encodeBytes(const QByteArray& bytes, const QString& key)
{
    d->set(key, plist_new_data(bytes.constData(), uint64_t(bytes.size())));
}

void KeyedArchiver::encodeSize(const QSizeF& size, const QString& key)
{
    // Unlike a QSizeF passed to encodeObject, which becomes an NSValue, this stores a reference to
    // the plain string, e.g. QSizeF(1.5, 2) gives "{1.5, 2}". The ok() check keeps a string entry
    // from being reserved after a failure.
    if (d->ok())
        d->set(key, plist_new_uid(d->stringUid(stringFromSize(size))));
}

void KeyedArchiver::encodeRect(const QRectF& rect, const QString& key)
{
    if (d->ok())
        d->set(key, plist_new_uid(d->stringUid(stringFromRect(rect))));
}

void KeyedArchiver::encodePoint(const QPointF& point, const QString& key)
{
    if (d->ok())
        d->set(key, plist_new_uid(d->stringUid(stringFromPoint(point))));
}

void KeyedArchiver::failWithError(const QString& message)
{
    d->fail(message);
}
bool KeyedArchiver::failed() const
{
    // Looks only at the error, so a successfully finished archive does not count as failed.
    return !d->error.isEmpty();
}
QString KeyedArchiver::errorString() const
{
    return d->error;
}

QByteArray KeyedArchiver::encodedData()
{
    // A second call is an error and returns empty, even if the first succeeded.
    if (d->finished) {
        d->fail(QStringLiteral("the archive was already finished"));
        return {};
    }
    // After a failure the archive is left unfinished and returns empty.
    if (!d->error.isEmpty())
        return {};
    d->finished = true;
    plist::Node root(plist_new_dict());
    plist_dict_set_item(root.get(), "$version", plist_new_uint(archive::kVersion));
    plist_dict_set_item(root.get(), "$archiver", plist_new_string(archive::kArchiverName));
    // top passes into root's tree; clearing it stops ~Private from freeing it a second time.
    plist_dict_set_item(root.get(), "$top", d->top);
    d->top = nullptr;
    plist_t objects = plist_new_array();
    // Each entry moves into the array at its own index, keeping each UID equal to its position in
    // "$objects"; slots are nulled for the same reason as top.
    for (plist_t& node : d->objects) {
        plist_array_append_item(objects, node);
        node = nullptr;
    }
    plist_dict_set_item(root.get(), "$objects", objects);
    QByteArray data = plist::toBinary(root.get());
    // The caller sees empty data either way; this records why.
    if (data.isEmpty())
        d->fail(QStringLiteral("libplist could not write the archive"));
    return data;
}

namespace {
QString number(double value)
{
    // 17 significant digits let any double be read back exactly: 0.1 prints as
    // "0.10000000000000001" and 2 as "2".
    return QString::number(value, 'g', 17);
}
} // namespace

QString KeyedArchiver::stringFromSize(const QSizeF& size)
{
    return QStringLiteral("{%1, %2}").arg(number(size.width()), number(size.height()));
}

QString KeyedArchiver::stringFromRect(const QRectF& rect)
{
    // Origin then size, e.g. QRectF(0, 0, 10, 20) gives "{{0, 0}, {10, 20}}".
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

QString KeyedArchiver::stringFromPoint(const QPointF& point)
{
    return QStringLiteral("{%1, %2}").arg(number(point.x()), number(point.y()));
}

} // namespace mv
