#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class JsonObjectReader;

// The TV's report on the last upload it received.
struct UploadStatusResponse {
    QString state;    // "COMPLETED" (compare upper-cased) once the file is stored
    QString fileName; // the name under which the TV stores the file
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;
    std::optional<double> progressPercent;
    QString message;
    qint64 updatedAtMs = 0; // milliseconds since 1970

    static UploadStatusResponse fromJson(const JsonObjectReader& json);

    friend bool operator==(const UploadStatusResponse&, const UploadStatusResponse&) = default;
};
