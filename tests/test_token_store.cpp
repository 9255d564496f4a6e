#include "support/TestModel.h"

#include <QSettings>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

const QUrl kTV(QStringLiteral("http://192.168.1.20:8080"));
const QString kEntry = QStringLiteral("dwex.authToken.v1.192.168.1.20:8080");
const QString kExpiryKey = QStringLiteral("dwex.authTokenExpiryMs.v1.192.168.1.20:8080");

QSettings settings() {
    return QSettings(QStringLiteral("Yoxa"), QStringLiteral("Vodadereda"));
}

void selectTVAt(TestModel& t, const QUrl& base) {
    TVEndpoint endpoint{.name = "TV", .host = base.host(), .port = base.port()};
    ModelTestAccess::set(t.model->selectedDevice, std::optional<TVEndpoint>(endpoint));
}

} // namespace

class TokenStoreTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }
    void init() { clearSettings(); }

    void clientIdIsMadeOnceAndKept() {
        TestModel t;
        const QString id = t.model->controlClientId();
        QVERIFY(id.startsWith(QStringLiteral("mac-")));
        QCOMPARE(id.size(), 40);
        QCOMPARE(id, id.toLower());
        QCOMPARE(settings().value(QStringLiteral("dwex.controlClientId.v1")).toString(), id);
        QCOMPARE(t.model->controlClientId(), id);
        TestModel another;
        QCOMPARE(another.model->controlClientId(), id);
    }

    void aStoredClientIdIsTrimmedAndNotRewritten() {
        settings().setValue(QStringLiteral("dwex.controlClientId.v1"),
                            QStringLiteral("  mac-x \n"));
        TestModel t;
        QCOMPARE(t.model->controlClientId(), QStringLiteral("mac-x"));
        QCOMPARE(settings().value(QStringLiteral("dwex.controlClientId.v1")).toString(),
                 QStringLiteral("  mac-x \n"));
    }

    void endpointKeys_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("key");
        QTest::newRow("upper-case host with path")
            << QUrl("http://Living-ROOM.local:8080/api/files?x=1") << "living-room.local:8080";
        QTest::newRow("no port") << QUrl("http://tv.local/api/") << "tv.local:80";
        QTest::newRow("no host, no port") << QUrl("file:///tmp/x") << "unknown:80";
        QTest::newRow("other scheme, same TV") << QUrl("https://tv.local:9000") << "tv.local:9000";
        QTest::newRow("IPv6") << QUrl("http://[FE80::1]:8080/") << "fe80::1:8080";
    }
    void endpointKeys() {
        QFETCH(QUrl, url);
        QFETCH(QString, key);
        QCOMPARE(DwexMacModel::endpointKey(url), key);
    }

    void storingTrimsTheTokenAndSetsTheExpiry() {
        TestModel t;
        t.model->storeAuthToken(QStringLiteral("  secret \n"), 3600, kTV);
        QCOMPARE(t.model->storedAuthToken(kTV), std::optional<QString>("secret"));
        QCOMPARE(t.credentials->read(kEntry), std::optional<QString>("secret"));
        QCOMPARE(t.model->storedAuthTokenExpiryMs(kTV), *t.nowMs + 3'600'000);
        QVERIFY(!t.model->isStoredAuthTokenExpiringSoon(kTV));
        // The token itself never lands in the settings file.
        QVERIFY(!settings().contains(kEntry));
    }

    void expiringSoonBoundary_data() {
        QTest::addColumn<qint64>("lifetimeSec");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("soon");
        QTest::newRow("60 s left") << qint64(60) << qint64(0) << true;
        QTest::newRow("61 s left") << qint64(61) << qint64(0) << false;
        QTest::newRow("60.001 s left") << qint64(61) << qint64(999) << false;
        QTest::newRow("60.000 s left") << qint64(61) << qint64(1000) << true;
        QTest::newRow("expired") << qint64(10) << qint64(20'000) << true;
    }
    void expiringSoonBoundary() {
        QFETCH(qint64, lifetimeSec);
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, soon);
        TestModel t;
        t.model->storeAuthToken(QStringLiteral("tok"), lifetimeSec, kTV);
        *t.nowMs += elapsedMs;
        QCOMPARE(t.model->isStoredAuthTokenExpiringSoon(kTV), soon);
    }

    void nothingStoredIsNotExpiringSoon() {
        TestModel t;
        QVERIFY(!t.model->isStoredAuthTokenExpiringSoon(kTV));
        QCOMPARE(t.model->storedAuthTokenExpiryMs(kTV), 0);
    }

    void unusablePairsRemoveWhatWasStored_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<qint64>>("lifetime");
        QTest::newRow("lifetime 0") << std::optional<QString>("tok") << std::optional<qint64>(0);
        QTest::newRow("negative") << std::optional<QString>("tok") << std::optional<qint64>(-1);
        QTest::newRow("no lifetime") << std::optional<QString>("tok") << std::optional<qint64>();
        QTest::newRow("no token") << std::optional<QString>() << std::optional<qint64>(3600);
        QTest::newRow("blank token")
            << std::optional<QString>(" \t") << std::optional<qint64>(3600);
        QTest::newRow("expiry beyond 64 bits")
            << std::optional<QString>("tok")
            << std::optional<qint64>(std::numeric_limits<qint64>::max() / 1000);
        QTest::newRow("product beyond 64 bits")
            << std::optional<QString>("tok")
            << std::optional<qint64>(std::numeric_limits<qint64>::max());
    }
    void unusablePairsRemoveWhatWasStored() {
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<qint64>, lifetime);
        TestModel t;
        t.model->storeAuthToken(QStringLiteral("old"), 3600, kTV);
        t.model->storeAuthToken(token, lifetime, kTV);
        QVERIFY(!t.model->storedAuthToken(kTV));
        QVERIFY(!t.credentials->read(kEntry));
        QCOMPARE(t.model->storedAuthTokenExpiryMs(kTV), 0);
        QVERIFY(!settings().contains(kExpiryKey));
    }

    void damagedStoredExpiriesReadAsNothing_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("expiry");
        QTest::newRow("NaN") << QVariant(std::nan("")) << qint64(0);
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << qint64(0);
        QTest::newRow("out of range") << QVariant(1e30) << qint64(0);
        QTest::newRow("text") << QVariant(QStringLiteral("soon")) << qint64(0);
        QTest::newRow("fraction truncates") << QVariant(1234.9) << qint64(1234);
        QTest::newRow("negative fraction truncates toward zero")
            << QVariant(-1234.9) << qint64(-1234);
    }
    void damagedStoredExpiriesReadAsNothing() {
        QFETCH(QVariant, stored);
        QFETCH(qint64, expiry);
        settings().setValue(kExpiryKey, stored);
        TestModel t;
        QCOMPARE(t.model->storedAuthTokenExpiryMs(kTV), expiry);
    }

    void aTokenLeftInTheSettingsMovesOnce() {
        settings().setValue(kEntry, QStringLiteral(" legacy "));
        TestModel t;
        QCOMPARE(t.model->storedAuthToken(kTV), std::optional<QString>("legacy"));
        QVERIFY(!settings().contains(kEntry));
        QCOMPARE(t.credentials->read(kEntry), std::optional<QString>(" legacy "));
        QCOMPARE(t.model->storedAuthToken(kTV), std::optional<QString>("legacy"));
    }

    void removingAlsoRemovesALegacyToken() {
        settings().setValue(kEntry, QStringLiteral("legacy"));
        TestModel t;
        t.model->storeAuthToken(std::nullopt, std::nullopt, kTV);
        QVERIFY(!settings().contains(kEntry));
        QVERIFY(!t.model->storedAuthToken(kTV));
    }

    void keysWithSlashesStayFlat() {
        UserDefaults defaults;
        defaults.setString(QStringLiteral("dwex.authToken.v1.a/b\\c%2F:80"), QStringLiteral("x"));
        QCOMPARE(defaults.string(QStringLiteral("dwex.authToken.v1.a/b\\c%2F:80")),
                 std::optional<QString>("x"));
        QVERIFY(!defaults.string(QStringLiteral("dwex.authToken.v1.a%2Fb\\c%2F:80")));
        QVERIFY(settings().childGroups().isEmpty());
    }

    void validUntilKeepsItsValueWithinFiveSeconds() {
        TestModel t;
        t.model->updatePairingCodeValidUntil(300);
        const QDateTime first = *t.model->pairingCodeValidUntil();
        QCOMPARE(first.toMSecsSinceEpoch(), *t.nowMs + 300'000);

        *t.nowMs += 2000;
        AnnouncementCounter announcements(*t.model);
        t.model->updatePairingCodeValidUntil(298);
        QCOMPARE(announcements.count(), 0);
        QCOMPARE(*t.model->pairingCodeValidUntil(), first);

        t.model->updatePairingCodeValidUntil(290);
        QCOMPARE(announcements.count(), 1);
        QCOMPARE(t.model->pairingCodeValidUntil()->toMSecsSinceEpoch(), *t.nowMs + 290'000);

        t.model->updatePairingCodeValidUntil(std::nullopt);
        t.model->updatePairingCodeValidUntil(0);
        QCOMPARE(announcements.count(), 3);
        QVERIFY(!t.model->pairingCodeValidUntil());
    }

    void storingForTheSelectedTVUpdatesTheValidUntilTime() {
        TestModel t;
        selectTVAt(t, kTV);
        t.model->storeAuthToken(QStringLiteral("tok"), 120, QUrl("http://192.168.1.20:8080/api/"));
        QCOMPARE(t.model->pairingCodeValidUntil()->toMSecsSinceEpoch(), *t.nowMs + 120'000);
        t.model->storeAuthToken(QStringLiteral("tok"), 999, QUrl("http://192.168.1.21:8080/"));
        QCOMPARE(t.model->pairingCodeValidUntil()->toMSecsSinceEpoch(), *t.nowMs + 120'000);
    }

    void authQueryItems() {
        TestModel t;
        const QString id = t.model->controlClientId();
        QCOMPARE(t.model->authQueryItems(kTV), (QList<QueryItem>{{"clientId", id}}));
        t.credentials->write(kEntry, QStringLiteral("   "));
        QCOMPARE(t.model->authQueryItems(kTV), (QList<QueryItem>{{"clientId", id}}));
        t.model->storeAuthToken(QStringLiteral("tok"), 600, kTV);
        QCOMPARE(t.model->authQueryItems(kTV),
                 (QList<QueryItem>{{"clientId", id}, {"authToken", "tok"}}));
    }
};

QTEST_GUILESS_MAIN(TokenStoreTest)
#include "test_token_store.moc"
