#pragma once
// The user defaults: typed values by key, kept in one binary property list
// (configFolder()/defaults.plist for the shared instance). Thread-safe.
//
// Every change schedules a write shortly after (changes close together are written once);
// synchronize() writes at once. Files are replaced atomically. A file that cannot be read is
// kept aside as "<file>.corrupt-<time>" and the defaults start empty; it is never overwritten.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>

namespace mv {

class UserDefaults {
public:
    // The process-wide instance, made on first use.
    static UserDefaults& standardUserDefaults();

    // Defaults kept in the given file; writeDelay is how long changes wait to be written together.
    explicit UserDefaults(
        const QString& filePath, std::chrono::milliseconds writeDelay = std::chrono::milliseconds(500));
    // Writes what is still pending.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const;

    // The stored value (QByteArray, QString, qint64, double, bool, QVariantList, QVariantMap) or
    // an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // Typed reads answer the empty value when the key is missing or holds another type; numbers
    // and booleans convert into one another.
    QByteArray dataForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    QVariantMap dictionaryRepresentation() const;

    // Data, strings, numbers, booleans, and lists and maps of them. An invalid QVariant removes
    // the key; a value with no property-list form is refused (false, with a log line).
    bool setObject(const QVariant& value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);
    void setFloat(float value, const QString& key);
    void setBool(bool value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Writes the defaults now. False when the file cannot be written (the reason is logged).
    bool synchronize();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace mv
