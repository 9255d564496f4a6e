#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class JsonObjectReader;

// Whether this desktop may control the TV. Pairing counts as required exactly when
// `authorized` is false, whatever `requiresPairing` says.
struct PairingStatusResponse {
    bool authorized = false;
    std::optional<bool> requiresPairing;
    std::optional<QString> client;
    std::optional<QString> clientLabel; // how the TV names this desktop
    std::optional<qint64> expiresInSec; // until the code or the authorisation runs out
    std::optional<QString> message;

    static PairingStatusResponse fromJson(const JsonObjectReader& json);

    friend bool operator==(const PairingStatusResponse&, const PairingStatusResponse&) = default;
};
