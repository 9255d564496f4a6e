#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the announcement of one video to the TV gave.
struct UploadPreflightResult {
    // The TV answered the preflight with a 2xx status.
    bool sent = false;
    // The JPEG made from the video, whenever one could be made; never empty.
    std::optional<QByteArray> thumbnailPayload;
    // The device key of the TV the preflight went to: a client thumbnail is
    // asked for only when the upload goes to the same TV.
    QString deviceKey;
};
