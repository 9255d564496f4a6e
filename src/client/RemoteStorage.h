#pragma once

#include <QtGlobal>

class JsonObjectReader;

// Storage figures of the TV, in bytes.
struct RemoteStorage {
    qint64 usedBytes = 0;
    qint64 totalBytes = 0;
    qint64 freeBytes = 0;

    static RemoteStorage fromJson(const JsonObjectReader& json);

    friend bool operator==(const RemoteStorage&, const RemoteStorage&) = default;
};
