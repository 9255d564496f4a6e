#pragma once

#include "playback/SavePanel.h"

#include <QPointer>
#include <QWidget>

// The save dialog of downloads: a file dialog, modal to its window only, so that
// the window's polling and transfers go on while it is open.
class FileDialogSavePanel : public SavePanel {
public:
    // The window the dialog belongs to; until one is set the dialog has none.
    void setWindow(QWidget* window) { window_ = window; }

    QCoro::Task<std::optional<QUrl>> chooseDestination(SavePanelOptions options) override;

private:
    QPointer<QWidget> window_;
};
