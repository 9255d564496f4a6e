#pragma once

#include "client/CredentialStore.h"
#include "discovery/ServiceBrowser.h"

#include <QtGlobal>
#include <functional>
#include <memory>

// What a model needs from outside itself. The application hands every window
// the same credential store; tests substitute their own store, clock and
// service browser.
struct ModelServices {
    std::shared_ptr<CredentialStore> credentials;
    // Milliseconds since 1970.
    std::function<qint64()> currentTimeMs;
    // Makes the model's one service browser.
    std::function<std::unique_ptr<ServiceBrowser>()> makeServiceBrowser;

    static ModelServices standard(std::shared_ptr<CredentialStore> credentials);
};
