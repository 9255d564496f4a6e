#pragma once

#include "client/FileGroup.h"
#include "client/PlaybackResponse.h"

#include <QString>
#include <QUrl>
#include <optional>

// Everything a library row shows, computed by the panel from the model. A row is
// redrawn only when these differ from what it shows.
struct FileGroupRowInputs {
    FileGroup group;
    // As the TV lists it for the group's video; none without a video, when the
    // video is not in the TV's video list or when the TV gives none.
    std::optional<QString> storageLocation;
    bool canMoveToUsb = false;
    bool isAnyMoveInProgress = false;
    bool isMoveInProgress = false;
    bool isUploadInProgressForGroup = false;
    bool isDownloadInProgressForGroup = false;
    std::optional<double> downloadProgressForGroup; // none unless this group downloads
    double moveProgressFraction = 0;
    std::optional<PlaybackResponse> playback;
    std::optional<QUrl> thumbnailURL;
    bool isHovered = false;

    friend bool operator==(const FileGroupRowInputs&, const FileGroupRowInputs&) = default;
};
