/*
 * Runs one question at a time about one video's subtitle. attach() checks for a video and a
 * selected TV, openDialog() shows the file dialog, and a coroutine passes the chosen file to
 * handleChosenFile(), which queues the upload or opens the rename alert with a second coroutine
 * waiting on it. The device key travels with each step and is compared again before anything is
 * queued, while render() closes what is open after the selection changes.
 */
#include "views/SubtitleAttachment.h"

#include "upload/UploadNames.h"
#include "views/CoalescedRefresh.h"
#include "views/ConfirmationAlert.h"
#include "views/DialogFinished.h"
#include "views/SelectedDeviceKey.h"

#include <QFileDialog>

SubtitleAttachment::SubtitleAttachment(std::shared_ptr<DwexMacModel> model, QWidget* window)
    : QObject(window), model_(std::move(model)), window_(window),
      dialogFactory_([](QWidget* dialogParent) { return new QFileDialog(dialogParent); }) {
    new CoalescedRefresh(model_.get(), this, [this] { render(); });
}

void SubtitleAttachment::setDialogFactory(DialogFactory factory) {
    dialogFactory_ = std::move(factory);
}

QStringList SubtitleAttachment::subtitleNameFilters() {
    QStringList extensions = uploadnames::supportedSubtitleExtensions().values();
    // Sorted for a steady order: "srt" and "ass" become "*.ass *.srt".
    extensions.sort();
    for (QString& extension : extensions)
        extension.prepend(QStringLiteral("*."));
    return {QStringLiteral("Subtitle files (%1)").arg(extensions.join(u' ')),
            QStringLiteral("All files (*)")};
}

QString SubtitleAttachment::renameAlertMessage(const QString& proposedRemoteName) {
    return QStringLiteral("The selected subtitle filename does not match this video. It will be "
                          "uploaded as \"") +
           proposedRemoteName + QStringLiteral("\" so it links correctly.");
}

void SubtitleAttachment::attach(const FileGroup& group) {
    if (!group.video)
        return;
    const std::optional<QString> deviceKey = selectedDeviceKey(*model_);
    if (!deviceKey) {
        model_->setStatusMessage(QStringLiteral("Select a TV first"));
        return;
    }
    // Both are window-modal: the rows cannot ask again while either is open.
    if (dialog_ || renameAlert_)
        return;
    openDialog(group.video->name, *deviceKey);
}

void SubtitleAttachment::openDialog(const QString& videoName, const QString& deviceKey) {
    QFileDialog* dialog = dialogFactory_(window_);
    dialog->setObjectName(QStringLiteral("subtitleDialog"));
    dialog->setWindowTitle(QStringLiteral("Attach Subtitle"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(subtitleNameFilters());
    dialog->setWindowModality(Qt::WindowModal);
    // Stored before open(), so that attach() and render() find the dialog from the moment it
    // shows.
    dialog_ = dialog;
    // Stays set after the dialog closes, so render() guards the alert that may follow with the
    // same key.
    deviceKey_ = deviceKey;
    dialog->open();
    awaitChosenFile(this, dialog, videoName, deviceKey);
}

// Static, with its arguments by value: the coroutine outlives the call that started it, so
// references to the caller's strings would dangle, and the QPointers turn null if this object or
// the dialog is destroyed during the wait.
QCoro::Task<> SubtitleAttachment::awaitChosenFile(QPointer<SubtitleAttachment> self,
                                                  QPointer<QFileDialog> dialog, QString videoName,
                                                  QString deviceKey) {
    const std::optional<int> result = co_await dialogFinished(dialog.data());
    if (!dialog)
        co_return;
    const QList<QUrl> chosen = dialog->selectedUrls();
    dialog->deleteLater();
    if (self && result == QDialog::Accepted && !chosen.isEmpty())
        self->handleChosenFile(chosen.first(), videoName, deviceKey);
}

// A file whose name differs from the one that links it to the video only in
// letter case goes under the linking name without a question.
void SubtitleAttachment::handleChosenFile(const QUrl& file, const QString& videoName,
                                          const QString& deviceKey) {
    // render() may not have run yet after a change of TV, so the key is compared here too.
    if (!isAskedTVSelected(deviceKey))
        return;
    const QString proposed = uploadnames::subtitleName(videoName, file);
    const QString chosenName = uploadnames::lastPathComponent(file.path());
    // With "Film.srt" proposed, "FILM.SRT" is queued at once, while "other.srt" brings up the
    // alert.
    if (chosenName.compare(proposed, Qt::CaseInsensitive) == 0) {
        model_->queueSubtitleUpload(file, proposed);
        return;
    }
    QMessageBox* alert = makeConfirmationAlert(
        window_, QStringLiteral("Subtitle name mismatch"), renameAlertMessage(proposed),
        QStringLiteral("Attach & Rename"), QMessageBox::AcceptRole);
    alert->setObjectName(QStringLiteral("subtitleRenameAlert"));
    renameAlert_ = alert;
    alert->open();
    awaitRenameAnswer(this, alert, file, proposed, deviceKey);
}

QCoro::Task<> SubtitleAttachment::awaitRenameAnswer(QPointer<SubtitleAttachment> self,
                                                    QPointer<QMessageBox> alert, QUrl file,
                                                    QString proposedRemoteName, QString deviceKey) {
    co_await dialogFinished(alert.data());
    if (!alert)
        co_return;
    // Read while the alert still exists; deleteLater() removes it once control is back in the
    // event loop.
    const bool confirmed = wasConfirmed(*alert);
    alert->deleteLater();
    if (self && confirmed && self->isAskedTVSelected(deviceKey))
        self->model_->queueSubtitleUpload(file, proposedRemoteName);
}

bool SubtitleAttachment::isAskedTVSelected(const QString& deviceKey) const {
    // Without a selected TV the optional is empty and equals no key, not even an empty one.
    return selectedDeviceKey(*model_) == deviceKey;
}

void SubtitleAttachment::render() {
    if (!deviceKey_ || isAskedTVSelected(*deviceKey_))
        return;
    // A rejected dialog does not count as accepted, so its coroutine ends without passing a file
    // on.
    if (dialog_)
        dialog_->reject();
    if (renameAlert_)
        renameAlert_->reject();
}
