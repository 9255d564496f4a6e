#pragma once

#include "model/DwexMacModel.h"

#include <QWidget>
#include <memory>

class LocalPlaybackPanel;

// The top of the library panel while a TV file plays on this computer: the
// local playback panel, inset from the sides and the top, with a divider line
// below it. It shows itself only while the model has a local session, fills
// the panel from the model and passes the panel's requests on to the model.
class LocalPlaybackSlot : public QWidget {
    Q_OBJECT
public:
    explicit LocalPlaybackSlot(std::shared_ptr<DwexMacModel> model, QWidget* parent = nullptr);

    LocalPlaybackPanel* panel() const { return panel_; }

private:
    void connectPanel();
    void render();

    std::shared_ptr<DwexMacModel> model_;
    LocalPlaybackPanel* panel_ = nullptr;
};
