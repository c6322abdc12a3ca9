/*
 * Each observable owns a registry of observer entries and a stack of pending changes. A will call
 * collects the entries whose key is the changed key or depends on it, reads old values once per
 * observed key, calls prior observers and pushes the change; the matching did call pops the
 * innermost pending change of that key, reads new values and calls every target that is still
 * active. Dependencies are resolved transitively once, when an observer registers. The destructor
 * marks the registry dead, and the announce functions stop before their next callback.
 */
#include "platform/foundation/Observable.h"

#include <QSet>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace mv {

namespace {
struct Entry;
using Entries = std::vector<std::shared_ptr<Entry>>;

// One change between its will and did announcement.
struct PendingChange {
    QString key;
    ChangeKind kind = ChangeKind::Setting;
    QList<qsizetype> indexes;
    Entries targets; // observers of the key and of the keys depending on it, in registration order
    QHash<QString, QVariant> oldValues; // by observed key, read only when someone asked for them
};
} // namespace

namespace detail {
struct ObservationRegistry {
    std::mutex mutex;
    Entries entries; // registration order
    std::vector<PendingChange> pending; // innermost last
    // Cleared by the destructor under the mutex; the announce functions hold their own reference
    // to the registry and check it before each callback and before recording a pending change.
    std::atomic<bool> alive { true };

    void remove(const Entry* entry);
};
} // namespace detail

namespace {

struct Entry final : ObserverToken::Registration {
    std::weak_ptr<detail::ObservationRegistry> registry;
    QString key;
    QSet<QString> affectedBy; // every key whose change is a change of key, transitively
    KeyObserver observer;
    ObserveOptions options = 0;
    QString context;
    std::atomic<bool> active { true };

    void cancel() override
    {
        active = false;
        if (auto r = registry.lock())
            r->remove(this);
    }
    bool isActive() const override { return active; }

    bool wants(ObserveOption option) const { return options & option; }
    bool concerns(const QString& changedKey) const
    {
        return key == changedKey || affectedBy.contains(changedKey);
    }
};

} // namespace

void detail::ObservationRegistry::remove(const Entry* entry)
{
    std::lock_guard lock(mutex);
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.get() == entry; }),
        entries.end());
}

KeyDependencies::KeyDependencies(std::initializer_list<std::pair<QStringList, QStringList>> rows)
{
    // Rows add up: a key listed in several rows depends on all their affecting keys together, and
    // duplicates are kept.
    for (const auto& [keys, affecting] : rows)
        for (const QString& key : keys)
            m_affecting[key] += affecting;
}

Observable::Observable()
    : m_registry(std::make_shared<detail::ObservationRegistry>())
{
}

// The copy builds its own empty registry rather than sharing the source's, so observers stay with
// the original.
Observable::Observable(const Observable&)
    : Observable()
{
}

Observable::~Observable()
{
    std::lock_guard lock(m_registry->mutex);
    m_registry->alive = false;
    for (const auto& entry : m_registry->entries)
        entry->active = false;
    // Tokens still holding entries see them inactive, and a did call arriving later finds no
    // pending change.
    m_registry->entries.clear();
    m_registry->pending.clear();
}

ObserverToken Observable::observe(
    const QString& key, KeyObserver observer, ObserveOptions options, const QString& context)
{
    auto entry = std::make_shared<Entry>();
    entry->registry = m_registry;
    entry->key = key;
    entry->observer = std::move(observer);
    entry->options = options;
    entry->context = context;
    // Dependencies may form cycles (frame on x, x on frame): walk each key once.
    QStringList toVisit = keyPathsForValuesAffectingValueForKey(key);
    while (!toVisit.isEmpty()) {
        const QString next = toVisit.takeLast();
        // Skipping the key itself and keys already recorded ends the walk: with frame depending on
        // x and x on frame, x is added, frame is then skipped, and the walk stops.
        if (next == key || entry->affectedBy.contains(next))
            continue;
        entry->affectedBy.insert(next);
        toVisit += keyPathsForValuesAffectingValueForKey(next);
    }
    {
        std::lock_guard lock(m_registry->mutex);
        m_registry->entries.push_back(entry);
    }
    // The initial call carries the current value only with ObserveNew and never an old value, and
    // runs outside the lock.
    if (options & ObserveInitial) {
        KeyChange change;
        if (options & ObserveNew)
            change.newValue = valueForKey(key);
        entry->observer(*this, key, change, context);
    }
    return ObserverToken(entry);
}

bool Observable::hasObservers() const
{
    std::lock_guard lock(m_registry->mutex);
    return !m_registry->entries.empty();
}

void Observable::willChangeValueForKey(const QString& key)
{
    announceBefore(ChangeKind::Setting, {}, key);
}

void Observable::didChangeValueForKey(const QString& key)
{
    announceAfter(key);
}

void Observable::willChange(ChangeKind kind, const QList<qsizetype>& indexes, const QString& key)
{
    // Observers receive the indexes sorted and without duplicates; for example {3, 1, 3} becomes
    // {1, 3}.
    QList<qsizetype> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    announceBefore(kind, sorted, key);
}

void Observable::didChange(ChangeKind, const QList<qsizetype>&, const QString& key)
{
    announceAfter(key);
}

QVariant Observable::valueForKey(const QString&) const
{
    return {};
}

bool Observable::setValueForKey(const QString&, const QVariant&)
{
    return false;
}

void Observable::setNilValueForKey(const QString&) { }

QStringList Observable::keyPathsForValuesAffectingValueForKey(const QString&) const
{
    return {};
}

namespace {

// The elements of a to-many value at the indexes, or nothing when the value is no list.
QVariant elementsAt(const QVariant& value, const QList<qsizetype>& indexes)
{
    if (!value.canConvert<QVariantList>())
        return {};
    const QVariantList list = value.toList();
    QVariantList picked;
    // Indexes outside the list are skipped.
    for (qsizetype i : indexes)
        if (i >= 0 && i < list.size())
            picked.append(list.at(i));
    return picked;
}

// What an observer of observedKey sees of a change of changedKey: the list change itself when it
// observes the to-many key, a plain setting when it observes a key depending on it.
KeyChange changeFor(const QString& observedKey, const PendingChange& change)
{
    KeyChange result;
    if (observedKey == change.key) {
        result.kind = change.kind;
        result.indexes = change.indexes;
    }
    return result;
}

QVariant readValue(
    const Observable& object, const QString& observedKey, const PendingChange& change, bool before)
{
    // For a list change of the observed key only the affected elements are returned, and only on
    // the side where they exist: a removal at {2} has the old element and an invalid new value, an
    // insertion the reverse. A setting or a dependent key gets the whole value.
    const QVariant value = object.valueForKey(observedKey);
    if (observedKey != change.key || change.kind == ChangeKind::Setting)
        return value;
    const bool has = before
        ? (change.kind == ChangeKind::Removal || change.kind == ChangeKind::Replacement)
        : (change.kind == ChangeKind::Insertion || change.kind == ChangeKind::Replacement);
    return has ? elementsAt(value, change.indexes) : QVariant();
}

} // namespace

void Observable::announceBefore(ChangeKind kind, const QList<qsizetype>& indexes, const QString& key)
{
    // The local reference keeps the registry alive even if an observer destroys this object during
    // delivery.
    const std::shared_ptr<detail::ObservationRegistry> registry = m_registry;
    PendingChange change { key, kind, indexes, {}, {} };
    {
        std::lock_guard lock(registry->mutex);
        for (const auto& entry : registry->entries)
            if (entry->concerns(key))
                change.targets.push_back(entry);
        // Nothing is pushed here, so the matching did call finds no pending change and returns
        // without calling anyone.
        if (change.targets.empty())
            return;
    }
    bool anyPrior = false;
    for (const auto& entry : change.targets) {
        // Old values are read once per observed key, before any prior callback runs, and are
        // shared by every entry observing that key.
        if (entry->wants(ObserveOld) && !change.oldValues.contains(entry->key))
            change.oldValues.insert(entry->key, readValue(*this, entry->key, change, true));
        anyPrior = anyPrior || entry->wants(ObservePrior);
    }
    if (anyPrior) {
        for (const auto& entry : change.targets) {
            if (!entry->wants(ObservePrior) || !entry->active)
                continue;
            // An observer may have destroyed the object; stop before touching it again.
            if (!registry->alive)
                return;
            KeyChange prior = changeFor(entry->key, change);
            prior.isPrior = true;
            if (entry->wants(ObserveOld))
                prior.oldValue = change.oldValues.value(entry->key);
            entry->observer(*this, entry->key, prior, entry->context);
        }
    }
    std::lock_guard lock(registry->mutex);
    // A change whose delivery outlived the object is not recorded.
    if (registry->alive)
        registry->pending.push_back(std::move(change));
}

void Observable::announceAfter(const QString& key)
{
    const std::shared_ptr<detail::ObservationRegistry> registry = m_registry;
    PendingChange change;
    {
        std::lock_guard lock(registry->mutex);
        auto& pending = registry->pending;
        // Pairs match by key, innermost first; the will call's kind and indexes are what is reported.
        auto it = std::find_if(
            pending.rbegin(), pending.rend(), [&](const PendingChange& p) { return p.key == key; });
        if (it == pending.rend())
            return; // nobody was observing when the change began
        change = std::move(*it);
        // std::next(it).base() is the forward iterator to the same element the reverse iterator
        // points at.
        pending.erase(std::next(it).base());
    }
    QHash<QString, QVariant> newValues;
    // New values are read before any callback, so every observer of a key sees the same value even
    // if an earlier callback changes it again.
    for (const auto& entry : change.targets)
        if (entry->active && entry->wants(ObserveNew) && !newValues.contains(entry->key))
            newValues.insert(entry->key, readValue(*this, entry->key, change, false));
    for (const auto& entry : change.targets) {
        // Entries removed after the will call are still in targets and are skipped here by their
        // flag.
        if (!entry->active)
            continue;
        if (!registry->alive)
            return; // an observer destroyed the object
        KeyChange after = changeFor(entry->key, change);
        if (entry->wants(ObserveOld))
            after.oldValue = change.oldValues.value(entry->key);
        if (entry->wants(ObserveNew))
            after.newValue = newValues.value(entry->key);
        entry->observer(*this, entry->key, after, entry->context);
    }
}

} // namespace mv
