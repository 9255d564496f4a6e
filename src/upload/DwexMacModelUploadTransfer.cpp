// Sending one file to the TV in one streamed PUT, and deciding how it ended.
#include "client/UploadSuccessPayload.h"
#include "model/DwexMacModel.h"
#include "model/MainThreadTask.h"
#include "model/Text.h"
#include "model/WholePercent.h"
#include "upload/UploadTask.h"
#include "upload/UploadTaskState.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

const QString kUploadPath = QStringLiteral("api/files/upload");
// Enough for any answer the TV gives to an upload; a longer body ends the
// transfer.
constexpr qint64 kMaxReplyBodyBytes = 1024 * 1024;
constexpr qint64 kSpeedSampleIntervalMs = 200;
// Share of the old speed kept when a new sample arrives: 1000 bytes per second followed by a
// sample of 2000 shows 0.65 * 1000 + 0.35 * 2000 = 1350.
constexpr double kSpeedSmoothing = 0.65;

UploadFailure localFileFailure(const QString& message) {
    return UploadFailure(message, 0);
}

// The file opened for the whole transfer. Only a regular file is sent: opening
// a pipe would wait for a writer, and a folder has no bytes to send.
std::unique_ptr<QFile> openFileToUpload(const QUrl& fileURL) {
    const QString unreadable = QStringLiteral("The file to upload could not be read.");
    if (!fileURL.isLocalFile())
        throw localFileFailure(unreadable);
    const QFileInfo info(fileURL.toLocalFile());
    if (!info.exists())
        throw localFileFailure(QStringLiteral("The file to upload no longer exists."));
    if (info.isDir())
        throw localFileFailure(QStringLiteral("Folders cannot be uploaded."));
    auto file = std::make_unique<QFile>(info.filePath());
    if (!info.isFile() || !file->open(QIODevice::ReadOnly))
        throw localFileFailure(unreadable);
    return file;
}

QList<QueryItem> uploadQueryItems(const QString& remoteName, const QString& uploadID,
                                  bool expectsClientThumbnail) {
    QList<QueryItem> items{{QStringLiteral("name"), remoteName},
                           {QStringLiteral("uploadId"), uploadID}};
    if (expectsClientThumbnail)
        items.append({QStringLiteral("thumbnailMode"), QStringLiteral("client")});
    return items;
}

// The speed since the reference point (a time and a byte count), once that
// spans at least 0.2 s of transfer. The reference moves to now with every
// sample, and whenever it is missing or cannot serve: the count went back (the
// body restarted) or the clock did.
std::optional<double> sampleSpeed(std::optional<qint64>& referenceAtMs, qint64& referenceSentBytes,
                                  qint64 nowMs, qint64 sent) {
    std::optional<double> sample;
    bool renewReference = !referenceAtMs || sent < referenceSentBytes;
    if (referenceAtMs) {
        const qint64 elapsedMs = nowMs - *referenceAtMs;
        const qint64 sentSinceReference = sent - referenceSentBytes;
        // A report 100 ms after the reference gives no sample and leaves the reference in place,
        // so short gaps add up; 500000 bytes over 250 ms give 2000000 bytes per second.
        if (elapsedMs >= kSpeedSampleIntervalMs && sentSinceReference >= 0)
            sample =
                static_cast<double>(sentSinceReference) * 1000.0 / static_cast<double>(elapsedMs);
        renewReference = renewReference || sample || elapsedMs < 0;
    }
    if (renewReference) {
        referenceAtMs = nowMs;
        referenceSentBytes = sent;
    }
    return sample;
}

} // namespace

// Checks what can fail early, starts the transfer, then sleeps until recoverRestartedUpload or
// handleUploadTaskCompletion resumes the completion. Returns the stored name; a failure comes out
// as an exception, whether thrown here or handed over by the completion.
QCoro::Task<QString> DwexMacModel::uploadSingle(QUrl fileURL, QString remoteName,
                                                bool expectsClientThumbnail, QString uploadID) {
    // Read once, before the first suspension: the URL, the auth headers and the later probes all
    // use this address, even if another TV is selected while the gate is waiting.
    const std::optional<QUrl> baseURL = selectedBaseURL();
    if (!baseURL)
        throw RequestError(RequestError::Kind::BadURL);
    const bool authorized = co_await ensureControlAuthorized(QStringLiteral("upload"));
    if (!authorized)
        throw UploadFailure(kPairingRequiredText, 0);
    // A cancel of this job that came while the gate asked the TV ends it here,
    // before any byte is sent.
    if (currentUploadJobID_ && singleCanceledUploadJobIDs_.contains(*currentUploadJobID_))
        throw RequestError(RequestError::Kind::Cancelled);

    std::unique_ptr<QFile> file = openFileToUpload(fileURL);
    const std::optional<qint64> expectedSizeBytes = file->size();
    const qint64 startedAtMs = currentTimeMs();
    const QUrl url = ApiUrl::make(*baseURL, kUploadPath,
                                  uploadQueryItems(remoteName, uploadID, expectsClientThumbnail));
    if (!url.isValid())
        throw RequestError(RequestError::Kind::BadURL);

    HttpRequest request(url);
    request.method = "PUT";
    request.timeoutSeconds = uploadInactivityLimitSeconds_;
    applyAuthHeaders(request, *baseURL);

    UploadCompletion completion;
    // Taken before the completion is moved into the state; a moved-from completion has no channel
    // left to wait on.
    UploadCompletion::Awaiter outcome = completion.outcome();
    startUploadTask(request, std::move(file),
                    std::make_shared<UploadTaskState>(remoteName, uploadID, expectedSizeBytes,
                                                      startedAtMs, *baseURL,
                                                      std::move(completion)));
    const QString storedName = co_await outcome;
    co_return storedName;
}

// Everything is registered before the transfer can report anything: its
// reports come through the event loop, which does not run in between.
void DwexMacModel::startUploadTask(const HttpRequest& request, std::unique_ptr<QFile> body,
                                   std::shared_ptr<UploadTaskState> state) {
    // Numbers are not reused, so a late report for a settled task finds no entry under its id and
    // cannot touch a newer upload.
    const int taskID = ++lastUploadTaskID_;
    uploadTaskStates_.insert(taskID, std::move(state));
    uploadTaskResponseData_.insert(taskID, QByteArray());
    // The task is the context of the three connections below, so deleting it drops them and the
    // lambdas cannot run with a dangling task pointer.
    auto* task =
        new UploadTask(taskID, uploadSession().put(request, std::move(body), kMaxReplyBodyBytes),
                       &uploadSession());
    connect(&task->transfer(), &CurlUpload::bodyProgress, task,
            [this, taskID](qint64 sent, qint64 expected) {
                if (expected >= 1)
                    handleUploadBodyProgress(taskID, sent, expected);
            });
    connect(&task->transfer(), &CurlUpload::replyData, task,
            [this, task](const QByteArray& data) { readUploadResponse(*task, data); });
    connect(&task->transfer(), &CurlUpload::finished, task,
            [this, task] { finishUploadTask(*task); });
    currentUploadTask_ = task;
}

void DwexMacModel::handleUploadBodyProgress(int taskID, qint64 sent, qint64 expected) {
    const auto found = uploadTaskStates_.constFind(taskID);
    if (found == uploadTaskStates_.constEnd())
        return;
    const std::shared_ptr<UploadTaskState>& state = *found;
    // An ordinary report just updates the display. A restart near the end leaves it alone until
    // the probe has answered, so this report does not pull the bar back for a file the TV may
    // already hold.
    if (state->recordProgress(sent, expected) != UploadTaskState::Progress::RestartedNearEnd) {
        updateUploadProgress(sent, expected);
        return;
    }
    state->completionRecoveryStarted = true;
    launchMainThreadTask(shared_from_this(), &DwexMacModel::recoverRestartedUpload, taskID, state,
                         sent, expected);
}

// The body is being sent again after it had nearly all gone out: the TV may
// well have the file already.
QCoro::Task<> DwexMacModel::recoverRestartedUpload(int taskID,
                                                   std::shared_ptr<UploadTaskState> state,
                                                   qint64 sent, qint64 expected) {
    const bool confirmed = co_await probeUploadTask(state);
    if (!confirmed) {
        // The transfer keeps running during the probe. If it finished meanwhile,
        // handleUploadTaskCompletion has taken the entry and settles the upload itself, so nothing
        // is written here; otherwise the restarted count is accepted and shown.
        if (!uploadTaskStates_.contains(taskID))
            co_return;
        state->completionRecoveryStarted = false;
        state->recordSent(sent);
        updateUploadProgress(sent, expected);
        co_return;
    }
    // Dropped before the cancel below: the finish report then finds no state, and a confirmed
    // upload is not settled a second time as cancelled.
    uploadTaskStates_.remove(taskID);
    uploadTaskResponseData_.remove(taskID);
    // Another upload may be current by now, and it must not be cancelled for this one.
    const QPointer<UploadTask> task =
        currentUploadTask_ && currentUploadTask_->id() == taskID ? currentUploadTask_ : nullptr;
    if (task) {
        currentUploadTask_ = nullptr;
        resetUploadSpeedReference();
    }
    std::optional<UploadCompletion> continuation = state->takeContinuation();
    if (task)
        task->cancel();
    // Comes last because resume() runs the waiting uploadSingle() inside this call, and whatever
    // that starts must find the old task already cleared away. The completion may be gone if the
    // other route settled the upload during the probe.
    if (continuation)
        std::move(*continuation).resume(state->remoteName);
}

// A reply that goes on past any answer to an upload may never end: it ends the
// transfer rather than being read forever.
void DwexMacModel::readUploadResponse(UploadTask& task, const QByteArray& data) {
    if (!appendUploadResponseData(task.id(), data))
        task.refuseOversizedReply();
}

// Stores a chunk of the reply up to the limit and returns false when the chunk does not fit. With
// 1048000 bytes held and 1000 arriving, 576 are kept and the result is false; a chunk that fills
// the room exactly is accepted.
bool DwexMacModel::appendUploadResponseData(int taskID, const QByteArray& data) {
    // Data for a settled task is dropped but counts as accepted, so a transfer already being
    // closed is not refused as well.
    if (!uploadTaskStates_.contains(taskID))
        return true;
    QByteArray& body = uploadTaskResponseData_[taskID];
    const qint64 room = kMaxReplyBodyBytes - body.size();
    body.append(data.first(std::clamp<qint64>(room, 0, data.size())));
    return data.size() <= room;
}

// The whole reply body came before this report.
void DwexMacModel::finishUploadTask(UploadTask& task) {
    // No completion runs while the model itself is going away.
    if (const auto self = weak_from_this().lock())
        launchMainThreadTask(self, &DwexMacModel::handleUploadTaskCompletion, task.id(),
                             task.transportError(), task.httpReply());
    // Deferred, since this runs inside a signal of the transfer, which the task owns: deleting at
    // once would destroy the sender while it is still emitting.
    task.deleteLater();
}

QCoro::Task<> DwexMacModel::handleUploadTaskCompletion(int taskID,
                                                       std::optional<RequestError> transportError,
                                                       std::optional<HttpReply> reply) {
    // Taking the entry claims the outcome. It is missing when recoverRestartedUpload has already
    // confirmed the upload, and this report is then ignored.
    const std::shared_ptr<UploadTaskState> state = uploadTaskStates_.take(taskID);
    if (!state)
        co_return;
    std::optional<QByteArray> body;
    if (uploadTaskResponseData_.contains(taskID))
        body = uploadTaskResponseData_.take(taskID);
    if (currentUploadTask_ && currentUploadTask_->id() == taskID)
        currentUploadTask_ = nullptr;
    resetUploadSpeedReference();

    QString storedName;
    std::exception_ptr failure;
    try {
        storedName = co_await settleUploadTask(state, std::move(transportError), std::move(reply),
                                               std::move(body));
    } catch (...) {
        // Held rather than let out, so the failure reaches the waiting uploadSingle() and the
        // queue call at the end still runs.
        failure = std::current_exception();
    }
    // Empty if the probe for a restarted body was confirmed while this route was waiting; the
    // upload has then been resumed already.
    if (std::optional<UploadCompletion> continuation = state->takeContinuation()) {
        if (failure)
            std::move(*continuation).resume(failure);
        else
            std::move(*continuation).resume(storedName);
    }
    resumeUploadQueueIfNeeded(QStringLiteral("uploadDelegate-didComplete"));
}

// The name the TV stored the file under, or the failure, once the TV was asked
// where the outcome is in doubt.
QCoro::Task<QString> DwexMacModel::settleUploadTask(std::shared_ptr<UploadTaskState> state,
                                                    std::optional<RequestError> transportError,
                                                    std::optional<HttpReply> reply,
                                                    std::optional<QByteArray> body) {
    if (transportError) {
        // A lost connection or a time-out does not prove that the file failed to arrive, so a
        // confirmation from the TV outweighs the error. Cancelled transfers and oversized replies
        // take this path too.
        const bool confirmed = co_await probeUploadTask(state);
        if (confirmed)
            co_return state->remoteName;
        throw *transportError;
    }
    if (!reply)
        throw UploadFailure(QStringLiteral("Upload failed: invalid server response"), 0);
    reply->body = body.value_or(QByteArray());
    captureAuthToken(*reply, state->baseURL);
    if (reply->isSuccess())
        co_return uploadedRemoteName(body, state->remoteName);
    const bool confirmed = co_await probeUploadTask(state);
    if (confirmed)
        co_return state->remoteName;
    throw failureForReply(*reply);
}

QCoro::Task<bool> DwexMacModel::probeUploadTask(std::shared_ptr<UploadTaskState> state) {
    return runUploadRecoveryProbe(state->remoteName, state->expectedSizeBytes,
                                  state->uploadStartedAtMs, state->baseURL);
}

// Just aborts: the task stays current until its finish report comes, and
// handleUploadTaskCompletion then clears it and settles the upload.
void DwexMacModel::cancelCurrentUploadTransfer() {
    if (currentUploadTask_)
        currentUploadTask_->cancel();
}

// Both fields go together. With the time empty, the next sampleSpeed() sets a new reference and
// returns no sample; the speed on display is not changed.
void DwexMacModel::resetUploadSpeedReference() {
    uploadSpeedLastSampleAtMs_.reset();
    uploadSpeedLastSentBytes_ = 0;
}

void DwexMacModel::updateUploadProgress(qint64 sent, qint64 expected) {
    if (expected < 1)
        return;
    const double progress =
        std::clamp(static_cast<double>(sent) / static_cast<double>(expected), 0.0, 1.0);
    const std::optional<double> sample =
        sampleSpeed(uploadSpeedLastSampleAtMs_, uploadSpeedLastSentBytes_, currentTimeMs(), sent);

    uploadProgress.set(progress);
    if (sample) {
        const double previous = uploadSpeedBytesPerSecond();
        // The first sample is taken as it is; averaging it with a speed of 0 would show too
        // little, such as 350 for a sample of 1000.
        uploadSpeedBytesPerSecond.set(
            previous > 0 ? kSpeedSmoothing * previous + (1 - kSpeedSmoothing) * *sample : *sample);
    }
    if (currentUploadJobID_)
        updateUploadListItemProgress(*currentUploadJobID_, progress, uploadSpeedBytesPerSecond());
    statusMessage.set(uploadProgressStatusText(sent, expected));
}

QString DwexMacModel::uploadProgressStatusText(qint64 sent, qint64 expected) const {
    QString text = QStringLiteral("Uploading ") + currentUploadFileName();
    if (!pendingUploadJobs_.isEmpty())
        text += QStringLiteral(" (%1 queued)").arg(pendingUploadJobs_.size());
    return text + QStringLiteral("... %1%").arg(wholePercent(sent, expected));
}

// The name in the TV's answer wins over the one asked for. A missing body, unreadable JSON, or an
// absent or blank name all give the fallback, so an upload answered with success does not fail
// over its body.
QString DwexMacModel::uploadedRemoteName(const std::optional<QByteArray>& body,
                                         const QString& fallback) {
    if (!body)
        return fallback;
    try {
        const auto payload = decodeJsonRecord<UploadSuccessPayload>(*body);
        if (payload.fileName) {
            QString name = text::trimmed(*payload.fileName);
            if (!name.isEmpty())
                return name;
        }
    } catch (const RequestError&) {
    }
    return fallback;
}
