#pragma once

#include "client/FileGroup.h"
#include "client/RemoteFile.h"
#include "client/RemoteStorage.h"
#include "client/RemoteUsbStorage.h"
#include "client/RemoteVideo.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// One library answer of the TV as the model publishes it: the shown files and
// the videos in their orders, the rows, and the storage fields.
struct LibraryListing {
    QList<RemoteFile> files;
    QList<RemoteVideo> videos;
    QList<FileGroup> rows;
    std::optional<RemoteStorage> storage;
    std::optional<RemoteUsbStorage> usbStorage;
    std::optional<QString> usbSetupHint;
    QString preferredUploadTarget;

    struct Decoding;

    // Throws RequestError(CouldNotDecode) for a body that is not a listing.
    // The body is let go as soon as it is read.
    static LibraryListing fromBody(QByteArray body);

    // The same on a worker thread: a large library takes far longer to decode
    // and group than one turn of the event loop may. A body with the digest
    // `shownDigest` is not decoded again. The future holds the only copy, for
    // takeResult().
    static QFuture<Decoding> fromBodyInBackground(QByteArray body, QByteArray shownDigest);
};

// What the worker thread made of one answer of the TV.
struct LibraryListing::Decoding {
    // Of the body as the TV sent it: the polling mostly gets the same answer
    // again, which is known by this rather than by a copy of the whole body.
    QByteArray digest;
    bool isUnchanged = false;
    // None when unchanged or not a listing.
    std::optional<LibraryListing> listing;
    // The body when unchanged: another listing may have been shown meanwhile.
    QByteArray unreadBody;
};

namespace library {

// Frees what `held` holds on a worker thread, and gives the freed memory back
// to the system: the worker's allocator would keep it otherwise.
void releaseHeldInBackground(std::shared_ptr<const void> held);

// Frees `values` on a worker thread. A large listing has hundreds of
// thousands of texts and lists, whose freeing would hold the main thread up.
// The caller hands over its only reference.
template <class T> void releaseInBackground(T values) {
    releaseHeldInBackground(std::make_shared<const T>(std::move(values)));
}

} // namespace library
