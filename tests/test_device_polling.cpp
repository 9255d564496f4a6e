/*
 * Runs the polling against fake TVs and judges it by the order in which requests arrive. A run
 * starts with restart(), goes through its cycles with the given pause between them, and ends with
 * stop() or a switch of TV. The first cycle has an order of its own, so the recorded paths show
 * where a run began. A run also holds the shared model, whose use count tells when it has really
 * ended.
 */
#include "app/DevicePolling.h"
#include "faketv/FakeTV.h"
#include "support/TestModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kFiles = u"/api/files"_s;
const QString kPlayback = u"/api/playback"_s;
const QString kMoveStatus = u"/api/move-status"_s;
const QString kPairingStatus = u"/api/mac/auth/status"_s;
// An upper limit only; the waits return as soon as their condition holds.
constexpr int kWaitMs = 30000;
// The test's model and the polling itself; every run adds one.
constexpr long kHoldersBesidesRuns = 2;

// A TV that answers every polled endpoint, paired or not as the test says.
struct PolledTV {
    explicit PolledTV(bool authorized = true) {
        QVERIFY(tv.listen());
        tv.setRoute(
            "GET", kFiles,
            FakeReply::json(QJsonObject{{"files", QJsonArray{}}, {"videos", QJsonArray{}}}));
        tv.setRoute("GET", kPlayback, FakeReply::json(QJsonObject{}));
        tv.setRoute("GET", kMoveStatus, FakeReply::json(QJsonObject{{"state", "IDLE"}}));
        setAuthorized(authorized);
    }
    // Replaces the earlier route, so a test can change the answer while the polling is running.
    void setAuthorized(bool authorized) {
        tv.setRoute("GET", kPairingStatus,
                    FakeReply::json(QJsonObject{{"authorized", authorized}}));
    }
    QStringList paths() const {
        QStringList seen;
        for (const RecordedRequest& request : tv.requests())
            seen << request.path;
        return seen;
    }
    // The paths of the first `count` requests, once that many have arrived.
    QStringList firstPaths(qsizetype count) const {
        // Too few requests give a one-entry list, such as "only 3 request(s) arrived", so the
        // caller's comparison fails with a readable text and first() is not asked for more than
        // there is.
        if (!QTest::qWaitFor([&] { return tv.requests().size() >= count; }, kWaitMs))
            return {u"only %1 request(s) arrived"_s.arg(tv.requests().size())};
        return paths().first(count);
    }

    FakeTV tv;
};

// A run's first cycle asks for the files first, later ones after playback and move status. The
// pairing status comes last in both.
const QStringList kFirstCycle{kFiles, kPlayback, kMoveStatus, kPairingStatus};
const QStringList kLaterCycle{kPlayback, kMoveStatus, kFiles, kPairingStatus};

} // namespace

class DevicePollingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }
    // Runs before each test, so that no settings carry over from the one before.
    void init() { clearSettings(); }

    void withoutATVNothingIsAsked() {
        PolledTV tv;
        TestModel t;
        DevicePolling polling(t.model, 1ms);
        polling.restart();
        // With a pause of 1 ms this leaves time for many cycles, had any been started.
        QTest::qWait(100);
        QVERIFY(tv.tv.requests().isEmpty());
    }

    void cyclesAskInTheirOrderWithTheirFlags() {
        PolledTV tv;
        TestModel t;
        t.selectTV(tv.tv);
        DevicePolling polling(t.model, 1ms);
        polling.restart();
        // Checked before the event loop runs: restart() itself announces the load.
        QCOMPARE(t.model->statusMessage(), u"Loading library from Living Room..."_s);
        QVERIFY(t.model->isLibraryLoadInProgress());
        // Twelve requests are three full cycles of four.
        QCOMPARE(tv.firstPaths(12), kFirstCycle + kLaterCycle + kLaterCycle);
        QVERIFY(!t.model->isLibraryLoadInProgress());
        // The first cycle asks interactively, and only the first load is loud.
        QCOMPARE(t.model->statusMessage(), u"Loaded 0 media item(s)"_s);
    }

    void whilePairingIsDemandedOnlyThePairingStatusIsAsked() {
        PolledTV tv(false);
        TestModel t;
        t.selectTV(tv.tv);
        DevicePolling polling(t.model, 1ms);
        polling.restart();
        // Seven requests are the full first cycle and three that ask for the pairing status alone.
        QCOMPARE(tv.firstPaths(7), kFirstCycle + QStringList(3, kPairingStatus));
        QVERIFY(t.model->requiresControlPairing());

        // Pairing completed by other means: the next cycle refreshes everything again.
        tv.tv.clearRequests();
        tv.setAuthorized(true);
        // Some pairing requests may still come before the polling sees the new answer. Nine
        // requests leave room for up to five of them ahead of a full cycle of four.
        const QStringList next = tv.firstPaths(9);
        const qsizetype resumed = next.indexOf(kPlayback);
        // An index of -1 means playback was never asked for, and 0 that no pairing status came
        // first.
        QVERIFY2(resumed > 0, qPrintable(next.join(u' ')));
        QCOMPARE(next.mid(resumed, kLaterCycle.size()), kLaterCycle);
    }

    void aStopDuringThePauseSendsNothingMore() {
        PolledTV tv;
        TestModel t;
        t.selectTV(tv.tv);
        // The pause of an hour outlasts every wait here, so only stop() can end the run.
        DevicePolling polling(t.model, 1h);
        polling.restart();
        QCOMPARE(tv.firstPaths(4), kFirstCycle);
        QVERIFY(QTest::qWaitFor([&] { return !t.model->isLibraryLoadInProgress(); }, kWaitMs));
        polling.stop();
        // A run holds the model; it lets go once the cancelled pause has ended it.
        QVERIFY(
            QTest::qWaitFor([&] { return t.model.use_count() == kHoldersBesidesRuns; }, kWaitMs));
        QCOMPARE(tv.tv.requests().size(), 4);
    }

    void aSwitchCancelsTheRunWithoutAFailureText() {
        PolledTV first;
        PolledTV second;
        // The files request stays unanswered, which holds the first run inside its first cycle
        // until the switch.
        first.tv.setRoute("GET", kFiles, FakeReply::stall());
        TestModel t;
        t.selectTV(first.tv);
        DevicePolling polling(t.model, 1ms);
        polling.restart();
        QCOMPARE(first.firstPaths(1), QStringList{kFiles});

        t.switchTo(second.tv, u"Bedroom"_s);
        polling.restart();
        // The new run begins with a first cycle again and does not go on where the old one stood.
        QCOMPARE(second.firstPaths(8), kFirstCycle + kLaterCycle);
        QVERIFY(!t.model->statusMessage().startsWith(u"Failed to fetch files"_s));
        // The old run's cycle ended with its requests cancelled: none reached its TV.
        polling.stop();
        QVERIFY(
            QTest::qWaitFor([&] { return t.model.use_count() == kHoldersBesidesRuns; }, kWaitMs));
        QCOMPARE(first.paths(), QStringList{kFiles});
    }
};

// The polling needs an event loop but no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(DevicePollingTest)
#include "test_device_polling.moc"
