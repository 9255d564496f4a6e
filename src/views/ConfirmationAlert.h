#pragma once

#include <QMessageBox>
#include <QString>

// A window-modal question over `window`: "Cancel" (also Escape) and one button
// that confirms, with its texts shown literally. The caller opens it with open().
// A destructive confirmation leaves Cancel as the default button, so that Return
// alone does not confirm it.
QMessageBox* makeConfirmationAlert(QWidget* window, const QString& title, const QString& message,
                                   const QString& confirmText, QMessageBox::ButtonRole confirmRole);

// Whether the alert ended with its confirming button; any other way it closed
// (Cancel, Escape, being closed) is no.
bool wasConfirmed(const QMessageBox& alert);
