// Loading the selected TV's library and turning it into rows.
#include "client/RequestError.h"
#include "library/LibraryListing.h"
#include "model/DwexMacModel.h"

#include <qcoro/qcorofuture.h>

QCoro::Task<> DwexMacModel::loadLibrary(bool silent, bool suppressErrors, bool trackLoading,
                                        CancellationToken cancel) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    const TVEndpoint device = *selectedDevice();
    const quint64 load = ++libraryLoadsStarted_;
    if (trackLoading) {
        isLibraryLoadInProgress.set(true);
        if (!silent)
            statusMessage.set(QStringLiteral("Loading library from ") + device.name +
                              QStringLiteral("..."));
    }

    const QUrl url = ApiUrl::make(*base, QStringLiteral("api/files"));
    try {
        QByteArray body = co_await fetchSuccessBody(url, kDefaultRequestTimeoutSeconds, cancel);
        // The loading flag of a dropped reply belongs to the load that replaced it.
        if (!isReplyStillWanted(device.id(), cancel))
            co_return;
        // The polling reloads every two seconds, and a large library takes
        // longer to decode than to compare: the same answer as last time is
        // not decoded again. A listing that another load shows while the
        // answer is compared makes it decoded after all, for this load
        // replaces that listing.
        QByteArray comparedWith = lastLibraryListingDigest_;
        LibraryListing::Decoding decoded;
        do {
            QFuture<LibraryListing::Decoding> decoding =
                LibraryListing::fromBodyInBackground(std::move(body), comparedWith);
            co_await QFuture<void>(decoding);
            decoded = decoding.takeResult();
            body = std::move(decoded.unreadBody);
            comparedWith.clear();
        } while (decoded.isUnchanged && decoded.digest != lastLibraryListingDigest_);
        if (!isReplyStillWanted(device.id(), cancel)) {
            library::releaseInBackground(std::move(decoded.listing));
            co_return;
        }
        if (!decoded.isUnchanged) {
            if (!decoded.listing)
                throw RequestError(RequestError::Kind::CouldNotDecode);
            publishLibraryListing(load, decoded.digest, *std::move(decoded.listing));
        }
        newestShownLibraryLoad_ = std::max(newestShownLibraryLoad_, load);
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

// Loads overlap, and their listings come back in any order: a load started
// earlier than the one whose listing is shown replaces nothing, and a listing
// equal to the one shown publishes nothing and is not grouped again. What is
// replaced or not published is freed on a worker thread.
void DwexMacModel::publishLibraryListing(quint64 load, const QByteArray& digest,
                                         LibraryListing listing) {
    if (load < newestShownLibraryLoad_) {
        library::releaseInBackground(std::move(listing));
        return;
    }
    lastLibraryListingDigest_ = digest;
    const bool filesChanged = files() != listing.files;
    const bool videosChanged = videos() != listing.videos;
    storage.setIfChanged(listing.storage);
    usbStorage.setIfChanged(listing.usbStorage);
    usbSetupHint.setIfChanged(listing.usbSetupHint);
    preferredUploadTarget.setIfChanged(listing.preferredUploadTarget);
    if (filesChanged)
        replacePublished(files, std::move(listing.files));
    if (videosChanged)
        replacePublished(videos, std::move(listing.videos));
    if (filesChanged || videosChanged)
        replacePublished(groupedFiles, std::move(listing.rows));
    library::releaseInBackground(std::move(listing));
}

template <class T> void DwexMacModel::replacePublished(Published<T>& property, T value) {
    T replaced = property();
    property.set(std::move(value));
    library::releaseInBackground(std::move(replaced));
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
