#pragma once

#include "client/FileGroup.h"
#include "client/PlaybackResponse.h"
#include "client/RemoteVideo.h"
#include "views/FileGroupRowInputs.h"
#include "views/LibraryList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class DwexMacModel;

// What every library row reads from the model and the window, taken once per
// render so that each row on screen costs a lookup, not a search.
struct LibraryRowContext {
    // The storage of each video, by its exact name; the first listing wins.
    QHash<QString, std::optional<QString>> storageByVideoName;
    bool canMoveToUsb = false;
    bool isMovingFile = false;
    QString currentMoveFileName;
    double moveProgress = 0;
    std::optional<PlaybackResponse> playback;
    std::optional<QString> hoveredGroupID;
};

QHash<QString, std::optional<QString>> storageLocationsByName(const QList<RemoteVideo>& videos);

// Whether the move the TV runs is that of the group's video (letter case aside).
bool isMoveInProgressFor(const FileGroup& group, const LibraryRowContext& context);

// Where a move of the video goes: back to internal storage from USB, else to USB.
QString moveTarget(const std::optional<QString>& storageLocation);

FileGroupRowShape fileGroupRowShape(const FileGroup& group, const LibraryRowContext& context,
                                    bool isUploadInProgress);

// The row's inputs; asks the model only for what is the group's own (its
// uploads, its download, its thumbnail's address).
FileGroupRowInputs fileGroupRowInputs(const FileGroup& group, const LibraryRowContext& context,
                                      DwexMacModel& model);
