// The gate that every action which changes something on the TV passes first.
#include "model/DwexMacModel.h"

QCoro::Task<bool> DwexMacModel::ensureControlAuthorized(QString purpose) {
    if (isControlPaired()) {
        const auto base = selectedBaseURL();
        // Without a selected TV or a token close to its expiry there is nothing to renew, and the
        // pairing stands as it is.
        if (!base || !isStoredAuthTokenExpiringSoon(*base))
            co_return true;
        co_await refreshPairingStatus(false, true);
        // Asked again because the state may have changed during the await; if the pairing is gone,
        // the other kind of refresh below gets a turn.
        if (isControlPaired())
            co_return true;
    }

    co_await refreshPairingStatus(true, false);
    if (isControlPaired())
        co_return true;

    // Set only after the last refresh, so a false result comes with the reason in statusMessage.
    requiresControlPairing.set(true);
    QString message = QStringLiteral("Pairing required for ") + purpose +
                      QStringLiteral(". Enter the 3-digit code shown on TV.");
    if (const auto validUntil = pairingCodeValidUntilText())
        message += QStringLiteral(" This code is valid until ") + *validUntil + u'.';
    statusMessage.setIfChanged(message);
    co_return false;
}
