/*
 * Reads a keyed archive back into QVariant values. open parses the binary property list within the
 * given limits, checks "$archiver", "$version", "$objects" and "$top", and indexes the object
 * table. Keyed reads go through lookup on the innermost dictionary and valueOf, which follows UID
 * references into valueForUid; that decodes each table entry at most once, caches the result and
 * detects cycles. Collections and value classes are decoded directly, other class names through a
 * registered factory that reads its keys through the same public decode calls. The first error
 * stops all further reading.
 */
#include "platform/foundation/KeyedUnarchiver.h"

#include "platform/foundation/KeyedArchivePrivate.h"
#include "platform/foundation/PlistPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace mv {

namespace {
// Per-entry progress: an entry met again while Decoding is a reference cycle; Done means its value
// is cached.
enum class State : unsigned char { Pending, Decoding, Done };
} // namespace

struct KeyedUnarchiver::Private {
    // Copied from the constructor argument with maxDepth capped at archive::kMaxDepth.
    ArchiveLimits limits;
    plist::Node root;
    std::vector<plist_t> objects; // nodes of "$objects", owned by root
    std::vector<State> states;
    std::vector<QVariant> values; // decoded value per UID, so shared objects stay shared
    std::vector<plist_t> contexts; // dictionaries being read; contexts[0] is "$top"
    // Number of dictionary objects being decoded at once, checked against limits.maxDepth.
    int depth = 0;
    QString error;
    // Handed to class factories, which read through its public decode methods.
    KeyedUnarchiver* self = nullptr;

    // Any error ends reading; every later lookup returns nothing.
    bool ok() const { return error.isEmpty(); }

    void fail(const QString& message)
    {
        if (error.isEmpty())
            error = message;
    }

    void open(const QByteArray& data);
    plist_t lookup(const QString& key) const
    {
        // Returning null after a failure makes every later read see a missing key and yield a
        // default.
        if (!ok() || contexts.empty())
            return nullptr;
        return plist_dict_get_item(contexts.back(), archive::KeyBytes(key).data());
    }
    QVariant valueOf(plist_t node, const QString& what);
    QVariant valueForUid(quint64 uid);
    QVariant decodeDictionaryObject(plist_t dict, quint64 uid);
    void decodeMembers(plist_t dict, const char* key, QVariantList& out);
    std::optional<QString> geometryString(const QString& key);
    std::optional<double> number(const QString& key, bool& present);
};

void KeyedUnarchiver::Private::open(const QByteArray& data)
{
    plist::ReadLimits readLimits;
    readLimits.maxBytes = limits.maxBytes;
    readLimits.maxObjects = limits.maxObjects;
    // The node cap is the smaller of the parser's default and eight nodes per allowed object;
    // comparing with maxNodes / 8 avoids overflow in maxObjects * 8. With maxObjects 1000 and a
    // larger default, the cap becomes 8000.
    readLimits.maxNodes
        = limits.maxObjects > readLimits.maxNodes / 8 ? readLimits.maxNodes : limits.maxObjects * 8;
    QString parseError;
    root = plist::parseBinary(data, readLimits, &parseError);
    if (!root) {
        fail(QStringLiteral("not a keyed archive: %1").arg(parseError));
        return;
    }
    plist_t top = root.get();
    if (plist_get_node_type(top) != PLIST_DICT) {
        fail(QStringLiteral("not a keyed archive: the property list is not a dictionary"));
        return;
    }
    plist_t archiver = plist_dict_get_item(top, "$archiver");
    plist_t version = plist_dict_get_item(top, "$version");
    plist_t objectList = plist_dict_get_item(top, "$objects");
    plist_t topDict = plist_dict_get_item(top, "$top");
    // Each check fails before contexts is filled, so lookup returns null and every decode yields a
    // default.
    if (!archiver || plist_get_node_type(archiver) != PLIST_STRING
        || plist::stringValue(archiver) != QLatin1String(archive::kArchiverName)) {
        fail(QStringLiteral("not a keyed archive: no \"$archiver\" \"NSKeyedArchiver\""));
        return;
    }
    if (!version || plist_get_node_type(version) != PLIST_UINT) {
        fail(QStringLiteral("not a keyed archive: no \"$version\""));
        return;
    }
    if (!objectList || plist_get_node_type(objectList) != PLIST_ARRAY || !topDict
        || plist_get_node_type(topDict) != PLIST_DICT) {
        fail(QStringLiteral("not a keyed archive: no \"$objects\" array or \"$top\" dictionary"));
        return;
    }
    const uint32_t count = plist_array_get_size(objectList);
    // limits.maxObjects also bounds the table entries themselves, apart from the parser's node
    // cap.
    if (qint64(count) > limits.maxObjects) {
        fail(QStringLiteral("the archive holds %1 objects, more than %2").arg(count).arg(limits.maxObjects));
        return;
    }
    objects.reserve(count);
    plist::eachArrayItem(objectList, [&](plist_t item) {
        objects.push_back(item);
        return true;
    });
    // states and values are sized to the table, so any UID that passes the range check can index
    // them.
    states.assign(objects.size(), State::Pending);
    values.resize(objects.size());
    // $top is the base context; top-level decode calls read from it.
    contexts.push_back(topDict);
}

QVariant KeyedUnarchiver::Private::valueForUid(quint64 uid)
{
    if (!ok())
        return {};
    // Range is checked before the null case, so an empty table rejects even UID 0.
    if (uid >= objects.size()) {
        fail(QStringLiteral("object reference %1 is out of range (%2 objects)").arg(uid).arg(objects.size()));
        return {};
    }
    if (uid == 0)
        return {}; // "$null": nil
    // A shared entry returns the cached value, so an object referenced twice decodes to one value.
    if (states[uid] == State::Done)
        return values[uid];
    if (states[uid] == State::Decoding) {
        fail(QStringLiteral("object %1 refers back to itself (reference cycle)").arg(uid));
        return {};
    }
    plist_t node = objects[uid];
    QVariant value;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        // A string entry is a value in itself and needs no depth or cycle tracking.
        value = plist::stringValue(node);
        break;
    case PLIST_DICT:
        // Only dictionary entries can nest, so only they count toward depth and take part in cycle
        // detection.
        if (depth >= limits.maxDepth) {
            fail(QStringLiteral("objects nested more than %1 levels").arg(limits.maxDepth));
            return {};
        }
        // Marked before its members are decoded, so a member that refers back to this entry fails
        // as a cycle.
        states[uid] = State::Decoding;
        ++depth;
        value = decodeDictionaryObject(node, uid);
        --depth;
        break;
    case PLIST_UINT:
    case PLIST_REAL:
    case PLIST_BOOLEAN:
    case PLIST_DATA:
        value = plist::toVariant(node);
        break;
    default:
        fail(QStringLiteral("object %1 has a type that cannot stand in \"$objects\"").arg(uid));
        return {};
    }
    // A failure leaves the entry uncached, so nothing partial is stored.
    if (!ok())
        return {};
    states[uid] = State::Done;
    values[uid] = value;
    return value;
}

// A reference or a value stored in place.
QVariant KeyedUnarchiver::Private::valueOf(plist_t node, const QString& what)
{
    // A missing key arrives as a null node and decodes as nil without failing.
    if (!node || !ok())
        return {};
    switch (plist_get_node_type(node)) {
    // Objects and NS.* slots use UIDs; values stored in place, such as those from encodeInt64 or
    // encodeBool, come back directly.
    case PLIST_UID: {
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        return valueForUid(uid);
    }
    case PLIST_STRING:
    case PLIST_UINT:
    case PLIST_REAL:
    case PLIST_BOOLEAN:
    case PLIST_DATA:
        return plist::toVariant(node);
    default:
        fail(QStringLiteral("the value of \"%1\" is neither a reference nor a plain value").arg(what));
        return {};
    }
}

void KeyedUnarchiver::Private::decodeMembers(plist_t dict, const char* key, QVariantList& out)
{
    // Each member must be a UID; a plain value in the array fails.
    plist_t array = plist_dict_get_item(dict, key);
    if (!array || plist_get_node_type(array) != PLIST_ARRAY) {
        fail(QStringLiteral("a collection has no \"%1\" array").arg(QLatin1String(key)));
        return;
    }
    const uint32_t count = plist_array_get_size(array);
    out.reserve(qsizetype(count));
    plist::eachArrayItem(array, [&](plist_t item) {
        if (!ok())
            return false;
        if (!item || plist_get_node_type(item) != PLIST_UID) {
            fail(QStringLiteral("a member of \"%1\" is not a reference").arg(QLatin1String(key)));
            return false;
        }
        uint64_t uid = 0;
        plist_get_uid_val(item, &uid);
        // Members go through valueForUid, so nested collections and objects decode recursively and
        // nil members stay as invalid QVariants in the list.
        out.append(valueForUid(uid));
        return true;
    });
}

QVariant KeyedUnarchiver::Private::decodeDictionaryObject(plist_t dict, quint64 uid)
{
    plist_t classRef = plist_dict_get_item(dict, "$class");
    if (!classRef || plist_get_node_type(classRef) != PLIST_UID) {
        fail(QStringLiteral("object %1 has no \"$class\"").arg(uid));
        return {};
    }
    uint64_t classUid = 0;
    plist_get_uid_val(classRef, &classUid);
    // The class entry must be an in-range dictionary; it is read directly, not decoded, so it
    // never enters the value cache.
    if (classUid >= objects.size() || plist_get_node_type(objects[classUid]) != PLIST_DICT) {
        fail(QStringLiteral("object %1 names a class that is not in the archive").arg(uid));
        return {};
    }
    plist_t className = plist_dict_get_item(objects[classUid], "$classname");
    if (!className || plist_get_node_type(className) != PLIST_STRING) {
        fail(QStringLiteral("object %1 names a class without \"$classname\"").arg(uid));
        return {};
    }
    const QString name = plist::stringValue(className);

    // Collections read their members as UIDs and need no context, so they return before contexts
    // is touched.
    if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray")) {
        QVariantList list;
        decodeMembers(dict, "NS.objects", list);
        return ok() ? QVariant(list) : QVariant();
    }
    if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
        QVariantList keys, members;
        decodeMembers(dict, "NS.keys", keys);
        decodeMembers(dict, "NS.objects", members);
        if (!ok())
            return {};
        // Keys and values pair by index, so the counts must match.
        if (keys.size() != members.size()) {
            fail(QStringLiteral("dictionary %1 has %2 keys and %3 values")
                     .arg(uid)
                     .arg(keys.size())
                     .arg(members.size()));
            return {};
        }
        QVariantMap map;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // Only string keys are accepted, since QVariantMap holds no others.
            if (keys[i].typeId() != QMetaType::QString) {
                fail(QStringLiteral("dictionary %1 has a key that is not a string").arg(uid));
                return {};
            }
            // A repeated key keeps the last value paired with it.
            map.insert(keys[i].toString(), members[i]);
        }
        return map;
    }
    // The remaining value classes read their keys like any object.
    contexts.push_back(dict);
    QVariant result;
    if (name == QLatin1String("NSValue")) {
        bool present = false;
        // NS.special may be a uint, real or boolean; a missing one gives kind 0, which then goes
        // through the same comparisons as any other kind.
        const std::optional<double> special = number(QStringLiteral("NS.special"), present);
        const int kind = special ? int(*special) : 0;
        std::optional<QString> text;
        bool rect = false;
        if (kind == archive::kSpecialPoint)
            text = geometryString(QStringLiteral("NS.pointval"));
        else if (kind == archive::kSpecialSize)
            text = geometryString(QStringLiteral("NS.sizeval"));
        else if (kind == archive::kSpecialRect) {
            // rect asks parseGeometry for the four-number "{{x, y}, {w, h}}" form instead of the
            // two-number one.
            rect = true;
            text = geometryString(QStringLiteral("NS.rectval"));
        } else
            fail(QStringLiteral("NSValue %1 holds a kind of value that is not supported").arg(uid));
        // After a failed geometryString the error is already set, so the check that follows adds
        // no second message.
        const auto parsed = text ? archive::parseGeometry(*text, rect) : std::nullopt;
        if (ok() && !parsed)
            fail(QStringLiteral("NSValue %1 holds a malformed geometry string").arg(uid));
        if (ok() && parsed) {
            const std::vector<double>& v = *parsed;
            if (kind == archive::kSpecialPoint)
                result = QPointF(v[0], v[1]);
            else if (kind == archive::kSpecialSize)
                result = QSizeF(v[0], v[1]);
            else
                result = QRectF(v[0], v[1], v[2], v[3]);
        }
    } else if (name == QLatin1String("NSURL")) {
        // NS.base is optional: the archiver writes UID 0, which decodes as nil, so the relative
        // string is the whole URL.
        const QVariant base = valueOf(lookup(QStringLiteral("NS.base")), QStringLiteral("NS.base"));
        const QVariant relative
            = valueOf(lookup(QStringLiteral("NS.relative")), QStringLiteral("NS.relative"));
        if (ok() && relative.typeId() != QMetaType::QString)
            fail(QStringLiteral("NSURL %1 has no relative string").arg(uid));
        else if (ok() && base.isValid() && base.typeId() != QMetaType::QUrl)
            fail(QStringLiteral("NSURL %1 has a base that is not a URL").arg(uid));
        if (ok()) {
            // StrictMode makes a malformed relative string give an invalid URL, which then fails
            // instead of being repaired.
            const QUrl url = QUrl::fromEncoded(relative.toString().toUtf8(), QUrl::StrictMode);
            result = base.isValid() ? base.toUrl().resolved(url) : url;
            if (!result.toUrl().isValid())
                fail(QStringLiteral("NSURL %1 is not a valid URL").arg(uid));
        }
    } else if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
        // String and data objects wrap their payload under NS.string or NS.data.
        const QVariant string = valueOf(lookup(QStringLiteral("NS.string")), QStringLiteral("NS.string"));
        if (ok() && string.typeId() != QMetaType::QString)
            fail(QStringLiteral("string object %1 holds no string").arg(uid));
        result = string;
    } else if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
        const QVariant data = valueOf(lookup(QStringLiteral("NS.data")), QStringLiteral("NS.data"));
        if (ok() && data.typeId() != QMetaType::QByteArray)
            fail(QStringLiteral("data object %1 holds no bytes").arg(uid));
        result = data;
    } else if (ArchiveFactory factory
        = archive::isBuiltinClassName(name) ? ArchiveFactory() : archiveClassFactory(name)) {
        // The factory reads through the public interface, which reads from contexts.back().
        CodingPtr object = factory(*self);
        // A factory that returns null without failing yields nil.
        if (ok() && object)
            result = archivedObjectVariant(object);
    } else {
        // A name with no factory fails the whole read rather than being skipped.
        fail(QStringLiteral("the archive names the class \"%1\", which may not be read").arg(name));
    }
    // Popped on every path, failures included, so contexts stays matched.
    contexts.pop_back();
    return ok() ? result : QVariant();
}

std::optional<QString> KeyedUnarchiver::Private::geometryString(const QString& key)
{
    const QVariant value = valueOf(lookup(key), key);
    if (!ok())
        return std::nullopt;
    // Geometry must be a string; an in-place number or other type fails.
    if (value.typeId() != QMetaType::QString) {
        fail(QStringLiteral("the value of \"%1\" is not a geometry string").arg(key));
        return std::nullopt;
    }
    return value.toString();
}

std::optional<double> KeyedUnarchiver::Private::number(const QString& key, bool& present)
{
    plist_t node = lookup(key);
    // present reports whether the key exists, even when its value is not a number.
    present = node != nullptr;
    if (!node)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_UINT:
        // Integers are widened to double and lose precision beyond 2^53; decodeInt64 avoids this
        // by reading integer nodes directly.
        return double(plist::intValue(node));
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        // Booleans read as 1 or 0, so decodeDouble on a stored bool gives 1.0 or 0.0.
        return flag ? 1.0 : 0.0;
    }
    default:
        fail(QStringLiteral("the value of \"%1\" is not a number").arg(key));
        return std::nullopt;
    }
}

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data, const ArchiveLimits& limits)
    : d(std::make_unique<Private>())
{
    d->self = this;
    d->limits = limits;
    // A caller can lower the depth limit but not raise it above archive::kMaxDepth.
    d->limits.maxDepth = std::min(limits.maxDepth, archive::kMaxDepth);
    // Parsing happens here; a bad archive leaves the error set and every decode returns a default.
    d->open(data);
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

QVariant KeyedUnarchiver::unarchivedValue(const QByteArray& data, QString* error, const ArchiveLimits& limits)
{
    KeyedUnarchiver coder(data, limits);
    // Reads the value the archiver stored under the root key.
    QVariant value = coder.decodeObject(QString::fromLatin1(archive::kRootKey));
    if (coder.failed()) {
        // error is optional; when given, it receives the first failure message.
        if (error)
            *error = coder.errorString();
        return {};
    }
    return value;
}

bool KeyedUnarchiver::failed() const
{
    return !d->ok();
}
QString KeyedUnarchiver::errorString() const
{
    return d->error;
}
void KeyedUnarchiver::failWithError(const QString& message)
{
    d->fail(message);
}
bool KeyedUnarchiver::containsValueForKey(const QString& key) const
{
    // False after any failure, since lookup then returns null.
    return d->lookup(key) != nullptr;
}

QVariant KeyedUnarchiver::decodeObject(const QString& key)
{
    // A missing key or a nil reference gives an invalid QVariant without failing.
    return d->valueOf(d->lookup(key), key);
}

namespace {
template <class T>
T typed(KeyedUnarchiver& coder, const QVariant& value, QMetaType::Type type, const QString& key)
{
    // A missing or nil value gives T() without an error; only a present value of another type
    // fails.
    if (!value.isValid() || coder.failed())
        return T();
    // Types must match exactly: decodeString on a key holding an integer fails rather than
    // converting.
    if (value.typeId() != type) {
        coder.failWithError(QStringLiteral("the value of \"%1\" is a %2, not a %3")
                                .arg(key, QString::fromLatin1(value.metaType().name()),
                                    QString::fromLatin1(QMetaType(type).name())));
        return T();
    }
    return value.value<T>();
}
} // namespace

QString KeyedUnarchiver::decodeString(const QString& key)
{
    return typed<QString>(*this, decodeObject(key), QMetaType::QString, key);
}

QByteArray KeyedUnarchiver::decodeData(const QString& key)
{
    return typed<QByteArray>(*this, decodeObject(key), QMetaType::QByteArray, key);
}

QVariantList KeyedUnarchiver::decodeArray(const QString& key)
{
    return typed<QVariantList>(*this, decodeObject(key), QMetaType::QVariantList, key);
}

QVariantMap KeyedUnarchiver::decodeDictionary(const QString& key)
{
    return typed<QVariantMap>(*this, decodeObject(key), QMetaType::QVariantMap, key);
}

QUrl KeyedUnarchiver::decodeUrl(const QString& key)
{
    return typed<QUrl>(*this, decodeObject(key), QMetaType::QUrl, key);
}

QByteArray KeyedUnarchiver::decodeBytes(const QString& key)
{
    // encodeBytes stores data in place, which valueOf returns as a QByteArray just like a
    // referenced data entry.
    return decodeData(key);
}

bool KeyedUnarchiver::decodeBool(const QString& key)
{
    bool present = false;
    const std::optional<double> value = d->number(key, present);
    // A missing key or any zero is false; a value that is not a number fails.
    return value && *value != 0;
}

qint64 KeyedUnarchiver::decodeInt64(const QString& key)
{
    plist_t node = d->lookup(key);
    if (node && plist_get_node_type(node) == PLIST_UINT)
        return plist::intValue(node); // exact, beyond the 53 bits a double holds
    bool present = false;
    const std::optional<double> value = d->number(key, present);
    if (!value)
        return 0;
    // 2^63 is the first double outside the range.
    if (!std::isfinite(*value) || *value >= 9223372036854775808.0 || *value < -9223372036854775808.0) {
        d->fail(QStringLiteral("the value of \"%1\" does not fit a 64-bit integer").arg(key));
        return 0;
    }
    // Reals are truncated toward zero: 3.9 gives 3 and -2.5 gives -2, while 1e19 has already
    // failed above.
    return qint64(*value);
}

qint64 KeyedUnarchiver::decodeInteger(const QString& key)
{
    return decodeInt64(key);
}

qint32 KeyedUnarchiver::decodeInt32(const QString& key)
{
    const qint64 value = decodeInt64(key);
    // Checked after the 64-bit read, so 3000000000 decodes but then fails here.
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) {
        d->fail(QStringLiteral("the value of \"%1\" does not fit a 32-bit integer").arg(key));
        return 0;
    }
    return qint32(value);
}

double KeyedUnarchiver::decodeDouble(const QString& key)
{
    bool present = false;
    // A missing key gives 0.0; a non-number fails and also gives 0.0.
    return d->number(key, present).value_or(0.0);
}

float KeyedUnarchiver::decodeFloat(const QString& key)
{
    // Narrowed from double, so a value written by encodeFloat reads back exactly.
    return float(decodeDouble(key));
}

namespace {
// Returns a zero-filled vector of the right length on a missing value or failure, so decodeSize,
// decodeRect and decodePoint can index it without checks.
std::vector<double> geometry(KeyedUnarchiver& coder, const QVariant& value, bool rect, const QString& key)
{
    const QString text = typed<QString>(coder, value, QMetaType::QString, key);
    // The typed check runs first, so a wrong type has already failed and no parse is attempted.
    if (coder.failed() || !value.isValid())
        return std::vector<double>(rect ? 4 : 2, 0.0);
    auto parsed = archive::parseGeometry(text, rect);
    if (!parsed) {
        coder.failWithError(QStringLiteral("the value of \"%1\" is not a geometry string").arg(key));
        return std::vector<double>(rect ? 4 : 2, 0.0);
    }
    return *parsed;
}
} // namespace

QSizeF KeyedUnarchiver::decodeSize(const QString& key)
{
    // Size and point share the two-number form; only the type built from it differs.
    const auto v = geometry(*this, decodeObject(key), false, key);
    return { v[0], v[1] };
}

QRectF KeyedUnarchiver::decodeRect(const QString& key)
{
    const auto v = geometry(*this, decodeObject(key), true, key);
    return { v[0], v[1], v[2], v[3] };
}

QPointF KeyedUnarchiver::decodePoint(const QString& key)
{
    const auto v = geometry(*this, decodeObject(key), false, key);
    return { v[0], v[1] };
}

} // namespace mv
