#include "views/DeleteConfirmation.h"

#include "views/CoalescedRefresh.h"
#include "views/ConfirmationAlert.h"
#include "views/SelectedDeviceKey.h"

#include <QWidget>

DeleteConfirmation::DeleteConfirmation(std::shared_ptr<DwexMacModel> model, QWidget* window)
    : QObject(window), model_(std::move(model)), window_(window) {
    new CoalescedRefresh(model_.get(), this, [this] { render(); });
}

QString DeleteConfirmation::deleteAlertMessage(const FileGroup& group) {
    return QStringLiteral("This will delete %1 file(s) from the TV, including subtitles linked to ")
               .arg(group.allFiles().size()) +
           u'"' + group.title + QStringLiteral("\".");
}

void DeleteConfirmation::request(const FileGroup& group) {
    pendingDeleteGroup_ = group;
    deviceKey_ = selectedDeviceKey(*model_);
    if (alert_)
        alert_->setText(deleteAlertMessage(group));
    else
        present();
}

void DeleteConfirmation::present() {
    alert_ = makeConfirmationAlert(window_, QStringLiteral("Delete media from TV?"),
                                   deleteAlertMessage(*pendingDeleteGroup_),
                                   QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    alert_->setObjectName(QStringLiteral("deleteAlert"));
    // The answer is taken as the alert closes, for the group it showed then: a
    // request that comes later, even within the same turn, opens an alert of its own.
    QMessageBox* alert = alert_;
    connect(alert, &QDialog::finished, this, [this, alert] { answer(alert); });
    alert_->open();
}

void DeleteConfirmation::answer(QMessageBox* alert) {
    const std::optional<FileGroup> group = std::exchange(pendingDeleteGroup_, std::nullopt);
    const bool onAskedTV = deviceKey_ && selectedDeviceKey(*model_) == deviceKey_;
    alert_ = nullptr;
    alert->deleteLater();
    if (wasConfirmed(*alert) && group && onAskedTV)
        deleteFromAskedTV(model_, *group);
}

// Started at once rather than at the next turn: the deletion takes its TV when it
// starts, and by the next turn another TV may be selected. The model reports how
// it went in the status line.
QCoro::Task<> DeleteConfirmation::deleteFromAskedTV(std::shared_ptr<DwexMacModel> model,
                                                    FileGroup group) {
    try {
        co_await model->deleteGroup(std::move(group));
    } catch (...) {
    }
}

void DeleteConfirmation::render() {
    if (alert_ && selectedDeviceKey(*model_) != deviceKey_)
        alert_->reject();
}
