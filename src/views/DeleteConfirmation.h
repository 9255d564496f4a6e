#pragma once

#include "client/FileGroup.h"
#include "model/DwexMacModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QMessageBox;
class QWidget;

// The question before a library row's files are deleted from the TV. It belongs
// to the TV it was asked on: once another TV is selected the alert closes and
// nothing is deleted.
class DeleteConfirmation : public QObject {
    Q_OBJECT
public:
    // The alert opens over `window`, which also owns this object.
    DeleteConfirmation(std::shared_ptr<DwexMacModel> model, QWidget* window);

    // Asks about the group; a request while one is pending replaces the group
    // the open alert asks about. The caller refuses groups with an upload in
    // progress.
    void request(const FileGroup& group);

    // The group the open alert asks about; none once it has been answered.
    const std::optional<FileGroup>& pendingDeleteGroup() const { return pendingDeleteGroup_; }

    // "This will delete 3 file(s) from the TV, including subtitles linked to "Film"."
    static QString deleteAlertMessage(const FileGroup& group);

private:
    void present();
    void answer(QMessageBox* alert);
    void render();
    static QCoro::Task<> deleteFromAskedTV(std::shared_ptr<DwexMacModel> model, FileGroup group);

    std::shared_ptr<DwexMacModel> model_;
    QPointer<QWidget> window_;
    QPointer<QMessageBox> alert_;
    std::optional<FileGroup> pendingDeleteGroup_;
    std::optional<QString> deviceKey_;
};
