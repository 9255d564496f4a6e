// The gate that every action which changes something on the TV passes first.
#include "model/DwexMacModel.h"

QCoro::Task<bool> DwexMacModel::ensureControlAuthorized(QString purpose) {
    // The answer is about the TV that was selected when the action asked. Once
    // another TV is selected the action is not wanted any more, and the flags
    // belong to the new TV.
    const std::optional<QString> deviceKey =
        selectedDevice() ? std::optional<QString>(selectedDevice()->id()) : std::nullopt;
    const auto switchedAway = [&] { return deviceKey && !isSelectedDevice(*deviceKey); };
    if (isControlPaired()) {
        const auto base = selectedBaseURL();
        if (!base || !isStoredAuthTokenExpiringSoon(*base))
            co_return true;
        co_await refreshPairingStatus(false, true);
        if (switchedAway())
            co_return false;
        if (isControlPaired())
            co_return true;
    }

    co_await refreshPairingStatus(true, false);
    if (switchedAway())
        co_return false;
    if (isControlPaired())
        co_return true;

    requiresControlPairing.set(true);
    QString message = QStringLiteral("Pairing required for ") + purpose +
                      QStringLiteral(". Enter the 3-digit code shown on TV.");
    if (const auto validUntil = pairingCodeValidUntilText())
        message += QStringLiteral(" This code is valid until ") + *validUntil + u'.';
    statusMessage.setIfChanged(message);
    co_return false;
}
