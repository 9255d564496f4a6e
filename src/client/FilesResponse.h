/*
 * Holds one decoded library listing that compares by value. fromJson fills it from a
 * JsonObjectReader, and kLongArrays names the two arrays in the form
 * JsonObjectReader::ofBodyInParts takes.
 */
#pragma once

#include "client/RemoteFile.h"
#include "client/RemoteStorage.h"
#include "client/RemoteUsbStorage.h"
#include "client/RemoteVideo.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>

class JsonObjectReader;

// The TV's library listing.
struct FilesResponse {
    QList<RemoteFile> files;
    QList<RemoteVideo> videos;
    std::optional<RemoteStorage> storage;
    std::optional<RemoteStorage> internalStorage;
    std::optional<RemoteUsbStorage> usbStorage;
    // Empty when the key is missing or null; a value that is not text makes fromJson throw instead
    // of being dropped.
    std::optional<QString> usbSetupHint;
    std::optional<QString> preferredUploadTarget; // "INTERNAL" or "USB"

    // A large library lists hundreds of thousands of entries.
    static constexpr std::array kLongArrays{QLatin1StringView("files"),
                                            QLatin1StringView("videos")};

    static FilesResponse fromJson(const JsonObjectReader& json);

    friend bool operator==(const FilesResponse&, const FilesResponse&) = default;
};
