/*
 * Keeps observers in a shared registry, split into per-name lists and one list for observers of
 * every name, with each entry stamped by a registration counter. Entries hold only a weak pointer
 * to the registry, so cancelling a token after the centre is gone just clears the entry's flag.
 * Posting copies the matching entries under the lock, merges the named and any-name parts back
 * into registration order, and calls them outside the lock, skipping entries whose flag has been
 * cleared.
 */
#include "platform/foundation/NotificationCenter.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace mv {

namespace {
struct Entry;
using Entries = std::vector<std::shared_ptr<Entry>>;
} // namespace

namespace detail {
struct NotificationRegistry {
    std::mutex mutex;
    QHash<QString, Entries> byName;
    Entries anyName;
    uint64_t nextOrder = 0;

    void remove(const Entry* entry);
};
} // namespace detail

namespace {

struct Entry final : ObserverToken::Registration {
    std::weak_ptr<detail::NotificationRegistry> registry;
    QString name;
    const void* object = nullptr;
    NotificationCenter::Callback callback;
    uint64_t order = 0;
    // Cleared by cancel and by the centre's destructor; post checks it before each call, so an
    // entry removed while a snapshot is being delivered is not called.
    std::atomic<bool> active { true };

    void cancel() override
    {
        active = false;
        // When the centre is already destroyed the registry is gone and only the flag is cleared.
        if (auto r = registry.lock())
            r->remove(this);
    }
    bool isActive() const override { return active; }
};

void erase(Entries& entries, const Entry* entry)
{
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.get() == entry; }),
        entries.end());
}

} // namespace

void detail::NotificationRegistry::remove(const Entry* entry)
{
    std::lock_guard lock(mutex);
    if (entry->name.isEmpty()) {
        erase(anyName, entry);
        return;
    }
    auto it = byName.find(entry->name);
    if (it == byName.end())
        return;
    erase(*it, entry);
    // A name whose last observer leaves is dropped, so byName holds only names with observers.
    if (it->empty())
        byName.erase(it);
}

NotificationCenter::NotificationCenter()
    : m_registry(std::make_shared<detail::NotificationRegistry>())
{
}

NotificationCenter::~NotificationCenter()
{
    std::lock_guard lock(m_registry->mutex);
    for (const Entries& entries : std::as_const(m_registry->byName))
        for (const auto& entry : entries)
            entry->active = false;
    for (const auto& entry : m_registry->anyName)
        entry->active = false;
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may still be removed while the process exits.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* object, Callback callback)
{
    auto entry = std::make_shared<Entry>();
    entry->registry = m_registry;
    entry->name = name;
    entry->object = object;
    entry->callback = std::move(callback);
    std::lock_guard lock(m_registry->mutex);
    // The order is taken under the same lock as the push, so each list stays in ascending order,
    // which the merge in post relies on.
    entry->order = m_registry->nextOrder++;
    (name.isEmpty() ? m_registry->anyName : m_registry->byName[name]).push_back(entry);
    return ObserverToken(entry);
}

void NotificationCenter::post(const Notification& notification) const
{
    // Deliver to a snapshot so that observers may add or remove observers while being called;
    // removed ones are skipped through their flag.
    Entries targets;
    {
        std::lock_guard lock(m_registry->mutex);
        const auto matches
            = [&](const std::shared_ptr<Entry>& e) { return !e->object || e->object == notification.object; };
        auto it = m_registry->byName.constFind(notification.name);
        if (it != m_registry->byName.constEnd())
            std::copy_if(it->begin(), it->end(), std::back_inserter(targets), matches);
        const size_t named = targets.size();
        std::copy_if(
            m_registry->anyName.begin(), m_registry->anyName.end(), std::back_inserter(targets), matches);
        // Both parts are already sorted by order, so a merge restores registration order; for
        // example named orders 1 and 4 with any-name order 2 become 1, 2, 4. The merge is skipped
        // when either part is empty.
        if (named > 0 && targets.size() > named)
            std::inplace_merge(targets.begin(), targets.begin() + std::ptrdiff_t(named), targets.end(),
                [](const auto& a, const auto& b) { return a->order < b->order; });
    }
    for (const auto& entry : targets)
        if (entry->active && entry->callback)
            entry->callback(notification);
}

} // namespace mv
