/*
 * Checks what the TV sidebar shows: the storage badges, the count of found TVs, a tile's summary
 * line and which tile is selected, and also how badges compare and hash. The first four checks are
 * driven by tables: Qt Test runs the function ending in _data first, then the test of the same
 * name once per row. The test fetches the columns by name and compares a single call with the
 * expected value, so names and types must agree in both functions. Small helpers build the drives
 * and TVs of the rows. A locale held for the lifetime of the test object keeps the formatted sizes
 * the same on any machine.
 */
#include "support/DefaultLocaleScope.h"
#include "views/StorageBadges.h"
#include "views/TVSidebarValues.h"

#include <QTest>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The rows below spell these numbers out: 2'500'000'000 free bytes read "2.5 GB" and 1'500'000
// cached bytes read "1.5 MB", so the units are powers of 1000. Changing a number here means
// changing those texts too.
RemoteUsbStorage usbDrive(const QString& name, bool connected) {
    RemoteUsbStorage usb;
    usb.driveName = name;
    usb.isConnected = connected;
    usb.freeBytes = 2'500'000'000;
    usb.cachedVideoCount = 3;
    usb.cachedVideoBytes = 1'500'000;
    return usb;
}

TVEndpoint tv(const QString& name, const QString& host, int port) {
    TVEndpoint device;
    device.name = name;
    device.host = host;
    device.port = port;
    return device;
}

TVEndpoint tvWithHardware(const QString& name, const QString& manufacturer, const QString& model) {
    TVEndpoint device = tv(name, u"10.0.0.5"_s, 8080);
    device.deviceManufacturer = manufacturer;
    device.deviceModel = model;
    return device;
}

} // namespace

class TVSidebarValuesTest : public QObject {
    Q_OBJECT

private slots:
    void storageBadges_data();
    void storageBadges();
    void foundTVs_data();
    void foundTVs();
    void summaryLine_data();
    void summaryLine();
    void onlyTheSelectedKeyIsSelected_data();
    void onlyTheSelectedKeyIsSelected();
    void badgesAreEqualAndHashedByAllFields();

private:
    // The byte counts of these tests are written in US English.
    const DefaultLocaleScope english_{QLocale(QLocale::English, QLocale::UnitedStates)};
};

void TVSidebarValuesTest::storageBadges_data() {
    QTest::addColumn<std::optional<RemoteStorage>>("storage");
    QTest::addColumn<std::optional<RemoteUsbStorage>>("usb");
    QTest::addColumn<QList<TVTileBadge>>("badges");

    // Filled by position: the third value is the free space, and 12'300'000'000 becomes the "12.3
    // GB free" of the expected badge. The other two do not show in any badge.
    const RemoteStorage internal{1'000, 100'000'000'000, 12'300'000'000};
    const TVTileBadge internalBadge = TVTileBadge::green(u"Internal 12.3 GB free"_s);
    RemoteUsbStorage emptyUnplugged = usbDrive(u"Stick"_s, false);
    emptyUnplugged.cachedVideoCount = 0;
    emptyUnplugged.cachedVideoBytes = 0;
    RemoteStorage confused = internal;
    // The lowest qint64 has no positive counterpart, so it is the harshest negative value a TV
    // could report. The badge must show zero for it.
    confused.freeBytes = std::numeric_limits<qint64>::min();

    // The empty optionals carry their full type because Qt Test checks the type of every streamed
    // value against its column when the row is built.
    QTest::newRow("nothing known") << std::optional<RemoteStorage>()
                                   << std::optional<RemoteUsbStorage>() << QList<TVTileBadge>();
    QTest::newRow("internal only") << std::optional(internal) << std::optional<RemoteUsbStorage>()
                                   << QList<TVTileBadge>{internalBadge};
    QTest::newRow("internal, then a connected drive")
        << std::optional(internal) << std::optional(usbDrive(u"Stick"_s, true))
        << QList<TVTileBadge>{internalBadge, TVTileBadge::green(u"Stick 2.5 GB free"_s)};
    // An unplugged drive shows its cached videos and not its free space, although usbDrive() sets
    // 2.5 GB free here as well.
    QTest::newRow("an unplugged drive is amber")
        << std::optional(internal) << std::optional(usbDrive(u"Stick"_s, false))
        << QList<TVTileBadge>{internalBadge,
                              TVTileBadge::amber(u"Stick 3 videos/1.5 MB unplugged"_s)};
    QTest::newRow("an unplugged drive without videos keeps its chip")
        << std::optional<RemoteStorage>() << std::optional(emptyUnplugged)
        << QList<TVTileBadge>{TVTileBadge::amber(u"Stick 0 videos/0 bytes unplugged"_s)};
    // The blank between name and size stays even when the name is null, so the expected text
    // starts with it.
    QTest::newRow("a drive without a name begins with the blank")
        << std::optional<RemoteStorage>() << std::optional(usbDrive(QString(), true))
        << QList<TVTileBadge>{TVTileBadge::green(u" 2.5 GB free"_s)};
    QTest::newRow("a negative free space shows zero")
        << std::optional(confused) << std::optional<RemoteUsbStorage>()
        << QList<TVTileBadge>{TVTileBadge::green(u"Internal 0 bytes free"_s)};
}

void TVSidebarValuesTest::storageBadges() {
    QFETCH(std::optional<RemoteStorage>, storage);
    QFETCH(std::optional<RemoteUsbStorage>, usb);
    QFETCH(QList<TVTileBadge>, badges);
    // The leading :: reaches the free function. Without it the name would find this test's own
    // member first, which takes no arguments.
    QCOMPARE(::storageBadges(storage, usb), badges);
}

void TVSidebarValuesTest::foundTVs_data() {
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("text");

    // The cast is needed because the column holds qsizetype, and a bare 0 would be an int.
    QTest::newRow("none") << qsizetype(0) << u"Found 0 TVs"_s;
    QTest::newRow("one") << qsizetype(1) << u"Found 1 TV"_s;
    QTest::newRow("two") << qsizetype(2) << u"Found 2 TVs"_s;
    // The count gets no group separator, although the US English locale in force would write
    // 1,234.
    QTest::newRow("plain digits") << qsizetype(1234) << u"Found 1234 TVs"_s;
}

void TVSidebarValuesTest::foundTVs() {
    QFETCH(qsizetype, count);
    QFETCH(QString, text);
    QCOMPARE(foundTVsText(count), text);
}

void TVSidebarValuesTest::summaryLine_data() {
    QTest::addColumn<TVEndpoint>("device");
    QTest::addColumn<std::optional<QString>>("line");

    QTest::newRow("a summary beside the name")
        << tvWithHardware(u"Den"_s, u"Vendor"_s, u"Model X"_s)
        << std::optional(u"Vendor Model X"_s);
    // The summary would be "Vendor Model X", which contains "model x" once letter case is ignored,
    // so the line is left out.
    QTest::newRow("the summary holds the name, letter case ignored")
        << tvWithHardware(u"model x"_s, u"Vendor"_s, u"Model X"_s) << std::optional<QString>();
    QTest::newRow("no hardware reported")
        << tv(u"Den"_s, u"10.0.0.5"_s, 8080) << std::optional<QString>();
    // An empty name is contained in every string, so the rule of the row above would drop this
    // line if it were applied to empty names too.
    QTest::newRow("a TV without a name keeps the line")
        << tvWithHardware(QString(), u"Vendor"_s, u"Model X"_s)
        << std::optional(u"Vendor Model X"_s);
}

void TVSidebarValuesTest::summaryLine() {
    QFETCH(TVEndpoint, device);
    QFETCH(std::optional<QString>, line);
    QCOMPARE(tileSummaryLine(device), line);
}

void TVSidebarValuesTest::onlyTheSelectedKeyIsSelected_data() {
    QTest::addColumn<TVEndpoint>("device");
    QTest::addColumn<std::optional<TVEndpoint>>("selected");
    QTest::addColumn<bool>("isSelected");

    // The rows vary one part at a time against this TV. Host and port decide the match, the name
    // does not, and hosts are compared with their letter case.
    const TVEndpoint den = tv(u"Den"_s, u"10.0.0.5"_s, 8080);
    QTest::newRow("the same TV") << den << std::optional(den) << true;
    QTest::newRow("same name and host, another port")
        << den << std::optional(tv(u"Den"_s, u"10.0.0.5"_s, 8081)) << false;
    QTest::newRow("renamed, same key")
        << den << std::optional(tv(u"Living room"_s, u"10.0.0.5"_s, 8080)) << true;
    QTest::newRow("host letter case counts")
        << tv(u"Den"_s, u"TV.local"_s, 8080) << std::optional(tv(u"Den"_s, u"tv.local"_s, 8080))
        << false;
    QTest::newRow("nothing selected") << den << std::optional<TVEndpoint>() << false;
}

void TVSidebarValuesTest::onlyTheSelectedKeyIsSelected() {
    QFETCH(TVEndpoint, device);
    QFETCH(std::optional<TVEndpoint>, selected);
    QFETCH(bool, isSelected);
    QCOMPARE(isSelectedTile(device, selected), isSelected);
}

// Each copy differs from the badge in one field only, so a comparison that forgot the foreground
// or the background would fail here.
void TVSidebarValuesTest::badgesAreEqualAndHashedByAllFields() {
    const TVTileBadge badge = TVTileBadge::green(u"Internal 1 GB free"_s);
    TVTileBadge otherForeground = badge;
    otherForeground.foreground = TVTileBadge::kAmberText;
    TVTileBadge otherBackground = badge;
    otherBackground.background = TVTileBadge::kAmberFill;

    QCOMPARE(TVTileBadge::green(u"Internal 1 GB free"_s), badge);
    // Equal badges must give equal hashes under the same seed, or a hash container could not find
    // them again.
    QCOMPARE(qHash(TVTileBadge::green(u"Internal 1 GB free"_s), 7), qHash(badge, 7));
    QVERIFY(TVTileBadge::amber(badge.text) != badge);
    QVERIFY(otherForeground != badge);
    QVERIFY(otherBackground != badge);
}

QTEST_GUILESS_MAIN(TVSidebarValuesTest)
#include "test_tv_sidebar_values.moc"
