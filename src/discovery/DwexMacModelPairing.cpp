// The selected TV's pairing status.
#include "client/PairingStatusResponse.h"
#include "client/RequestError.h"
#include "model/DwexMacModel.h"
#include "model/Text.h"

#include <QLocale>

namespace {

// Asks the selected TV whether this desktop may control it, sends it a typed pairing code and
// withdraws a pairing, publishing the outcome in the pairing fields and the status line. Each
// request coroutine keeps the base URL and the device id from before it suspends and compares the
// id afterwards, because the selection can change while a reply is on its way. An accepted code
// sets the fields directly; a refused one leads back into the status request.
const QString kDefaultClientLabel = QStringLiteral("Yoxa Vodadereda");

// An absent label and one that trims to nothing both give the default.
QString clientLabelOrDefault(const std::optional<QString>& label) {
    const QString trimmed = label ? text::trimmed(*label) : QString();
    return trimmed.isEmpty() ? kDefaultClientLabel : trimmed;
}

} // namespace

QCoro::Task<> DwexMacModel::refreshPairingStatus(bool interactive, bool silentErrors,
                                                 CancellationToken cancel) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    const QString deviceKey = selectedDevice()->id();
    const QUrl url = ApiUrl::make(*base, QStringLiteral("api/mac/auth/status"));
    const double timeout = interactive ? 5.0 : 2.0;

    try {
        const auto status = co_await fetchJSON<PairingStatusResponse>(url, timeout, cancel);
        // A reply about a TV that is no longer selected says nothing about the
        // one that is.
        if (!isReplyStillWanted(deviceKey, cancel))
            co_return;
        // Either answer updates the fields, so a pairing the TV no longer honors shows as unpaired
        // even after a non-interactive check, which leaves the status line alone.
        assignPairingFields(status.authorized, status.expiresInSec, status.clientLabel);
        if (!status.authorized && interactive) {
            const QString message = status.message ? text::messageLine(*status.message) : QString();
            statusMessage.setIfChanged(
                message.isEmpty()
                    ? QStringLiteral("Pairing required. Enter the 3-digit code shown on TV.")
                    : message);
        }
    } catch (const RequestError& error) {
        // This handler changes no pairing field: a failed request says nothing about whether the
        // pairing still holds.
        if (silentErrors || !isReplyStillWanted(deviceKey, cancel))
            co_return;
        statusMessage.set(QStringLiteral("Could not check pairing status: ") + error.text());
    }
}

void DwexMacModel::assignPairingFields(bool authorized, const std::optional<qint64>& expiresInSec,
                                       const std::optional<QString>& clientLabel) {
    // These two are opposites after this call, but neither can be derived from the other:
    // cancelPairing and a change of TV set both to false, which claims neither state.
    isControlPaired.setIfChanged(authorized);
    requiresControlPairing.setIfChanged(!authorized);
    updatePairingCodeValidUntil(expiresInSec);
    pairingClientLabel.setIfChanged(clientLabelOrDefault(clientLabel));
}

std::optional<QString> DwexMacModel::pairingCodeValidUntilText() const {
    const auto& validUntil = pairingCodeValidUntil();
    if (!validUntil)
        return std::nullopt;
    // Gives the time of day in the computer's time zone and the default locale's short form,
    // without a date.
    return QLocale().toString(validUntil->toLocalTime().time(), QLocale::ShortFormat);
}

namespace {

// Three characters with the Unicode numeric property, the same test as the
// pairing field's input filter.
bool isPairingCode(const QString& code) {
    // Counts code points, not UTF-16 units: a digit outside the Basic Multilingual Plane takes two
    // QChars but is one of the three characters.
    const QList<uint> scalars = code.toUcs4();
    return scalars.size() == 3 && std::all_of(scalars.begin(), scalars.end(), [](uint scalar) {
               return text::isNumeric(char32_t(scalar));
           });
}

} // namespace

QCoro::Task<> DwexMacModel::verifyPairingCode(QString input) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    const QString deviceKey = selectedDevice()->id();
    const QString code = text::trimmed(input);
    // Decided before a request is made: " 123 " passes once trimmed, while "12" and "12a" end here
    // with the pairing fields untouched.
    if (!isPairingCode(code)) {
        statusMessage.set(QStringLiteral("Enter a valid 3-digit pairing code."));
        co_return;
    }
    statusMessage.set(QStringLiteral("Verifying pairing code..."));

    HttpRequest request(ApiUrl::make(*base, QStringLiteral("api/mac/auth/verify"),
                                     {{QStringLiteral("code"), code}}));
    request.method = "POST";
    request.timeoutSeconds = 10.0;
    try {
        const HttpReply reply = co_await sendAuthorized(std::move(request), *base);
        // The answering TV keeps the token it handed over; whether it accepted
        // the code says nothing about the TV selected since.
        if (!isSelectedDevice(deviceKey))
            co_return;
        if (reply.isSuccess()) {
            isControlPaired.set(true);
            requiresControlPairing.set(false);
            statusMessage.set(pairingClientLabel() + QStringLiteral(" paired successfully."));
            co_return;
        }
        statusMessage.set(apiErrorMessage(reply.statusCode, reply.body));
    } catch (const RequestError& error) {
        if (isSelectedDevice(deviceKey))
            statusMessage.set(QStringLiteral("Pairing failed: ") + error.text());
        co_return;
    }
    // Reached only after a refusal by the TV that is still selected. Errors are silenced so that a
    // failed check does not replace the refusal's message; an unauthorized answer does put its
    // pairing prompt there.
    co_await refreshPairingStatus(true, true);
}

QCoro::Task<> DwexMacModel::cancelPairing() {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    const QString deviceKey = selectedDevice()->id();
    HttpRequest request(ApiUrl::make(*base, QStringLiteral("api/mac/auth/cancel")));
    request.method = "POST";
    request.timeoutSeconds = 5.0;
    try {
        co_await sendAuthorized(std::move(request), *base);
    } catch (const RequestError& error) {
        if (isSelectedDevice(deviceKey))
            statusMessage.set(QStringLiteral("Could not cancel pairing: ") + error.text());
        // Returns before the token is dropped below, so a cancel that never got through can be
        // tried again.
        co_return;
    }
    // The TV that was told to forget this desktop is forgotten here too, even
    // when another TV has been selected since; the pairing state shown is the
    // new TV's.
    storeAuthToken(std::nullopt, std::nullopt, *base);
    if (!isSelectedDevice(deviceKey))
        co_return;
    isControlPaired.set(false);
    requiresControlPairing.set(false);
    pairingCodeValidUntil.set(std::nullopt);
    statusMessage.set(QStringLiteral("Pairing canceled."));
}
