#pragma once
// The access token in the desktop's secret store (the Secret Service, through libsecret). The
// store's calls may wait on D-Bus or on an unlock prompt, so they run on a worker and answer on
// the main queue.

#include "ESSVideoShare/ESSTokenStore.h"

class ESSSecretTokenStore : public ESSTokenStore {
public:
    void lookup(std::function<void(const QString& token, const QString& error)> done) override;
    void store(const QString& token, std::function<void(const QString& error)> done) override;
    void clear(std::function<void(const QString& error)> done) override;
};
