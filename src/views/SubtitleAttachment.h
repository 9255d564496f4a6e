#pragma once

#include "client/FileGroup.h"
#include "model/DwexMacModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QFileDialog;
class QMessageBox;
class QWidget;

// Attaching a subtitle file to a video of the library: the file dialog, and the
// question before the file is uploaded under the name that links it to the video.
// Both belong to the TV they were opened on: once another TV is selected they
// close, and nothing is queued.
class SubtitleAttachment : public QObject {
    Q_OBJECT
public:
    // Makes the dialog that attach() opens; this object sets it up and opens it.
    // Tests give their own so that they can choose the file.
    using DialogFactory = std::function<QFileDialog*(QWidget* parent)>;

    // The dialog and the alert open over `window`, which also owns this object.
    SubtitleAttachment(std::shared_ptr<DwexMacModel> model, QWidget* window);

    void setDialogFactory(DialogFactory factory);

    // Lets the user choose a subtitle file for the group's video. Nothing for a
    // group without a video; without a TV the status line says to select one.
    void attach(const FileGroup& group);

    // The subtitle files the TV takes, then any file, which the model refuses by
    // extension.
    static QStringList subtitleNameFilters();
    // Why the file would be uploaded under `proposedRemoteName`.
    static QString renameAlertMessage(const QString& proposedRemoteName);

private:
    void openDialog(const QString& videoName, const QString& deviceKey);
    void handleChosenFile(const QUrl& file, const QString& videoName, const QString& deviceKey);
    bool isAskedTVSelected(const QString& deviceKey) const;
    void render();

    static QCoro::Task<> awaitChosenFile(QPointer<SubtitleAttachment> self,
                                         QPointer<QFileDialog> dialog, QString videoName,
                                         QString deviceKey);
    static QCoro::Task<> awaitRenameAnswer(QPointer<SubtitleAttachment> self,
                                           QPointer<QMessageBox> alert, QUrl file,
                                           QString proposedRemoteName, QString deviceKey);

    std::shared_ptr<DwexMacModel> model_;
    QPointer<QWidget> window_;
    DialogFactory dialogFactory_;
    // What is open now, and for which TV.
    QPointer<QFileDialog> dialog_;
    QPointer<QMessageBox> renameAlert_;
    std::optional<QString> deviceKey_;
};
