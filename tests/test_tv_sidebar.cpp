/*
 * Tests the sidebar that lists TVs, through its real widgets and a real model. A test puts
 * devices, storage figures or a selection into the model, delivers the posted events, then looks
 * the widgets up by object name and compares their text, order, size and colours. The model and
 * the sidebar are built anew around each test run, so no state passes from one run to the next.
 * User actions go the other way: a click, a key or a screen reader's press lands on a widget, and
 * the test reads what the model or the discovery browser recorded.
 */
#include "support/DefaultLocaleScope.h"
#include "support/ImagePixels.h"
#include "support/RepaintCounter.h"
#include "support/Screenshots.h"
#include "support/TestModel.h"
#include "views/Icons.h"
#include "views/StorageBadges.h"
#include "views/StorageStatusBadge.h"
#include "views/TVSidebar.h"
#include "views/TVTile.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The default host is shared, so devices made without a host differ by port even when their names
// are equal.
TVEndpoint tv(const QString& name, int port, const QString& host = u"10.0.0.5"_s) {
    TVEndpoint device;
    device.name = name;
    device.host = host;
    device.port = port;
    return device;
}

// 12'300'000'000 bytes is the figure the tests expect as "12.3 GB", so the chips count in units of
// 1000, not 1024.
RemoteStorage internalStorage() {
    RemoteStorage storage;
    storage.freeBytes = 12'300'000'000;
    return storage;
}

// Gives the chip text "Stick 3 videos/1.5 GB unplugged": the name, the cached count and size, and
// the last word because isConnected is false.
RemoteUsbStorage unpluggedDrive() {
    RemoteUsbStorage usb;
    usb.driveName = u"Stick"_s;
    usb.isConnected = false;
    usb.cachedVideoCount = 3;
    usb.cachedVideoBytes = 1'500'000'000;
    return usb;
}

// The tiles top to bottom, as the list's layout holds them.
QList<TVTile*> tilesOf(TVSidebar& sidebar) {
    QList<TVTile*> tiles;
    // The order is read from the layout because findChildren follows the order of the child
    // objects, which need not match what is on screen after tiles move.
    const QLayout* layout = sidebar.findChild<QWidget*>(u"tvList"_s)->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // A layout item without a widget, such as a spacer, gives null here; the cast passes null
        // through and the item is skipped.
        if (auto* tile = qobject_cast<TVTile*>(layout->itemAt(i)->widget()))
            tiles.append(tile);
    }
    return tiles;
}

QStringList namesOf(const QList<TVTile*>& tiles) {
    QStringList names;
    for (const TVTile* tile : tiles)
        names.append(tile->findChild<QLabel*>(u"tvTileName"_s)->text());
    return names;
}

QStringList chipTextsOf(const TVTile* tile) {
    QStringList texts;
    // isVisibleTo asks whether the row would show if the tile did, so the answer does not depend
    // on the tile being on screen. A hidden row counts as no chips, even if chip objects remain in
    // it.
    if (!tile->findChild<QWidget*>(u"tvTileBadges"_s)->isVisibleTo(tile))
        return texts;
    for (const StorageStatusBadge* chip : tile->findChildren<StorageStatusBadge*>())
        texts.append(chip->text());
    return texts;
}

// The colour of the tile's TV symbol.
QColor symbolColour(const TVTile* tile) {
    // The format is converted first so that colours are not premultiplied by alpha, which would
    // darken the half-transparent edge pixels.
    return mostOpaquePixel(tile->findChild<QLabel*>(u"tvTileIcon"_s)
                               ->pixmap()
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32));
}

// Where the tile's symbol is, in the sidebar's coordinates.
QRect symbolArea(const QWidget& sidebar, const TVTile* tile) {
    const auto* symbol = tile->findChild<QLabel*>(u"tvTileIcon"_s);
    // The symbol's own position is relative to its parent, so it is mapped up to the sidebar to
    // match the coordinates of a picture grabbed from the sidebar.
    return QRect(symbol->mapTo(&sidebar, QPoint(0, 0)), symbol->size());
}

bool containsColour(const QImage& image, const QRect& area, const QColor& colour) {
    // The bounds are inclusive because QRect::bottom() and right() name the last row and column
    // inside: an area with top 5 and height 10 runs from 5 to 14.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Comparing rgb() reduces both colours to 8 bits a channel, so differences in how
            // QColor stores them do not count.
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
        }
    }
    return false;
}

// The widget must have an accessible interface, since the result of the query is used without a
// null check.
QString accessibleText(QWidget* widget, QAccessible::Text text) {
    return QAccessible::queryAccessibleInterface(widget)->text(text);
}

} // namespace

// Qt Test calls the private slots by name: initTestCase() once at the start, then init() and
// cleanup() around each test, and around each row where a test has a matching _data() slot. A new
// test needs only a new private slot.
class TVSidebarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tilesFollowTheListAndAreKeptByDeviceKey();
    void onlyTheSelectedTileHasChipsAndTheGreenSymbol();
    void selectingATile_data();
    void selectingATile();
    void tileIsAFocusableButtonNamedAfterTheTV();
    void countLine_data();
    void countLine();
    void textFromTheTVShowsAsTyped_data();
    void textFromTheTVShowsAsTyped();
    void summaryLineUnlessItNamesTheTV_data();
    void summaryLineUnlessItNamesTheTV();
    void refreshStartsDiscoveryAndKeepsTheSelection();
    void chipsStayInsideTheTile_data();
    void chipsStayInsideTheTile();
    void screenshotOfTwoTVsOneSelected();

private:
    void list(const QList<TVEndpoint>& devices);
    void select(const TVEndpoint& device);

    // The expected texts are written in US English, with a point in "12.3 GB", so they must not
    // depend on the machine's locale. Declared first, this outlives the model and the sidebar.
    const DefaultLocaleScope english_{QLocale(QLocale::English, QLocale::UnitedStates)};
    std::unique_ptr<TestModel> fixture_;
    // Declared after fixture_, and so destroyed before it: the sidebar is built on the fixture's
    // model.
    std::unique_ptr<TVSidebar> sidebar_;
};

// The settings are redirected before any model exists. The fixed style keeps sizes and drawing
// from following the desktop's own style.
void TVSidebarTest::initTestCase() {
    useTemporarySettings();
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
}

void TVSidebarTest::init() {
    fixture_ = std::make_unique<TestModel>();
    sidebar_ = std::make_unique<TVSidebar>(fixture_->model);
    sidebar_->resize(320, 480);
    sidebar_->show();
    // The size and visibility checks need a window that has really been shown and laid out. If
    // this fails, the test itself is not run.
    QVERIFY(QTest::qWaitForWindowExposed(sidebar_.get()));
}

void TVSidebarTest::cleanup() {
    // The sidebar goes first because it uses the model. The settings are cleared last, when no
    // object of the test is left to write to them.
    sidebar_.reset();
    fixture_.reset();
    clearSettings();
}

// Writes the device list straight into the model, without discovery. The posted events are
// delivered before returning, so callers can look at the tiles at once.
void TVSidebarTest::list(const QList<TVEndpoint>& devices) {
    ModelTestAccess::set(fixture_->model->discoveredDevices, devices);
    deliverPostedEvents();
}

// Sets the selection in the model directly rather than through a tile. What a user's action does
// is tested separately in selectingATile().
void TVSidebarTest::select(const TVEndpoint& device) {
    ModelTestAccess::set(fixture_->model->selectedDevice, std::optional<TVEndpoint>(device));
    deliverPostedEvents();
}

void TVSidebarTest::tilesFollowTheListAndAreKeptByDeviceKey() {
    const TVEndpoint den = tv(u"Den"_s, 8001);
    const TVEndpoint hall = tv(u"Hall"_s, 8002);
    const TVEndpoint kitchen = tv(u"Kitchen"_s, 8003);
    list({den, hall, kitchen});
    const QList<TVTile*> first = tilesOf(*sidebar_);
    QCOMPARE(namesOf(first), (QStringList{u"Den"_s, u"Hall"_s, u"Kitchen"_s}));

    // An equal list must leave the same tile objects in place, hence a comparison of pointers and
    // not of names.
    list({den, hall, kitchen});
    QCOMPARE(tilesOf(*sidebar_), first);

    list({kitchen, den, hall});
    // first holds Den, Hall, Kitchen, so the new order Kitchen, Den, Hall is first[2], first[0],
    // first[1]: the tiles are moved, not made again.
    QCOMPARE(tilesOf(*sidebar_), (QList<TVTile*>{first[2], first[0], first[1]}));

    // A TV that reports new details keeps its tile; one that is gone loses it.
    QPointer<TVTile> gone = first[0];
    // Only the name changes; host and port 8002 stay, which is why Hall's old tile is expected to
    // show "Hallway".
    TVEndpoint renamedHall = hall;
    renamedHall.name = u"Hallway"_s;
    const TVEndpoint porch = tv(u"Porch"_s, 8004);
    list({kitchen, renamedHall, porch});
    const QList<TVTile*> now = tilesOf(*sidebar_);
    QCOMPARE(namesOf(now), (QStringList{u"Kitchen"_s, u"Hallway"_s, u"Porch"_s}));
    QCOMPARE(now[0], first[2]);
    QCOMPARE(now[1], first[1]);
    // A QPointer turns null only when its object is destroyed, so this shows that Den's tile was
    // deleted and not just taken out of the layout.
    QVERIFY(gone.isNull());

    // Every tile takes the column's whole width.
    const QWidget* viewport = sidebar_->findChild<QScrollArea*>(u"tvScrollArea"_s)->viewport();
    for (const TVTile* tile : now)
        QCOMPARE(tile->width(), viewport->width());
}

void TVSidebarTest::onlyTheSelectedTileHasChipsAndTheGreenSymbol() {
    // The same name and host: only the port tells them apart.
    const TVEndpoint first = tv(u"Den"_s, 8001);
    const TVEndpoint second = tv(u"Den"_s, 8002);
    // The figures are in the model before anything is selected, so the empty chip lists below come
    // from the missing selection and not from missing data.
    ModelTestAccess::set(fixture_->model->storage, std::optional(internalStorage()));
    ModelTestAccess::set(fixture_->model->usbStorage, std::optional(unpluggedDrive()));
    list({first, second});
    const QList<TVTile*> tiles = tilesOf(*sidebar_);
    QCOMPARE(chipTextsOf(tiles[0]), QStringList{});
    QCOMPARE(chipTextsOf(tiles[1]), QStringList{});

    select(second);
    QVERIFY(!tiles[0]->isSelected());
    QVERIFY(tiles[1]->isSelected());
    QCOMPARE(chipTextsOf(tiles[0]), QStringList{});
    // The order matters: internal storage comes first, then the USB drive.
    QCOMPARE(chipTextsOf(tiles[1]),
             (QStringList{u"Internal 12.3 GB free"_s, u"Stick 3 videos/1.5 GB unplugged"_s}));
    QCOMPARE(symbolColour(tiles[1]).rgb(), icons::selectedTvGreen().rgb());
    QVERIFY(symbolColour(tiles[0]).rgb() != icons::selectedTvGreen().rgb());

    // A chip that goes away is dropped, the other is kept in place.
    const QPointer<StorageStatusBadge> internalChip = tiles[1]->findChild<StorageStatusBadge*>();
    ModelTestAccess::set(fixture_->model->usbStorage, std::optional<RemoteUsbStorage>());
    deliverPostedEvents();
    QCOMPARE(chipTextsOf(tiles[1]), QStringList{u"Internal 12.3 GB free"_s});
    // findChild returns the first match, and the same pointer as before means the internal chip
    // was not rebuilt when its neighbour went.
    QCOMPARE(tiles[1]->findChild<StorageStatusBadge*>(), internalChip.data());

    // Without figures the selected tile has no chip row either.
    ModelTestAccess::set(fixture_->model->storage, std::optional<RemoteStorage>());
    deliverPostedEvents();
    QVERIFY(!tiles[1]->findChild<QWidget*>(u"tvTileBadges"_s)->isVisibleTo(tiles[1]));

    // Internal storage comes back but the USB figures stay empty, so the newly selected tile is
    // expected to have exactly one chip.
    ModelTestAccess::set(fixture_->model->storage, std::optional(internalStorage()));
    select(first);
    QCOMPARE(chipTextsOf(tiles[0]), QStringList{u"Internal 12.3 GB free"_s});
    QCOMPARE(chipTextsOf(tiles[1]), QStringList{});
    QCOMPARE(symbolColour(tiles[0]).rgb(), icons::selectedTvGreen().rgb());
    QVERIFY(symbolColour(tiles[1]).rgb() != icons::selectedTvGreen().rgb());
}

// The ways to activate a tile, used as a test column so that each one goes through the same
// checks.
enum class Activation { Click, Space, Return, Enter };

void TVSidebarTest::selectingATile_data() {
    QTest::addColumn<Activation>("activation");

    QTest::newRow("click") << Activation::Click;
    QTest::newRow("space") << Activation::Space;
    QTest::newRow("return") << Activation::Return;
    QTest::newRow("enter on the keypad") << Activation::Enter;
}

void TVSidebarTest::selectingATile() {
    QFETCH(Activation, activation);
    const auto activate = [activation](TVTile* tile) {
        switch (activation) {
        case Activation::Click:
            QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
            break;
        case Activation::Space:
            QTest::keyClick(tile, Qt::Key_Space);
            break;
        case Activation::Return:
            QTest::keyClick(tile, Qt::Key_Return);
            break;
        case Activation::Enter:
            // Qt has separate key codes for the main Return key and the keypad's Enter, so
            // handling one does not cover the other.
            QTest::keyClick(tile, Qt::Key_Enter, Qt::KeypadModifier);
            break;
        }
        deliverPostedEvents();
    };
    const TVEndpoint den = tv(u"Den"_s, 8001);
    const TVEndpoint hall = tv(u"Hall"_s, 8002);
    list({den, hall});
    // Den is selected first so that activating Hall is a real change of selection, with a tile
    // that has to lose its mark.
    select(den);
    const QList<TVTile*> tiles = tilesOf(*sidebar_);

    activate(tiles[1]);
    QCOMPARE(fixture_->model->selectedDevice(), std::optional(hall));
    // The status text shows that the action also started loading the library, beyond changing the
    // selected device.
    QCOMPARE(fixture_->model->statusMessage(), u"Loading library from Hall..."_s);
    QVERIFY(tiles[1]->isSelected());
    QVERIFY(!tiles[0]->isSelected());

    // Again on the selected TV: it stays selected and says so.
    activate(tiles[1]);
    QCOMPARE(fixture_->model->selectedDevice(), std::optional(hall));
    QCOMPARE(fixture_->model->statusMessage(), u"Connected to Hall"_s);
    QCOMPARE(tilesOf(*sidebar_), tiles);
}

void TVSidebarTest::tileIsAFocusableButtonNamedAfterTheTV() {
    list({tv(u"Den"_s, 8001)});
    TVTile* tile = tilesOf(*sidebar_).at(0);

    // The focus policy is a set of flags. Testing the Tab bit also accepts policies that add click
    // or wheel focus.
    QVERIFY(tile->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tile);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), u"Den"_s);

    // A screen reader's press selects the TV as a click does.
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press goes through the accessibility interface, with no mouse or key event. No events
    // are delivered before the check, so the selection must be set by the time the call returns.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(fixture_->model->selectedDevice(), std::optional(tv(u"Den"_s, 8001)));

    auto* refresh = sidebar_->findChild<QPushButton*>(u"refreshButton"_s);
    QCOMPARE(accessibleText(refresh, QAccessible::Name), u"Refresh"_s);
    QVERIFY(!refresh->icon().isNull());
}

void TVSidebarTest::countLine_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("line");

    // Zero takes the plural; only a count of one drops the "s".
    QTest::newRow("none") << 0 << u"Found 0 TVs"_s;
    QTest::newRow("one, no plural") << 1 << u"Found 1 TV"_s;
    QTest::newRow("two") << 2 << u"Found 2 TVs"_s;
    QTest::newRow("twelve") << 12 << u"Found 12 TVs"_s;
}

void TVSidebarTest::countLine() {
    QFETCH(int, count);
    QFETCH(QString, line);

    QList<TVEndpoint> devices;
    // Each device gets its own port, and so its own tile. The number is padded to two digits: i =
    // 3 gives "TV 03" on port 8003.
    for (int i = 0; i < count; ++i)
        devices.append(tv(u"TV %1"_s.arg(i, 2, 10, QChar(u'0')), 8000 + i));
    list(devices);

    QCOMPARE(sidebar_->findChild<QLabel*>(u"foundTVsLabel"_s)->text(), line);
    QCOMPARE(tilesOf(*sidebar_).size(), count);
}

void TVSidebarTest::textFromTheTVShowsAsTyped_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("shownName");

    QTest::newRow("markup") << u"<b>&amp;</b>"_s << u"10.0.0.5"_s << u"<b>&amp;</b>"_s;
    // Button text normally treats an ampersand as the mark of a shortcut key. Here it must survive
    // both in the label and in the accessible name.
    QTest::newRow("an ampersand") << u"Tom & Jerry"_s << u"10.0.0.5"_s << u"Tom & Jerry"_s;
    QTest::newRow("an image") << u"<img src='file:///etc/hosts'>"_s << u"10.0.0.5"_s
                              << u"<img src='file:///etc/hosts'>"_s;
    // The one row where the shown name differs: the line break becomes a space, which keeps the
    // name on one line. The host carries markup here to test the address line too.
    QTest::newRow("a line break") << u"Den\nTV"_s << u"den<i>.local"_s << u"Den TV"_s;
}

void TVSidebarTest::textFromTheTVShowsAsTyped() {
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(QString, shownName);

    TVEndpoint device = tv(name, 8001, host);
    device.deviceModel = u"<u>X55</u>"_s;
    list({device});
    TVTile* tile = tilesOf(*sidebar_).at(0);

    const auto* nameLine = tile->findChild<QLabel*>(u"tvTileName"_s);
    const auto* addressLine = tile->findChild<QLabel*>(u"tvTileAddress"_s);
    const auto* summaryLine = tile->findChild<QLabel*>(u"tvTileSummary"_s);
    // A QLabel's default format guesses whether its text is markup, so each line that shows text
    // from the TV has to be set to plain text explicitly.
    for (const QLabel* line : {nameLine, addressLine, summaryLine})
        QCOMPARE(line->textFormat(), Qt::PlainText);
    QCOMPARE(nameLine->text(), shownName);
    QCOMPARE(addressLine->text(), host + u":8001"_s);
    QCOMPARE(summaryLine->text(), u"<u>X55</u>"_s);
    QCOMPARE(accessibleText(tile, QAccessible::Name), shownName);
}

void TVSidebarTest::summaryLineUnlessItNamesTheTV_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");

    QTest::newRow("another name") << u"Den"_s << true;
    // The summary would be "Vendor Model X", which contains "model x" once case is ignored, so the
    // line would only repeat the name.
    QTest::newRow("the summary names the TV, in any case") << u"model x"_s << false;
}

void TVSidebarTest::summaryLineUnlessItNamesTheTV() {
    QFETCH(QString, name);
    QFETCH(bool, shown);

    TVEndpoint device = tv(name, 8001);
    device.deviceManufacturer = u"Vendor"_s;
    device.deviceModel = u"Model X"_s;
    list({device});
    TVTile* tile = tilesOf(*sidebar_).at(0);

    const auto* summaryLine = tile->findChild<QLabel*>(u"tvTileSummary"_s);
    // Visibility is asked relative to the tile. The text is compared only when the line is shown,
    // as a hidden line's text does not matter.
    QCOMPARE(summaryLine->isVisibleTo(tile), shown);
    if (shown)
        QCOMPARE(summaryLine->text(), u"Vendor Model X"_s);
}

void TVSidebarTest::refreshStartsDiscoveryAndKeepsTheSelection() {
    const TVEndpoint den = tv(u"Den"_s, 8001);
    list({den, tv(u"Hall"_s, 8002)});
    select(den);
    // The browser's log may already hold calls from setting up the model, so only entries added
    // after this point are compared.
    const qsizetype callsBefore = fixture_->browser->calls.size();

    QTest::mouseClick(sidebar_->findChild<QPushButton*>(u"refreshButton"_s), Qt::LeftButton);
    deliverPostedEvents();

    const QStringList calls = fixture_->browser->calls.mid(callsBefore);
    QCOMPARE(calls.size(), 2);
    // The running search must be stopped before the new one starts. Only the start of the second
    // entry is checked, as what follows "browse " is not the point here.
    QCOMPARE(calls[0], u"stop"_s);
    QVERIFY2(calls[1].startsWith(u"browse "_s), qPrintable(calls[1]));
    QCOMPARE(sidebar_->findChild<QLabel*>(u"foundTVsLabel"_s)->text(), u"Found 0 TVs"_s);
    QVERIFY(tilesOf(*sidebar_).isEmpty());
    // The selection lives in the model and not in the tile, so it survives while the list is
    // empty.
    QCOMPARE(fixture_->model->selectedDevice(), std::optional(den));

    // Found again, the selected TV's tile is drawn selected.
    list({den});
    QVERIFY(tilesOf(*sidebar_).at(0)->isSelected());
}

// usbChipStart is a prefix because the place where a long text is cut depends on the font; elided
// says whether the chip must end in an ellipsis.
void TVSidebarTest::chipsStayInsideTheTile_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("driveName");
    QTest::addColumn<bool>("sideBySide");
    QTest::addColumn<QString>("usbChipStart");
    QTest::addColumn<bool>("elided");

    QTest::newRow("wide") << 800 << u"Stick"_s << true << u"Stick 3 videos/1.5 GB unplugged"_s
                          << false;
    QTest::newRow("narrowest sidebar, a long drive name")
        << 260 << u"Backup drive of the living room TV"_s << false << u"Backup drive"_s << true;
}

void TVSidebarTest::chipsStayInsideTheTile() {
    QFETCH(int, width);
    QFETCH(QString, driveName);
    QFETCH(bool, sideBySide);
    QFETCH(QString, usbChipStart);
    QFETCH(bool, elided);

    const TVEndpoint den = tv(u"Den"_s, 8001);
    RemoteUsbStorage usb = unpluggedDrive();
    usb.driveName = driveName;
    ModelTestAccess::set(fixture_->model->storage, std::optional(internalStorage()));
    ModelTestAccess::set(fixture_->model->usbStorage, std::optional(usb));
    list({den});
    select(den);
    // Resizing after the tile exists makes an existing chip row lay itself out again, rather than
    // being built at its final width.
    sidebar_->resize(width, 480);
    deliverPostedEvents();

    TVTile* tile = tilesOf(*sidebar_).at(0);
    QCOMPARE(tile->width(),
             sidebar_->findChild<QScrollArea*>(u"tvScrollArea"_s)->viewport()->width());
    const QList<StorageStatusBadge*> chips = tile->findChildren<StorageStatusBadge*>();
    QCOMPARE(chips.size(), 2);
    for (const StorageStatusBadge* chip : chips) {
        // The chip's position is mapped to the tile because its own coordinates are relative to
        // its parent.
        const QRect area(chip->mapTo(tile, QPoint(0, 0)), chip->size());
        QVERIFY2(tile->rect().contains(area), qPrintable(chip->text()));
    }
    // An equal y means the chips share a row; a different y means the second has wrapped below the
    // first.
    QCOMPARE(chips[0]->y() == chips[1]->y(), sideBySide);
    // The tile is as tall as its content, which depends on how the chips go.
    QCOMPARE(tile->height(), tile->sizeHint().height());
    // Mapping the point at y = height gives the first row below the chip, so the difference is the
    // bottom margin itself: a tile 100 high whose chip ends at 90 leaves 10.
    const int lastChipEnd = chips[1]->mapTo(tile, QPoint(0, chips[1]->height())).y();
    QCOMPARE(tile->height() - lastChipEnd, 10);
    QCOMPARE(chips[0]->text(), u"Internal 12.3 GB free"_s);
    QVERIFY2(chips[1]->text().startsWith(usbChipStart), qPrintable(chips[1]->text()));
    QCOMPARE(chips[1]->text().endsWith(u'…'), elided);
}

void TVSidebarTest::screenshotOfTwoTVsOneSelected() {
    TVEndpoint den = tv(u"Den"_s, 8001, u"192.168.1.20"_s);
    den.deviceManufacturer = u"Vendor"_s;
    den.deviceModel = u"Model X"_s;
    // The name is far wider than a 320 pixel sidebar, and the device has no maker or model.
    const TVEndpoint living =
        tv(u"Living Room with a name too long for the column"_s, 8002, u"192.168.1.21"_s);
    ModelTestAccess::set(fixture_->model->storage, std::optional(internalStorage()));
    ModelTestAccess::set(fixture_->model->usbStorage, std::optional(unpluggedDrive()));
    list({den, living});
    select(den);
    sidebar_->resize(320, 420);
    deliverPostedEvents();

    const QImage image = sidebar_->grab().toImage();
    QVERIFY(saveScreenshot(image, u"tv_sidebar"_s));

    const QList<TVTile*> tiles = tilesOf(*sidebar_);
    // The selected tile is the taller, for its chips; the tiles are stacked 10 apart.
    QVERIFY(tiles[0]->height() > tiles[1]->height());
    // bottom() is the last row inside the tile, hence the extra 1: with a bottom of 99 and the
    // next top at 110, the gap is 110 - 99 - 1 = 10.
    QCOMPARE(tiles[1]->geometry().top() - tiles[0]->geometry().bottom() - 1, 10);
    // The long name ends in an ellipsis rather than widening the column.
    QCOMPARE(tiles[1]->width(), tiles[0]->width());
    QVERIFY(sidebar_->findChild<QScrollArea*>(u"tvScrollArea"_s)->verticalScrollBar()->isVisible());
    // In the picture itself, the selected TV's symbol is green and the other's is not.
    QVERIFY(containsColour(image, symbolArea(*sidebar_, tiles[0]), icons::selectedTvGreen()));
    QVERIFY(!containsColour(image, symbolArea(*sidebar_, tiles[1]), icons::selectedTvGreen()));
}

// Supplies main() with an application object, which widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TVSidebarTest)
#include "test_tv_sidebar.moc"
