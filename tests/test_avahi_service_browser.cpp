#include "platform/AvahiServiceBrowser.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A system bus of the test's own, on a socket in a temporary directory, with no Avahi daemon on
// it. The test program points DBUS_SYSTEM_BUS_ADDRESS there before anything reads it, so the
// machine's own bus is never touched.
class PrivateSystemBus {
public:
    explicit PrivateSystemBus(const QString& directory)
        : socketPath_(directory + QStringLiteral("/system_bus_socket")),
          configPath_(directory + QStringLiteral("/bus.conf")) {}
    ~PrivateSystemBus() { stop(); }

    QByteArray address() const { return "unix:path=" + QFile::encodeName(socketPath_); }

    bool start() {
        if (!writeConfig())
            return false;
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + configPath_, QStringLiteral("--nofork"),
                       QStringLiteral("--nopidfile")});
        return daemon_.waitForStarted() &&
               QTest::qWaitFor([this] { return QFile::exists(socketPath_); }, 30'000);
    }

    void stop() {
        if (daemon_.state() == QProcess::NotRunning)
            return;
        daemon_.terminate();
        daemon_.waitForFinished();
        QFile::remove(socketPath_);
    }

private:
    bool writeConfig() const {
        QFile config(configPath_);
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                     "busconfig.dtd\">\n<busconfig><type>system</type><listen>" +
                     address() +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
                     "<allow receive_sender=\"*\"/></policy></busconfig>\n");
        return true;
    }

    const QString socketPath_;
    const QString configPath_;
    QProcess daemon_;
};

// Counts what a browser reports while it lives.
struct Reports : QObject {
    explicit Reports(AvahiServiceBrowser& browser) {
        connect(&browser, &ServiceBrowser::serviceFound, this, [this] { ++found; });
        connect(&browser, &ServiceBrowser::serviceResolved, this, [this] { ++resolved; });
        connect(&browser, &ServiceBrowser::serviceNotResolved, this, [this] { ++notResolved; });
    }

    int found = 0;
    int resolved = 0;
    int notResolved = 0;
};

const DiscoveredService someService{.name = QStringLiteral("Living Room"),
                                    .type = QStringLiteral("_dwex._tcp"),
                                    .domain = QStringLiteral("local"),
                                    .interfaceIndex = 2,
                                    .protocol = 0};
// Far beyond any load: only a resolve that waits for its time-out comes near it.
const int resolveTimeoutMs = 60'000;
const int quietMs = 200;

} // namespace

// Without an Avahi daemon: the daemon's absence is no error to anyone, and every resolve is
// still answered, at once rather than at its time-out.
class AvahiServiceBrowserTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void withoutAvahiBrowsingIsQuietAndResolvingFails_data();
    void withoutAvahiBrowsingIsQuietAndResolvingFails();
    void busVanishingWhileWaitingForAvahiIsSurvived();
    void destroyingWithAReportPendingDropsIt();

private:
    void resolveExpectingOneFailure(AvahiServiceBrowser& browser);

    QTemporaryDir directory_;
    std::unique_ptr<PrivateSystemBus> bus_;
};

void AvahiServiceBrowserTest::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed.");
    QVERIFY(directory_.isValid());
    bus_ = std::make_unique<PrivateSystemBus>(directory_.path());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address());
}

void AvahiServiceBrowserTest::init() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void AvahiServiceBrowserTest::cleanup() {
    bus_->stop();
}

// The report must come from the event loop, not from inside resolve(), and only once.
void AvahiServiceBrowserTest::resolveExpectingOneFailure(AvahiServiceBrowser& browser) {
    Reports reports(browser);
    browser.resolve(someService, resolveTimeoutMs);
    QCOMPARE(reports.notResolved, 0);
    QTRY_COMPARE_WITH_TIMEOUT(reports.notResolved, 1, resolveTimeoutMs / 2);
    QTest::qWait(quietMs);
    QCOMPARE(reports.notResolved, 1);
    QCOMPARE(reports.resolved, 0);
}

void AvahiServiceBrowserTest::withoutAvahiBrowsingIsQuietAndResolvingFails_data() {
    QTest::addColumn<bool>("withBus");
    QTest::newRow("no system bus") << false;
    QTest::newRow("a system bus without Avahi") << true;
}

void AvahiServiceBrowserTest::withoutAvahiBrowsingIsQuietAndResolvingFails() {
    QFETCH(bool, withBus);
    if (withBus)
        QVERIFY(bus_->start());

    AvahiServiceBrowser browser;
    Reports reports(browser);
    browser.browse(QStringLiteral("_dwex._tcp"), QStringLiteral("local"));
    QTest::qWait(quietMs);
    QCOMPARE(reports.found, 0);
    resolveExpectingOneFailure(browser);
    browser.stop();
}

// The client waiting for a daemon loses its bus: it fails, is dropped from the event loop and
// tried once more in vain; a later browse on a new bus starts over.
void AvahiServiceBrowserTest::busVanishingWhileWaitingForAvahiIsSurvived() {
    QVERIFY(bus_->start());
    AvahiServiceBrowser browser;
    browser.browse(QStringLiteral("_dwex._tcp"), QStringLiteral("local"));
    QTest::qWait(quietMs);

    bus_->stop();
    QTest::qWait(quietMs);
    resolveExpectingOneFailure(browser);

    QVERIFY(bus_->start());
    browser.browse(QStringLiteral("_dwex._tcp"), QStringLiteral("local"));
    QTest::qWait(quietMs);
    resolveExpectingOneFailure(browser);
}

// A report queued for a browser that is gone must be dropped, not delivered to freed memory (which
// the sanitizer builds would catch).
void AvahiServiceBrowserTest::destroyingWithAReportPendingDropsIt() {
    auto browser = std::make_unique<AvahiServiceBrowser>();
    Reports reports(*browser);
    browser->browse(QStringLiteral("_dwex._tcp"), QStringLiteral("local"));
    browser->resolve(someService, resolveTimeoutMs);
    browser.reset();
    QTest::qWait(quietMs);
    QCOMPARE(reports.notResolved, 0);
}

QTEST_GUILESS_MAIN(AvahiServiceBrowserTest)
#include "test_avahi_service_browser.moc"
