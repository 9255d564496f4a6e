/*
 * Builds the guide's web addresses; the store page is a search for the app's name, so the link
 * follows that name.
 */
#include "views/ExternalLinks.h"

#include "client/ApiUrl.h"

namespace externalLinks {

QString tvAppName() {
    return QStringLiteral("Yoxa");
}

QUrl playStoreSearch(const QString& query) {
    QUrl url(QStringLiteral("https://play.google.com/store/search"));
    // The query arrives already encoded, so StrictMode takes it without tolerant corrections.
    url.setQuery(ApiUrl::encodeQuery(
                     {{QStringLiteral("q"), query}, {QStringLiteral("c"), QStringLiteral("apps")}}),
                 QUrl::StrictMode);
    return url;
}

QUrl tvAppPlayStorePage() {
    return playStoreSearch(tvAppName());
}

std::optional<QUrl> supportedPlatformsPage() {
    return std::nullopt;
}

} // namespace externalLinks
