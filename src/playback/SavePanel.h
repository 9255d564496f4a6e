#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

// What the save dialog shows.
struct SavePanelOptions {
    QString title;
    QString suggestedName;
    QString prompt;
};

// The modal dialog in which the user picks where a download goes. The window
// supplies it; tests supply a destination of their own.
class SavePanel {
public:
    virtual ~SavePanel() = default;

    // The confirmed destination, or none when the user dismissed the dialog.
    virtual QCoro::Task<std::optional<QUrl>> chooseDestination(SavePanelOptions options) = 0;
};
