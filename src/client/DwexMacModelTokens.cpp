// This desktop's client id and the per-TV access tokens with their expiry.
#include "model/DwexMacModel.h"
#include "model/Text.h"

#include <QUuid>
#include <cmath>
#include <limits>

namespace {

const QString kClientIdKey = QStringLiteral("dwex.controlClientId.v1");
const QString kTokenPrefix = QStringLiteral("dwex.authToken.v1.");
const QString kExpiryPrefix = QStringLiteral("dwex.authTokenExpiryMs.v1.");

// Compared with a strict less-than: a token with 60000 ms left counts as expiring soon, one with
// 60001 ms does not.
constexpr qint64 kExpiringSoonMs = 60001;
constexpr qint64 kValidUntilToleranceMs = 5000;

// now + seconds × 1000, or none when the sum does not fit the millisecond count.
std::optional<qint64> addSeconds(qint64 nowMs, qint64 seconds) {
    qint64 deltaMs = 0;
    qint64 sum = 0;
    // Both steps are checked because signed overflow is undefined in C++. With nowMs 1000 and 2
    // seconds the result is 3000.
    if (__builtin_mul_overflow(seconds, qint64(1000), &deltaMs) ||
        __builtin_add_overflow(nowMs, deltaMs, &sum))
        return std::nullopt;
    return sum;
}

// A stored number is whole and in range when this program wrote it; anything
// else (edited by hand, damaged) counts as nothing stored.
qint64 truncatedExpiry(double stored) {
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The bounds differ because -2^63 fits a qint64 and 2^63 does not; casting a double outside
    // the range, or a NaN, would be undefined.
    if (!std::isfinite(stored) || stored >= kLimit || stored < -kLimit)
        return 0;
    return static_cast<qint64>(stored);
}

} // namespace

// Looks in the member, then in the defaults, and makes a new id only when both are missing or
// blank, so later calls keep returning the same one.
QString DwexMacModel::controlClientId() {
    if (cachedControlClientId_ && !cachedControlClientId_->isEmpty())
        return *cachedControlClientId_;
    if (const auto stored = defaults_.string(kClientIdKey)) {
        const QString trimmed = text::trimmed(*stored);
        if (!trimmed.isEmpty()) {
            cachedControlClientId_ = trimmed;
            return trimmed;
        }
    }
    const QString made =
        QStringLiteral("mac-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults_.setString(kClientIdKey, made);
    cachedControlClientId_ = made;
    return made;
}

// Token and expiry are both filed under this key. Scheme and path play no part, and a missing port
// counts as 80: host "TV" without a port gives "tv:80".
QString DwexMacModel::endpointKey(const QUrl& url) {
    const QString host = url.host();
    const QString hostPart = host.isEmpty() ? QStringLiteral("unknown") : text::lowercased(host);
    return hostPart + u':' + QString::number(url.port(80));
}

std::optional<QString> DwexMacModel::storedAuthToken(const QUrl& baseURL) {
    const QString entry = kTokenPrefix + endpointKey(baseURL);
    std::optional<QString> token = services_.credentials->read(entry);
    if (!token) {
        // A token that an earlier version left in the user defaults moves once.
        token = defaults_.string(entry);
        if (token) {
            // Written before the old entry is removed, so a stop between the two steps does not
            // lose the token.
            services_.credentials->write(entry, *token);
            defaults_.remove(entry);
        }
    }
    if (!token)
        return std::nullopt;
    const QString trimmed = text::trimmed(*token);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

qint64 DwexMacModel::storedAuthTokenExpiryMs(const QUrl& baseURL) {
    const auto stored = defaults_.number(kExpiryPrefix + endpointKey(baseURL));
    // Nothing stored reads as 0, the same as a damaged number, and isStoredAuthTokenExpiringSoon
    // takes values below 1 as no known expiry.
    return stored ? truncatedExpiry(*stored) : 0;
}

void DwexMacModel::storeAuthToken(const std::optional<QString>& token,
                                  const std::optional<qint64>& expiresInSec, const QUrl& baseURL) {
    const QString key = endpointKey(baseURL);
    const QString trimmed = token ? text::trimmed(*token) : QString();
    std::optional<qint64> expiryMs;
    // A token is kept only with a lifetime of at least one second whose end fits a qint64. In
    // every other case expiryMs stays empty and the stored token and expiry are cleared.
    if (!trimmed.isEmpty() && expiresInSec && *expiresInSec >= 1)
        expiryMs = addSeconds(currentTimeMs(), *expiresInSec);

    if (!expiryMs) {
        services_.credentials->remove(kTokenPrefix + key);
        // The copy in the defaults must go too, or the next storedAuthToken would move it back
        // into the credentials.
        defaults_.remove(kTokenPrefix + key);
        defaults_.remove(kExpiryPrefix + key);
        return;
    }
    services_.credentials->write(kTokenPrefix + key, trimmed);
    defaults_.setNumber(kExpiryPrefix + key, static_cast<double>(*expiryMs));
    // The validity time on show belongs to the selected TV, so a token for another TV leaves it
    // alone.
    if (isSelectedEndpoint(baseURL))
        updatePairingCodeValidUntil(expiresInSec);
}

bool DwexMacModel::isSelectedEndpoint(const QUrl& baseURL) const {
    const auto selected = selectedBaseURL();
    return selected && endpointKey(*selected) == endpointKey(baseURL);
}

bool DwexMacModel::isStoredAuthTokenExpiringSoon(const QUrl& baseURL) {
    const qint64 expiryMs = storedAuthTokenExpiryMs(baseURL);
    if (expiryMs < 1)
        return false;
    qint64 remainingMs = 0;
    if (__builtin_sub_overflow(expiryMs, currentTimeMs(), &remainingMs))
        return false;
    // A token already past its expiry has a negative remainder and so counts as expiring soon as
    // well.
    return remainingMs < kExpiringSoonMs;
}

void DwexMacModel::updatePairingCodeValidUntil(const std::optional<qint64>& expiresInSec) {
    if (!expiresInSec || *expiresInSec < 1) {
        pairingCodeValidUntil.set(std::nullopt);
        return;
    }
    const qint64 candidateMs =
        addSeconds(currentTimeMs(), *expiresInSec).value_or(std::numeric_limits<qint64>::max());
    const QDateTime candidate = QDateTime::fromMSecsSinceEpoch(candidateMs, Qt::UTC);
    const auto& current = pairingCodeValidUntil();
    // The end is worked out from the current time, so the same code gives slightly different ends
    // on each call. A shift of up to 5000 ms keeps the value already set.
    if (current && std::abs(current->msecsTo(candidate)) <= kValidUntilToleranceMs)
        return;
    pairingCodeValidUntil.set(candidate);
}

QList<QueryItem> DwexMacModel::authQueryItems(const QUrl& baseURL) {
    // The client id goes out even without a token; authToken is added only when one is stored for
    // this TV.
    QList<QueryItem> items{{QStringLiteral("clientId"), controlClientId()}};
    if (const auto token = storedAuthToken(baseURL))
        items.append({QStringLiteral("authToken"), *token});
    return items;
}
