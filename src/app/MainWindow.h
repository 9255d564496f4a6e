#pragma once

#include "app/DevicePolling.h"
#include "model/DwexMacModel.h"

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

class BottomBar;
class CoalescedRefresh;
class LibraryPanel;
class NoTVScreen;
class PairingSheet;
class QLineEdit;
class QStackedWidget;
class TVSidebar;

// One main window with the model it owns for its whole life: the TV sidebar,
// the library (or the no-TV screen) with the bottom bar, the toolbar search,
// the pairing sheet, and the polling of the selected TV.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // A window for the application: its model keeps tokens in `credentials` and
    // asks where downloads go with a save dialog on this window.
    static std::unique_ptr<MainWindow> open(std::shared_ptr<CredentialStore> credentials);

    explicit MainWindow(std::shared_ptr<DwexMacModel> model,
                        std::chrono::milliseconds pollPause = DevicePolling::kDefaultPause,
                        QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeSidebarColumn();
    QWidget* makeDetailColumn();
    void makeSearchToolbar();
    void render();
    void onSelectedDeviceChange();
    void onRequiresPairingChange(bool demanded);
    void requestPairingSheet(bool presented);
    void applyPairingSheetRule();

    std::shared_ptr<DwexMacModel> model_;
    DevicePolling polling_;
    CoalescedRefresh* refresh_ = nullptr;
    TVSidebar* sidebar_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    NoTVScreen* noTVScreen_ = nullptr;
    LibraryPanel* libraryPanel_ = nullptr;
    BottomBar* bottomBar_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    PairingSheet* pairingSheet_ = nullptr;

    // View state.
    bool isPairingSheetPresented_ = false;
    bool hasAppeared_ = false;
    // What the last render saw, for the change hooks.
    std::optional<QString> renderedDeviceKey_;
    bool renderedRequiresPairing_ = false;
};
