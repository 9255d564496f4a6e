/*
 * Exercises the check that runs before an action needs a paired TV, and the status refresh beneath
 * it. The gate answers yes or no: it passes at once when the model is paired and no stored token
 * is close to its end, else it asks the TV's status route, and it may ask a second time so that
 * the user sees why it refused. Tests tell these ways apart by the gate's answer, the number of
 * status requests and the status line. Several seed that line with "before" so that silence can be
 * checked.
 */
#include "faketv/FakeTV.h"
#include "support/AwaitTask.h"
#include "support/TVSwitch.h"
#include "support/TestModel.h"
#include "support/WhenRequested.h"

#include <QJsonObject>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace {

const QString kStatusPath = QStringLiteral("/api/mac/auth/status");

// Leaves out each optional field that was not given, so the model sees an absent key and not a
// null. The strings are tested with isNull(), not isEmpty(): a given empty or blank text is still
// sent, which the label test needs.
FakeReply statusReply(bool authorized, std::optional<qint64> expiresInSec = std::nullopt,
                      const QString& message = {}, const QString& clientLabel = {}) {
    QJsonObject body{{"authorized", authorized}};
    if (expiresInSec)
        body["expiresInSec"] = *expiresInSec;
    if (!message.isNull())
        body["message"] = message;
    if (!clientLabel.isNull())
        body["clientLabel"] = clientLabel;
    return FakeReply::json(body);
}

// Sets no status route of its own, so a test that expects an answer from the TV has to supply the
// reply first.
struct PairingFixture {
    PairingFixture() {
        QVERIFY(tv.listen());
        t.selectTV(tv);
    }
    int statusRequests() const { return int(tv.requestsTo(kStatusPath).size()); }
    bool gate(const QString& purpose = QStringLiteral("upload")) {
        return awaitTask(ModelTestAccess::ensureControlAuthorized(*t.model, purpose));
    }
    void refresh(bool interactive, bool silentErrors) {
        awaitTask(t.model->refreshPairingStatus(interactive, silentErrors));
    }

    FakeTV tv;
    TestModel t;
};

const QString kUploadRefusal =
    QStringLiteral("Pairing required for upload. Enter the 3-digit code shown on TV.");

} // namespace

class PairingGateTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }
    void init() { clearSettings(); }

    void pairedWithAFreshTokenPassesWithoutAsking() {
        PairingFixture f;
        ModelTestAccess::set(f.t.model->isControlPaired, true);
        // With 600 seconds left the token counts as fresh; the tests below use 30 seconds, which
        // counts as about to expire. The model's limit lies between the two.
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 600, f.t.baseURL());
        QVERIFY(f.gate());
        QCOMPARE(f.statusRequests(), 0);
    }

    void pairedWithoutAStoredTokenPassesWithoutAsking() {
        PairingFixture f;
        ModelTestAccess::set(f.t.model->isControlPaired, true);
        // With no token there is no expiry to judge, so the paired flag alone lets the action
        // through.
        QVERIFY(f.gate());
        QCOMPARE(f.statusRequests(), 0);
    }

    void pairedWithATokenAboutToExpireAsksQuietlyOnce() {
        PairingFixture f;
        ModelTestAccess::set(f.t.model->isControlPaired, true);
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 30, f.t.baseURL());
        // The TV confirms the pairing, so the gate passes after one request, and the quiet check
        // leaves the status line as it was.
        f.tv.setRoute("GET", kStatusPath, statusReply(true, 3600));
        f.t.model->setStatusMessage(QStringLiteral("before"));
        QVERIFY(f.gate());
        QCOMPARE(f.statusRequests(), 1);
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("before"));
    }

    void aQuietCheckThatFailsKeepsThePairedStateAndPasses() {
        PairingFixture f;
        ModelTestAccess::set(f.t.model->isControlPaired, true);
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 30, f.t.baseURL());
        // A 503 says nothing about the pairing, so the gate goes by the model's own flag and stays
        // silent.
        f.tv.setRoute("GET", kStatusPath, FakeReply::empty(503));
        f.t.model->setStatusMessage(QStringLiteral("before"));
        QVERIFY(f.gate());
        QCOMPARE(f.statusRequests(), 1);
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("before"));
    }

    void aQuietCheckThatFindsTheTVUnpairedAsksAgainVisibly() {
        PairingFixture f;
        ModelTestAccess::set(f.t.model->isControlPaired, true);
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 30, f.t.baseURL());
        f.tv.setRoute("GET", kStatusPath, statusReply(false));
        QVERIFY(!f.gate());
        // The first request is the quiet one, which finds the pairing gone without telling the
        // user; the second is interactive and brings the text. Both get the same reply.
        QCOMPARE(f.statusRequests(), 2);
        QCOMPARE(f.t.model->statusMessage(), kUploadRefusal);
    }

    void notPairedAndTheTVAuthorizesPasses() {
        PairingFixture f;
        f.tv.setRoute("GET", kStatusPath, statusReply(true, 3600));
        QVERIFY(f.gate());
        QCOMPARE(f.statusRequests(), 1);
        QVERIFY(f.t.model->isControlPaired());
        QVERIFY(!f.t.model->requiresControlPairing());
    }

    void refusalNamesThePurposeAndTheValidUntilTime_data() {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<bool>("withLifetime");
        QTest::newRow("upload without time") << "upload" << false;
        QTest::newRow("local playback with time") << "local playback" << true;
    }
    void refusalNamesThePurposeAndTheValidUntilTime() {
        QFETCH(QString, purpose);
        QFETCH(bool, withLifetime);
        PairingFixture f;
        f.tv.setRoute("GET", kStatusPath,
                      statusReply(false, withLifetime ? std::optional<qint64>(120) : std::nullopt));
        QVERIFY(!f.gate(purpose));
        QVERIFY(f.t.model->requiresControlPairing());
        QString expected = QStringLiteral("Pairing required for ") + purpose +
                           QStringLiteral(". Enter the 3-digit code shown on TV.");
        if (withLifetime) {
            // Takes the time from the model's own text, so the test need not know the time zone or
            // the format.
            expected += QStringLiteral(" This code is valid until ") +
                        *f.t.model->pairingCodeValidUntilText() + u'.';
        }
        QCOMPARE(f.t.model->statusMessage(), expected);
    }

    void theGateDoesNotRewriteAnEqualStatusLine() {
        PairingFixture f;
        // The visible check writes the TV's text first; when it equals the
        // gate's own refusal, the gate leaves the line alone.
        f.tv.setRoute("GET", kStatusPath, statusReply(false, std::nullopt, kUploadRefusal));
        // Built after the fixture has selected the TV, so announcements from the selection are not
        // counted.
        AnnouncementCounter announcements(*f.t.model);
        QVERIFY(!f.gate());
        // Refresh: requiresControlPairing, pairingCodeValidUntil, statusMessage;
        // gate: requiresControlPairing again, and no second statusMessage.
        QCOMPARE(announcements.count(), 4);
        QCOMPARE(f.t.model->statusMessage(), kUploadRefusal);
    }

    // The first flag decides whether a refusal reaches the status line, the second whether a
    // failed request does. The paired and required states follow the reply and not these two
    // flags; a failure leaves both as they were, here false.
    void refreshFlagTable_data() {
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<bool>("silentErrors");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<bool>("paired");
        QTest::addColumn<bool>("requiresPairing");
        const FakeReply notAuthorized = statusReply(false);
        const FakeReply withMessage =
            statusReply(false, std::nullopt, QStringLiteral(" Code on screen "));
        const FakeReply failure = FakeReply::text(QStringLiteral("boom"), 500);
        QTest::newRow("quiet poll, not authorized")
            << false << true << notAuthorized << "before" << false << true;
        QTest::newRow("interactive, not authorized, fixed text")
            << true << true << notAuthorized
            << "Pairing required. Enter the 3-digit code shown on TV." << false << true;
        QTest::newRow("interactive, TV message trimmed")
            << true << false << withMessage << "Code on screen" << false << true;
        // U+202E, the escape and the null character are removed and the text is cut at the line
        // break: "Code", " on" and " screen" join to "Code on screen", and the x is lost.
        // QStringLiteral keeps a null character inside the string, so it does not end the text
        // early.
        QTest::newRow("interactive, TV message cleaned to its first line")
            << true << false
            << statusReply(false, std::nullopt, QStringLiteral("\u202ECode\u001b on\0 screen\r\nx"))
            << "Code on screen" << false << true;
        // Both characters are removed, which leaves an empty text, and that counts as no message.
        QTest::newRow("interactive, TV message of control characters, fixed text")
            << true << false << statusReply(false, std::nullopt, QStringLiteral("\u0007\u200E"))
            << "Pairing required. Enter the 3-digit code shown on TV." << false << true;
        QTest::newRow("authorized writes nothing")
            << true << false << statusReply(true) << "before" << true << false;
        QTest::newRow("failure, silent") << true << true << failure << "before" << false << false;
        QTest::newRow("failure, loud") << false << false << failure
                                       << "Could not check pairing status: boom" << false << false;
    }
    void refreshFlagTable() {
        QFETCH(bool, interactive);
        QFETCH(bool, silentErrors);
        QFETCH(FakeReply, reply);
        QFETCH(QString, statusLine);
        QFETCH(bool, paired);
        QFETCH(bool, requiresPairing);
        PairingFixture f;
        f.tv.setRoute("GET", kStatusPath, reply);
        f.t.model->setStatusMessage(QStringLiteral("before"));
        f.refresh(interactive, silentErrors);
        QCOMPARE(f.t.model->statusMessage(), statusLine);
        QCOMPARE(f.t.model->isControlPaired(), paired);
        QCOMPARE(f.t.model->requiresControlPairing(), requiresPairing);
    }

    void clientLabelFallsBackWhenAbsentOrBlank() {
        PairingFixture f;
        f.tv.setRoute("GET", kStatusPath, statusReply(true, 600, {}, QStringLiteral(" Desk ")));
        f.refresh(false, true);
        QCOMPARE(f.t.model->pairingClientLabel(), QStringLiteral("Desk"));
        // Blank but present: after trimming nothing is left, and the fixed name replaces "Desk"
        // rather than letting it linger.
        f.tv.setRoute("GET", kStatusPath, statusReply(true, 600, {}, QStringLiteral("  ")));
        f.refresh(false, true);
        QCOMPARE(f.t.model->pairingClientLabel(), QStringLiteral("Yoxa Vodadereda"));
    }

    void aReplyWithoutLifetimeClearsTheValidUntilTime() {
        PairingFixture f;
        f.tv.setRoute("GET", kStatusPath, statusReply(false, 300));
        f.refresh(false, true);
        QVERIFY(f.t.model->pairingCodeValidUntilText());
        // An absent lifetime has to overwrite the earlier 300 seconds; keeping the old time would
        // show a validity that the TV no longer states.
        f.tv.setRoute("GET", kStatusPath, statusReply(false));
        f.refresh(false, true);
        QVERIFY(!f.t.model->pairingCodeValidUntil());
        QVERIFY(!f.t.model->pairingCodeValidUntilText());
    }

    void identicalRepliesAnnounceNothing() {
        PairingFixture f;
        f.tv.setRoute(
            "GET", kStatusPath,
            statusReply(false, 300, QStringLiteral("Enter code"), QStringLiteral("Desk")));
        f.refresh(true, true);
        // Counts from here, since the first refresh does change the model.
        AnnouncementCounter announcements(*f.t.model);
        *f.t.nowMs += 1000;
        // One second later on the test's clock, a lifetime of 300 seconds would end 301 seconds
        // after the start instead of 300. A shift that small must not be announced, or repeated
        // polls would keep reporting changes.
        f.refresh(true, true);
        QCOMPARE(announcements.count(), 0);
    }

    void aReplyForATVNoLongerSelectedIsDropped() {
        PairingFixture f;
        FakeTV other;
        QVERIFY(other.listen());
        f.tv.setRoute("GET", kStatusPath, statusReply(true, 300));
        // The switch happens once the request has reached the first TV, so the reply that
        // authorizes comes from a TV no longer selected.
        whenRequested(f.tv, kStatusPath, [&] { f.t.selectTV(other, QStringLiteral("Bedroom")); });
        awaitTask(f.t.model->refreshPairingStatus(true, false));
        QCOMPARE(f.tv.requests().size(), 1);
        QVERIFY(!f.t.model->isControlPaired());
        QVERIFY(!f.t.model->pairingCodeValidUntil());
    }

    // The gate's answer is for the TV the action was meant for.
    void aSwitchDuringTheCheckStopsTheAction_data() {
        QTest::addColumn<bool>("pairedBefore");
        QTest::addColumn<bool>("newTVPaired");
        // Not paired leads straight to the visible check; paired with a 30-second token leads to
        // the quiet one. In the first row the gate says no although the new TV is paired.
        QTest::newRow("visible check, the new TV paired") << false << true;
        QTest::newRow("quiet check, the new TV not paired") << true << false;
    }
    void aSwitchDuringTheCheckStopsTheAction() {
        QFETCH(bool, pairedBefore);
        QFETCH(bool, newTVPaired);
        PairingFixture f;
        ModelTestAccess::set(f.t.model->isControlPaired, pairedBefore);
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 30, f.t.baseURL());
        f.tv.setRoute("GET", kStatusPath, statusReply(false, 300));
        TVSwitch toBedroom(f.t, f.tv, kStatusPath,
                           [&] { ModelTestAccess::set(f.t.model->isControlPaired, newTVPaired); });
        QVERIFY(!f.gate());
        // Without the switch, a quiet check that finds the TV unpaired is followed by a second
        // request; here it stops after one.
        QCOMPARE(f.statusRequests(), 1);
        QVERIFY(toBedroom.to.requests().isEmpty());
        QCOMPARE(f.t.model->isControlPaired(), newTVPaired);
        QVERIFY(!f.t.model->requiresControlPairing());
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Loading library from Bedroom..."));
    }

    void withoutASelectedTVNothingIsAsked() {
        TestModel t;
        awaitTask(t.model->refreshPairingStatus(true, false));
        // The text about the search stays, although this check is interactive and may report
        // errors.
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Searching for TVs on local network..."));
    }
};

QTEST_GUILESS_MAIN(PairingGateTest)
#include "test_pairing_gate.moc"
