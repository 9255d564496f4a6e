/*
 * Checks how the model deletes a group of files, starts a move between the TV's storages and turns
 * move statuses into progress and a status line. Most tests put a fake TV behind the model, await
 * one operation, then compare the recorded requests with the text left in the model; others hand a
 * status straight to the model without any network. Several tests switch TVs while a request is
 * under way, since a late reply must not touch the state of the newly selected TV.
 */
#include "faketv/FakeTV.h"
#include "support/AwaitTask.h"
#include "support/TVSwitch.h"
#include "support/TestModel.h"
#include "support/WhenRequested.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The paths serve both to set the fake TV's replies and to find the recorded requests.
const QString kDeletePath = u"/api/files/delete"_s;
const QString kMovePath = u"/api/files/move"_s;
const QString kMoveStatusPath = u"/api/move-status"_s;
const QString kFilesPath = u"/api/files"_s;
const QString kPairingStatusPath = u"/api/mac/auth/status"_s;

// The two numbers are the same for each file, because these tests tell files apart by name.
RemoteFile member(const QString& name, const QString& kind) {
    return {name, kind, 1, 1000};
}

// A video, two subtitles and a picture, deleted in that order.
FileGroup movieRow() {
    // Name and title differ on purpose of the checks: requests must carry the file name, status
    // texts the title. The space, "&" and "<" also show that a name survives the trip through a
    // URL query.
    return {.id = u"Tom & Jerry <b>.mkv"_s,
            .title = u"Tom & Jerry"_s,
            .video = member(u"Tom & Jerry <b>.mkv"_s, u"VIDEO"_s),
            .reportedSubtitleCount = 2,
            .subtitles = {member(u"a.srt"_s, u"SUBTITLE"_s), member(u"B.srt"_s, u"SUBTITLE"_s)},
            .others = {member(u"poster.jpg"_s, u"IMAGE"_s)}};
}

// Names come in order of arrival and repeats are kept, so a caller can check order, number and
// resends.
QStringList deletedNames(const FakeTV& tv) {
    QStringList names;
    for (const RecordedRequest& request : tv.requestsTo(kDeletePath)) {
        if (request.method == "POST")
            names << request.queryValue(u"name"_s);
    }
    return names;
}

// Its video belongs to none of the deleted rows, and the model starts with an empty library, so
// one group afterwards means that the listing was really loaded.
QJsonObject oneVideoListing() {
    return {
        {"files",
         QJsonArray{QJsonObject{
             {"name", "Left.mkv"}, {"kind", "VIDEO"}, {"sizeBytes", 1}, {"lastModifiedMs", 5}}}},
        {"videos", QJsonArray{}}};
}

// One description of a status for both uses: as the record handed to the model and as the JSON a
// TV would send. The defaults describe a move under way that reports no percent, no speed and zero
// bytes.
struct MoveStatus {
    QString state = u"MOVING"_s;
    QString fileName = u"Movie.mkv"_s;
    qint64 movedBytes = 0;
    qint64 totalBytes = 0;
    std::optional<double> progressPercent;
    std::optional<qint64> speedBytesPerSec;
    QString message;
    qint64 updatedAtMs = 1;

    // The values are matched by position, so their order must follow the members of
    // MoveStatusResponse. Swapping the two strings or the two byte counts would still compile.
    MoveStatusResponse record() const {
        return {state,           fileName,         movedBytes, totalBytes,
                progressPercent, speedBytesPerSec, message,    updatedAtMs};
    }
    QJsonObject json() const {
        QJsonObject body{{"state", state},           {"fileName", fileName},
                         {"movedBytes", movedBytes}, {"totalBytes", totalBytes},
                         {"message", message},       {"updatedAtMs", updatedAtMs}};
        // An absent value leaves its key out of the body instead of sending null.
        if (progressPercent)
            body["progressPercent"] = *progressPercent;
        if (speedBytesPerSec)
            body["speedBytesPerSec"] = *speedBytesPerSec;
        return body;
    }
};

// A move in progress, as the model shows it before the status under test.
MoveStatus movingBefore() {
    // Name, percent and speed differ from the defaults, so a test can tell kept values from new
    // ones. The time stamp 0 differs from the default 1, so the status that follows is not taken
    // for a repeat.
    MoveStatus status;
    status.fileName = u"prev.mkv"_s;
    status.progressPercent = 10;
    status.speedBytesPerSec = 500;
    status.updatedAtMs = 0;
    return status;
}

// A model with the fake TV selected but not paired; tests that need pairing set it themselves.
struct MoveFixture {
    MoveFixture() {
        // Listening comes first, because the TV has no port to be selected by until then.
        QVERIFY(tv.listen());
        t.selectTV(tv);
    }
    DwexMacModel& model() { return *t.model; }

    // Declared before the model, so it is destroyed after it and outlives any request the model
    // still has open.
    FakeTV tv;
    TestModel t;
};

} // namespace

// Lets a MoveStatus be stored in a test data column. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(MoveStatus)

class MovesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }
    void init() { clearSettings(); }

    // --- Delete ----------------------------------------------------------

    void aDeletionSendsEveryFileInOrderThenReloads() {
        MoveFixture f;
        // Already paired, so the deletion goes ahead without first asking the TV for its pairing
        // status.
        ModelTestAccess::set(f.model().isControlPaired, true);
        f.tv.setRoute("POST", kDeletePath, FakeReply::empty(200));
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(oneVideoListing()));
        QString textAtReload;
        // Captures the status line at the moment the listing is requested. It still reads
        // "Deleting", which shows that the success text is written after the reload has begun, not
        // before.
        QObject::connect(&f.tv, &FakeTV::requestReceived, &f.tv,
                         [&](const RecordedRequest& request) {
                             if (request.path == kFilesPath)
                                 textAtReload = f.model().statusMessage();
                         });
        awaitTask(f.model().deleteGroup(movieRow()));
        QCOMPARE(deletedNames(f.tv),
                 QStringList({"Tom & Jerry <b>.mkv", "a.srt", "B.srt", "poster.jpg"}));
        QCOMPARE(textAtReload, u"Deleting Tom & Jerry..."_s);
        // The listing is the last request, so the reload waits for the final deletion.
        QCOMPARE(f.tv.requests().last().path, kFilesPath);
        QCOMPARE(f.model().groupedFiles().size(), 1);
        QCOMPARE(f.model().statusMessage(), u"Deleted Tom & Jerry"_s);
    }

    void aDeletionStopsAtTheFirstFailure_data() {
        // The reply given to the second file, the status line expected and whether the model must
        // then ask for pairing again.
        QTest::addColumn<FakeReply>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unpaired");
        // The blanks around the TV's text must be trimmed from the message.
        QTest::newRow("TV's error text")
            << FakeReply::json(QJsonObject{{"error", " Disk busy "}}, 500)
            << "Delete failed: Disk busy" << false;
        // Without a text from the TV the message falls back to the one shared with uploads, hence
        // its wording.
        QTest::newRow("status only")
            << FakeReply::empty(404) << "Delete failed: Upload failed (HTTP 404)." << false;
        QTest::newRow("token expired") << FakeReply::text(u"Session token expired"_s, 401)
                                       << "Delete failed: Session token expired" << true;
        QTest::newRow("connection closed")
            << FakeReply::closeWithoutReply() << "Delete failed: The TV sent a bad server response."
            << false;
    }
    void aDeletionStopsAtTheFirstFailure() {
        QFETCH(FakeReply, failure);
        QFETCH(QString, text);
        QFETCH(bool, unpaired);
        MoveFixture f;
        ModelTestAccess::set(f.model().isControlPaired, true);
        // Just the second file fails; the others would succeed, so stopping there is the model's
        // own choice.
        f.tv.setRoute("POST", kDeletePath, [failure](const RecordedRequest& request) {
            return request.queryValue(u"name"_s) == u"a.srt" ? failure : FakeReply::empty(200);
        });
        awaitTask(f.model().deleteGroup(movieRow()));
        QStringList sent = deletedNames(f.tv);
        // Qt sends a request once more when a kept-alive connection closes under it.
        sent.removeDuplicates();
        // Two of four files were asked for. The library is not reloaded either, although the first
        // file was deleted.
        QCOMPARE(sent, QStringList({"Tom & Jerry <b>.mkv", "a.srt"}));
        QVERIFY(f.tv.requestsTo(kFilesPath).isEmpty());
        QCOMPARE(f.model().statusMessage(), text);
        QCOMPARE(f.model().requiresControlPairing(), unpaired);
    }

    // The model is not paired and the TV confirms it, so the deletion ends after the pairing
    // check, before a file is touched.
    void aDeletionWaitsForPairing() {
        MoveFixture f;
        f.tv.setRoute("GET", kPairingStatusPath,
                      FakeReply::json(QJsonObject{{"authorized", false}}));
        awaitTask(f.model().deleteGroup(movieRow()));
        QVERIFY(f.tv.requestsTo(kDeletePath).isEmpty());
        QCOMPARE(f.model().statusMessage(),
                 u"Pairing required for delete. Enter the 3-digit code shown on TV."_s);
    }

    // The whole row goes, but the selected TV's library and line are its own.
    void aDeletionThatOutlivesItsTVReportsNothing_data() {
        // The reply given to each deletion and the number of deletions the old TV must receive.
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<qsizetype>("deleted");
        // Four is the video, two subtitles and the picture: the switch after the first request
        // does not cut the row short. A failure still does, hence one in the next row.
        QTest::newRow("every file deleted") << FakeReply::empty(200) << qsizetype(4);
        QTest::newRow("the first one fails") << FakeReply::empty(500) << qsizetype(1);
    }
    void aDeletionThatOutlivesItsTVReportsNothing() {
        QFETCH(FakeReply, reply);
        QFETCH(qsizetype, deleted);
        MoveFixture f;
        ModelTestAccess::set(f.model().isControlPaired, true);
        f.tv.setRoute("POST", kDeletePath, reply);
        // Set up before the deletion starts, because the switch is triggered by the first delete
        // request.
        TVSwitch toBedroom(f.t, f.tv, kDeletePath);
        awaitTask(f.model().deleteGroup(movieRow()));
        QCOMPARE(deletedNames(f.tv).size(), deleted);
        QVERIFY(f.tv.requestsTo(kFilesPath).isEmpty());
        // The remaining files must go to the old TV. A deletion that followed the selection would
        // reach a TV the user never meant.
        QVERIFY(toBedroom.to.requests().isEmpty());
        // The text left by the switch itself: neither success nor failure of the old deletion may
        // replace it.
        QCOMPARE(f.model().statusMessage(), u"Loading library from Bedroom..."_s);
    }

    void deletingOneFileThrowsTheRoutinesError() {
        MoveFixture f;
        f.tv.setRoute("POST", kDeletePath, FakeReply::empty(507));
        // Calls the single-file routine directly, since deleteGroup turns its error into a status
        // line. Reaching QFAIL means that nothing was thrown.
        try {
            awaitTask(ModelTestAccess::deleteRemoteFile(f.model(), u"x.mkv"_s, f.t.baseURL()));
            QFAIL("a 507 must throw");
        } catch (const UploadFailure& failure) {
            QCOMPARE(failure.statusCode(), 507);
            QCOMPARE(failure.message(),
                     u"Upload failed: not enough free space on target storage."_s);
        }
        const RecordedRequest request = f.tv.requests().last();
        QCOMPARE(request.method, QByteArray("POST"));
        // The name travels in the query, so the body is empty.
        QCOMPARE(request.bodyLength, 0);
        QVERIFY(request.hasHeader("X-Yoxa-Client-Id"));
    }

    // --- Starting a move -------------------------------------------------

    void moveTargets_data() {
        // The storage as a caller may write it, and the form that must reach the TV.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("sent"); // empty: nothing is sent
        QTest::newRow("USB") << "USB"
                             << "usb";
        QTest::newRow("usb") << "usb"
                             << "usb";
        QTest::newRow("Internal") << "Internal"
                                  << "internal";
        QTest::newRow("INTERNAL") << "INTERNAL"
                                  << "internal";
        QTest::newRow("unknown storage") << "SD"
                                         << "";
        QTest::newRow("empty") << ""
                               << "";
        // Case is ignored but blanks are not trimmed, so " usb" counts as an unknown storage.
        QTest::newRow("blank around") << " usb"
                                      << "";
    }
    void moveTargets() {
        QFETCH(QString, target);
        QFETCH(QString, sent);
        MoveFixture f;
        f.tv.setRoute("POST", kMovePath, FakeReply::empty(200));
        // The status the TV gives once the move has started. A move that succeeds is followed by a
        // status request, so its text is the last one shown.
        MoveStatus moving;
        moving.fileName = u"A&B.mkv"_s;
        moving.progressPercent = 29;
        f.tv.setRoute("GET", kMoveStatusPath, FakeReply::json(moving.json()));
        // A known text, so that a rejected target can be seen to leave the line alone.
        f.model().setStatusMessage(u"before"_s);
        QString textAtStatusRequest;
        // The start message is soon overwritten by the first status, so it is caught while that
        // status is being requested.
        QObject::connect(&f.tv, &FakeTV::requestReceived, &f.tv,
                         [&](const RecordedRequest& request) {
                             if (request.path == kMoveStatusPath)
                                 textAtStatusRequest = f.model().statusMessage();
                         });
        awaitTask(f.model().moveGroup(u"A&B.mkv"_s, target));
        // An unknown target ends silently: no request and no message.
        if (sent.isEmpty()) {
            QVERIFY(f.tv.requests().isEmpty());
            QCOMPARE(f.model().statusMessage(), u"before"_s);
            return;
        }
        // value(0) gives an empty request if none was recorded, so the comparisons fail instead of
        // reading past the list.
        const RecordedRequest request = f.tv.requestsTo(kMovePath).value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        // The whole query is compared, so the "&" in the name must not split it into a further
        // item.
        QCOMPARE(request.queryItems, QList<RecordedRequest::QueryItem>(
                                         {{u"name"_s, u"A&B.mkv"_s}, {u"target"_s, sent}}));
        QCOMPARE(textAtStatusRequest, u"Move started for A&B.mkv"_s);
        QCOMPARE(f.model().statusMessage(), u"Moving A&B.mkv... 29%"_s);
        QVERIFY(f.model().isMovingFile());
    }

    void aRefusedMove_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unpaired");
        // Unlike a deletion, a refused move shows the status code and leaves out the TV's own
        // text.
        QTest::newRow("500, body not read")
            << FakeReply::json(QJsonObject{{"error", "Disk busy"}}, 500)
            << "Move failed to start (HTTP 500)" << false;
        QTest::newRow("401 unpairs") << FakeReply::text(u"Pairing token expired"_s, 401)
                                     << "Move failed to start (HTTP 401)" << true;
        // 429 also ends the pairing, even with an empty body, yet the line names the failed move
        // and not the pairing.
        QTest::newRow("429 unpairs, own text wins")
            << FakeReply::empty(429) << "Move failed to start (HTTP 429)" << true;
        QTest::newRow("connection closed")
            << FakeReply::closeWithoutReply()
            << "Move failed to start: The TV sent a bad server response." << false;
    }
    void aRefusedMove() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        QFETCH(bool, unpaired);
        MoveFixture f;
        ModelTestAccess::set(f.model().isControlPaired, true);
        // Gives the model a token to lose: a reply that unpairs must remove it, while the others
        // must leave it stored.
        ModelTestAccess::storeAuthToken(*f.t.model, u"tok"_s, 600, f.t.baseURL());
        f.tv.setRoute("POST", kMovePath, reply);
        awaitTask(f.model().moveGroup(u"Movie.mkv"_s, u"USB"_s));
        QCOMPARE(f.model().statusMessage(), text);
        QCOMPARE(f.model().requiresControlPairing(), unpaired);
        QCOMPARE(f.model().isControlPaired(), !unpaired);
        QCOMPARE(ModelTestAccess::storedAuthToken(f.model(), f.t.baseURL()).has_value(), !unpaired);
        // A move that did not start has no status worth asking for.
        QVERIFY(f.tv.requestsTo(kMoveStatusPath).isEmpty());
    }

    void aMoveAnsweredAfterASwitchReportsNothing_data() {
        // Success, refusal and a broken connection must all look the same once another TV is
        // selected.
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("started") << FakeReply::empty(200);
        QTest::newRow("refused") << FakeReply::empty(500);
        QTest::newRow("connection closed") << FakeReply::closeWithoutReply();
    }
    void aMoveAnsweredAfterASwitchReportsNothing() {
        QFETCH(FakeReply, reply);
        MoveFixture f;
        f.tv.setRoute("POST", kMovePath, reply);
        // The switch happens when the move request reaches the old TV, before the model has
        // handled its reply.
        TVSwitch toBedroom(f.t, f.tv, kMovePath);
        awaitTask(f.model().moveGroup(u"Movie.mkv"_s, u"USB"_s));
        QCOMPARE(f.model().statusMessage(), u"Loading library from Bedroom..."_s);
        // Even a started move is not followed up here, on the old TV or on the new one.
        QVERIFY(f.tv.requestsTo(kMoveStatusPath).isEmpty());
        QVERIFY(toBedroom.to.requests().isEmpty());
        QVERIFY(!f.model().isMovingFile());
    }

    // --- Applying a move status ------------------------------------------

    void moveStates_data() {
        // Whether a move is already shown, the status to apply, then the expected flag, progress
        // from 0 to 1, speed, file name and status line.
        QTest::addColumn<bool>("wasMoving");
        QTest::addColumn<MoveStatus>("status");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("text");

        // Sets the three values that progress is worked out from and leaves the rest at the
        // defaults.
        const auto moving = [](std::optional<double> percent, qint64 moved, qint64 total) {
            MoveStatus status;
            status.progressPercent = percent;
            status.movedBytes = moved;
            status.totalBytes = total;
            return status;
        };
        // Guards against rounding: 0.29 * 100 is 28.999999999999996 in a double, so truncating a
        // percent rebuilt from the fraction would show 28.
        QTest::newRow("reported percent, whole part")
            << false << moving(29, 0, 0) << true << 0.29 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 29%";
        QTest::newRow("reported percent is truncated")
            << false << moving(99.9, 0, 0) << true << 0.999 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 99%";
        // The bytes alone would give 90 percent.
        QTest::newRow("reported percent wins over bytes")
            << false << moving(40, 90, 100) << true << 0.4 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 40%";
        // Progress is held between 0 and 1 and the text follows: 150 becomes 1.0 and 100%, and -5
        // in the next row becomes 0.
        QTest::newRow("150 percent shows 100")
            << false << moving(150, 0, 0) << true << 1.0 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 100%";
        QTest::newRow("negative percent shows 0")
            << false << moving(-5, 0, 0) << true << 0.0 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 0%";
        // Without a percent the bytes are used: 50 / 200 = 0.25.
        QTest::newRow("bytes without percent")
            << false << moving(std::nullopt, 50, 200) << true << 0.25 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 25%";
        QTest::newRow("29 of 100 bytes shows 29")
            << false << moving(std::nullopt, 29, 100) << true << 0.29 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 29%";
        // A total of 0 must not be divided by; progress stays 0 although 50 bytes have moved.
        QTest::newRow("total 0 shows 0")
            << false << moving(std::nullopt, 50, 0) << true << 0.0 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 0%";
        QTest::newRow("more moved than total")
            << false << moving(std::nullopt, 300, 200) << true << 1.0 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 100%";
        QTest::newRow("negative moved")
            << false << moving(std::nullopt, -300, 200) << true << 0.0 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 0%";
        // As doubles the two sizes round to 2^62 and 2^63, giving 0.5. The exact share is just
        // below one half, so the text says 49%. Multiplying the moved bytes by 100 in 64 bits
        // would overflow.
        QTest::newRow("sizes near the 64-bit limit")
            << false << moving(std::nullopt, 4611686018427387903, 9223372036854775807) << true
            << 0.5 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 49%";

        MoveStatus lowerCase = moving(50, 0, 0);
        lowerCase.state = u"moving"_s;
        QTest::newRow("state in lower case")
            << false << lowerCase << true << 0.5 << 0.0 << "Movie.mkv"
            << "Moving Movie.mkv... 50%";
        MoveStatus fast = moving(50, 0, 0);
        fast.speedBytesPerSec = 2048;
        QTest::newRow("speed taken") << true << fast << true << 0.5 << 2048.0 << "Movie.mkv"
                                     << "Moving Movie.mkv... 50%";
        // The 500 comes from the status applied before: a missing speed keeps the last known one,
        // and so does a speed of 0 in the next row.
        QTest::newRow("speed kept when absent")
            << true << moving(50, 0, 0) << true << 0.5 << 500.0 << "Movie.mkv"
            << "Moving Movie.mkv... 50%";
        MoveStatus stalled = moving(50, 0, 0);
        stalled.speedBytesPerSec = 0;
        QTest::newRow("speed kept when 0") << true << stalled << true << 0.5 << 500.0 << "Movie.mkv"
                                           << "Moving Movie.mkv... 50%";

        // Completion sets progress to 1.0 although this status reports no bytes. The message is
        // kept as plain text, with its "<b>" and "&" unchanged.
        MoveStatus completed;
        completed.state = u"Completed"_s;
        completed.message = u"Moved <b>Movie.mkv</b> & done"_s;
        QTest::newRow("completed after moving")
            << true << completed << false << 1.0 << 0.0 << "Movie.mkv"
            << "Moved <b>Movie.mkv</b> & done";
        QTest::newRow("completed without a shown move")
            << false << completed << false << 1.0 << 0.0 << "Movie.mkv"
            << "Moved <b>Movie.mkv</b> & done";
        // A failure resets progress and speed but keeps the file name.
        MoveStatus failed;
        failed.state = u"FAILED"_s;
        failed.message = u"USB drive removed"_s;
        QTest::newRow("failed") << true << failed << false << 0.0 << 0.0 << "Movie.mkv"
                                << "USB drive removed";
        // The direction override and the escape character are removed, and the text ends at the
        // line break. "[2J" stays, since it is made of ordinary printable characters.
        MoveStatus failedLoudly = failed;
        failedLoudly.message = u"\u202EUSB drive\u001b[2J removed\nat mover.c:12"_s;
        QTest::newRow("failed, the TV's text cleaned to its first line")
            << true << failedLoudly << false << 0.0 << 0.0 << "Movie.mkv"
            << "USB drive[2J removed";
        // A state the model does not know clears the move and its file name but writes no text, so
        // the line keeps whatever it said before.
        MoveStatus idle;
        idle.state = u"IDLE"_s;
        idle.message = u"ignored"_s;
        QTest::newRow("unknown state ends a shown move")
            << true << idle << false << 0.0 << 0.0 << ""
            << "Moving prev.mkv... 10%";
        QTest::newRow("unknown state without a move") << false << idle << false << 0.0 << 0.0 << ""
                                                      << "before";
    }
    void moveStates() {
        QFETCH(bool, wasMoving);
        QFETCH(MoveStatus, status);
        QFETCH(bool, moving);
        QFETCH(double, progress);
        QFETCH(double, speed);
        QFETCH(QString, fileName);
        QFETCH(QString, text);
        TestModel t;
        t.model->setStatusMessage(u"before"_s);
        // Goes through the same routine as the status under test, so the model is in the state a
        // real earlier status would leave.
        if (wasMoving)
            ModelTestAccess::applyMoveStatus(*t.model, movingBefore().record());
        ModelTestAccess::applyMoveStatus(*t.model, status.record());
        QCOMPARE(t.model->isMovingFile(), moving);
        QCOMPARE(t.model->moveProgress(), progress);
        QCOMPARE(t.model->moveSpeedBytesPerSecond(), speed);
        QCOMPARE(t.model->currentMoveFileName(), fileName);
        QCOMPARE(t.model->statusMessage(), text);
    }

    // Statuses are polled, so the same one comes again and again; applying it twice would
    // overwrite newer texts from other actions.
    void theSameStatusIsAppliedOnce() {
        TestModel t;
        MoveStatus status;
        status.progressPercent = 20;
        ModelTestAccess::applyMoveStatus(*t.model, status.record());
        t.model->setStatusMessage(u"typed by the view"_s);
        // Created after the first status and the typed text, so it counts just what the repeats
        // announce.
        AnnouncementCounter announcements(*t.model);
        ModelTestAccess::applyMoveStatus(*t.model, status.record());
        // A change of case in the state does not make it a new status.
        status.state = u"Moving"_s;
        status.progressPercent = 30; // the key has no progress: still the same status
        ModelTestAccess::applyMoveStatus(*t.model, status.record());
        QCOMPARE(announcements.count(), 0);
        QCOMPARE(t.model->statusMessage(), u"typed by the view"_s);
        // A newer time stamp does, and now the 30 percent that was passed over above is shown.
        status.updatedAtMs = 2;
        ModelTestAccess::applyMoveStatus(*t.model, status.record());
        QCOMPARE(t.model->statusMessage(), u"Moving Movie.mkv... 30%"_s);
    }

    void aCompletedShownMoveReloadsTheLibraryQuietly() {
        MoveFixture f;
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(oneVideoListing()));
        MoveStatus completed;
        completed.state = u"COMPLETED"_s;
        completed.message = u"Move complete"_s;
        ModelTestAccess::applyMoveStatus(f.model(), movingBefore().record());
        ModelTestAccess::applyMoveStatus(f.model(), completed.record());
        // The reload starts by itself and gives the test no task to await, so the result is polled
        // for.
        QTRY_COMPARE(f.model().groupedFiles().size(), 1);
        QCOMPARE(f.tv.requestsTo(kFilesPath).size(), 1);
        // The reload must not replace the completion message with texts of its own.
        QCOMPARE(f.model().statusMessage(), u"Move complete"_s);
    }

    void aCompletionWithoutAShownMoveDoesNotReload() {
        MoveFixture f;
        f.tv.setRoute("GET", kFilesPath, FakeReply::json(oneVideoListing()));
        MoveStatus completed;
        completed.state = u"COMPLETED"_s;
        ModelTestAccess::applyMoveStatus(f.model(), completed.record());
        // There is no event to wait for when nothing should happen; the delay gives an unwanted
        // reload time to reach the TV.
        QTest::qWait(200);
        QVERIFY(f.tv.requests().isEmpty());
    }

    // --- Refreshing the move status --------------------------------------

    void refreshFlags_data() {
        // The flag silences failures alone: the first row is silent too, yet its status is applied
        // and shown.
        QTest::addColumn<bool>("silent");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("text");
        MoveStatus moving;
        moving.progressPercent = 5;
        QTest::newRow("status applied")
            << true << FakeReply::json(moving.json()) << "Moving Movie.mkv... 5%";
        QTest::newRow("failure shown") << false << FakeReply::empty(404)
                                       << "Failed to fetch move status: Upload failed (HTTP 404).";
        QTest::newRow("failure kept quiet") << true << FakeReply::empty(404) << "before";
        // A body with nothing but the state is rejected as a whole instead of being filled with
        // defaults.
        QTest::newRow("undecodable, shown")
            << false << FakeReply::json(QJsonObject{{"state", "MOVING"}})
            << "Failed to fetch move status: The TV's reply could not be decoded.";
    }
    void refreshFlags() {
        QFETCH(bool, silent);
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        MoveFixture f;
        f.tv.setRoute("GET", kMoveStatusPath, reply);
        f.model().setStatusMessage(u"before"_s);
        awaitTask(f.model().refreshMoveStatus(silent));
        QCOMPARE(f.model().statusMessage(), text);
    }

    void aStatusForATVNoLongerSelectedIsDropped_data() {
        QTest::addColumn<FakeReply>("reply");
        MoveStatus moving;
        moving.progressPercent = 5;
        QTest::newRow("status") << FakeReply::json(moving.json());
        QTest::newRow("failure") << FakeReply::empty(500);
    }
    void aStatusForATVNoLongerSelectedIsDropped() {
        QFETCH(FakeReply, reply);
        MoveFixture f;
        FakeTV other;
        QVERIFY(other.listen());
        f.tv.setRoute("GET", kMoveStatusPath, reply);
        // Switches while the first TV's reply is still to be handled. The text is set after the
        // switch, so anything the old refresh wrote later would replace it.
        whenRequested(f.tv, kMoveStatusPath, [&] {
            f.t.selectTV(other, u"Bedroom"_s);
            f.model().setStatusMessage(u"switched"_s);
        });
        // Not silent, so a failure that was wrongly reported would be visible.
        awaitTask(f.model().refreshMoveStatus(false));
        QCOMPARE(f.tv.requests().size(), 1);
        QVERIFY(!f.model().isMovingFile());
        QCOMPARE(f.model().statusMessage(), u"switched"_s);
        // The new TV's first status is still applied: nothing was remembered.
        MoveStatus moving;
        // The same status as in the "status" row. Had the dropped reply been remembered, this one
        // would be taken for a repeat and ignored.
        moving.progressPercent = 5;
        ModelTestAccess::applyMoveStatus(f.model(), moving.record());
        QVERIFY(f.model().isMovingFile());
    }

    void aRefreshWhosePollingRunEndedWritesNothing() {
        MoveFixture f;
        // The TV accepts the request but does not answer, so the refresh can end through the
        // cancellation.
        f.tv.setRoute("GET", kMoveStatusPath, FakeReply::stall());
        f.model().setStatusMessage(u"before"_s);
        CancellationToken cancel;
        // The handler holds a copy of the token; copies share their state, so cancelling this one
        // also ends the refresh below.
        whenRequested(f.tv, kMoveStatusPath, [cancel] { cancel.cancel(); });
        awaitTask(f.model().refreshMoveStatus(false, cancel));
        // Being cancelled is not a failure: nothing is reported, although the refresh is not
        // silent.
        QCOMPARE(f.model().statusMessage(), u"before"_s);
        QCOMPARE(f.tv.requests().size(), 1);
    }

    void withoutASelectedTVNothingIsSent() {
        TestModel t;
        awaitTask(t.model->refreshMoveStatus(false));
        // The target is a valid one, so the missing TV is what stops the move.
        awaitTask(t.model->moveGroup(u"Movie.mkv"_s, u"USB"_s));
        awaitTask(t.model->deleteGroup(movieRow()));
        // The starting text is still there: all three calls return without a message of their own.
        QCOMPARE(t.model->statusMessage(), u"Searching for TVs on local network..."_s);
    }
};

QTEST_GUILESS_MAIN(MovesTest)
#include "test_moves.moc"
