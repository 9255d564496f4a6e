/*
 * Builds the alert without showing it and later reads its outcome from the role of the clicked
 * button. Both functions rely on Cancel being the button with RejectRole.
 */
#include "views/ConfirmationAlert.h"

#include "views/PlainText.h"

#include <QPushButton>

QMessageBox* makeConfirmationAlert(QWidget* window, const QString& title, const QString& message,
                                   const QString& confirmText,
                                   QMessageBox::ButtonRole confirmRole) {
    auto* alert = new QMessageBox(window);
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(title);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(message);

    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* confirm = alert->addButton(buttonText(confirmText), confirmRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    alert->setEscapeButton(cancel);
    // With DestructiveRole Return lands on Cancel; with AcceptRole, for example, it confirms.
    alert->setDefaultButton(confirmRole == QMessageBox::DestructiveRole ? cancel : confirm);
    return alert;
}

bool wasConfirmed(const QMessageBox& alert) {
    QAbstractButton* clicked = alert.clickedButton();
    // clickedButton() is null when the alert closed without a button, so it is checked before its
    // role is asked for.
    return clicked && alert.buttonRole(clicked) != QMessageBox::RejectRole;
}
