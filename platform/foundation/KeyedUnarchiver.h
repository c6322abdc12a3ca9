#pragma once
// Reads keyed archives written by KeyedArchiver or by the platform's keyed archiver.
//
// Objects are made only for class names registered with registerArchiveClass (Coding.h) and the
// platform value classes (NSArray, NSDictionary, NSValue, NSURL, NSString, NSData and their
// mutable forms). Any fault (bytes that are not a keyed archive, a class not on the list, a value
// of the wrong type, a UID out of range, a reference cycle, more nesting, objects or bytes than
// the limits allow) puts the unarchiver in its failed state: from then on every decode answers
// nil, 0 or empty, and the one-shot helpers answer nil. A missing key is not a fault: it decodes
// as nil, 0, NO or empty. Not thread-safe; one unarchiver per archive.
//
// Inside a registered class's initWithCoder the decode calls read that object's keys:
//
//     auto motion = std::make_shared<QVSlideMotion>();
//     motion->m_duration = coder.decodeInt64("_duration");
//     motion->m_identifier = coder.decodeString("_identifier");
//     auto attribute = coder.decodeObjectOfClass<QVAudioAttribute>("self.audioAttributes");
//     if (coder.failed()) return nullptr;

#include "platform/foundation/Coding.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <typeinfo>

namespace mv {

struct ArchiveLimits {
    qint64 maxBytes = 256ll * 1024 * 1024; // size of the archive's bytes
    qint64 maxObjects = 4'000'000; // entries of "$objects" and property-list nodes
    int maxDepth = 128; // nesting of objects and containers
};

class KeyedUnarchiver {
public:
    explicit KeyedUnarchiver(const QByteArray& data, const ArchiveLimits& limits = {});
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // The value under "root": nil (invalid QVariant) on any fault; *error gets the reason.
    static QVariant unarchivedValue(
        const QByteArray& data, QString* error = nullptr, const ArchiveLimits& limits = {});
    // The root object when it is a T; null otherwise.
    template <class T>
    static std::shared_ptr<T> unarchivedObjectOfClass(
        const QByteArray& data, QString* error = nullptr, const ArchiveLimits& limits = {})
    {
        KeyedUnarchiver coder(data, limits);
        std::shared_ptr<T> object = coder.decodeObjectOfClass<T>(QStringLiteral("root"));
        if (coder.failed()) {
            if (error)
                *error = coder.errorString();
            return nullptr;
        }
        return object;
    }

    bool failed() const;
    QString errorString() const;
    // Lets initWithCoder reject a value it cannot accept; the whole decode then fails.
    void failWithError(const QString& message);

    bool containsValueForKey(const QString& key) const;

    // Any value: QString, QByteArray, bool, qint64, double, QVariantList, QVariantMap, QSizeF,
    // QRectF, QPointF, QUrl, or a CodingPtr (see objectFromVariant). Invalid for nil or missing.
    QVariant decodeObject(const QString& key);
    // nil when missing or nil; a value that is not a T is a fault.
    template <class T> std::shared_ptr<T> decodeObjectOfClass(const QString& key)
    {
        const QVariant value = decodeObject(key);
        if (!value.isValid())
            return nullptr;
        std::shared_ptr<T> object = objectFromVariant<T>(value);
        if (!object)
            failWithError(QStringLiteral("the value for \"%1\" is not of the expected class (%2)")
                              .arg(key, QString::fromLatin1(typeid(T).name())));
        return object;
    }
    // An array whose members are all T (a member of another kind is a fault); empty when missing.
    template <class T> QList<std::shared_ptr<T>> decodeArrayOfObjectsOfClass(const QString& key)
    {
        return objectsOfClass<T>(decodeArray(key), key);
    }
    template <class T>
    QList<std::shared_ptr<T>> objectsOfClass(const QVariantList& values, const QString& what)
    {
        QList<std::shared_ptr<T>> objects;
        for (const QVariant& value : values) {
            std::shared_ptr<T> object = objectFromVariant<T>(value);
            if (!object) {
                failWithError(QStringLiteral("a member of \"%1\" is not of the expected class (%2)")
                                  .arg(what, QString::fromLatin1(typeid(T).name())));
                return {};
            }
            objects.append(object);
        }
        return objects;
    }

    // Typed objects: a value of another type is a fault; nil and missing give an empty value.
    QString decodeString(const QString& key);
    QByteArray decodeData(const QString& key);
    QVariantList decodeArray(const QString& key);
    QVariantMap decodeDictionary(const QString& key);
    QUrl decodeUrl(const QString& key);

    // Scalars: missing gives 0 / false; numbers convert between integer and real when the value
    // fits; anything else is a fault.
    bool decodeBool(const QString& key);
    qint32 decodeInt32(const QString& key);
    qint64 decodeInt64(const QString& key);
    qint64 decodeInteger(const QString& key);
    float decodeFloat(const QString& key);
    double decodeDouble(const QString& key);
    QByteArray decodeBytes(const QString& key);
    QSizeF decodeSize(const QString& key);
    QRectF decodeRect(const QString& key);
    QPointF decodePoint(const QString& key);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace mv
