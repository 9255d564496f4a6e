/*
 * Checks a credential store against a live keyring by writing, reading back and removing entries.
 * The first step probes the service; if it does not answer, the run is skipped, or fails when the
 * environment demands the service. Each test takes its entry names from one helper that also
 * records them, and the cleanup after each test removes whatever was recorded. Lookups are turned
 * into text before comparison, so that an absent entry and an unavailable service stay distinct
 * and readable in a failure message.
 */
#include "model/BoundedCredentialStore.h"
#include "platform/SecretServiceCredentialStore.h"

#include <QTest>
#include <QUuid>

using namespace std::chrono_literals;
using Status = BlockingCredentialBackend::Status;

namespace {

// The status is looked at first, because an empty secret means "no such entry" only if the service
// answered. A found "b71d" becomes "answered: b71d".
QString describe(const BlockingCredentialBackend::Lookup& found) {
    if (found.status == Status::Unavailable)
        return QStringLiteral("unavailable");
    return found.secret ? QStringLiteral("answered: ") + *found.secret
                        : QStringLiteral("answered: absent");
}

QString answered(const QString& secret) {
    return QStringLiteral("answered: ") + secret;
}

const QString absent = QStringLiteral("answered: absent");

} // namespace

// Runs against whatever keyring answers on the session bus, so every entry it makes carries a
// name of its own run and is removed again.
class SecretServiceStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void namesDifferingOnlyInCaseAreDistinct();
    void answersOnAWorkerThread();

private:
    QString entryName(const QString& host);

    SecretServiceCredentialStore store_;
    const QString runId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList madeNames_;
};

QString SecretServiceStoreTest::entryName(const QString& host) {
    const QString name = QStringLiteral("dwex.authToken.v1.%1-%2:8080").arg(host, runId_);
    // Recorded before anything is written, so an entry is removed even if the test fails right
    // after its write.
    madeNames_.append(name);
    return name;
}

void SecretServiceStoreTest::initTestCase() {
    // Nothing was written under this name, so the probe expects no secret: an absent entry still
    // counts as answered.
    if (store_.read(entryName(QStringLiteral("probe"))).status == Status::Answered)
        return;
    if (qEnvironmentVariable("YOXA_REQUIRE_SECRET_SERVICE") == u"1")
        QFAIL("No Secret Service answers on the session bus, and YOXA_REQUIRE_SECRET_SERVICE=1.");
    // A skip in initTestCase skips every test function of the class, not just this one.
    QSKIP("No Secret Service answers on the session bus; tests/integration/secret_service.sh "
          "runs this test against a private gnome-keyring-daemon.");
}

void SecretServiceStoreTest::cleanup() {
    // Runs after each data row too, and after failures. The result is ignored, since a test may
    // have removed its entries itself.
    for (const QString& name : std::as_const(madeNames_))
        store_.remove(name);
    madeNames_.clear();
}

void SecretServiceStoreTest::roundTrip_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("plain tokens") << QStringLiteral("3f9a0c1e-token") << QStringLiteral("b71d");
    QTest::newRow("non-ASCII text") << QStringLiteral("tök€n ✓") << QStringLiteral("日本語");
    QTest::newRow("long token") << QString(4096, u'x') << QStringLiteral("short");
}

void SecretServiceStoreTest::roundTrip() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QString name = entryName(QStringLiteral("192.168.1.20"));

    QCOMPARE(describe(store_.read(name)), absent);
    QCOMPARE(store_.write(name, first), Status::Answered);
    QCOMPARE(describe(store_.read(name)), answered(first));
    QCOMPARE(store_.write(name, second), Status::Answered);
    QCOMPARE(describe(store_.read(name)), answered(second));
    QCOMPARE(store_.remove(name), Status::Answered);
    QCOMPARE(describe(store_.read(name)), absent);
    // Removing what is not there must not pass for a service that failed.
    QCOMPARE(store_.remove(name), Status::Answered);
}

void SecretServiceStoreTest::namesDifferingOnlyInCaseAreDistinct() {
    const QString upper = entryName(QStringLiteral("TV.LOCAL"));
    const QString lower = entryName(QStringLiteral("tv.local"));

    QCOMPARE(store_.write(upper, QStringLiteral("upper-token")), Status::Answered);
    QCOMPARE(store_.write(lower, QStringLiteral("lower-token")), Status::Answered);
    QCOMPARE(describe(store_.read(upper)), answered(QStringLiteral("upper-token")));
    QCOMPARE(describe(store_.read(lower)), answered(QStringLiteral("lower-token")));

    // Removing one spelling must leave the other, which a lookup that ignores case would not
    // manage.
    QCOMPARE(store_.remove(upper), Status::Answered);
    QCOMPARE(describe(store_.read(upper)), absent);
    QCOMPARE(describe(store_.read(lower)), answered(QStringLiteral("lower-token")));
}

void SecretServiceStoreTest::answersOnAWorkerThread() {
    const QString viaWorker = entryName(QStringLiteral("worker"));
    const QString viaProcessStore = entryName(QStringLiteral("process"));
    {
        // The inner scope destroys this store before the keyring is read directly below.
        BoundedCredentialStore bounded(std::make_unique<SecretServiceCredentialStore>(), 20s);
        bounded.write(viaWorker, QStringLiteral("worker-token"));
        QCOMPARE(bounded.read(viaWorker).secret.value_or(u"(absent)"_qs),
                 QStringLiteral("worker-token"));
    }
    {
        // Written behind the in-memory copy and not awaited: it must still reach the keyring by
        // the time the store is gone.
        const auto processStore = makeProcessCredentialStore();
        processStore->write(viaProcessStore, QStringLiteral("process-token"));
    }
    // Both reads go through the plain store, so they show what reached the keyring and not what
    // another store object remembers.
    QCOMPARE(describe(store_.read(viaWorker)), answered(QStringLiteral("worker-token")));
    QCOMPARE(describe(store_.read(viaProcessStore)), answered(QStringLiteral("process-token")));
}

QTEST_GUILESS_MAIN(SecretServiceStoreTest)

#include "test_secret_service_store.moc"
