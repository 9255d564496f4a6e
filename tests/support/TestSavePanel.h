#pragma once

#include "playback/SavePanel.h"

#include <QList>
#include <QUrl>
#include <optional>

// A save dialog that answers at once with the destination the test set, or
// with none as a dismissed dialog does, and remembers what it was shown.
class TestSavePanel : public SavePanel {
public:
    QCoro::Task<std::optional<QUrl>> chooseDestination(SavePanelOptions options) override;

    std::optional<QUrl> answer;
    QList<SavePanelOptions> shown;
};
