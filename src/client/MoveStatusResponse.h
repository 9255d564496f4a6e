#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class JsonObjectReader;

// Progress of the TV's move of a file between internal and USB storage.
struct MoveStatusResponse {
    QString state; // "MOVING", "COMPLETED", "FAILED" or another; compare upper-cased
    QString fileName;
    qint64 movedBytes = 0;
    qint64 totalBytes = 0;
    std::optional<double> progressPercent;
    std::optional<qint64> speedBytesPerSec;
    QString message;
    qint64 updatedAtMs = 0; // milliseconds since 1970

    static MoveStatusResponse fromJson(const JsonObjectReader& json);

    friend bool operator==(const MoveStatusResponse&, const MoveStatusResponse&) = default;
};
