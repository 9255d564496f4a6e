// Downloading a TV file to a place the user picks.
#include "model/DwexMacModel.h"
#include "model/Text.h"
#include "model/WholePercent.h"
#include "playback/DownloadTask.h"
#include "upload/UploadNames.h"

#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace {

const QString kDownloadPath = QStringLiteral("api/files/download");
const QString kFallbackSaveName = QStringLiteral("download");

QString downloadProgressText(const QString& name, int percent) {
    return QStringLiteral("Downloading ") + name + QStringLiteral("... ") +
           QString::number(percent) + u'%';
}

} // namespace

// Runs one download from the menu choice to the final status text. The base URL is read before the
// first wait, so the transfer stays with the TV that was selected at the start, even if the
// selection changes while the user is still in the dialog.
QCoro::Task<> DwexMacModel::downloadFile(QString name) {
    const std::optional<QUrl> baseURL = selectedBaseURL();
    if (!baseURL) {
        statusMessage.set(QStringLiteral("Select a TV first"));
        co_return;
    }
    const bool authorized = co_await ensureControlAuthorized(QStringLiteral("download"));
    if (!authorized)
        co_return;
    // Checked before the dialog opens, so that nobody picks a place for a download that cannot
    // start.
    if (isDownloading()) {
        statusMessage.set(QStringLiteral("Another download is already in progress"));
        co_return;
    }
    const std::optional<QUrl> destinationURL = co_await chooseDownloadDestination(name);
    if (!destinationURL) {
        statusMessage.set(QStringLiteral("Download canceled"));
        co_return;
    }
    // Another download may have begun while the dialog was open.
    if (isDownloading()) {
        statusMessage.set(QStringLiteral("Another download is already in progress"));
        co_return;
    }

    // Nothing is awaited between the check above and this line, so two calls cannot both pass the
    // check. Keep it that way when adding steps.
    isDownloading.set(true);
    currentDownloadProgress.set(0);
    currentDownloadFileName.set(name);
    statusMessage.set(downloadProgressText(name, 0));
    try {
        co_await fetchDownload(name, *baseURL, *destinationURL);
        statusMessage.set(QStringLiteral("Downloaded ") + name);
    } catch (const RequestError& error) {
        // This kind comes from cancelDownload by way of the task's watchdog and gets the same text
        // as a dismissed dialog.
        statusMessage.set(error.kind() == RequestError::Kind::Cancelled
                              ? QStringLiteral("Download canceled")
                              : QStringLiteral("Download failed for ") + name +
                                    QStringLiteral(": ") + error.text());
    }
    resetDownloadState();
}

// A missing panel, a dismissed dialog and an empty URL all come back as none, which downloadFile
// reports as a cancelled download.
QCoro::Task<std::optional<QUrl>> DwexMacModel::chooseDownloadDestination(QString name) {
    if (!services_.savePanel)
        co_return std::nullopt;
    SavePanelOptions options{QStringLiteral("Download from TV"), suggestedDownloadName(name),
                             QStringLiteral("Download")};
    // The coroutine holds its own share of the panel, which keeps it alive while the dialog is
    // open.
    const std::shared_ptr<SavePanel> panel = services_.savePanel;
    std::optional<QUrl> chosen = co_await panel->chooseDestination(std::move(options));
    if (chosen && chosen->isEmpty())
        co_return std::nullopt;
    co_return chosen;
}

// Keeps only what follows the last slash or backslash: "shows/ep1.mkv" has its slash at 5, so the
// name starts at 6 and becomes "ep1.mkv". Without a separator both searches give -1 and the whole
// name is kept.
QString DwexMacModel::suggestedDownloadName(const QString& name) {
    const QString component = text::withoutControlAndFormatCharacters(
        name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1));
    // Leading dots would hide the file; blanks at either end cannot be seen.
    const auto firstKept = std::find_if(component.cbegin(), component.cend(),
                                        [](QChar c) { return c != u'.' && !c.isSpace(); });
    // A name of nothing but dots and blanks leaves firstKept at the end; the slice is then empty
    // and the fallback name is used.
    const QString kept = text::trimmed(component.sliced(firstKept - component.cbegin()));
    return kept.isEmpty() ? kFallbackSaveName : kept;
}

// Returns normally only when the TV answered with success and the file is in place; everything
// else leaves as an exception for downloadFile to word.
QCoro::Task<> DwexMacModel::fetchDownload(QString name, QUrl baseURL, QUrl destinationURL) {
    const QUrl url = ApiUrl::make(baseURL, kDownloadPath, {{QStringLiteral("name"), name}});
    if (!url.isValid())
        throw RequestError(RequestError::Kind::BadURL);
    HttpRequest request(url);
    request.timeoutSeconds = downloadInactivityLimitSeconds_;
    applyAuthHeaders(request, baseURL);

    const DownloadTaskResult result = co_await downloadSingle(std::move(request), destinationURL);
    // Comes before the status check, so that a refusal's headers are looked at too.
    captureAuthToken(result.response, baseURL);
    const int status = result.response.statusCode;
    // A refusal is not a transport error, so it gets this far as a plain reply. A 401, for
    // instance, is first passed to handleAuthFailure and then thrown with its status.
    if (!result.response.isSuccess()) {
        const QString message = downloadErrorMessage(status);
        handleAuthFailure(status, message);
        throw UploadFailure(message, status);
    }
}

QCoro::Task<DwexMacModel::DownloadTaskResult> DwexMacModel::downloadSingle(HttpRequest request,
                                                                           QUrl destinationURL) {
    if (!destinationURL.isLocalFile() || destinationURL.toLocalFile().isEmpty())
        throw UploadFailure(QStringLiteral("Download failed: missing destination path"), 0);
    DownloadTask* task = startDownloadTask(request, destinationURL);
    co_await qCoro(task, &DownloadTask::finished);
    // This only queues the deletion for the event loop. Nothing is awaited before the next line
    // has read the task, so the reference is still valid there.
    task->deleteLater();
    co_return settleDownloadTask(*task);
}

// Everything is registered before the reply can report anything: Qt delivers
// its signals from the event loop, which does not run in between.
DownloadTask* DwexMacModel::startDownloadTask(const HttpRequest& request,
                                              const QUrl& destinationURL) {
    currentDownloadMoveError_.reset();
    // Each task gets a new number, so a late signal from an earlier task no longer matches the
    // current one.
    const int taskID = ++lastDownloadTaskID_;
    auto* task = new DownloadTask(taskID, downloadSession(), request, destinationURL.toLocalFile(),
                                  &downloadSession());
    connect(task, &DownloadTask::progressed, this, [this, taskID](qint64 written, qint64 expected) {
        handleDownloadProgress(taskID, written, expected);
    });
    // Connected before the download awaits the same signal, so the outcome is
    // recorded before the download reads it.
    connect(task, &DownloadTask::finished, this,
            [this, task] { recordDownloadMoveOutcome(*task); });
    currentDownloadTask_ = task;
    currentDownloadTaskID_ = taskID;
    return task;
}

void DwexMacModel::handleDownloadProgress(int taskID, qint64 written, qint64 expected) {
    if (currentDownloadTaskID_ == taskID)
        updateDownloadProgress(written, expected);
}

void DwexMacModel::recordDownloadMoveOutcome(const DownloadTask& task) {
    if (currentDownloadTaskID_ == task.id())
        currentDownloadMoveError_ = task.fileError();
}

// Takes the recorded file error out of the member, so it cannot be blamed on a later download,
// then picks one outcome: transport error first, file error second, reply last. When the disk
// fills up, the task stops reading and reports no transport error, so the file error is the one
// thrown.
DwexMacModel::DownloadTaskResult DwexMacModel::settleDownloadTask(const DownloadTask& task) {
    const std::optional<UploadFailure> moveError = std::exchange(currentDownloadMoveError_, {});
    // Must come before the throws below: the task is already due for deletion, and cancelDownload
    // would otherwise still reach it through the pointer.
    if (currentDownloadTaskID_ == task.id()) {
        currentDownloadTask_ = nullptr;
        currentDownloadTaskID_.reset();
    }
    if (const std::optional<RequestError> error = task.transportError())
        throw *error;
    if (moveError)
        throw *moveError;
    if (const std::optional<HttpReply> reply = task.httpReply())
        return {*reply};
    // Reached when the transfer ended without an error and without an HTTP status.
    throw UploadFailure(QStringLiteral("Download failed: invalid server response"), 0);
}

// Only asks the task to end. The download state is reset by downloadFile, once the cancelled error
// has come back through the awaited calls.
void DwexMacModel::cancelDownload() {
    if (!isDownloading())
        return;
    if (currentDownloadTask_)
        currentDownloadTask_->cancel();
    statusMessage.set(QStringLiteral("Canceling download..."));
}

// An unknown length arrives as -1 and an empty file as 0; both leave the progress as it is, which
// also rules out a division by zero.
void DwexMacModel::updateDownloadProgress(qint64 written, qint64 expected) {
    if (expected < 1)
        return;
    // 512 of 2048 bytes give 0.25. The clamp holds the value at 1 if more arrives than was
    // announced.
    currentDownloadProgress.set(
        std::clamp(static_cast<double>(written) / static_cast<double>(expected), 0.0, 1.0));
    if (!currentDownloadFileName().isEmpty())
        statusMessage.set(
            downloadProgressText(currentDownloadFileName(), wholePercent(written, expected)));
}

void DwexMacModel::resetDownloadState() {
    isDownloading.set(false);
    currentDownloadProgress.set(0);
    currentDownloadFileName.set(QString());
}

// Goes by file name alone, so the group counts as downloading when any one of its files matches
// the current name.
bool DwexMacModel::isDownloadInProgress(const FileGroup& group) const {
    if (!isDownloading())
        return false;
    // Held in a local so that both iterators come from the same list.
    const QList<RemoteFile> groupFiles = group.allFiles();
    return std::any_of(groupFiles.cbegin(), groupFiles.cend(), [this](const RemoteFile& file) {
        return uploadnames::namesMatch(currentDownloadFileName(), file.name);
    });
}

// prepareStreamURL uses these texts for a refused probe as well, so a change here also shows in
// local playback errors.
QString DwexMacModel::downloadErrorMessage(int statusCode) {
    switch (statusCode) {
    case 429:
        return kTooManyAuthAttemptsText;
    case 401:
        return kPairingRequiredText;
    default:
        return QStringLiteral("Download failed (HTTP %1).").arg(statusCode);
    }
}
