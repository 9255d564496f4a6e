/*
 * Checks how found TVs get into the model's list and which one becomes selected. A fake browser
 * emits the signals: a found service is resolved, the resolved host is probed at /api/info on a
 * loopback TV, and the result is listed under its host and port. Tests about merging, order and
 * saved selection put endpoints straight into the list and skip browser and probe. The saved key
 * of the selected TV influences the choice, so the settings are cleared before each test.
 */
#include "faketv/FakeTV.h"
#include "support/AwaitTask.h"
#include "support/TestModel.h"

#include <QJsonObject>
#include <QSettings>
#include <QTest>

namespace {

// Name and interface index are what the tests vary. The same name on another interface stands for
// a second sighting of one service.
DiscoveredService service(const QString& name, int interfaceIndex = 2) {
    return {name, QStringLiteral("_dwex._tcp"), QStringLiteral("local"), interfaceIndex, 0};
}

TVEndpoint endpoint(const QString& name, const QString& host, int port) {
    TVEndpoint tv;
    tv.name = name;
    tv.host = host;
    tv.port = port;
    return tv;
}

// Opens the settings anew at each call, so it sees what the model has stored by then. Without a
// saved key it gives an empty string.
QString savedKey() {
    return QSettings(QStringLiteral("Yoxa"), QStringLiteral("Vodadereda"))
        .value(DwexMacModel::kSelectedDeviceKeyName)
        .toString();
}

QStringList names(const QList<TVEndpoint>& devices) {
    QStringList result;
    for (const TVEndpoint& device : devices)
        result.append(device.name + u'@' + device.id());
    return result;
}

// Finds and resolves one service through the fake browser, then lets the
// registration task run to its end.
void discover(TestModel& t, const DiscoveredService& found, const ResolvedService& resolved) {
    // Both signals go out directly after each other and the function returns. Callers wait for the
    // list or the status text to change.
    emit t.browser->serviceFound(found);
    emit t.browser->serviceResolved(found, resolved);
}

// Offers a host name and an IPv4 address for the same fake TV; the address is the one that gets
// listed.
ResolvedService resolvedAt(const QString& name, const FakeTV& tv) {
    return {name, QStringLiteral("localhost."), tv.port(),
            QList<QHostAddress>{QHostAddress::LocalHost}};
}

} // namespace

class DiscoveryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }
    void init() { clearSettings(); }

    void startingDiscoveryEmptiesTheListAndRestartsTheBrowse() {
        TestModel t;
        // The first TV in an empty list also becomes the selected one, which the check on the
        // selection below relies on.
        ModelTestAccess::upsertDiscoveredDevice(*t.model, endpoint("A", "10.0.0.1", 80));
        t.model->setStatusMessage(QStringLiteral("Found 1 TV device(s)"));
        t.model->startDiscovery();
        QVERIFY(t.model->discoveredDevices().isEmpty());
        QVERIFY(t.model->selectedDevice()); // the selection is left as it is
        // The running browse is stopped before the new one starts.
        QCOMPARE(t.browser->calls, (QStringList{"stop", "browse _dwex._tcp local"}));
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Searching for TVs on local network..."));
    }

    void aFoundServiceIsResolvedWithTheEightSecondLimit() {
        TestModel t;
        emit t.browser->serviceFound(service("TV"));
        // The same name on another interface is resolved separately, hence two calls.
        emit t.browser->serviceFound(service("TV", 3));
        QCOMPARE(t.browser->resolveCalls.size(), 2);
        QCOMPARE(t.browser->resolveCalls.first().timeoutMs, 8000);
    }

    void resolvedHosts_data() {
        // Host name and addresses are optional because a resolved service may lack either.
        QTest::addColumn<std::optional<QString>>("hostName");
        QTest::addColumn<std::optional<QList<QHostAddress>>>("addresses");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("host"); // empty: not listed
        using Addresses = std::optional<QList<QHostAddress>>;
        // Loopback only: the probe of each listed TV really goes out.
        const QHostAddress v6(QStringLiteral("::1"));
        const QHostAddress v4(QStringLiteral("127.0.0.2"));
        // The IPv4 address is taken although the IPv6 one comes first in the list.
        QTest::newRow("IPv4 wins over IPv6 listed first")
            << std::optional<QString>("localhost.") << Addresses(QList{v6, v4}) << 9 << "127.0.0.2";
        QTest::newRow("only IPv6 uses the host name without dots")
            << std::optional<QString>("localhost.") << Addresses(QList{v6}) << 9 << "localhost";
        // Dots are removed at both ends, not only the usual trailing one.
        QTest::newRow("no addresses at all")
            << std::optional<QString>("..localhost..") << Addresses() << 9 << "localhost";
        // An IPv6 address alone is not enough: without a host name there is nothing to list the TV
        // under.
        QTest::newRow("no host at all")
            << std::optional<QString>() << Addresses(QList{v6}) << 9 << "";
        // Nothing is left once the dots are removed, so it counts as having no host.
        QTest::newRow("host of dots only")
            << std::optional<QString>("..") << Addresses() << 9 << "";
        // A usable address does not help when the port is 0.
        QTest::newRow("port 0") << std::optional<QString>("localhost") << Addresses(QList{v4}) << 0
                                << "";
    }
    void resolvedHosts() {
        QFETCH(std::optional<QString>, hostName);
        QFETCH(std::optional<QList<QHostAddress>>, addresses);
        QFETCH(int, port);
        QFETCH(QString, host);
        TestModel t;
        discover(t, service("TV"), {QStringLiteral("TV"), hostName, port, addresses});
        if (host.isEmpty()) {
            // A missing entry gives no signal to wait for, so this lets the event loop run briefly
            // before looking.
            QTest::qWait(20);
            QVERIFY(t.model->discoveredDevices().isEmpty());
            return;
        }
        // The probe of an unreachable TV fails, at the latest at its limit of 1.5 s; it is
        // listed anyway.
        QTRY_COMPARE_WITH_TIMEOUT(t.model->discoveredDevices().size(), 1, 30'000);
        QCOMPARE(t.model->discoveredDevices().first().host, host);
        QCOMPARE(t.model->discoveredDevices().first().port, port);
    }

    void theProbeFillsTheIdentityAndKeepsTheNameAsSent() {
        FakeTV tv;
        QVERIFY(tv.listen());
        tv.setRoute("GET", "/api/info",
                    FakeReply::json(QJsonObject{
                        {"name", "  Den TV "}, {"deviceModel", "X1"}, {"versionName", "2.0"}}));
        TestModel t;
        discover(t, service("Service Name"), resolvedAt(QStringLiteral("Service Name"), tv));
        QTRY_COMPARE(t.model->discoveredDevices().size(), 1);
        const TVEndpoint listed = t.model->discoveredDevices().first();
        // Only a blank name is rejected; blanks around a real one stay.
        QCOMPARE(listed.name, QStringLiteral("  Den TV "));
        QCOMPARE(listed.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(listed.deviceModel, std::optional<QString>("X1"));
        QCOMPARE(listed.versionName, std::optional<QString>("2.0"));
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Found 1 TV device(s)"));
        // One probe for each registration, and nothing else is asked of the TV yet.
        QCOMPARE(tv.requests().size(), 1);
        QCOMPARE(tv.requests().first().path, QStringLiteral("/api/info"));
    }

    void aBlankInfoNameKeepsTheServiceName() {
        FakeTV tv;
        QVERIFY(tv.listen());
        // Has characters but is blank once trimmed, so it must not replace the service's name.
        tv.setRoute("GET", "/api/info", FakeReply::json(QJsonObject{{"name", " \n "}}));
        TestModel t;
        discover(t, service("Service Name"), resolvedAt(QStringLiteral("Service Name"), tv));
        QTRY_COMPARE(t.model->discoveredDevices().size(), 1);
        QCOMPARE(t.model->discoveredDevices().first().name, QStringLiteral("Service Name"));
    }

    void aHangingProbeListsTheTVAfterItsLimit() {
        FakeTV tv;
        QVERIFY(tv.listen());
        tv.setRoute("GET", "/api/info", FakeReply::stall());
        TestModel t;
        // Started before the signals, so the measured time covers the whole probe. The lower bound
        // of 1400 ms leaves 100 ms for a timer that fires a little early.
        QElapsedTimer clock;
        clock.start();
        discover(t, service("Quiet TV"), resolvedAt(QStringLiteral("Quiet TV"), tv));
        QTRY_COMPARE_WITH_TIMEOUT(t.model->discoveredDevices().size(), 1, 30'000);
        // Not before the probe's limit of 1.5 s; well before the resolve's 8 s or the
        // 60-second default, with room for any load in between.
        QVERIFY2(clock.elapsed() >= 1400 && clock.elapsed() < 7500,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(t.model->discoveredDevices().first().name, QStringLiteral("Quiet TV"));
        // The probe gave no answer, so the entry holds only what the service told.
        QVERIFY(!t.model->discoveredDevices().first().deviceModel);
    }

    void theSameTVTwiceIsOneEntryWithTheLaterValues() {
        TestModel t;
        ModelTestAccess::upsertDiscoveredDevice(*t.model, endpoint("Old", "10.0.0.5", 80));
        TVEndpoint newer = endpoint("New", "10.0.0.5", 80);
        newer.versionName = QStringLiteral("3");
        t.model->setStatusMessage(QStringLiteral("before"));
        ModelTestAccess::upsertDiscoveredDevice(*t.model, newer);
        QCOMPARE(t.model->discoveredDevices().size(), 1);
        QCOMPARE(t.model->discoveredDevices().first(), newer);
        // The selected TV takes the new values by plain assignment: no reset.
        QCOMPARE(*t.model->selectedDevice(), newer);
        // Updating the list does not write a status by itself. The "Found" text comes with a
        // registration through the browser.
        QCOMPARE(t.model->statusMessage(), QStringLiteral("before"));
    }

    void order_data() {
        QTest::addColumn<QList<TVEndpoint>>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("names ignore case, then host, then port")
            << QList{endpoint("tv", "10.0.0.2", 80), endpoint("TV", "10.0.0.1", 90),
                     endpoint("Tv", "10.0.0.1", 80), endpoint("Attic", "10.0.0.9", 80)}
            << QStringList{"Attic@10.0.0.9:80", "Tv@10.0.0.1:80", "TV@10.0.0.1:90",
                           "tv@10.0.0.2:80"};
        // " B.local" is compared as "b.local" and follows "a.local". Compared raw, its leading
        // blank would put it first. The entry itself keeps its text.
        QTest::newRow("hosts trimmed and lower-cased")
            << QList{endpoint("TV", " B.local", 80), endpoint("TV", "a.local", 80)}
            << QStringList{"TV@a.local:80", "TV@ B.local:80"};
        // One name writes its last letter as e with a combining accent, the other as a single
        // character. They count as equal, so the host decides; by plain code units the first would
        // win.
        QTest::newRow("canonically equal names order by host")
            << QList{endpoint(QString::fromUtf8("Cafe\xcc\x81"), "10.0.0.2", 80),
                     endpoint(QString::fromUtf8("Caf\xc3\xa9"), "10.0.0.1", 80)}
            << QStringList{QString::fromUtf8("Caf\xc3\xa9@10.0.0.1:80"),
                           QString::fromUtf8("Cafe\xcc\x81@10.0.0.2:80")};
    }
    void order() {
        QFETCH(QList<TVEndpoint>, input);
        QFETCH(QStringList, expected);
        TestModel t;
        // Added one by one, so the order must hold after each insertion and not only after a final
        // sort.
        for (const TVEndpoint& device : input)
            ModelTestAccess::upsertDiscoveredDevice(*t.model, device);
        QCOMPARE(names(t.model->discoveredDevices()), expected);
    }

    void aSavedKeyWithBlanksSelectsItsTV() {
        QSettings(QStringLiteral("Yoxa"), QStringLiteral("Vodadereda"))
            .setValue(DwexMacModel::kSelectedDeviceKeyName, QStringLiteral("  10.0.0.2:80 \n"));
        TestModel t;
        // The saved TV is not listed yet, so the first one found is selected, and the saved key is
        // overwritten with it.
        ModelTestAccess::upsertDiscoveredDevice(*t.model, endpoint("A", "10.0.0.1", 80));
        QCOMPARE(t.model->selectedDevice()->id(), QStringLiteral("10.0.0.1:80"));
        QCOMPARE(savedKey(), QStringLiteral("10.0.0.1:80"));
        ModelTestAccess::upsertDiscoveredDevice(*t.model, endpoint("B", "10.0.0.2", 80));
        // The saved TV arrived late: the selection stays where it is.
        QCOMPARE(t.model->selectedDevice()->id(), QStringLiteral("10.0.0.1:80"));
    }

    void theSavedTVIsChosenWhenItIsListed() {
        QSettings(QStringLiteral("Yoxa"), QStringLiteral("Vodadereda"))
            .setValue(DwexMacModel::kSelectedDeviceKeyName, QStringLiteral(" 10.0.0.2:80 "));
        TestModel t;
        // The saved key matches once its blanks are trimmed.
        ModelTestAccess::upsertDiscoveredDevice(*t.model, endpoint("B", "10.0.0.2", 80));
        // A sorts before B, but a later arrival does not move the selection.
        ModelTestAccess::upsertDiscoveredDevice(*t.model, endpoint("A", "10.0.0.1", 80));
        QCOMPARE(t.model->selectedDevice()->id(), QStringLiteral("10.0.0.2:80"));
    }

    void foundCountsFollowEveryRegistration() {
        FakeTV first;
        FakeTV second;
        QVERIFY(first.listen());
        QVERIFY(second.listen());
        TestModel t;
        discover(t, service("One"), resolvedAt(QStringLiteral("One"), first));
        QTRY_COMPARE(t.model->statusMessage(), QStringLiteral("Found 1 TV device(s)"));
        // Removes the earlier text, so that the same "Found 1" below can only come from the second
        // registration.
        t.model->setStatusMessage(QStringLiteral("between"));
        // The same TV through another interface: the count stays at 1, but the status is written
        // again.
        discover(t, service("One", 3), resolvedAt(QStringLiteral("One"), first));
        QTRY_COMPARE(t.model->statusMessage(), QStringLiteral("Found 1 TV device(s)"));
        discover(t, service("Two"), resolvedAt(QStringLiteral("Two"), second));
        QTRY_COMPARE(t.model->statusMessage(), QStringLiteral("Found 2 TV device(s)"));
    }

    void reselectingTheSameTVKeepsItsState() {
        TestModel t;
        const TVEndpoint tv = endpoint("Den", "10.0.0.1", 80);
        t.model->selectDevice(tv);
        // Values that a reset would change, so that keeping them can be told from a reset.
        ModelTestAccess::set(t.model->isControlPaired, true);
        ModelTestAccess::set(t.model->isMovingFile, true);
        ModelTestAccess::set(t.model->files, QList<RemoteFile>{{"a.mp4", "VIDEO", 1, {}}});
        // Only the name differs. Host and port are the same, so this is still the selected TV, and
        // its new name is taken over.
        TVEndpoint renamed = tv;
        renamed.name = QStringLiteral("Den (renamed)");
        t.model->selectDevice(renamed);
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Connected to Den (renamed)"));
        QCOMPARE(t.model->selectedDevice()->name, QStringLiteral("Den (renamed)"));
        QVERIFY(t.model->isControlPaired());
        QVERIFY(t.model->isMovingFile());
        QCOMPARE(t.model->files().size(), 1);
    }

    void switchingTVsResetsThePerTVState() {
        TestModel t;
        t.model->selectDevice(endpoint("Den", "10.0.0.1", 80));
        // Each value is set away from what a reset gives, or the checks below would pass without
        // one.
        ModelTestAccess::set(t.model->isControlPaired, true);
        ModelTestAccess::set(t.model->isMovingFile, true);
        ModelTestAccess::set(t.model->moveProgress, 0.5);
        ModelTestAccess::set(t.model->currentMoveFileName, QStringLiteral("a.mp4"));
        ModelTestAccess::set(t.model->pairingClientLabel, QStringLiteral("Desk"));
        ModelTestAccess::set(t.model->preferredUploadTarget, QStringLiteral("USB"));
        ModelTestAccess::set(t.model->files, QList<RemoteFile>{{"a.mp4", "VIDEO", 1, {}}});
        ModelTestAccess::set(t.model->localPlaybackSession,
                             std::optional<LocalPlaybackSession>(LocalPlaybackSession{}));

        t.model->selectDevice(endpoint("Attic", "10.0.0.2", 80));
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Loading library from Attic..."));
        // The choice is stored at once, in the host:port form that a later start compares with.
        QCOMPARE(savedKey(), QStringLiteral("10.0.0.2:80"));
        QVERIFY(!t.model->isControlPaired());
        QVERIFY(!t.model->requiresControlPairing());
        // The label goes back to its default text, not to an empty one.
        QCOMPARE(t.model->pairingClientLabel(), QStringLiteral("Yoxa Vodadereda"));
        QVERIFY(!t.model->isMovingFile());
        QCOMPARE(t.model->moveProgress(), 0.0);
        QCOMPARE(t.model->currentMoveFileName(), QString());
        // The load is already marked as running though the event loop has not turned, so the empty
        // file list is not mistaken for a loaded library.
        QVERIFY(t.model->isLibraryLoadInProgress());
        QVERIFY(t.model->files().isEmpty());
        QVERIFY(!t.model->localPlaybackSession());
        // What the new TV's first load replaces stays until then.
        QCOMPARE(t.model->preferredUploadTarget(), QStringLiteral("USB"));
    }
};

// The model is tested without widgets, but its signals, timers and network requests need the event
// loop of a QCoreApplication.
QTEST_GUILESS_MAIN(DiscoveryTest)
#include "test_discovery.moc"
