// Deleting library rows, moving videos between internal and USB storage, and
// following the TV's move status.
#include "client/RequestError.h"
#include "model/DwexMacModel.h"
#include "model/MainThreadTask.h"
#include "model/Text.h"
#include "model/WholePercent.h"

#include <algorithm>

namespace {

// Sends delete and move requests for library rows to the selected TV and turns its move status
// into the published progress fields. The user-facing coroutines keep the device id from before a
// request and compare it afterwards, so that progress and messages stay those of the selected TV.
// A started move asks for the status once; applying a status skips repeats and, when a shown move
// completes, starts a library reload.
const QString kUsbTarget = QStringLiteral("USB");
const QString kInternalTarget = QStringLiteral("INTERNAL");

// Holds a percentage to 0...100; NaN counts as no progress.
double clampedPercent(double percent) {
    // Negated because NaN compares false with everything: a test for percent <= 0 would let it
    // through, and converting NaN to int is undefined.
    if (!(percent > 0))
        return 0;
    return std::min(percent, 100.0);
}

// The moved share in whole percent, computed without rounding through a
// fraction: 29 of 100 bytes, or a reported 29 %, shows 29, never 28.
int wholeMovePercent(const MoveStatusResponse& status) {
    // A reported percentage wins over the byte counts. Its fraction is cut, so 99.9 shows 99, and
    // 150 shows 100.
    if (status.progressPercent)
        return int(clampedPercent(*status.progressPercent));
    return wholePercent(status.movedBytes, status.totalBytes);
}

double moveFraction(const MoveStatusResponse& status) {
    if (status.progressPercent)
        return clampedPercent(*status.progressPercent) / 100;
    // Without a total there is nothing to divide by. The clamp below holds 120 of 100 bytes to
    // 1.0.
    if (status.totalBytes < 1)
        return 0;
    return std::clamp(double(status.movedBytes) / double(status.totalBytes), 0.0, 1.0);
}

// State, file name and the TV's update time identify a status, as in "MOVING|a.mp4|5"; a change in
// progress or speed alone does not make it a new one.
QString moveStateKey(const MoveStatusResponse& status) {
    return text::uppercased(status.state) + u'|' + status.fileName + u'|' +
           QString::number(status.updatedAtMs);
}

} // namespace

// The row is taken by value: its title is still read after the reload, which may have replaced the
// list the row came from.
QCoro::Task<> DwexMacModel::deleteGroup(FileGroup group) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    const QString deviceKey = selectedDevice()->id();
    // The base URL is fixed before this wait, so the files are deleted on the TV the request was
    // meant for, whatever is selected meanwhile.
    const bool authorized = co_await ensureControlAuthorized(QStringLiteral("delete"));
    if (!authorized)
        co_return;
    statusMessage.set(QStringLiteral("Deleting ") + group.title + QStringLiteral("..."));
    // The whole row goes, also once another TV is selected: half a row would
    // stay behind on the TV. Only the selected TV's library and status line
    // hear how it went.
    const QList<RemoteFile> members = group.allFiles();
    for (const RemoteFile& file : members) {
        try {
            co_await deleteRemoteFile(file.name, *base);
        } catch (const RequestError& error) {
            if (isSelectedDevice(deviceKey))
                statusMessage.set(QStringLiteral("Delete failed: ") + error.text());
            // The first failure ends the loop: when the second of three files fails, the first is
            // already deleted and the third is not requested.
            co_return;
        }
    }
    if (!isSelectedDevice(deviceKey))
        co_return;
    // The row disappears through this reload, not by editing the lists here. The load's own status
    // line then gives way to the "Deleted" one.
    co_await loadLibrary(false, false, false);
    if (isSelectedDevice(deviceKey))
        statusMessage.set(QStringLiteral("Deleted ") + group.title);
}

QCoro::Task<> DwexMacModel::deleteRemoteFile(QString name, QUrl baseURL) {
    HttpRequest request(ApiUrl::make(baseURL, QStringLiteral("api/files/delete"),
                                     {{QStringLiteral("name"), name}}));
    request.method = "POST";
    const HttpReply reply = co_await sendAuthorized(std::move(request), baseURL);
    // A refusal comes back as an ordinary reply, so it is thrown here; otherwise deleteGroup would
    // go on as if the file were gone.
    if (!reply.isSuccess())
        throw failureForReply(reply);
}

QCoro::Task<> DwexMacModel::moveGroup(QString videoName, QString target) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    // Compared in upper case and sent in lower: "Usb" goes out as "usb", and a target other than
    // the two ends without a request.
    const QString storageTarget = text::uppercased(target);
    if (storageTarget != kUsbTarget && storageTarget != kInternalTarget)
        co_return;

    HttpRequest request(
        ApiUrl::make(*base, QStringLiteral("api/files/move"),
                     {{QStringLiteral("name"), videoName},
                      {QStringLiteral("target"), text::lowercased(storageTarget)}}));
    request.method = "POST";
    const QString deviceKey = selectedDevice()->id();
    try {
        const HttpReply reply = co_await sendAuthorized(std::move(request), *base);
        if (!reply.isSuccess()) {
            const QString message =
                QStringLiteral("Move failed to start (HTTP %1)").arg(reply.statusCode);
            handleAuthFailure(reply.statusCode, message);
            if (isSelectedDevice(deviceKey))
                statusMessage.set(message);
            co_return;
        }
    } catch (const RequestError& error) {
        if (isSelectedDevice(deviceKey))
            statusMessage.set(QStringLiteral("Move failed to start: ") + error.text());
        co_return;
    }
    // The move runs on a TV that is no longer selected: the move status shown
    // is the selected TV's.
    if (!isSelectedDevice(deviceKey))
        co_return;
    statusMessage.set(QStringLiteral("Move started for ") + videoName);
    co_await refreshMoveStatus(false);
}

QCoro::Task<> DwexMacModel::refreshMoveStatus(bool silent, CancellationToken cancel) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    const QString deviceKey = selectedDevice()->id();
    const QUrl url = ApiUrl::make(*base, QStringLiteral("api/move-status"));
    try {
        const auto status = co_await fetchJSON<MoveStatusResponse>(url, cancel);
        if (isReplyStillWanted(deviceKey, cancel))
            applyMoveStatus(status);
    } catch (const RequestError& error) {
        if (silent || !isReplyStillWanted(deviceKey, cancel))
            co_return;
        statusMessage.set(QStringLiteral("Failed to fetch move status: ") + error.text());
    }
}

void DwexMacModel::applyMoveStatus(const MoveStatusResponse& status) {
    const QString key = moveStateKey(status);
    // A change of TV clears the stored key, and an empty key matches no status, so the new TV's
    // first status is applied.
    if (key == lastMoveStateKey_)
        return;
    lastMoveStateKey_ = key;

    const QString state = text::uppercased(status.state);
    if (state == u"MOVING") {
        isMovingFile.set(true);
        currentMoveFileName.set(status.fileName);
        moveProgress.set(moveFraction(status));
        // A missing or zero speed keeps the last one shown while the move runs.
        if (status.speedBytesPerSec && *status.speedBytesPerSec >= 1)
            moveSpeedBytesPerSecond.set(double(*status.speedBytesPerSec));
        statusMessage.set(QStringLiteral("Moving ") + status.fileName + QStringLiteral("... ") +
                          QString::number(wholeMovePercent(status)) + u'%');
    } else if (state == u"COMPLETED" || state == u"FAILED") {
        // Read before the flag is cleared below. A first status may report a move that was never
        // shown here, and that one starts no reload.
        const bool completedShownMove = state == u"COMPLETED" && isMovingFile();
        isMovingFile.set(false);
        moveProgress.set(state == u"COMPLETED" ? 1.0 : 0.0);
        moveSpeedBytesPerSecond.set(0);
        currentMoveFileName.set(status.fileName);
        statusMessage.set(text::messageLine(status.message));
        // This method is no coroutine and cannot await the reload, so it is launched as a task.
        // shared_from_this() requires the model to be owned by a shared_ptr.
        if (completedShownMove)
            launchMainThreadTask(shared_from_this(), &DwexMacModel::refreshLibraryAfterMove);
    } else if (isMovingFile()) {
        // Any other state ends a shown move without a message. With none shown the fields stay,
        // including the name of the last finished file.
        isMovingFile.set(false);
        moveProgress.set(0);
        moveSpeedBytesPerSecond.set(0);
        currentMoveFileName.set({});
    }
}

QCoro::Task<> DwexMacModel::refreshLibraryAfterMove() {
    // Silent and with errors suppressed, so that the TV's completion message stays in the status
    // line.
    co_await loadLibrary(true, true, false);
}
