#pragma once

#include "model/DwexMacModel.h"
#include "views/TVTileBadge.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QFileDialog;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class StorageStatusBadge;

// The strip at the foot of the detail column: the upload button with the selected
// TV's storage and where uploads go, the progress of a move between the TV's
// storages, the status line, the library sync indicator and, while the TV asks
// this desktop to pair, a banner with the way to do so.
class BottomBar : public QWidget {
    Q_OBJECT
public:
    // Makes the dialog that the upload button opens; the bar sets it up and opens
    // it. Tests give their own so that they can choose the files.
    using UploadDialogFactory = std::function<QFileDialog*(QWidget* parent)>;

    static constexpr int kMoveProgressWidth = 180;
    static constexpr int kMoveProgressSteps = 1000;

    explicit BottomBar(std::shared_ptr<DwexMacModel> model, QWidget* parent = nullptr);

    void setUploadDialogFactory(UploadDialogFactory factory);

    // The name filters of the upload dialog: the videos the TV takes, then any file,
    // which the model sorts out by extension.
    static QStringList uploadNameFilters();

signals:
    // "Enter pairing code" was pressed: the window shows its pairing sheet.
    void enterPairingCodeRequested();

private:
    QLayout* makeUploadRow();
    QWidget* makeMoveGroup();
    QWidget* makeSyncRow();
    QWidget* makePairingBanner();

    void render();
    void renderUploadButton(bool enabled);
    void renderStorageBadges(const QList<TVTileBadge>& badges);
    void renderMove();
    void renderPairingBanner();

    void presentUploadDialog();
    void cancelPairing();
    static QCoro::Task<> queueChosenFiles(QPointer<QFileDialog> dialog,
                                          std::shared_ptr<DwexMacModel> model);

    std::shared_ptr<DwexMacModel> model_;
    UploadDialogFactory uploadDialogFactory_;

    QPushButton* uploadButton_ = nullptr;
    QHBoxLayout* storageBadgeRow_ = nullptr;
    QList<StorageStatusBadge*> storageBadges_;
    StorageStatusBadge* hintBadge_ = nullptr;
    StorageStatusBadge* targetBadge_ = nullptr;

    QWidget* moveGroup_ = nullptr;
    QLabel* moveTitle_ = nullptr;
    QProgressBar* moveProgress_ = nullptr;
    QLabel* movePercent_ = nullptr;
    QLabel* moveSpeed_ = nullptr;

    QLabel* statusLine_ = nullptr;
    QWidget* syncRow_ = nullptr;

    QWidget* pairingBanner_ = nullptr;
    QLabel* pairingValidUntil_ = nullptr;
};
