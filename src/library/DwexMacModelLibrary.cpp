// Loading the selected TV's library and turning it into rows.
#include "client/FilesResponse.h"
#include "client/RequestError.h"
#include "library/LibraryGrouping.h"
#include "model/DwexMacModel.h"
#include "model/Text.h"

namespace {

std::optional<RemoteStorage> chosenStorage(const FilesResponse& listing) {
    return listing.internalStorage ? listing.internalStorage : listing.storage;
}

std::optional<QString> trimmedHint(const std::optional<QString>& hint) {
    if (!hint)
        return std::nullopt;
    return text::trimmed(*hint);
}

QString preferredTargetOf(const FilesResponse& listing) {
    if (listing.preferredUploadTarget)
        return text::uppercased(*listing.preferredUploadTarget);
    const bool usbConnected = listing.usbStorage && listing.usbStorage->isConnected;
    return usbConnected ? QStringLiteral("USB") : QStringLiteral("INTERNAL");
}

} // namespace

QCoro::Task<> DwexMacModel::loadLibrary(bool silent, bool suppressErrors, bool trackLoading,
                                        CancellationToken cancel) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    const TVEndpoint device = *selectedDevice();
    if (trackLoading) {
        isLibraryLoadInProgress.set(true);
        if (!silent)
            statusMessage.set(QStringLiteral("Loading library from ") + device.name +
                              QStringLiteral("..."));
    }

    const QUrl url = ApiUrl::make(*base, QStringLiteral("api/files"));
    try {
        const QByteArray body =
            co_await fetchSuccessBody(url, kDefaultRequestTimeoutSeconds, cancel);
        // The loading flag of a dropped reply belongs to the load that replaced it.
        if (!isReplyStillWanted(device.id(), cancel))
            co_return;
        publishLibraryListing(body);
        if (!silent)
            statusMessage.set(QStringLiteral("Loaded %1 media item(s)").arg(groupedFiles().size()));
    } catch (const RequestError& error) {
        if (!isReplyStillWanted(device.id(), cancel))
            co_return;
        if (!suppressErrors)
            statusMessage.set(QStringLiteral("Failed to fetch files: ") + error.text());
    }
    if (trackLoading)
        isLibraryLoadInProgress.set(false);
}

// The polling reloads every two seconds, and a large library takes longer to
// decode than to compare: the same answer as last time is not decoded again,
// and a listing equal to the last one publishes nothing and is not grouped again.
void DwexMacModel::publishLibraryListing(const QByteArray& body) {
    if (body == lastLibraryListingBody_)
        return;
    auto listing = decodeJsonRecord<FilesResponse>(body);
    lastLibraryListingBody_ = body;
    const bool filesChanged =
        files.setIfChanged(library::visibleFilesInOrder(std::move(listing.files)));
    const bool videosChanged =
        videos.setIfChanged(library::videosInOrder(std::move(listing.videos)));
    storage.setIfChanged(chosenStorage(listing));
    usbStorage.setIfChanged(listing.usbStorage);
    usbSetupHint.setIfChanged(trimmedHint(listing.usbSetupHint));
    preferredUploadTarget.setIfChanged(preferredTargetOf(listing));
    if (filesChanged || videosChanged)
        rebuildGroupedFiles();
}

void DwexMacModel::rebuildGroupedFiles() {
    groupedFiles.set(library::groupFiles(files(), videos()));
}

std::optional<QUrl> DwexMacModel::thumbnailURL(const QString& videoName) {
    const auto base = selectedBaseURL();
    if (!base)
        return std::nullopt;
    QList<QueryItem> items{{QStringLiteral("name"), videoName}};
    items += authQueryItems(*base);
    const QUrl url = ApiUrl::make(*base, QStringLiteral("api/thumbnail"), items);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
