#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The web addresses that the install guide opens.
namespace externalLinks {

// The name of the TV app as the stores list it.
QString tvAppName();

// Google Play's search for apps matching `query`, the query percent-encoded in full.
QUrl playStoreSearch(const QString& query);

// Where the store badge leads: Google Play's search for the TV app.
QUrl tvAppPlayStorePage();

// The page that lists the TV platforms the TV app installs on. None while the TV app's makers
// have given no such address; the guide then shows its sentence without the link.
std::optional<QUrl> supportedPlatformsPage();

} // namespace externalLinks
