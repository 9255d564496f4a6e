/*
 * Turns the body of one library answer into sorted files, videos, rows and storage fields, on the
 * calling thread or on a pool thread. The background path hashes the body first and decodes it
 * only when the digest differs from the shown one. Large values can be freed on the pool too.
 */
#include "library/LibraryListing.h"

#include "client/FilesResponse.h"
#include "client/JsonObjectReader.h"
#include "client/RequestError.h"
#include "library/LibraryGrouping.h"
#include "model/Text.h"

#include <QCryptographicHash>
#include <QPromise>
#include <QThreadPool>
#include <malloc.h>

namespace {

// Internal storage wins when both fields are present.
std::optional<RemoteStorage> chosenStorage(const FilesResponse& listing) {
    return listing.internalStorage ? listing.internalStorage : listing.storage;
}

std::optional<QString> trimmedHint(const std::optional<QString>& hint) {
    if (!hint)
        return std::nullopt;
    return text::trimmed(*hint);
}

// A target the TV names wins, even "USB" with no drive connected. Without one, an absent or
// disconnected usbStorage gives "INTERNAL".
QString preferredTargetOf(const FilesResponse& listing) {
    if (listing.preferredUploadTarget)
        return text::uppercased(*listing.preferredUploadTarget);
    const bool usbConnected = listing.usbStorage && listing.usbStorage->isConnected;
    return usbConnected ? QStringLiteral("USB") : QStringLiteral("INTERNAL");
}

// The digest is taken before the body is moved away, and stays set when decoding fails.
LibraryListing::Decoding decoding(QByteArray body, const QByteArray& shownDigest) {
    LibraryListing::Decoding decoded{
        .digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256),
        .isUnchanged = false,
        .listing = std::nullopt,
        .unreadBody = {},
    };
    decoded.isUnchanged = decoded.digest == shownDigest;
    if (decoded.isUnchanged) {
        decoded.unreadBody = std::move(body);
        return decoded;
    }
    try {
        decoded.listing = LibraryListing::fromBody(std::move(body));
    } catch (const RequestError&) {
        // None tells the load that the body did not decode.
    }
    return decoded;
}

} // namespace

LibraryListing LibraryListing::fromBody(QByteArray body) {
    auto decoded = decodeJsonRecord<FilesResponse>(body);
    body = QByteArray();
    LibraryListing listing{
        .files = library::visibleFilesInOrder(std::move(decoded.files)),
        .videos = library::videosInOrder(std::move(decoded.videos)),
        .rows = {},
        .storage = chosenStorage(decoded),
        .usbStorage = decoded.usbStorage,
        .usbSetupHint = trimmedHint(decoded.usbSetupHint),
        .preferredUploadTarget = preferredTargetOf(decoded),
    };
    // Grouping needs the sorted lists: with videos newest first, the newest of two entries sharing
    // a name gives the row its title.
    listing.rows = library::groupFiles(listing.files, listing.videos);
    return listing;
}

QFuture<LibraryListing::Decoding> LibraryListing::fromBodyInBackground(QByteArray body,
                                                                       QByteArray shownDigest) {
    // QPromise is move-only; the shared pointer keeps the task copyable.
    auto promise = std::make_shared<QPromise<Decoding>>();
    QFuture<Decoding> future = promise->future();
    QThreadPool::globalInstance()->start(
        [promise, body = std::move(body), shownDigest = std::move(shownDigest)]() mutable {
            promise->start();
            promise->addResult(decoding(std::move(body), shownDigest));
            promise->finish();
        });
    return future;
}

void library::releaseHeldInBackground(std::shared_ptr<const void> held) {
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable {
        // The release must precede the trim, which can only return memory already freed.
        held.reset();
        malloc_trim(0);
    });
}
