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

    // Throws RequestError(CouldNotDecode) for a body that is not a listing.
    static LibraryListing fromBody(const QByteArray& body);

    // The same on a worker thread, none for a body that is not a listing: a
    // large library takes far longer to decode and group than one turn of the
    // event loop may. The future holds the only copy, for takeResult().
    static QFuture<std::optional<LibraryListing>> fromBodyInBackground(QByteArray body);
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
