#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class JsonObjectReader;

// One video of the TV's library with what the TV shows for it. Its identity is its
// file name.
struct RemoteVideo {
    QString name;
    QString displayName;
    qint64 sizeBytes = 0;
    qint64 subtitleCount = 0;
    std::optional<QString> storageLocation; // "USB" (compare upper-cased), else internal
    std::optional<qint64> lastModifiedMs;   // milliseconds since 1970

    QString id() const { return name; }

    static RemoteVideo fromJson(const JsonObjectReader& json);

    friend bool operator==(const RemoteVideo&, const RemoteVideo&) = default;
};
