#include "app/MainWindow.h"

MainWindow::MainWindow(std::shared_ptr<CredentialStore> credentials)
    : model_(DwexMacModel::create(ModelServices::standard(std::move(credentials)))) {
    setWindowTitle(QStringLiteral("Yoxa Vodadereda"));
    resize(1100, 720);
}
