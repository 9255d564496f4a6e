/*
 * Checks how the model keeps a TV's auth token, its expiry and the client id. Tokens go to the
 * credential store and expiries to QSettings, both under keys that end in the TV's host and port,
 * while the client id has one key for all TVs. The tests call the model through ModelTestAccess
 * and then look into both stores directly. Time comes from the model's nowMs, which a test sets or
 * advances, and a second TestModel on the same settings plays the next start. Settings are cleared
 * before each test and row.
 */
#include "support/TestModel.h"

#include <QSettings>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

// The two keys below end in the host and port of this URL, so all three have to change together.
const QUrl kTV(QStringLiteral("http://192.168.1.20:8080"));
const QString kEntry = QStringLiteral("dwex.authToken.v1.192.168.1.20:8080");
const QString kExpiryKey = QStringLiteral("dwex.authTokenExpiryMs.v1.192.168.1.20:8080");
// An odd millisecond, so that a time truncated to whole seconds would show.
constexpr qint64 kNowMs = 1'777'636'800'123;
// 9999-12-31 23:59:59.999 UTC
constexpr qint64 kLatestShownMs = 253'402'300'799'999;

// Opens the settings anew for each look. QSettings objects for the same organization and
// application share their data within a process, so values the model has just set are visible
// here.
QSettings settings() {
    return QSettings(QStringLiteral("Yoxa"), QStringLiteral("Vodadereda"));
}

// Only host and port are taken over, the parts from which the endpoint key is made.
void selectTVAt(TestModel& t, const QUrl& base) {
    TVEndpoint endpoint{.name = "TV", .host = base.host(), .port = base.port()};
    ModelTestAccess::set(t.model->selectedDevice, std::optional<TVEndpoint>(endpoint));
}

} // namespace

class TokenStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once, ahead of the first init(), so the settings are redirected before
    // anything is cleared or written.
    void initTestCase() { useTemporarySettings(); }
    // Runs before each test and each data row, so a token or expiry stored by one row can't decide
    // the next.
    void init() { clearSettings(); }

    // The id is made at the first request, written to the settings and read back from then on. Its
    // 40 characters are the 4 of "mac-" and 36 more. The second model gets the same id because it
    // finds it in the settings.
    void clientIdIsMadeOnceAndKept() {
        TestModel t;
        const QString id = ModelTestAccess::controlClientId(*t.model);
        QVERIFY(id.startsWith(QStringLiteral("mac-")));
        QCOMPARE(id.size(), 40);
        QCOMPARE(id, id.toLower());
        QCOMPARE(settings().value(QStringLiteral("dwex.controlClientId.v1")).toString(), id);
        QCOMPARE(ModelTestAccess::controlClientId(*t.model), id);
        TestModel another;
        QCOMPARE(ModelTestAccess::controlClientId(*another.model), id);
    }

    // Trimming happens on reading only, so the stored text keeps its blanks.
    void aStoredClientIdIsTrimmedAndNotRewritten() {
        settings().setValue(QStringLiteral("dwex.controlClientId.v1"),
                            QStringLiteral("  mac-x \n"));
        TestModel t;
        QCOMPARE(ModelTestAccess::controlClientId(*t.model), QStringLiteral("mac-x"));
        QCOMPARE(settings().value(QStringLiteral("dwex.controlClientId.v1")).toString(),
                 QStringLiteral("  mac-x \n"));
    }

    // The key is the host in lower case, a colon and the port. Scheme, path and query play no
    // part, a missing port counts as 80 and a missing host as "unknown".
    void endpointKeys_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("key");
        QTest::newRow("upper-case host with path")
            << QUrl("http://Living-ROOM.local:8080/api/files?x=1") << "living-room.local:8080";
        QTest::newRow("no port") << QUrl("http://tv.local/api/") << "tv.local:80";
        QTest::newRow("no host, no port") << QUrl("file:///tmp/x") << "unknown:80";
        QTest::newRow("other scheme, same TV") << QUrl("https://tv.local:9000") << "tv.local:9000";
        // QUrl::host() gives an IPv6 address without its brackets, so the key has none either.
        QTest::newRow("IPv6") << QUrl("http://[FE80::1]:8080/") << "fe80::1:8080";
    }
    void endpointKeys() {
        QFETCH(QUrl, url);
        QFETCH(QString, key);
        QCOMPARE(ModelTestAccess::endpointKey(url), key);
    }

    void storingTrimsTheTokenAndSetsTheExpiry() {
        TestModel t;
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("  secret \n"), 3600, kTV);
        QCOMPARE(ModelTestAccess::storedAuthToken(*t.model, kTV), std::optional<QString>("secret"));
        QCOMPARE(t.credentials->read(kEntry), std::optional<QString>("secret"));
        // The expiry is an absolute time in milliseconds: now plus 3600 s, which is 3,600,000 ms.
        QCOMPARE(ModelTestAccess::storedAuthTokenExpiryMs(*t.model, kTV), *t.nowMs + 3'600'000);
        QVERIFY(!ModelTestAccess::isStoredAuthTokenExpiringSoon(*t.model, kTV));
        // The token itself never lands in the settings file.
        QVERIFY(!settings().contains(kEntry));
    }

    // A token expires soon when 60,000 ms or less are left. 61 s less 999 ms leaves 60,001 ms,
    // which is not soon; one millisecond later it is. A time already past counts as soon too.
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
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), lifetimeSec, kTV);
        *t.nowMs += elapsedMs;
        QCOMPARE(ModelTestAccess::isStoredAuthTokenExpiringSoon(*t.model, kTV), soon);
    }

    // An expiry of 0 means that none is stored. It must not be read as a time long past, or each
    // TV without a token would seem about to expire.
    void nothingStoredIsNotExpiringSoon() {
        TestModel t;
        QVERIFY(!ModelTestAccess::isStoredAuthTokenExpiringSoon(*t.model, kTV));
        QCOMPARE(ModelTestAccess::storedAuthTokenExpiryMs(*t.model, kTV), 0);
    }

    // A token is only of use together with a positive lifetime. If either is missing, blank or not
    // positive, storing the pair acts as a removal.
    void unusablePairsRemoveWhatWasStored_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<qint64>>("lifetime");
        QTest::newRow("lifetime 0") << std::optional<QString>("tok") << std::optional<qint64>(0);
        QTest::newRow("negative") << std::optional<QString>("tok") << std::optional<qint64>(-1);
        QTest::newRow("no lifetime") << std::optional<QString>("tok") << std::optional<qint64>();
        QTest::newRow("no token") << std::optional<QString>() << std::optional<qint64>(3600);
        QTest::newRow("blank token")
            << std::optional<QString>(" \t") << std::optional<qint64>(3600);
        // This value times 1000 doesn't fit in 64 bits, so its sign has to be judged before the
        // conversion to milliseconds.
        QTest::newRow("most negative") << std::optional<QString>("tok")
                                       << std::optional<qint64>(std::numeric_limits<qint64>::min());
    }
    void unusablePairsRemoveWhatWasStored() {
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<qint64>, lifetime);
        TestModel t;
        // A usable pair goes in first; without it the checks below would pass even if nothing were
        // removed.
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("old"), 3600, kTV);
        ModelTestAccess::storeAuthToken(*t.model, token, lifetime, kTV);
        QVERIFY(!ModelTestAccess::storedAuthToken(*t.model, kTV));
        QVERIFY(!t.credentials->read(kEntry));
        QCOMPARE(ModelTestAccess::storedAuthTokenExpiryMs(*t.model, kTV), 0);
        QVERIFY(!settings().contains(kExpiryKey));
    }

    void lifetimesAtTheBoundariesKeepTheirExpiryWhole_data() {
        QTest::addColumn<qint64>("lifetimeSec");
        QTest::addColumn<qint64>("expiryMs");
        QTest::addColumn<bool>("validityShown");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        // Division rounds down: 251,624,663,999,876 ms become 251,624,663,999 s. The expiry then
        // falls 876 ms before the last shown time, and one more second passes it.
        const qint64 lastShownSec = (kLatestShownMs - kNowMs) / 1000;
        const qint64 largestFittingSec = (max - kNowMs) / 1000;
        QTest::newRow("one hour") << qint64(3600) << kNowMs + 3'600'000 << true;
        QTest::newRow("last shown validity")
            << lastShownSec << kNowMs + lastShownSec * 1000 << true;
        QTest::newRow("one second past the last shown validity")
            << lastShownSec + 1 << kNowMs + (lastShownSec + 1) * 1000 << false;
        // From 2^53 on a double can't hold each whole number, so a calculation by way of double
        // would show here as a wrong expiry.
        QTest::newRow("2^53 + 1 s")
            << (qint64(1) << 53) + 1 << kNowMs + ((qint64(1) << 53) + 1) * 1000 << false;
        QTest::newRow("largest that fits")
            << largestFittingSec << kNowMs + largestFittingSec * 1000 << false;
        // From here on now plus lifetime exceeds the largest qint64, and the expiry stays at that
        // maximum instead of wrapping to a negative time.
        QTest::newRow("one second more saturates") << largestFittingSec + 1 << max << false;
        QTest::newRow("INT64_MAX / 1000 - 1") << max / 1000 - 1 << max << false;
        QTest::newRow("INT64_MAX / 1000") << max / 1000 << max << false;
        // The rows above still fit when multiplied by 1000 and overflow only when the current time
        // is added. Here the product itself is too large.
        QTest::newRow("INT64_MAX / 1000 + 1") << max / 1000 + 1 << max << false;
        QTest::newRow("INT64_MAX") << max << max << false;
    }
    void lifetimesAtTheBoundariesKeepTheirExpiryWhole() {
        QFETCH(qint64, lifetimeSec);
        QFETCH(qint64, expiryMs);
        QFETCH(bool, validityShown);
        {
            // The block ends this model before a new one reads the expiry from the settings.
            TestModel t;
            *t.nowMs = kNowMs;
            selectTVAt(t, kTV);
            // Sets a validity first, so that a row with validityShown false proves that storing
            // clears it and doesn't merely leave it empty.
            ModelTestAccess::updatePairingCodeValidUntil(*t.model, 60);
            ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), lifetimeSec, kTV);

            QCOMPARE(ModelTestAccess::storedAuthToken(*t.model, kTV),
                     std::optional<QString>("tok"));
            QCOMPARE(ModelTestAccess::storedAuthTokenExpiryMs(*t.model, kTV), expiryMs);
            QVERIFY(!ModelTestAccess::isStoredAuthTokenExpiringSoon(*t.model, kTV));
            QCOMPARE(t.model->pairingCodeValidUntil().has_value(), validityShown);
            QCOMPARE(t.model->pairingCodeValidUntilText().has_value(), validityShown);
            if (validityShown)
                QCOMPARE(t.model->pairingCodeValidUntil()->toMSecsSinceEpoch(), expiryMs);
        }
        // Whole in the settings file, and so at the next start.
        QCOMPARE(settings().value(kExpiryKey).toString(), QString::number(expiryMs));
        TestModel next;
        QCOMPARE(ModelTestAccess::storedAuthTokenExpiryMs(*next.model, kTV), expiryMs);
    }

    // Ties the constant to the calendar, as the boundary rows above are worked out from it.
    void theLastShownValidityIsTheEndOfYear9999() {
        const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
        QCOMPARE(last.toMSecsSinceEpoch(), kLatestShownMs);
    }

    // Values without a usable number read as 0, the same as nothing stored. Fractions are cut off
    // toward zero.
    void storedExpiriesReadBack_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("expiry");
        QTest::newRow("NaN") << QVariant(std::nan("")) << qint64(0);
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << qint64(0);
        QTest::newRow("out of range") << QVariant(1e30) << qint64(0);
        QTest::newRow("text") << QVariant(QStringLiteral("soon")) << qint64(0);
        QTest::newRow("fraction truncates") << QVariant(1234.9) << qint64(1234);
        QTest::newRow("negative fraction truncates toward zero")
            << QVariant(-1234.9) << qint64(-1234);
        // This is 2^63 + 2048, the next double after 2^63. It is refused, while 2^63 itself is
        // accepted further down.
        QTest::newRow("past 2^63 as text")
            << QVariant(QStringLiteral("9223372036854777856")) << qint64(0);
        // What this and earlier versions stored.
        QTest::newRow("whole number 2^53 + 1")
            << QVariant(qint64(9007199254740993)) << qint64(9007199254740993);
        // Has to be parsed as an integer: as a double it would become 9007199254740992.
        QTest::newRow("whole number as text 2^53 + 1")
            << QVariant(QStringLiteral("9007199254740993")) << qint64(9007199254740993);
        QTest::newRow("largest whole number")
            << QVariant(std::numeric_limits<qint64>::max()) << std::numeric_limits<qint64>::max();
        QTest::newRow("earlier double") << QVariant(1777640400000.0) << qint64(1777640400000);
        QTest::newRow("earlier double in exponent form")
            << QVariant(QStringLiteral("1.7776404e+12")) << qint64(1777640400000);
        // The literal rounds to 2^63 as a double, one more than the largest qint64, so it is read
        // as that maximum and not refused.
        QTest::newRow("earlier double of the largest expiries, 2^63")
            << QVariant(9223372036854775807.0) << std::numeric_limits<qint64>::max();
        // Too large for a qint64, but as a double this text is exactly 2^63, so it is read like
        // the row before.
        QTest::newRow("2^63 as an earlier version wrote it")
            << QVariant(QStringLiteral("9223372036854776000"))
            << std::numeric_limits<qint64>::max();
    }
    void storedExpiriesReadBack() {
        QFETCH(QVariant, stored);
        QFETCH(qint64, expiry);
        settings().setValue(kExpiryKey, stored);
        TestModel t;
        QCOMPARE(ModelTestAccess::storedAuthTokenExpiryMs(*t.model, kTV), expiry);
    }

    // The first read moves the token from the settings to the credential store as it stands,
    // blanks included, and trims only what it returns. The second read finds it in the new place.
    void aTokenLeftInTheSettingsMovesOnce() {
        settings().setValue(kEntry, QStringLiteral(" legacy "));
        TestModel t;
        QCOMPARE(ModelTestAccess::storedAuthToken(*t.model, kTV), std::optional<QString>("legacy"));
        QVERIFY(!settings().contains(kEntry));
        QCOMPARE(t.credentials->read(kEntry), std::optional<QString>(" legacy "));
        QCOMPARE(ModelTestAccess::storedAuthToken(*t.model, kTV), std::optional<QString>("legacy"));
    }

    // No read comes before the removal, so the old token is still in the settings. If it stayed
    // there, the next read would move it over and bring it back.
    void removingAlsoRemovesALegacyToken() {
        settings().setValue(kEntry, QStringLiteral("legacy"));
        TestModel t;
        ModelTestAccess::storeAuthToken(*t.model, std::nullopt, std::nullopt, kTV);
        QVERIFY(!settings().contains(kEntry));
        QVERIFY(!ModelTestAccess::storedAuthToken(*t.model, kTV));
    }

    // QSettings takes a slash as a group separator, so the key has to be encoded. The percent sign
    // needs encoding too, or a key with a slash and one with a literal %2F would meet in the same
    // entry.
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
        ModelTestAccess::updatePairingCodeValidUntil(*t.model, 300);
        const QDateTime first = *t.model->pairingCodeValidUntil();
        QCOMPARE(first.toMSecsSinceEpoch(), *t.nowMs + 300'000);

        *t.nowMs += 2000;
        AnnouncementCounter announcements(*t.model);
        // 298 s counted from 2 s later is the same moment as before, so the value stays and
        // nothing is announced.
        ModelTestAccess::updatePairingCodeValidUntil(*t.model, 298);
        QCOMPARE(announcements.count(), 0);
        QCOMPARE(*t.model->pairingCodeValidUntil(), first);

        // This ends 292 s after the start instead of 300. The shift of 8 s is more than the
        // tolerance, so the new time is taken and announced.
        ModelTestAccess::updatePairingCodeValidUntil(*t.model, 290);
        QCOMPARE(announcements.count(), 1);
        QCOMPARE(t.model->pairingCodeValidUntil()->toMSecsSinceEpoch(), *t.nowMs + 290'000);

        // A missing and a zero lifetime both clear the time. Each call announces, even the second,
        // which finds it already cleared.
        ModelTestAccess::updatePairingCodeValidUntil(*t.model, std::nullopt);
        ModelTestAccess::updatePairingCodeValidUntil(*t.model, 0);
        QCOMPARE(announcements.count(), 3);
        QVERIFY(!t.model->pairingCodeValidUntil());
    }

    // The first URL has a path but the same host and port as the selected TV, so its time is
    // shown. The second differs in its host and must leave the shown time alone.
    void storingForTheSelectedTVUpdatesTheValidUntilTime() {
        TestModel t;
        selectTVAt(t, kTV);
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), 120,
                                        QUrl("http://192.168.1.20:8080/api/"));
        QCOMPARE(t.model->pairingCodeValidUntil()->toMSecsSinceEpoch(), *t.nowMs + 120'000);
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), 999,
                                        QUrl("http://192.168.1.21:8080/"));
        QCOMPARE(t.model->pairingCodeValidUntil()->toMSecsSinceEpoch(), *t.nowMs + 120'000);
    }

    void authQueryItems() {
        TestModel t;
        const QString id = ModelTestAccess::controlClientId(*t.model);
        QCOMPARE(ModelTestAccess::authQueryItems(*t.model, kTV),
                 (QList<QueryItem>{{"clientId", id}}));
        // A token of blanks counts as none, so the query must not carry an empty authToken.
        t.credentials->write(kEntry, QStringLiteral("   "));
        QCOMPARE(ModelTestAccess::authQueryItems(*t.model, kTV),
                 (QList<QueryItem>{{"clientId", id}}));
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), 600, kTV);
        QCOMPARE(ModelTestAccess::authQueryItems(*t.model, kTV),
                 (QList<QueryItem>{{"clientId", id}, {"authToken", "tok"}}));
    }
};

QTEST_GUILESS_MAIN(TokenStoreTest)
#include "test_token_store.moc"
