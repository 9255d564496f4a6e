#pragma once

#include <QString>
#include <QUuid>

enum class UploadListItemState { queued, uploading };

// One visible row of the upload queue. `id` and `fileName` never change.
struct UploadListItem {
    QUuid id;
    QString fileName;
    UploadListItemState state = UploadListItemState::queued;
    double progress = 0;
    double speedBytesPerSecond = 0;

    bool operator==(const UploadListItem&) const = default;
};
