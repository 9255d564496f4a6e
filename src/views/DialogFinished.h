#pragma once

#include <QDialog>
#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

// Awaits a dialog shown with open(): its result code once it finishes, or none
// when it is destroyed first (closing the window deletes its open dialogs).
// Awaiting QDialog::finished alone would never return in that case.
//
// The awaiting coroutine resumes at a later turn of the event loop, not inside
// the dialog's signal: code that deletes the dialog, or the window around it,
// has returned by then, and QPointers to what went away read null.
QCoro::Task<std::optional<int>> dialogFinished(QPointer<QDialog> dialog);
