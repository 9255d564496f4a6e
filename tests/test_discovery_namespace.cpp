#include "client/RemoteDeviceInfo.h"
#include "client/RequestError.h"
#include "client/TVEndpoint.h"
#include "model/DwexMacModel.h"
#include "model/MemoryCredentialStore.h"
#include "model/ModelServices.h"
#include "support/AwaitTask.h"
#include "support/TestModel.h"

#include <QSettings>
#include <QTest>

namespace {

// The published TV as tests/integration/discovery_namespace.sh describes it.
std::optional<TVEndpoint> publishedTV() {
    TVEndpoint tv;
    tv.host = qEnvironmentVariable("YOXA_TV_HOST");
    tv.port = qEnvironmentVariableIntValue("YOXA_TV_PORT");
    tv.name = qEnvironmentVariable("YOXA_TV_NAME");
    if (tv.host.isEmpty() || tv.port < 1 || tv.name.isEmpty())
        return std::nullopt;
    return tv;
}

QString describe(const QList<TVEndpoint>& devices) {
    QStringList listed;
    for (const TVEndpoint& device : devices)
        listed.append(device.name + QStringLiteral(" at ") + device.id());
    return QStringLiteral("listed: [%1]").arg(listed.join(QStringLiteral(", ")));
}

} // namespace

// Discovery with the real Avahi browser, against a fake TV published by an Avahi daemon in
// another network namespace. Runs only inside the namespaces that
// tests/integration/discovery_namespace.sh makes; it passes the TV's address, port and name.
class DiscoveryNamespaceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findsProbesAndSelectsThePublishedTV();
};

void DiscoveryNamespaceTest::initTestCase() {
    if (qEnvironmentVariable("YOXA_DISCOVERY_NAMESPACE") != QStringLiteral("1"))
        QSKIP("Needs the network namespaces of tests/integration/discovery_namespace.sh.");
    useTemporarySettings();
}

void DiscoveryNamespaceTest::findsProbesAndSelectsThePublishedTV() {
    const std::optional<TVEndpoint> published = publishedTV();
    QVERIFY2(published, "YOXA_TV_HOST, YOXA_TV_PORT and YOXA_TV_NAME must describe the TV");
    const TVEndpoint& expected = *published;

    const auto model =
        DwexMacModel::create(ModelServices::standard(std::make_shared<MemoryCredentialStore>()));
    // The probe has 1.5 s. The first request of a process, over a link that is still new, to a
    // TV that has answered nothing yet, may need much of that on a loaded machine: one request
    // of the test's own, with all the time it wants, leaves the probe only its own round trip.
    QUrl tvURL;
    tvURL.setScheme(QStringLiteral("http"));
    tvURL.setHost(expected.host);
    tvURL.setPort(expected.port);
    tvURL.setPath(QStringLiteral("/api/info"));
    try {
        awaitTask(ModelTestAccess::fetchJSON<RemoteDeviceInfo>(*model, tvURL, 50.0));
    } catch (const RequestError& error) {
        QFAIL(qPrintable(QStringLiteral("the TV does not answer: ") + error.text()));
    }
    model->startDiscovery();

    // The listed name is the one the TV's information probe gives, not the published one, so
    // the probe went over the namespaces' link.
    const auto listedAsExpected = [&] {
        const QList<TVEndpoint> devices = model->discoveredDevices();
        return devices.size() == 1 && devices.first().id() == expected.id() &&
               devices.first().name == expected.name;
    };
    QVERIFY2(QTest::qWaitFor(listedAsExpected, 60'000),
             qPrintable(describe(model->discoveredDevices())));
    QVERIFY(model->selectedDevice());
    QCOMPARE(model->selectedDevice()->id(), expected.id());
    QCOMPARE(model->selectedDevice()->name, expected.name);
    QCOMPARE(QSettings(QStringLiteral("Yoxa"), QStringLiteral("Vodadereda"))
                 .value(QStringLiteral("dwex.selectedDeviceKey"))
                 .toString(),
             expected.id());
}

QTEST_GUILESS_MAIN(DiscoveryNamespaceTest)
#include "test_discovery_namespace.moc"
