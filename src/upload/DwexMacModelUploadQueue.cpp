// The way into the upload queue, and the loop that takes each job to its end.
#include "model/DwexMacModel.h"
#include "model/MainThreadTask.h"
#include "model/Text.h"
#include "upload/UploadNames.h"

#include <QSet>

namespace {

// The form in which names are compared for duplicates. A blank name gives an empty key, which the
// callers treat as no name.
QString duplicateKey(const QString& name) {
    return text::lowercased(text::trimmed(name));
}

// Counts of zero are left out: 3 accepted, 1 duplicate and 0 skipped read "Queued 3 upload(s), 1
// duplicate upload(s) skipped".
QString pickerOutcome(qint64 accepted, qint64 duplicates, qint64 skipped) {
    QStringList parts;
    if (accepted >= 1)
        parts.append(QStringLiteral("Queued %1 upload(s)").arg(accepted));
    if (duplicates >= 1)
        parts.append(QStringLiteral("%1 duplicate upload(s) skipped").arg(duplicates));
    if (skipped >= 1)
        parts.append(QStringLiteral("skipped %1 unsupported file(s)").arg(skipped));
    return parts.join(QStringLiteral(", "));
}

// The id as the TV receives it: 36 upper-case hexadecimal characters.
QString uploadIDText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Sorts the picked files by name alone and leaves the rest to a task, because authorization may
// have to wait.
void DwexMacModel::queueUploadsFromPicker(const QList<QUrl>& urls) {
    if (!selectedBaseURL()) {
        statusMessage.set(QStringLiteral("Select a TV first"));
        return;
    }
    QList<UploadJob> jobs;
    for (const QUrl& url : urls) {
        const QString name = uploadnames::lastPathComponent(url.path());
        if (uploadnames::isVideoName(name) || uploadnames::isSubtitleName(name))
            jobs.append({QUuid::createUuid(), url, name});
    }
    // Files of an unsupported type only: 5 picked and 3 supported give 2. Duplicates are counted
    // later, when the queue is known.
    const qint64 skipped = urls.size() - jobs.size();
    if (jobs.isEmpty()) {
        statusMessage.set(QStringLiteral("No supported video/subtitle files selected"));
        return;
    }
    launchMainThreadTask(shared_from_this(), &DwexMacModel::queueUploadsFromPickerTask, jobs,
                         skipped);
}

QCoro::Task<> DwexMacModel::queueUploadsFromPickerTask(QList<UploadJob> jobs, qint64 skipped) {
    // Comes before queueing, since enqueueUploadJobs starts announcing videos to the TV at once.
    // If it is refused, nothing is queued.
    const bool authorized = co_await ensureControlAuthorized(QStringLiteral("upload"));
    if (!authorized)
        co_return;
    // What enqueueUploadJobs did not accept was a duplicate or had a blank name, so the difference
    // serves as the duplicate count.
    const qint64 accepted = enqueueUploadJobs(jobs);
    statusMessage.set(pickerOutcome(accepted, jobs.size() - accepted, skipped));
}

void DwexMacModel::queueSubtitleUpload(const QUrl& fileURL, const QString& remoteName) {
    if (!selectedBaseURL()) {
        statusMessage.set(QStringLiteral("Select a TV first"));
        return;
    }
    if (!uploadnames::isSubtitleName(remoteName)) {
        statusMessage.set(QStringLiteral("Selected file is not a supported subtitle type"));
        return;
    }
    launchMainThreadTask(shared_from_this(), &DwexMacModel::queueSubtitleUploadTask, fileURL,
                         remoteName);
}

QCoro::Task<> DwexMacModel::queueSubtitleUploadTask(QUrl fileURL, QString remoteName) {
    const bool authorized = co_await ensureControlAuthorized(QStringLiteral("upload"));
    if (!authorized)
        co_return;
    // With a single job the result is 1 or 0, and 0 is reported as a duplicate.
    const qint64 accepted = enqueueUploadJobs({{QUuid::createUuid(), fileURL, remoteName}});
    statusMessage.set(accepted >= 1 ? QStringLiteral("Queued subtitle upload: ") + remoteName
                                    : QStringLiteral("Subtitle is already uploading or queued: ") +
                                          remoteName);
}

// Puts the new jobs into the queue and the visible list, and returns how many were accepted.
// Filtering must come first, as jobs already in the queue would be found to be duplicates of
// themselves. Resuming comes last, when the rows that the loop will update by id exist.
qint64 DwexMacModel::enqueueUploadJobs(const QList<UploadJob>& jobs) {
    const QList<UploadJob> kept = filteredDuplicateUploadJobs(jobs);
    if (kept.isEmpty())
        return 0;
    QList<QUuid> ids;
    for (const UploadJob& job : kept)
        ids.append(job.id);
    // A mark left under one of these ids would end its job in transferUploadJob before the file is
    // sent.
    clearSingleCancelMarks(ids);
    pendingUploadJobs_.append(kept);
    startUploadPreflights(kept);
    QList<UploadListItem> rows = uploadListItems();
    for (const UploadJob& job : kept)
        rows.append({job.id, job.remoteName, UploadListItemState::queued, 0, 0});
    uploadListItems.set(std::move(rows));
    uploadQueueCount.set(pendingUploadJobs_.size());
    resumeUploadQueueIfNeeded(QStringLiteral("enqueueUploadJobs"));
    return kept.size();
}

// Drops jobs whose name is blank or already taken by a waiting job, a row or the current upload.
// Within one batch the first wins: with b.mkv waiting, A.mkv, a.mkv and B.mkv leave only A.mkv.
QList<UploadJob> DwexMacModel::filteredDuplicateUploadJobs(const QList<UploadJob>& jobs) const {
    QSet<QString> taken;
    const auto noteTaken = [&](const QString& name) {
        const QString key = duplicateKey(name);
        if (!key.isEmpty())
            taken.insert(key);
    };
    for (const UploadJob& job : pendingUploadJobs_)
        noteTaken(job.remoteName);
    for (const UploadListItem& row : uploadListItems())
        noteTaken(row.fileName);
    // The current job has already left the pending list, so its name is noted separately. Between
    // uploads it is empty and adds nothing.
    noteTaken(currentUploadFileName());

    QList<UploadJob> kept;
    for (const UploadJob& job : jobs) {
        const QString key = duplicateKey(job.remoteName);
        if (key.isEmpty() || taken.contains(key))
            continue;
        taken.insert(key);
        kept.append(job);
    }
    return kept;
}

void DwexMacModel::clearSingleCancelMarks(const QList<QUuid>& ids) {
    for (const QUuid& id : ids)
        singleCanceledUploadJobIDs_.remove(id);
}

// A QCoro task runs as soon as it is created, so videos are announced while they still wait in the
// queue; takeUploadPreflight collects the result later. Subtitles have no preflight.
void DwexMacModel::startUploadPreflights(const QList<UploadJob>& jobs) {
    if (!selectedBaseURL())
        return;
    for (const UploadJob& job : jobs) {
        if (!uploadnames::isVideoName(job.remoteName) || uploadPreflightTasks_.contains(job.id))
            continue;
        // The lambda captures nothing on purpose of lifetime: its object is gone after this
        // statement, while its parameters live on in the coroutine's frame. The token stored here
        // is the one dropUploadPreflight cancels.
        PreflightTask preflight;
        // The task keeps the model alive until its announcement has ended.
        preflight.result = std::make_shared<QCoro::Task<UploadPreflightResult>>(
            [](std::shared_ptr<DwexMacModel> self, UploadJob preflightJob,
               CancellationToken cancel) -> QCoro::Task<UploadPreflightResult> {
                co_return co_await self->prepareUploadPreflight(std::move(preflightJob),
                                                                std::move(cancel));
            }(shared_from_this(), job, preflight.cancel));
        uploadPreflightTasks_.insert(job.id, preflight);
    }
}

void DwexMacModel::setUploadListItemState(const QUuid& id, UploadListItemState state) {
    if (editUploadListItem(id, [state](UploadListItem& row) { row.state = state; }))
        reorderUploadListItems();
}

void DwexMacModel::reorderUploadListItems() {
    QList<UploadListItem> rows = uploadListItems();
    // Moves uploading rows to the front and keeps the order within both groups: waiting A, waiting
    // B, uploading C becomes C, A, B.
    std::stable_partition(rows.begin(), rows.end(), [](const UploadListItem& item) {
        return item.state == UploadListItemState::uploading;
    });
    uploadListItems.set(std::move(rows));
}

void DwexMacModel::updateUploadListItemProgress(const QUuid& id, double progress, double speed) {
    editUploadListItem(id, [&](UploadListItem& row) {
        row.progress = progress;
        row.speedBytesPerSecond = speed >= 0 ? speed : 0; // NaN fails the test too
    });
}

// Changes a copy of the list and stores it through set, so that the change is made in one step.
// Returns false when the row is gone, as it may be for progress that arrives after a cancel.
bool DwexMacModel::editUploadListItem(const QUuid& id,
                                      const std::function<void(UploadListItem&)>& edit) {
    QList<UploadListItem> rows = uploadListItems();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const UploadListItem& item) { return item.id == id; });
    if (row == rows.end())
        return false;
    edit(*row);
    uploadListItems.set(std::move(rows));
    return true;
}

void DwexMacModel::removeUploadListItems(const QUuid& id) {
    QList<UploadListItem> rows = uploadListItems();
    rows.removeIf([&](const UploadListItem& item) { return item.id == id; });
    uploadListItems.set(std::move(rows));
}

// A waiting job is removed here completely. The current one is only marked and its transfer
// cancelled; transferUploadJob then removes the row and the mark and reports the end. An unknown
// id, such as that of a finished job, is ignored.
void DwexMacModel::cancelUpload(const QUuid& id) {
    if (currentUploadJobID_ == id) {
        // The mark is needed besides the cancelled transfer, because the job may still be waiting
        // for its preflight, with no transfer begun.
        singleCanceledUploadJobIDs_.insert(id);
        cancelCurrentUploadTransfer();
        statusMessage.set(QStringLiteral("Canceling ") + currentUploadFileName() +
                          QStringLiteral("..."));
        return;
    }
    const auto waiting = std::find_if(pendingUploadJobs_.begin(), pendingUploadJobs_.end(),
                                      [&](const UploadJob& job) { return job.id == id; });
    if (waiting == pendingUploadJobs_.end())
        return;
    // Copied first, as erasing the job makes the iterator invalid.
    const QString name = waiting->remoteName;
    pendingUploadJobs_.erase(waiting);
    dropUploadPreflight(id);
    uploadQueueCount.set(pendingUploadJobs_.size());
    removeUploadListItems(id);
    statusMessage.set(QStringLiteral("Removed ") + name + QStringLiteral(" from upload queue"));
}

void DwexMacModel::dropUploadPreflight(const QUuid& id) {
    const auto preflight = uploadPreflightTasks_.constFind(id);
    if (preflight == uploadPreflightTasks_.constEnd())
        return;
    // Must precede the erase, after which the token can no longer be reached through the iterator.
    preflight->cancel.cancel();
    uploadPreflightTasks_.erase(preflight);
}

// True as soon as one file of the group matches the current upload, a waiting job or a row in the
// list.
bool DwexMacModel::isUploadInProgress(const FileGroup& group) const {
    // Between uploads the current name is empty and must not be compared with file names.
    const bool hasCurrent = !duplicateKey(currentUploadFileName()).isEmpty();
    for (const RemoteFile& file : group.allFiles()) {
        if (hasCurrent && uploadnames::namesMatch(file.name, currentUploadFileName()))
            return true;
        for (const UploadJob& job : pendingUploadJobs_) {
            if (uploadnames::namesMatch(file.name, job.remoteName))
                return true;
        }
        for (const UploadListItem& row : uploadListItems()) {
            if (uploadnames::namesMatch(file.name, row.fileName))
                return true;
        }
    }
    return false;
}

void DwexMacModel::resumeUploadQueueIfNeeded(const QString& /*trigger*/) {
    if (processingUploadQueue_ || pendingUploadJobs_.isEmpty())
        return;
    launchMainThreadTask(shared_from_this(), &DwexMacModel::processUploadQueue);
}

QCoro::Task<> DwexMacModel::processUploadQueue() {
    // Checked again although resumeUploadQueueIfNeeded has done so: two tasks may be launched
    // before the first has set the flag, and only one loop may take jobs. Nothing suspends between
    // this check and setting the flag.
    if (processingUploadQueue_)
        co_return;
    processingUploadQueue_ = true;
    qint64 uploaded = 0;
    qint64 failed = 0;
    // The list is looked at anew in each round, so jobs queued during a transfer are handled in
    // the same run. Nothing suspends between the last look and finishUploadQueue resetting the
    // flag, so no job is left behind in between.
    while (!pendingUploadJobs_.isEmpty()) {
        const UploadJob job = pendingUploadJobs_.takeFirst();
        beginUploadJob(job);
        const UploadOutcome outcome = co_await transferUploadJob(job);
        // Cancelled jobs count as neither uploaded nor failed.
        if (outcome == UploadOutcome::uploaded)
            ++uploaded;
        else if (outcome == UploadOutcome::failed)
            ++failed;
        currentUploadJobID_.reset();
        currentUploadFileName.set({});
    }
    finishUploadQueue(uploaded, failed);
}

// Called after the job has left the pending list, so the count shows only those still waiting.
void DwexMacModel::beginUploadJob(const UploadJob& job) {
    uploadQueueCount.set(pendingUploadJobs_.size());
    isUploading.set(true);
    uploadProgress.set(0);
    uploadSpeedBytesPerSecond.set(0);
    // Forgets the last sample of the previous file; otherwise the first speed of this one would be
    // worked out from another file's bytes.
    uploadSpeedLastSampleAtMs_.reset();
    uploadSpeedLastSentBytes_ = 0;
    // Set before the transfer first suspends: from then on cancelUpload can find this job only by
    // this id.
    currentUploadJobID_ = job.id;
    currentUploadFileName.set(job.remoteName);
    setUploadListItemState(job.id, UploadListItemState::uploading);
    statusMessage.set(QStringLiteral("Uploading ") + job.remoteName);
}

QCoro::Task<UploadPreflightResult> DwexMacModel::takeUploadPreflight(UploadJob job) {
    if (!uploadnames::isVideoName(job.remoteName))
        co_return UploadPreflightResult{};
    // Takes the entry out, so each preflight is used once, and the local copy keeps the task alive
    // while it is awaited. A video without one, for instance because no TV was selected when it
    // was queued, is announced now.
    const auto stored = uploadPreflightTasks_.take(job.id);
    if (!stored.result)
        co_return co_await prepareUploadPreflight(job);
    co_return co_await *stored.result;
}

// Takes one job from its preflight to an outcome. Request failures end here as a status message
// and an outcome, so the loop goes on with the next job. The row and any cancel mark are removed
// whichever way the job ends.
QCoro::Task<DwexMacModel::UploadOutcome> DwexMacModel::transferUploadJob(UploadJob job) {
    const UploadPreflightResult preflight = co_await takeUploadPreflight(job);
    // A cancel that came while the job waited for its preflight ends it here,
    // before any byte of the file is sent.
    if (singleCanceledUploadJobIDs_.remove(job.id)) {
        removeUploadListItems(job.id);
        statusMessage.set(QStringLiteral("Canceled ") + job.remoteName);
        co_return UploadOutcome::cancelled;
    }
    // The TV that took the preflight must be the one that gets the file.
    const bool sent = preflight.sent && isSelectedDevice(preflight.deviceKey);
    // Tells the upload whether the TV already has a thumbnail from here. If the preflight failed
    // or went to a TV that is no longer selected, this is false and the thumbnail follows as a
    // sidecar.
    const bool expectsClientThumbnail = sent && preflight.thumbnailPayload.has_value();
    try {
        const QString storedName = co_await uploadSingle(
            job.sourceURL, job.remoteName, expectsClientThumbnail, uploadIDText(job.id));
        // Uses the name uploadSingle returned, which may differ from the one asked for; the
        // thumbnail has to go with the file as stored.
        if (!sent && preflight.thumbnailPayload && uploadnames::isVideoName(storedName))
            co_await uploadThumbnailSidecar(*preflight.thumbnailPayload, storedName);
        // A cancel that came too late is dropped: the file has arrived and counts as uploaded.
        singleCanceledUploadJobIDs_.remove(job.id);
        removeUploadListItems(job.id);
        co_return UploadOutcome::uploaded;
    } catch (const RequestError& error) {
        // Read before deciding, because a cancelled transfer may surface as another kind of error;
        // the mark then still makes it a cancel and not a failure.
        const bool marked = singleCanceledUploadJobIDs_.remove(job.id);
        removeUploadListItems(job.id);
        dropUploadPreflight(job.id);
        if (marked || error.kind() == RequestError::Kind::Cancelled) {
            statusMessage.set(QStringLiteral("Canceled ") + job.remoteName);
            co_return UploadOutcome::cancelled;
        }
        statusMessage.set(QStringLiteral("Upload failed for ") + job.remoteName +
                          QStringLiteral(": ") + error.text());
        co_return UploadOutcome::failed;
    }
}

// Returns the upload state to idle and sums up the run: 3 uploaded and 1 failed read "Upload queue
// finished: 3 uploaded, 1 failed". This replaces the message of the last job.
void DwexMacModel::finishUploadQueue(qint64 uploaded, qint64 failed) {
    processingUploadQueue_ = false;
    isUploading.set(false);
    uploadProgress.set(0);
    uploadSpeedBytesPerSecond.set(0);
    currentUploadJobID_.reset();
    currentUploadFileName.set({});
    uploadQueueCount.set(0);
    QString outcome = QStringLiteral("Upload queue finished: %1 uploaded").arg(uploaded);
    if (failed != 0)
        outcome += QStringLiteral(", %1 failed").arg(failed);
    statusMessage.set(outcome);
    // Runs on its own, after the flag has been reset, so new uploads need not wait for the library
    // to load.
    launchMainThreadTask(shared_from_this(), &DwexMacModel::refreshLibraryAfterUploadQueue);
}

QCoro::Task<> DwexMacModel::refreshLibraryAfterUploadQueue() {
    co_await loadLibrary(true, true, false);
}
