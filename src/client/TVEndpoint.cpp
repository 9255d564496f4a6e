/*
 * Derives a TV's key, its hardware line and its hash from the endpoint's fields. The key uses host
 * and port alone, while the hash covers all the fields that equality compares.
 */
#include "client/TVEndpoint.h"

#include "client/OptionalHash.h"
#include "model/Text.h"

#include <QHashFunctions>

namespace {

// Makes absent, empty and blank values alike, so that the caller needs only isEmpty().
QString trimmedOrEmpty(const std::optional<QString>& value) {
    return text::trimmed(value.value_or(QString()));
}

// Models often repeat the maker ("Acme X55" from maker "ACME"); letter case and
// composed or decomposed accents must not hide that.
bool startsWithIgnoringCase(const QString& value, const QString& prefix) {
    // Composing gives an accented letter one form, whether it came as one code point or as letter
    // plus accent; startsWith would otherwise see different code units.
    const auto canonical = [](const QString& s) {
        return text::lowercased(s).normalized(QString::NormalizationForm_C);
    };
    return canonical(value).startsWith(canonical(prefix));
}

} // namespace

QString TVEndpoint::id() const {
    return host + u':' + QString::number(port);
}

std::optional<QString> TVEndpoint::deviceModelSummary() const {
    const QString manufacturer = trimmedOrEmpty(deviceManufacturer);
    const QString model = trimmedOrEmpty(deviceModel);
    // The brand stands in only for a missing model. A manufacturer without model or brand gives
    // none.
    if (model.isEmpty()) {
        const QString brand = trimmedOrEmpty(deviceBrand);
        return brand.isEmpty() ? std::nullopt : std::optional(brand);
    }
    // "ACME" with "Acme X55" gives "Acme X55" rather than "ACME Acme X55"; "Acme" with "X55" is
    // joined below.
    if (manufacturer.isEmpty() || startsWithIgnoringCase(model, manufacturer))
        return model;
    return manufacturer + u' ' + model;
}

size_t qHash(const TVEndpoint& endpoint, size_t seed) noexcept {
    return qHashMulti(
        seed, endpoint.name, endpoint.host, endpoint.port,
        hashableOptional(endpoint.installationId), hashableOptional(endpoint.packageName),
        hashableOptional(endpoint.versionName), hashableOptional(endpoint.serverInstanceId),
        hashableOptional(endpoint.appInForeground), hashableOptional(endpoint.deviceBrand),
        hashableOptional(endpoint.deviceManufacturer), hashableOptional(endpoint.deviceModel));
}
