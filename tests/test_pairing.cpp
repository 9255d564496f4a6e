/*
 * Exercises the model's pairing calls against a FakeTV: code checks, cancellation, and what each
 * does to the stored token, the paired flags and the status line. A test sets the TV's replies
 * first, then runs the model's task to its end with awaitTask, and last compares model state,
 * stored tokens and recorded requests. Tokens are looked up by TV address, which is why tests that
 * switch TVs name the address they mean. The final tests let an answer arrive after another TV was
 * selected and require that the new TV's state is untouched.
 */
#include "faketv/FakeTV.h"
#include "support/AwaitTask.h"
#include "support/TVSwitch.h"
#include "support/TestModel.h"

#include <QJsonObject>
#include <QTest>
#include <limits>

namespace {

const QString kVerifyPath = QStringLiteral("/api/mac/auth/verify");
const QString kCancelPath = QStringLiteral("/api/mac/auth/cancel");
const QString kStatusPath = QStringLiteral("/api/mac/auth/status");

// A selected TV whose status route says "not authorized" unless a test replaces it. A refused code
// makes the model ask for the status, so this reply decides which text the user ends up with.
struct PairingFixture {
    PairingFixture() {
        QVERIFY(tv.listen());
        t.selectTV(tv);
        tv.setRoute("GET", kStatusPath, FakeReply::json(QJsonObject{{"authorized", false}}));
    }
    void verify(const QString& code) { awaitTask(t.model->verifyPairingCode(code)); }

    FakeTV tv;
    TestModel t;
};

// The body says just that the code was right; the token and its lifetime in seconds travel in
// headers.
FakeReply grantedToken() {
    return FakeReply::json(QJsonObject{{"ok", true}})
        .withHeader("X-Yoxa-Auth-Token", "granted")
        .withHeader("X-Yoxa-Auth-Expires-In", "3600");
}

} // namespace

// Makes the type known to Qt's meta-type system, through which addColumn and QFETCH pass the test
// data.
Q_DECLARE_METATYPE(std::optional<QString>)

class PairingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }
    // Runs before each test and each data row, so a token stored by one is not found by the next.
    void init() { clearSettings(); }

    void invalidCodesNeverReachTheTV_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("two digits") << "12";
        QTest::newRow("four digits") << "1234";
        QTest::newRow("letter") << "12a";
        QTest::newRow("inner blank") << "1 2";
        QTest::newRow("empty") << "";
        // The bytes cc 83 are U+0303, a tilde that joins the 2 before it. The string has three
        // UTF-16 units but two digits, so counting units alone would let it through.
        QTest::newRow("combining mark") << QString::fromUtf8("12\xcc\x83");
    }
    void invalidCodesNeverReachTheTV() {
        QFETCH(QString, code);
        PairingFixture f;
        f.verify(code);
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Enter a valid 3-digit pairing code."));
        QVERIFY(f.tv.requests().isEmpty());
    }

    void validCodesAreSentTrimmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("blanks around") << " 123\n"
                                       << "123";
        // The digits U+0661 to U+0663 count as valid and reach the TV as typed, without conversion
        // to ASCII 123.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\xd9\xa1\xd9\xa2\xd9\xa3")
                                             << QString::fromUtf8("\xd9\xa1\xd9\xa2\xd9\xa3");
    }
    void validCodesAreSentTrimmed() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        PairingFixture f;
        f.tv.setRoute("POST", kVerifyPath, grantedToken());
        f.verify(typed);
        const RecordedRequest request = f.tv.requestsTo(kVerifyPath).first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.queryValue(QStringLiteral("code")), sent);
        QVERIFY(request.hasHeader("X-Yoxa-Client-Id"));
    }

    void anAcceptedCodePairsAndStoresTheToken() {
        PairingFixture f;
        // Starts from the demand for pairing, so that its disappearance below is the work of the
        // accepted code.
        ModelTestAccess::set(f.t.model->requiresControlPairing, true);
        ModelTestAccess::set(f.t.model->pairingClientLabel, QStringLiteral("Office Mac"));
        f.tv.setRoute("POST", kVerifyPath, grantedToken());
        f.verify(QStringLiteral("123"));
        QVERIFY(f.t.model->isControlPaired());
        QVERIFY(!f.t.model->requiresControlPairing());
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Office Mac paired successfully."));
        QCOMPARE(ModelTestAccess::storedAuthToken(*f.t.model, f.t.baseURL()),
                 std::optional<QString>("granted"));
        // The lifetime header gives 3600 seconds; times 1000 that is 3'600'000 ms after the test's
        // own clock, so the comparison can be exact.
        QCOMPARE(f.t.model->pairingCodeValidUntil()->toMSecsSinceEpoch(), *f.t.nowMs + 3'600'000);
        QVERIFY(f.tv.requestsTo(kStatusPath).isEmpty());
    }

    // The time of day of a validity beyond the year 9999 tells the user nothing.
    void theLargestLifetimeShowsNoValidity_data() {
        QTest::addColumn<bool>("fromStatusReply");
        QTest::newRow("code accepted with the lifetime header") << false;
        QTest::newRow("status reply's expiresInSec") << true;
    }
    void theLargestLifetimeShowsNoValidity() {
        QFETCH(bool, fromStatusReply);
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        PairingFixture f;
        // Sets a validity first; otherwise the null checks at the end would pass even if nothing
        // was cleared.
        ModelTestAccess::updatePairingCodeValidUntil(*f.t.model, 300);
        if (fromStatusReply) {
            f.tv.setRoute(
                "GET", kStatusPath,
                FakeReply::json(QJsonObject{{"authorized", true}, {"expiresInSec", largest}}));
            awaitTask(f.t.model->refreshPairingStatus(true, true));
        } else {
            f.tv.setRoute("POST", kVerifyPath,
                          FakeReply::json(QJsonObject{{"ok", true}})
                              .withHeader("X-Yoxa-Auth-Token", "granted")
                              .withHeader("X-Yoxa-Auth-Expires-In", QByteArray::number(largest)));
            f.verify(QStringLiteral("123"));
            QCOMPARE(ModelTestAccess::storedAuthToken(*f.t.model, f.t.baseURL()),
                     std::optional<QString>("granted"));
            // The largest qint64 in seconds cannot be turned into milliseconds or added to the
            // clock without overflow. The stored expiry stops at that largest value instead of
            // wrapping to a time in the past.
            QCOMPARE(ModelTestAccess::storedAuthTokenExpiryMs(*f.t.model, f.t.baseURL()), largest);
        }
        QVERIFY(f.t.model->isControlPaired());
        QVERIFY(!f.t.model->pairingCodeValidUntil());
        QVERIFY(!f.t.model->pairingCodeValidUntilText());
    }

    // Both rows end with the same line: the status reply, not authorized, arrives after the
    // refusal, and its text replaces whatever the refusal wrote.
    void aRefusedCodeShowsTheTVsTextThenAsksForTheStatus_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("statusLine");
        QTest::newRow("401 with text, refresh replaces it")
            << FakeReply::text(QStringLiteral("Wrong code"), 401)
            << "Pairing required. Enter the 3-digit code shown on TV.";
        QTest::newRow("429 without body")
            << FakeReply::empty(429) << "Pairing required. Enter the 3-digit code shown on TV.";
    }
    void aRefusedCodeShowsTheTVsTextThenAsksForTheStatus() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, statusLine);
        PairingFixture f;
        // A token from an earlier pairing, there to show that a wrong code does not cost it.
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("kept"), 3600, f.t.baseURL());
        f.tv.setRoute("POST", kVerifyPath, reply);
        f.verify(QStringLiteral("999"));
        QCOMPARE(f.tv.requestsTo(kStatusPath).size(), 1);
        QCOMPARE(f.t.model->statusMessage(), statusLine);
        QVERIFY(!f.t.model->isControlPaired());
        QVERIFY(f.t.model->requiresControlPairing());
        // A refused code is not the request routine's 401/429: the token stays.
        QCOMPARE(ModelTestAccess::storedAuthToken(*f.t.model, f.t.baseURL()),
                 std::optional<QString>("kept"));
    }

    void aRefusedCodeWhoseRefreshFailsKeepsTheTVsText() {
        PairingFixture f;
        f.tv.setRoute("POST", kVerifyPath, FakeReply::text(QStringLiteral("Wrong code"), 403));
        // With the status request failing, nothing overwrites the refusal's text, and the failure
        // itself is not reported either.
        f.tv.setRoute("GET", kStatusPath, FakeReply::empty(503));
        f.verify(QStringLiteral("999"));
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Wrong code"));
    }

    void aCodeCheckThatCannotReachTheTVSaysSo() {
        PairingFixture f;
        f.tv.setRoute("POST", kVerifyPath, FakeReply::closeWithoutReply());
        f.verify(QStringLiteral("123"));
        QVERIFY(f.t.model->statusMessage().startsWith(QStringLiteral("Pairing failed: ")));
        QVERIFY(!f.t.model->isControlPaired());
    }

    // PairingFixture would select a TV, so a bare TestModel is used. The code "12" is invalid, yet
    // no complaint about it appears: the missing TV is noticed before the code is judged.
    void withoutASelectedTVVerifyAndCancelDoNothing() {
        TestModel t;
        t.model->setStatusMessage(QStringLiteral("before"));
        awaitTask(t.model->verifyPairingCode(QStringLiteral("12")));
        awaitTask(t.model->cancelPairing());
        QCOMPARE(t.model->statusMessage(), QStringLiteral("before"));
    }

    // Each of these answers means that the TV was reached, and then the token goes, even on an
    // error status.
    void cancelForgetsTheTokenWhateverTheStatus_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("500") << 500;
        QTest::newRow("401") << 401;
    }
    void cancelForgetsTheTokenWhateverTheStatus() {
        QFETCH(int, status);
        PairingFixture f;
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 3600, f.t.baseURL());
        ModelTestAccess::set(f.t.model->isControlPaired, true);
        f.tv.setRoute("POST", kCancelPath, FakeReply::empty(status));
        awaitTask(f.t.model->cancelPairing());
        // The cancel request itself still carries the token, so the model must not delete it until
        // the request has been built.
        QCOMPARE(f.tv.requestsTo(kCancelPath).first().header("X-Yoxa-Auth-Token"),
                 QByteArray("tok"));
        QVERIFY(!ModelTestAccess::storedAuthToken(*f.t.model, f.t.baseURL()));
        QVERIFY(!f.t.model->isControlPaired());
        QVERIFY(!f.t.model->requiresControlPairing());
        QVERIFY(!f.t.model->pairingCodeValidUntil());
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Pairing canceled."));
    }

    // The opposite of an answered cancel: with no HTTP answer the TV may still hold the pairing,
    // so token and flag stay.
    void aCancelThatCannotReachTheTVChangesNothing() {
        PairingFixture f;
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 3600, f.t.baseURL());
        ModelTestAccess::set(f.t.model->isControlPaired, true);
        f.tv.setRoute("POST", kCancelPath, FakeReply::closeWithoutReply());
        awaitTask(f.t.model->cancelPairing());
        QVERIFY(
            f.t.model->statusMessage().startsWith(QStringLiteral("Could not cancel pairing: ")));
        QVERIFY(f.t.model->isControlPaired());
        QCOMPARE(ModelTestAccess::storedAuthToken(*f.t.model, f.t.baseURL()),
                 std::optional<QString>("tok"));
    }

    // --- Answers that arrive after a switch to another TV ------------------

    void aCodeCheckAnsweredAfterASwitchLeavesTheNewTVAlone_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<std::optional<QString>>("firstTVsToken");
        QTest::newRow("accepted") << grantedToken() << std::optional<QString>("granted");
        QTest::newRow("refused") << FakeReply::text(QStringLiteral("Wrong code"), 401)
                                 << std::optional<QString>();
        QTest::newRow("no answer") << FakeReply::closeWithoutReply() << std::optional<QString>();
    }
    void aCodeCheckAnsweredAfterASwitchLeavesTheNewTVAlone() {
        QFETCH(FakeReply, reply);
        QFETCH(std::optional<QString>, firstTVsToken);
        PairingFixture f;
        f.tv.setRoute("POST", kVerifyPath, reply);
        // Has to exist before the code is sent, because the switch happens while the first TV has
        // the request in hand.
        TVSwitch toBedroom(f.t, f.tv, kVerifyPath);
        f.verify(QStringLiteral("123"));
        // Without a token the new TV would let no action through: it must not
        // look paired.
        QVERIFY(!f.t.model->isControlPaired());
        QVERIFY(!f.t.model->requiresControlPairing());
        QVERIFY(!f.t.model->pairingCodeValidUntil());
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Loading library from Bedroom..."));
        // A refusal normally leads to a status request; after the switch neither TV may get one.
        QVERIFY(f.tv.requestsTo(kStatusPath).isEmpty());
        QVERIFY(toBedroom.to.requests().isEmpty());
        // The answering TV keeps what it handed over.
        QCOMPARE(ModelTestAccess::storedAuthToken(*f.t.model, f.tv.baseUrl()), firstTVsToken);
    }

    void aCancelAnsweredAfterASwitchLeavesTheNewTVAlone_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("firstTVForgotten");
        QTest::newRow("answered") << FakeReply::empty(200) << true;
        QTest::newRow("no answer") << FakeReply::closeWithoutReply() << false;
    }
    void aCancelAnsweredAfterASwitchLeavesTheNewTVAlone() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, firstTVForgotten);
        PairingFixture f;
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 3600, f.t.baseURL());
        ModelTestAccess::set(f.t.model->isControlPaired, true);
        f.tv.setRoute("POST", kCancelPath, reply);
        // Runs once the other TV is selected, so f.t.baseURL() now yields its address and "other"
        // is stored beside "tok" and not over it. The late answer must leave this token, flag and
        // text alone.
        TVSwitch toBedroom(f.t, f.tv, kCancelPath, [&] {
            // What the new TV's first poll finds.
            ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("other"), 3600,
                                            f.t.baseURL());
            ModelTestAccess::set(f.t.model->isControlPaired, true);
            f.t.model->setStatusMessage(QStringLiteral("Bedroom is paired"));
        });
        awaitTask(f.t.model->cancelPairing());
        QVERIFY(f.t.model->isControlPaired());
        QVERIFY(f.t.model->pairingCodeValidUntil());
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Bedroom is paired"));
        QCOMPARE(ModelTestAccess::storedAuthToken(*f.t.model, toBedroom.to.baseUrl()),
                 std::optional<QString>("other"));
        // The negation turns the optional into "no token left": true after an answer, false after
        // a dropped connection.
        QCOMPARE(!ModelTestAccess::storedAuthToken(*f.t.model, f.tv.baseUrl()), firstTVForgotten);
    }
};

// Runs the tests on a QCoreApplication, which suffices as no widgets are used.
QTEST_GUILESS_MAIN(PairingTest)
#include "test_pairing.moc"
