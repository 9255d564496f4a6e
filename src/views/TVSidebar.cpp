/*
 * Builds the column once, then keeps it in step with the model by rendering again. Each render()
 * reuses tiles by device key, makes tiles for new keys and deletes those left over, then
 * arrangeTiles() puts the layout in the new order. Clicks only call the model; the tiles change
 * when a later render reads the selection back.
 */
#include "views/TVSidebar.h"

#include "views/CoalescedRefresh.h"
#include "views/Icons.h"
#include "views/PlainText.h"
#include "views/StorageBadges.h"
#include "views/TVSidebarValues.h"
#include "views/TVTile.h"
#include "views/TextStyle.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {

constexpr int kPadding = 14;
constexpr int kSpacing = 14;
constexpr int kTileSpacing = 10;

} // namespace

TVSidebar::TVSidebar(std::shared_ptr<DwexMacModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("tvSidebar"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    auto* header = new QHBoxLayout;
    layout->addLayout(header);
    auto* title = new QLabel(QStringLiteral("TVs"), this);
    title->setObjectName(QStringLiteral("sidebarTitle"));
    applyTextStyle(title, TextStyle::Title3, QFont::Bold);
    header->addWidget(title);
    header->addStretch();
    auto* refreshButton =
        new QPushButton(icons::symbol(icons::Symbol::Refresh), QStringLiteral("Refresh"), this);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    header->addWidget(refreshButton);
    connect(refreshButton, &QPushButton::clicked, this, [this] { model_->startDiscovery(); });

    countLine_ = new QLabel(this);
    countLine_->setObjectName(QStringLiteral("foundTVsLabel"));
    applyTextStyle(countLine_, TextStyle::Subheadline);
    setSecondaryStyle(countLine_);
    layout->addWidget(countLine_);

    auto* scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("tvScrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    // A bar that is always there keeps the tiles' width the same when the list outgrows the
    // visible height.
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* tileList = new QWidget;
    tileList->setObjectName(QStringLiteral("tvList"));
    tileLayout_ = new QVBoxLayout(tileList);
    tileLayout_->setContentsMargins(0, 0, 0, 0);
    tileLayout_->setSpacing(kTileSpacing);
    // Keeps a short list at the top.
    tileLayout_->addStretch();
    scrollArea->setWidget(tileList);
    layout->addWidget(scrollArea, 1);

    new CoalescedRefresh(model_.get(), this, [this] { render(); });
    // Fills the column at once from what the model already holds.
    render();
}

void TVSidebar::render() {
    const QList<TVEndpoint>& devices = model_->discoveredDevices();
    setPlainText(countLine_, foundTVsText(devices.size()));

    const std::optional<TVEndpoint>& selected = model_->selectedDevice();
    const QList<TVTileBadge> badges = storageBadges(model_->storage(), model_->usbStorage());
    QHash<QString, TVTile*> listed;
    QStringList order;
    for (const TVEndpoint& device : devices) {
        const QString key = device.id();
        // The model lists each key once; a second entry would need a tile of its own.
        if (listed.contains(key))
            continue;
        // Taking the tile out leaves just the unlisted ones in tiles_: with tiles A and B and
        // devices B and C, B is reused, C is made and A is deleted below.
        TVTile* tile = tiles_.take(key);
        if (tile)
            tile->setDevice(device);
        else
            tile = makeTile(device);
        const bool isSelected = isSelectedTile(device, selected);
        tile->setSelected(isSelected);
        tile->setBadges(isSelected ? badges : QList<TVTileBadge>{});
        listed.insert(key, tile);
        order.append(key);
    }
    // Those left are no longer listed.
    qDeleteAll(tiles_);
    tiles_ = std::move(listed);
    // Comes after the swap, since arrangeTiles() looks the keys up in tiles_, which until then may
    // hold deleted tiles.
    arrangeTiles(order);
}

TVTile* TVSidebar::makeTile(const TVEndpoint& device) {
    // Has no parent yet: a new key always changes the order, so arrangeTiles() inserts the tile
    // and the layout gives it to the list widget.
    auto* tile = new TVTile(device);
    // Asks the tile for its device at click time, since setDevice() may have replaced the one it
    // was made with.
    connect(tile, &TVTile::clicked, this, [this, tile] { model_->selectDevice(tile->device()); });
    return tile;
}

void TVSidebar::arrangeTiles(const QStringList& order) {
    if (order == shownOrder_)
        return;
    // removeWidget() takes a tile out of the layout without deleting it. Only the stretch is then
    // left, so inserting from index 0 rebuilds the order before it.
    for (TVTile* tile : std::as_const(tiles_))
        tileLayout_->removeWidget(tile);
    // The stretch stays last.
    for (qsizetype i = 0; i < order.size(); ++i)
        tileLayout_->insertWidget(int(i), tiles_.value(order.at(i)));
    shownOrder_ = order;
}
