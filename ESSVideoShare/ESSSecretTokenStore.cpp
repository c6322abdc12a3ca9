// GLib names a struct member "signals", which Qt defines as a keyword: GLib comes first.
#include <libsecret/secret.h>

#include "ESSVideoShare/ESSSecretTokenStore.h"
#include "platform/foundation/Dispatch.h"

namespace {

const SecretSchema* tokenSchema()
{
    // A single string attribute, service, identifies the entry. The null entry ends the attribute
    // list, and the trailing zeros fill SecretSchema's reserved fields.
    static const SecretSchema schema = { "com.quembrix.mirovantel.YouTubeToken", SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SecretSchemaAttributeType(0) },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &schema;
}

constexpr const char* kService = "youtube-upload";

// Returns the GError's message and frees the error, then resets the pointer so it cannot be freed
// twice. With no error it returns empty text, which callers read as success.
QString takeError(GError*& error)
{
    if (!error)
        return {};
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    error = nullptr;
    // An error with an empty message still gives non-empty text, so the caller sees the failure.
    return text.isEmpty() ? QStringLiteral("The secret store did not answer.") : text;
}

void onWorker(std::function<void()> work)
{
    // The libsecret calls below are synchronous and may block, so they run on the global queue,
    // not the main thread.
    mv::DispatchQueue::global(mv::QueuePriority::Default).async(std::move(work));
}

} // namespace

void ESSSecretTokenStore::lookup(std::function<void(const QString&, const QString&)> done)
{
    onWorker([done = std::move(done)] {
        GError* error = nullptr;
        // A null result with no error means no token is stored, and it is answered as an empty
        // token.
        gchar* secret
            = secret_password_lookup_sync(tokenSchema(), nullptr, &error, "service", kService, nullptr);
        QString token = secret ? QString::fromUtf8(secret) : QString();
        if (secret)
            secret_password_free(secret); // wipes the store's copy
        const QString message = takeError(error);
        // The answer is posted to the main queue, where ESSTokenStore promises every callback
        // runs.
        mv::DispatchQueue::main().async([done, token, message] { done(token, message); });
    });
}

void ESSSecretTokenStore::store(const QString& token, std::function<void(const QString&)> done)
{
    onWorker([done = std::move(done), token] {
        GError* error = nullptr;
        QByteArray bytes = token.toUtf8();
        const gboolean ok = secret_password_store_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT,
            "Mirovantel YouTube access token", bytes.constData(), nullptr, &error, "service", kService,
            nullptr);
        // Zeroes the UTF-8 copy made for the store call once the call has returned.
        bytes.fill('\0');
        QString message = takeError(error);
        // A false result without a GError still reports a failure text.
        if (!ok && message.isEmpty())
            message = QStringLiteral("The secret store refused the token.");
        mv::DispatchQueue::main().async([done, message] { done(message); });
    });
}

void ESSSecretTokenStore::clear(std::function<void(const QString&)> done)
{
    onWorker([done = std::move(done)] {
        GError* error = nullptr;
        // The return value is not used; only a GError produces a message.
        secret_password_clear_sync(tokenSchema(), nullptr, &error, "service", kService, nullptr);
        const QString message = takeError(error);
        mv::DispatchQueue::main().async([done, message] { done(message); });
    });
}
