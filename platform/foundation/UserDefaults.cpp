/*
 * Keeps typed values in memory under one mutex and mirrors them into a binary property list on
 * disk through a background writer thread. The constructor loads the file once. Every setter
 * converts the value through its property-list form, stores it and calls changed(), which bumps a
 * generation counter and starts the writer on the first change. The writer waits until generation
 * is above written, sleeps out the delay, then snapshots and writes. synchronize() and the
 * destructor call the same write() directly, and writeMutex keeps these writes from overlapping.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PlistPrivate.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mv {

struct UserDefaults::Private {
    QString path;
    // How long the writer waits after it wakes for a pending change before writing, so changes
    // within that window share one write.
    std::chrono::milliseconds delay;

    mutable std::mutex mutex; // guards everything below except writeMutex
    std::condition_variable wake;
    QVariantMap values;
    quint64 generation = 0; // bumped by every change
    quint64 written = 0; // generation last written to the file
    bool stopping = false;
    bool readOnly = false; // the file could not be kept aside, so it must not be replaced
    // Started by the first change and joined by the destructor; it is never started if nothing
    // changes.
    std::thread writer;

    std::mutex writeMutex; // one write to the file at a time

    void load();
    bool write();
    void run();
    void changed(std::unique_lock<std::mutex>& lock);
};

void UserDefaults::Private::load()
{
    QFile file(path);
    // A missing file leaves the defaults empty and is not an error.
    if (!file.exists())
        return;
    QString error;
    QByteArray data;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            error = file.errorString();
        file.close();
    }
    if (error.isEmpty() && data.isEmpty())
        return; // an empty file holds nothing to lose
    if (error.isEmpty()) {
        plist::Node root = plist::parseBinary(data, plist::ReadLimits(), &error);
        // Only a dictionary root whose values all convert is accepted; every other outcome falls
        // through to the set-aside step below with error holding the reason.
        if (root && plist_get_node_type(root.get()) == PLIST_DICT) {
            const QVariant map = plist::toVariant(root.get());
            if (map.isValid()) {
                values = map.toMap();
                return;
            }
            error = QStringLiteral("it holds values of unknown types");
        } else if (root) {
            error = QStringLiteral("it is not a dictionary");
        }
    }
    // Moving the unreadable file aside under a name with the current UTC time to the millisecond
    // means a later write cannot overwrite it.
    const QString aside = QStringLiteral("%1.corrupt-%2")
                              .arg(path, QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz"));
    if (QFile::rename(path, aside)) {
        logWarning(
            QStringLiteral("User defaults %1 could not be read (%2); kept as %3").arg(path, error, aside));
    } else {
        // The defaults still start empty, but readOnly makes every write() refuse, so the unread
        // file stays as it was.
        readOnly = true;
        logError(QStringLiteral(
            "User defaults %1 could not be read (%2) nor kept aside; changes will not be saved")
                     .arg(path, error));
    }
}

// Writes the current values; only the last write of a burst reaches the disk.
bool UserDefaults::Private::write()
{
    // writeMutex is taken first and held through the whole write, so the writer thread,
    // synchronize() and the destructor never write the file together, while mutex is held only for
    // the copy.
    std::lock_guard writeLock(writeMutex);
    QVariantMap snapshot;
    quint64 snapshotGeneration = 0;
    {
        std::lock_guard lock(mutex);
        if (readOnly) {
            logError(QStringLiteral("User defaults %1 are not saved: the unreadable file is still in place")
                         .arg(path));
            return false;
        }
        // Copying under mutex and encoding outside it keeps setters and readers from waiting on
        // the disk.
        snapshot = values;
        snapshotGeneration = generation;
    }
    plist::Node root(plist::fromVariant(snapshot));
    const QByteArray data = root ? plist::toBinary(root.get()) : QByteArray();
    QString error;
    if (data.isEmpty())
        error = QStringLiteral("the values could not be encoded");
    else
        writeFileAtomically(path, data, &error);
    if (!error.isEmpty()) {
        logError(QStringLiteral("Failed to save user defaults: %1").arg(error));
        return false;
    }
    std::lock_guard lock(mutex);
    // written only moves forward. A snapshot taken at generation 5 marks changes up to 5 as saved;
    // a change made during the write leaves generation above written, so the writer runs again.
    written = std::max(written, snapshotGeneration);
    return true;
}

void UserDefaults::Private::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        // Sleeps until a change is pending or the destructor asks to stop.
        wake.wait(lock, [&] { return stopping || written < generation; });
        if (stopping)
            return;
        // Let a burst of changes settle, then write them together.
        wake.wait_for(lock, delay, [&] { return stopping; });
        if (stopping)
            return;
        // Remembers the generation this pass tried, so after a failure only a later change wakes
        // the loop.
        const quint64 attempted = generation;
        // write() takes mutex itself, so the lock must be dropped first; holding it would deadlock
        // and would block every setter during the write.
        lock.unlock();
        const bool ok = write();
        lock.lock();
        if (!ok) // do not spin on a failing disk; the next change or synchronize() retries
            wake.wait(lock, [&] { return stopping || generation > attempted; });
    }
}

void UserDefaults::Private::changed(std::unique_lock<std::mutex>& lock)
{
    // Called by setters with mutex held. The lock is released before notifying so the woken writer
    // does not at once block on it.
    ++generation;
    // The writer is created lazily, and no new thread is started once stopping is set.
    if (!writer.joinable() && !stopping)
        writer = std::thread([this] { run(); });
    lock.unlock();
    wake.notify_all();
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    // A function-local static: made on the first call and destroyed at exit, when its destructor
    // writes pending changes.
    static UserDefaults instance(configFolder() + QStringLiteral("/defaults.plist"));
    return instance;
}

UserDefaults::UserDefaults(const QString& filePath, std::chrono::milliseconds writeDelay)
    : d(std::make_unique<Private>())
{
    d->path = filePath;
    d->delay = writeDelay;
    // load() runs before any thread exists, so it touches values and readOnly without the mutex.
    d->load();
}

UserDefaults::~UserDefaults()
{
    {
        std::lock_guard lock(d->mutex);
        // Set under the mutex so the writer's wait predicates see it; the writer then returns
        // without writing, even in the middle of its delay.
        d->stopping = true;
    }
    d->wake.notify_all();
    if (d->writer.joinable())
        d->writer.join();
    bool pending = false;
    {
        std::lock_guard lock(d->mutex);
        // Changes the writer had not written, such as a burst cut short during the delay, are
        // written here on the calling thread.
        pending = d->written < d->generation;
    }
    if (pending)
        d->write();
}

QString UserDefaults::filePath() const
{
    return d->path;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->values.value(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(d->mutex);
    return d->values;
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

namespace {
bool isNumber(const QVariant& value)
{
    const int type = value.typeId();
    // Only these three stored types count; a numeric string such as "12" is not a number here.
    return type == QMetaType::LongLong || type == QMetaType::Double || type == QMetaType::Bool;
}
} // namespace

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (value.typeId() == QMetaType::Double) {
        const double real = value.toDouble();
        // Doubles outside about ±9.2e18, just inside qint64's range, answer 0 rather than overflow
        // the conversion. Inside it they truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
        return real >= -9.2e18 && real <= 9.2e18 ? qint64(real) : 0;
    }
    // A bool reads as 0 or 1; strings, data and containers answer 0.
    return isNumber(value) ? value.toLongLong() : 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return isNumber(value) ? value.toDouble() : 0.0;
}

float UserDefaults::floatForKey(const QString& key) const
{
    return float(doubleForKey(key));
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    // Any nonzero number is true, so 0.5 gives true, while 0 or a missing key gives false.
    return isNumber(value) && value.toDouble() != 0.0;
}

bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        // Removal succeeds even when the key was absent.
        removeObjectForKey(key);
        return true;
    }
    // Store the value as it reads back from the file, so reads agree before and after a reload.
    plist::Node node(plist::fromVariant(value));
    const QVariant stored = node ? plist::toVariant(node.get()) : QVariant();
    if (!stored.isValid()) {
        logError(QStringLiteral("User defaults cannot store a value of type %1 for key %2")
                     .arg(QString::fromLatin1(value.metaType().name()), key));
        return false;
    }
    std::unique_lock lock(d->mutex);
    d->values.insert(key, stored);
    // changed() releases the lock before it returns.
    d->changed(lock);
    return true;
}

void UserDefaults::setInteger(qint64 value, const QString& key)
{
    setObject(QVariant(value), key);
}
void UserDefaults::setDouble(double value, const QString& key)
{
    setObject(QVariant(value), key);
}
void UserDefaults::setFloat(float value, const QString& key)
{
    setObject(QVariant(value), key);
}
void UserDefaults::setBool(bool value, const QString& key)
{
    setObject(QVariant(value), key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    std::unique_lock lock(d->mutex);
    // Removing an absent key is not a change, so there is no generation bump and no write.
    if (d->values.remove(key) == 0)
        return;
    d->changed(lock);
}

bool UserDefaults::synchronize()
{
    // Writes on the calling thread without the delay. A writer already in its delay still writes
    // the same values once more afterwards.
    return d->write();
}

} // namespace mv
