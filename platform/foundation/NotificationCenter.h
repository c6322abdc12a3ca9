#pragma once
// A notification centre: observers register for a name (and optionally a sender) and are called
// synchronously on the posting thread, in the order they registered, before post() returns.
// Registration, removal and posting are thread-safe; removing any observer during delivery is safe.

#include "platform/foundation/ObserverToken.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace mv {

namespace detail {
struct NotificationRegistry;
}

struct Notification {
    QString name;
    const void* object = nullptr; // the sender; compared by address only
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    // Calls callback for notifications of this name (empty: every name) from this sender (null:
    // any sender) until the token is removed or destroyed.
    [[nodiscard]] ObserverToken addObserver(const QString& name, const void* object, Callback callback);
    [[nodiscard]] ObserverToken addObserver(const QString& name, Callback callback)
    {
        return addObserver(name, nullptr, std::move(callback));
    }
    void removeObserver(ObserverToken& token) { token.remove(); }

    void post(const Notification& notification) const;
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {}) const
    {
        post(Notification { name, object, userInfo });
    }

private:
    std::shared_ptr<detail::NotificationRegistry> m_registry;
};

} // namespace mv
