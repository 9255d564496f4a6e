// This desktop's client id and the per-TV access tokens with their expiry.
#include "model/DwexMacModel.h"
#include "model/Text.h"

#include <QUuid>
#include <cstdlib>
#include <limits>

namespace {

const QString kClientIdKey = QStringLiteral("dwex.controlClientId.v1");
const QString kTokenPrefix = QStringLiteral("dwex.authToken.v1.");
const QString kExpiryPrefix = QStringLiteral("dwex.authTokenExpiryMs.v1.");

constexpr qint64 kExpiringSoonMs = 60001;
constexpr qint64 kValidUntilToleranceMs = 5000;

// The last moment that a date can be shown for: 9999-12-31 23:59:59.999 UTC.
constexpr qint64 kLatestShownMs = 253'402'300'799'999;

// now + lifetime × 1000 for a lifetime of at least 1 second, held at the largest count when it
// would not fit: a lifetime that long does not run out.
qint64 expiryAfter(qint64 nowMs, qint64 lifetimeSec) {
    qint64 lifetimeMs = 0;
    qint64 expiryMs = 0;
    if (__builtin_mul_overflow(lifetimeSec, qint64(1000), &lifetimeMs) ||
        __builtin_add_overflow(nowMs, lifetimeMs, &expiryMs))
        return std::numeric_limits<qint64>::max();
    return expiryMs;
}

// When a lifetime ends, or none for no lifetime, one below 1 second, or one that ends past any
// date that can be shown: that is no known validity.
std::optional<QDateTime> shownEndOfLifetime(qint64 nowMs, std::optional<qint64> lifetimeSec) {
    if (!lifetimeSec || *lifetimeSec < 1)
        return std::nullopt;
    const qint64 endMs = expiryAfter(nowMs, *lifetimeSec);
    if (endMs > kLatestShownMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(endMs, Qt::UTC);
}

} // namespace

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
    // Edited by hand or damaged: no number counts as nothing stored.
    return defaults_.wholeNumber(kExpiryPrefix + endpointKey(baseURL)).value_or(0);
}

void DwexMacModel::storeAuthToken(const std::optional<QString>& token,
                                  const std::optional<qint64>& expiresInSec, const QUrl& baseURL) {
    const QString key = endpointKey(baseURL);
    const QString trimmed = token ? text::trimmed(*token) : QString();
    if (trimmed.isEmpty() || !expiresInSec || *expiresInSec < 1) {
        services_.credentials->remove(kTokenPrefix + key);
        defaults_.remove(kTokenPrefix + key);
        defaults_.remove(kExpiryPrefix + key);
        return;
    }
    services_.credentials->write(kTokenPrefix + key, trimmed);
    defaults_.setWholeNumber(kExpiryPrefix + key, expiryAfter(currentTimeMs(), *expiresInSec));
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
    return remainingMs < kExpiringSoonMs;
}

void DwexMacModel::updatePairingCodeValidUntil(const std::optional<qint64>& expiresInSec) {
    const auto candidate = shownEndOfLifetime(currentTimeMs(), expiresInSec);
    if (!candidate) {
        pairingCodeValidUntil.set(std::nullopt);
        return;
    }
    const auto& current = pairingCodeValidUntil();
    if (current && std::abs(current->msecsTo(*candidate)) <= kValidUntilToleranceMs)
        return;
    pairingCodeValidUntil.set(candidate);
}

QList<QueryItem> DwexMacModel::authQueryItems(const QUrl& baseURL) {
    QList<QueryItem> items{{QStringLiteral("clientId"), controlClientId()}};
    if (const auto token = storedAuthToken(baseURL))
        items.append({QStringLiteral("authToken"), *token});
    return items;
}
