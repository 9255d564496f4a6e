#pragma once

#include "model/DwexMacModel.h"

#include <QMainWindow>
#include <memory>

// One main window with the model it owns for its whole life.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(std::shared_ptr<CredentialStore> credentials);

    DwexMacModel& model() { return *model_; }

private:
    std::shared_ptr<DwexMacModel> model_;
};
