#pragma once

#include "discovery/ServiceBrowser.h"
#include "model/CredentialStore.h"
#include "playback/LocalPlayer.h"
#include "playback/SavePanel.h"

#include <QtGlobal>
#include <functional>
#include <memory>

// What a model needs from outside itself. The application hands every window
// the same credential store; tests substitute their own store, clock and
// service browser, player and save dialog.
struct ModelServices {
    std::shared_ptr<CredentialStore> credentials;
    // Milliseconds since 1970.
    std::function<qint64()> currentTimeMs;
    // Makes the model's one service browser.
    std::function<std::unique_ptr<ServiceBrowser>()> makeServiceBrowser;
    // Makes the model's one local player, on first use; none plays nothing.
    std::function<std::shared_ptr<LocalPlayer>()> makeLocalPlayer;
    // Where downloads go; none dismisses every download.
    std::shared_ptr<SavePanel> savePanel;

    static ModelServices standard(std::shared_ptr<CredentialStore> credentials);
};
