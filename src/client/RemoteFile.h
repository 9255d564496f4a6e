#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class JsonObjectReader;

// One file of the TV's library as the TV lists it. Its identity is its name.
struct RemoteFile {
    QString name;
    QString kind; // "VIDEO", "SUBTITLE" or any other kind; compare upper-cased
    qint64 sizeBytes = 0;
    std::optional<qint64> lastModifiedMs; // milliseconds since 1970

    QString id() const { return name; }

    static RemoteFile fromJson(const JsonObjectReader& json);

    friend bool operator==(const RemoteFile&, const RemoteFile&) = default;
};

size_t qHash(const RemoteFile& file, size_t seed = 0) noexcept;
