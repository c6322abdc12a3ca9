#pragma once
// Writes keyed archives: binary property lists in the platform's keyed-archive layout
// ("$archiver" "NSKeyedArchiver", "$version" 100000, "$top", "$objects" with "$null" first).
//
// Top-level encodes go into "$top"; archivedData() puts a value under "root". Inside an object's
// encodeWithCoder the same calls write that object's keys. The same CodingPtr encoded twice is
// written once and referenced by UID. Not thread-safe; one archiver per archive.
//
// Plain values (QVariant) map to the platform's classes: QString -> string, QByteArray -> data,
// bool/integers/float/double -> number, QVariantList/QStringList -> NSArray, QVariantMap ->
// NSDictionary, QSizeF/QRectF/QPointF -> NSValue, QUrl -> NSURL, CodingPtr -> the object's class.
// An invalid QVariant or a null QString/CodingPtr writes nil.

#include "platform/foundation/Coding.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>

namespace mv {

class KeyedArchiver {
public:
    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // One value under "root"; empty on failure (the reason goes to the log).
    static QByteArray archivedData(const QVariant& root);
    static QByteArray archivedData(const CodingPtr& root);

    void encodeObject(const CodingPtr& object, const QString& key);
    template <class T> void encodeObject(const std::shared_ptr<T>& object, const QString& key)
    {
        encodeObject(CodingPtr(object), key);
    }
    void encodeObject(const QVariant& value, const QString& key);
    void encodeObject(const QString& string, const QString& key) { encodeObject(QVariant(string), key); }
    void encodeObject(std::nullptr_t, const QString& key) { encodeObject(CodingPtr(), key); }

    void encodeBool(bool value, const QString& key);
    void encodeInt32(qint32 value, const QString& key);
    void encodeInt64(qint64 value, const QString& key);
    void encodeInteger(qint64 value, const QString& key); // the platform's pointer-sized integer
    void encodeFloat(float value, const QString& key); // stored as a single-precision real
    void encodeDouble(double value, const QString& key);
    void encodeBytes(const QByteArray& bytes, const QString& key); // raw bytes, stored in place
    // Geometry as the platform's strings: "{w, h}", "{{x, y}, {w, h}}", "{x, y}".
    void encodeSize(const QSizeF& size, const QString& key);
    void encodeRect(const QRectF& rect, const QString& key);
    void encodePoint(const QPointF& point, const QString& key);

    // Lets encodeWithCoder report a value it cannot write; the archive then fails.
    void failWithError(const QString& message);
    bool failed() const;
    QString errorString() const;

    // Finishes the archive: its bytes, or empty after a failure. Call once.
    QByteArray encodedData();

    // Formatting shared with the unarchiver and the tests.
    static QString stringFromSize(const QSizeF& size);
    static QString stringFromRect(const QRectF& rect);
    static QString stringFromPoint(const QPointF& point);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace mv
