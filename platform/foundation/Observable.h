#pragma once
// Observable properties: a model object announces changes of its keys between
// willChangeValueForKey() and didChangeValueForKey(), and observers registered per key are called on
// the changing thread when the change is done. A key may depend on other keys (a frame on its x, y,
// width and height): a change of one of those is announced for the dependent key too. To-many keys
// announce insertions, removals and replacements with their indexes. Registration and removal are
// thread-safe; removing any observer during delivery is safe, and so is destroying the object.

#include "platform/foundation/ObserverToken.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace mv {

namespace detail {
struct ObservationRegistry;
}

class Observable;

enum ObserveOption : unsigned {
    ObserveNew = 1, // the change carries the new value
    ObserveOld = 2, // the change carries the old value
    ObserveInitial = 4, // the observer is called once at registration with the current value
    ObservePrior = 8, // the observer is called before the change too (isPrior set)
};
using ObserveOptions = unsigned;

enum class ChangeKind { Setting, Insertion, Removal, Replacement };

struct KeyChange {
    ChangeKind kind = ChangeKind::Setting;
    // Values as valueForKey() answers them. For insertions, removals and replacements of the
    // observed to-many key: a QVariantList of the elements at the indexes, when valueForKey()
    // answers a list.
    QVariant oldValue;
    QVariant newValue;
    QList<qsizetype> indexes; // ascending; list changes only
    bool isPrior = false;
};

using KeyObserver = std::function<void(
    Observable& object, const QString& key, const KeyChange& change, const QString& context)>;

// Which keys a key depends on, written as a table: each row lists keys and the keys they depend on.
//   static const KeyDependencies table { { { "frame" }, { "x", "y", "width", "height" } } };
class KeyDependencies {
public:
    KeyDependencies(std::initializer_list<std::pair<QStringList, QStringList>> rows);
    // The keys that key depends on directly (not transitively).
    QStringList affecting(const QString& key) const { return m_affecting.value(key); }

private:
    QHash<QString, QStringList> m_affecting;
};

class Observable {
public:
    Observable();
    virtual ~Observable();
    // A copy has no observers of its own.
    Observable(const Observable&);
    Observable& operator=(const Observable&) { return *this; }

    // Calls observer for changes of key until the token is removed or destroyed. The context is
    // handed back to the observer unchanged, so one callback can tell its registrations apart.
    [[nodiscard]] ObserverToken observe(const QString& key, KeyObserver observer,
        ObserveOptions options = ObserveNew, const QString& context = {});
    bool hasObservers() const;

    // Bracket a change of key (and of the keys that depend on it). Pairs may nest.
    void willChangeValueForKey(const QString& key);
    void didChangeValueForKey(const QString& key);
    // Bracket an insertion, removal or replacement at indexes of the to-many key. A did call ends
    // the innermost open change of its key; the will call's kind and indexes are reported.
    void willChange(ChangeKind kind, const QList<qsizetype>& indexes, const QString& key);
    void didChange(ChangeKind kind, const QList<qsizetype>& indexes, const QString& key);

    // Brackets a change for the lifetime of the scope.
    class ChangeScope {
    public:
        ChangeScope(Observable& object, QString key)
            : m_object(object)
            , m_key(std::move(key))
        {
            m_object.willChangeValueForKey(m_key);
        }
        ~ChangeScope() { m_object.didChangeValueForKey(m_key); }
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;

    private:
        Observable& m_object;
        QString m_key;
    };

    // Generic access by key, for bindings. Subclasses answer their keys; the base knows none.
    virtual QVariant valueForKey(const QString& key) const;
    // Answers false for an unknown key. A subclass handing a nil value (isNil) to a numeric or
    // boolean key calls setNilValueForKey instead of storing it.
    virtual bool setValueForKey(const QString& key, const QVariant& value);
    // Default: ignores the request.
    virtual void setNilValueForKey(const QString& key);
    static bool isNil(const QVariant& value) { return value.isNull(); }

    // The keys whose changes also change key (read when an observer registers).
    virtual QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const;

private:
    void announceBefore(ChangeKind kind, const QList<qsizetype>& indexes, const QString& key);
    void announceAfter(const QString& key);

    std::shared_ptr<detail::ObservationRegistry> m_registry;
};

} // namespace mv
