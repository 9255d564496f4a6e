/*
 * Builds the main window and keeps its widgets in step with the model. Model changes come in
 * through the refresh object, which calls render(); render() compares the selected TV and the
 * pairing demand with what the last render saw, runs the hook for whichever changed, then picks
 * the page and applies the sheet rule. User actions on the sheet and the banner change the same
 * presentation flag that the hooks set. Polling starts with the first show, restarts when another
 * TV is selected and stops on close.
 */
#include "app/MainWindow.h"

#include "model/ModelServices.h"
#include "views/BottomBar.h"
#include "views/CoalescedRefresh.h"
#include "views/FileDialogSavePanel.h"
#include "views/LibraryPanel.h"
#include "views/NoTVScreen.h"
#include "views/PairingSheet.h"
#include "views/TVSidebar.h"
#include "views/UploadDropArea.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int kSidebarMinimumWidth = 260;
constexpr int kSidebarIdealWidth = 320;
constexpr int kSidebarMaximumWidth = 360;
constexpr QSize kMinimumSize(1040, 700);

// Selections are compared by id alone, so an endpoint that changes in other ways but keeps its id
// does not count as a new TV.
std::optional<QString> deviceKeyOf(const std::optional<TVEndpoint>& device) {
    if (!device)
        return std::nullopt;
    return device->id();
}

} // namespace

std::unique_ptr<MainWindow> MainWindow::open(std::shared_ptr<CredentialStore> credentials) {
    ModelServices services = ModelServices::standard(std::move(credentials));
    // The model needs the panel in its services and the window needs the model, so the panel is
    // created first and learns its window last. The pointer is shared because both this function
    // and the services hold it.
    auto savePanel = std::make_shared<FileDialogSavePanel>();
    services.savePanel = savePanel;
    auto window = std::make_unique<MainWindow>(DwexMacModel::create(std::move(services)));
    savePanel->setWindow(window.get());
    return window;
}

MainWindow::MainWindow(std::shared_ptr<DwexMacModel> model, std::chrono::milliseconds pollPause,
                       QWidget* parent)
    : QMainWindow(parent), model_(std::move(model)), polling_(model_, pollPause) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Yoxa Vodadereda"));

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("mainSplitter"));
    splitter->setChildrenCollapsible(false);
    // Both columns are built without a parent; the splitter takes ownership as they are added.
    splitter->addWidget(makeSidebarColumn());
    splitter->addWidget(makeDetailColumn());
    splitter->setStretchFactor(1, 1);
    // At the minimum width of 1040 the sidebar starts at 320 and the detail column gets the other
    // 720.
    splitter->setSizes({kSidebarIdealWidth, kMinimumSize.width() - kSidebarIdealWidth});
    splitter->setMinimumSize(kMinimumSize);
    setCentralWidget(splitter);
    // Must follow makeDetailColumn(), since the search field is connected to the library panel
    // created there.
    makeSearchToolbar();

    pairingSheet_ = new PairingSheet(model_, this);
    connect(pairingSheet_, &PairingSheet::pairingFinished, this,
            [this] { requestPairingSheet(false); });
    // Lowering the flag is what keeps the next render from opening the sheet again while the TV
    // still demands pairing.
    connect(pairingSheet_, &PairingSheet::dismissedByUser, this,
            [this] { isPairingSheetPresented_ = false; });
    connect(bottomBar_, &BottomBar::enterPairingCodeRequested, this,
            [this] { requestPairingSheet(true); });

    refresh_ = new CoalescedRefresh(model_.get(), this, [this] { render(); });
    // Taking the current state as already rendered keeps the first render from running the change
    // hooks.
    renderedDeviceKey_ = deviceKeyOf(model_->selectedDevice());
    renderedRequiresPairing_ = model_->requiresControlPairing();
    render();
}

QWidget* MainWindow::makeSidebarColumn() {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("sidebarColumn"));
    column->setMinimumWidth(kSidebarMinimumWidth);
    column->setMaximumWidth(kSidebarMaximumWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(14);
    layout->setContentsMargins(14, 14, 14, 14);
    sidebar_ = new TVSidebar(model_, column);
    layout->addWidget(sidebar_);
    return column;
}

// The no-TV screen or the library, then the bottom bar under a divider.
QWidget* MainWindow::makeDetailColumn() {
    auto* column = new UploadDropArea(model_);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    detail_ = new QStackedWidget(column);
    noTVScreen_ = new NoTVScreen(detail_);
    libraryPanel_ = new LibraryPanel(model_, detail_);
    detail_->addWidget(noTVScreen_);
    detail_->addWidget(libraryPanel_);
    layout->addWidget(detail_, 1);

    auto* divider = new QFrame(column);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    bottomBar_ = new BottomBar(model_, column);
    layout->addWidget(bottomBar_);
    return column;
}

void MainWindow::makeSearchToolbar() {
    auto* toolbar = addToolBar(QStringLiteral("Search"));
    toolbar->setObjectName(QStringLiteral("searchToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Without this the toolbar's context menu could hide the search field.
    toolbar->toggleViewAction()->setEnabled(false);
    searchField_ = new QLineEdit(toolbar);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setPlaceholderText(QStringLiteral("Search files on this TV"));
    searchField_->setClearButtonEnabled(true);
    toolbar->addWidget(searchField_);
    connect(searchField_, &QLineEdit::textChanged, libraryPanel_, &LibraryPanel::setSearchText);
}

// Discovery starts once, when the window first appears: the window shows
// itself again when it is restored, and a new discovery could move the
// selection.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (hasAppeared_)
        return;
    // Set before discovery starts, so that a selection made from here on restarts the polling in
    // onSelectedDeviceChange().
    hasAppeared_ = true;
    model_->startDiscovery();
    polling_.restart();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    polling_.stop();
    QMainWindow::closeEvent(event);
}

void MainWindow::render() {
    // The device hook runs before the pairing hook, and the sheet rule comes last because both
    // hooks may change the flag it reads.
    const std::optional<QString> deviceKey = deviceKeyOf(model_->selectedDevice());
    if (deviceKey != renderedDeviceKey_) {
        renderedDeviceKey_ = deviceKey;
        onSelectedDeviceChange();
    }
    const bool demanded = model_->requiresControlPairing();
    if (demanded != renderedRequiresPairing_) {
        renderedRequiresPairing_ = demanded;
        onRequiresPairingChange(demanded);
    }
    // The cast gives both branches of the conditional a common type.
    detail_->setCurrentWidget(deviceKey ? libraryPanel_ : static_cast<QWidget*>(noTVScreen_));
    applyPairingSheetRule();
}

void MainWindow::onSelectedDeviceChange() {
    // Clearing a non-empty field emits textChanged, which resets the library panel's search text
    // too.
    searchField_->clear();
    pairingSheet_->clearCode();
    // Decided here as well as in the pairing hook: when the old and the new TV both demand
    // pairing, the demand does not change and only this hook runs. A sheet dismissed for the old
    // TV is then presented again for the new one.
    isPairingSheetPresented_ = model_->requiresControlPairing() && model_->selectedDevice();
    // Before the first show nothing is polled; showEvent() starts the run for whichever TV is
    // selected by then.
    if (hasAppeared_)
        polling_.restart();
}

void MainWindow::onRequiresPairingChange(bool demanded) {
    if (!demanded) {
        isPairingSheetPresented_ = false;
        pairingSheet_->clearCode();
    } else if (model_->selectedDevice()) {
        isPairingSheetPresented_ = true;
    }
}

// The sheet's own buttons close it with the code cleared; the banner asks for it.
void MainWindow::requestPairingSheet(bool presented) {
    isPairingSheetPresented_ = presented;
    if (!presented)
        pairingSheet_->clearCode();
    applyPairingSheetRule();
}

// The sheet is on screen exactly while it is asked for and the selected TV
// demands pairing, so it closes by itself once the demand ends.
void MainWindow::applyPairingSheetRule() {
    const bool shown =
        isPairingSheetPresented_ && model_->selectedDevice() && model_->requiresControlPairing();
    // The visibility checks make repeated renders harmless: the sheet is opened or hidden only
    // when its state has to change.
    if (shown && !pairingSheet_->isVisible())
        pairingSheet_->open();
    else if (!shown && pairingSheet_->isVisible())
        pairingSheet_->hide();
}
