#pragma once

#include "model/DwexMacModel.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

// The sheet in which the user types the 3-digit code that the TV shows, then has the TV check
// it or cancels the pairing. The window shows and hides it; the sheet tells the window when the
// pairing has come to an end here (pairingFinished) or the user has put the sheet away
// (dismissedByUser).
class PairingSheet : public QDialog {
    Q_OBJECT
public:
    PairingSheet(std::shared_ptr<DwexMacModel> model, QWidget* parent);

    // The code as typed: at most three numeric characters.
    QString code() const;
    void clearCode();

    // Escape and the window's close button: the sheet goes away and keeps the code.
    void reject() override;

signals:
    // The TV accepted the code, or the user cancelled the pairing, whatever the TV answered.
    void pairingFinished();
    void dismissedByUser();

private:
    void render();
    void keepOnlyThePairingCode();
    void updateVerifyButton();
    void startVerifying();
    void startCancelling();

    static QCoro::Task<> verify(QPointer<PairingSheet> sheet, std::shared_ptr<DwexMacModel> model,
                                QString code);
    static QCoro::Task<> cancel(QPointer<PairingSheet> sheet, std::shared_ptr<DwexMacModel> model);

    std::shared_ptr<DwexMacModel> model_;
    QLabel* validityLine_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    QPushButton* verifyButton_ = nullptr;
    QLabel* statusLine_ = nullptr;
    // Each check spends one of the few attempts that the TV allows, so a second click while one
    // is under way must not start another.
    bool isVerifying_ = false;
};
