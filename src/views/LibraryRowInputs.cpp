/*
 * Joins one file group with the context of the current render to give a row's inputs and its
 * shape. Both take the move state from isMoveInProgressFor(), so a row's height and its content go
 * by the same rule.
 */
#include "views/LibraryRowInputs.h"

#include "model/DwexMacModel.h"
#include "model/Text.h"

namespace {

const QString kUsb = QStringLiteral("USB");
const QString kInternal = QStringLiteral("INTERNAL");

} // namespace

QHash<QString, std::optional<QString>> storageLocationsByName(const QList<RemoteVideo>& videos) {
    QHash<QString, std::optional<QString>> locations;
    locations.reserve(videos.size());
    for (const RemoteVideo& video : videos)
        if (!locations.contains(video.name))
            locations.insert(video.name, video.storageLocation);
    return locations;
}

bool isMoveInProgressFor(const FileGroup& group, const LibraryRowContext& context) {
    return context.isMovingFile && group.video &&
           context.currentMoveFileName.compare(group.video->name, Qt::CaseInsensitive) == 0;
}

QString moveTarget(const std::optional<QString>& storageLocation) {
    // "usb" is uppercased and gives INTERNAL; an unknown location counts as internal and gives
    // USB, as does other text.
    return text::uppercased(storageLocation.value_or(kInternal)) == kUsb ? kInternal : kUsb;
}

FileGroupRowShape fileGroupRowShape(const FileGroup& group, const LibraryRowContext& context,
                                    bool isUploadInProgress) {
    return {group.video.has_value(), isMoveInProgressFor(group, context), isUploadInProgress};
}

FileGroupRowInputs fileGroupRowInputs(const FileGroup& group, const LibraryRowContext& context,
                                      DwexMacModel& model) {
    FileGroupRowInputs inputs;
    inputs.group = group;
    if (group.video) {
        // A name missing from the lookup gives an empty optional, the same as a video listed
        // without a location.
        inputs.storageLocation = context.storageByVideoName.value(group.video->name);
        inputs.thumbnailURL = model.thumbnailURL(group.video->name);
    }
    inputs.canMoveToUsb = context.canMoveToUsb;
    inputs.isAnyMoveInProgress = context.isMovingFile;
    inputs.isMoveInProgress = isMoveInProgressFor(group, context);
    inputs.isUploadInProgressForGroup = model.isUploadInProgress(group);
    inputs.isDownloadInProgressForGroup = model.isDownloadInProgress(group);
    // The model has one current progress, so it is read only for the group being downloaded.
    if (inputs.isDownloadInProgressForGroup)
        inputs.downloadProgressForGroup = model.currentDownloadProgress();
    inputs.moveProgressFraction = context.moveProgress;
    inputs.playback = context.playback;
    // An empty optional equals no id, so without a hover this is false.
    inputs.isHovered = context.hoveredGroupID == group.id;
    return inputs;
}
