#include "library/LibraryListing.h"

#include "client/FilesResponse.h"
#include "client/JsonObjectReader.h"
#include "client/RequestError.h"
#include "library/LibraryGrouping.h"
#include "model/Text.h"

#include <QPromise>
#include <QThreadPool>
#include <malloc.h>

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

LibraryListing LibraryListing::fromBody(const QByteArray& body) {
    auto decoded = decodeJsonRecord<FilesResponse>(body);
    LibraryListing listing{
        .files = library::visibleFilesInOrder(std::move(decoded.files)),
        .videos = library::videosInOrder(std::move(decoded.videos)),
        .rows = {},
        .storage = chosenStorage(decoded),
        .usbStorage = decoded.usbStorage,
        .usbSetupHint = trimmedHint(decoded.usbSetupHint),
        .preferredUploadTarget = preferredTargetOf(decoded),
    };
    listing.rows = library::groupFiles(listing.files, listing.videos);
    return listing;
}

QFuture<std::optional<LibraryListing>> LibraryListing::fromBodyInBackground(QByteArray body) {
    auto promise = std::make_shared<QPromise<std::optional<LibraryListing>>>();
    QFuture<std::optional<LibraryListing>> future = promise->future();
    QThreadPool::globalInstance()->start([promise, body = std::move(body)] {
        promise->start();
        std::optional<LibraryListing> listing;
        try {
            listing = fromBody(body);
        } catch (const RequestError&) {
            // None tells the load that the body did not decode.
        }
        promise->addResult(std::move(listing));
        promise->finish();
    });
    return future;
}

void library::releaseHeldInBackground(std::shared_ptr<const void> held) {
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable {
        held.reset();
        malloc_trim(0);
    });
}
