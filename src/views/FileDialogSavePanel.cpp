/*
 * Opens a save dialog without blocking, suspends the coroutine until the dialog finishes or is
 * destroyed, and turns its state into a URL or none.
 */
#include "views/FileDialogSavePanel.h"

#include "views/DialogFinished.h"

#include <QFileDialog>

namespace {

QFileDialog* makeSaveDialog(QWidget* window, const SavePanelOptions& options) {
    auto* dialog = new QFileDialog(window, options.title);
    dialog->setObjectName(QStringLiteral("saveDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(options.suggestedName);
    if (!options.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.prompt);
    return dialog;
}

} // namespace

QCoro::Task<std::optional<QUrl>> FileDialogSavePanel::chooseDestination(SavePanelOptions options) {
    // A QPointer, because the window may delete the dialog while the coroutine waits.
    QPointer<QFileDialog> dialog = makeSaveDialog(window_, options);
    dialog->open();
    const std::optional<int> result = co_await dialogFinished(dialog.data());
    // Gone with its window: nothing was chosen.
    if (!dialog)
        co_return std::nullopt;
    // The selection is read before the dialog is let go, and deleteLater() comes before the
    // outcome is judged, so a cancelled dialog is released too.
    const QList<QUrl> chosen = dialog->selectedUrls();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}
