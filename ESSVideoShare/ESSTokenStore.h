#pragma once
// Where the uploader keeps the user's OAuth access token, behind a small interface so tests can
// keep it in memory. A token never goes to a log or to a file in the clear. Every answer arrives
// on the main thread, after the call returned or at once.

#include <QString>
#include <functional>

class ESSTokenStore {
public:
    virtual ~ESSTokenStore() = default;
    // The stored token (empty when none), or an error text when the store could not be asked.
    virtual void lookup(std::function<void(const QString& token, const QString& error)> done) = 0;
    // Error text empty on success.
    virtual void store(const QString& token, std::function<void(const QString& error)> done) = 0;
    virtual void clear(std::function<void(const QString& error)> done) = 0;
};

// Keeps the token for the life of the process only; answers at once.
class ESSMemoryTokenStore : public ESSTokenStore {
public:
    void lookup(std::function<void(const QString&, const QString&)> done) override { done(m_token, {}); }
    void store(const QString& token, std::function<void(const QString&)> done) override
    {
        m_token = token;
        done({});
    }
    void clear(std::function<void(const QString&)> done) override
    {
        m_token.clear();
        done({});
    }
    QString token() const { return m_token; }

private:
    QString m_token;
};
