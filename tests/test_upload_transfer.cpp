/*
 * Checks how one file travels to the TV and how the model decides whether it arrived. Most tests
 * run the model's uploadSingle against a fake TV and reduce the end to an Outcome, a stored name
 * or an error; the progress and restart tests play the model's callbacks by hand. A rule behind
 * many of them is that a transfer which ends badly is not yet a failure: the model first asks the
 * TV for its upload status, then for its file listing, and reports success if the TV has the file.
 * The tests therefore count these probes as well as compare results. The model's clock is a number
 * that tests move themselves, while time-outs and paced reads run in real time.
 */
#include "faketv/FakeTV.h"
#include "faketv/StatefulTV.h"
#include "support/AwaitTask.h"
#include "support/EndlessBody.h"
#include "support/FakeTVThread.h"
#include "support/ProcessMemory.h"
#include "support/TestModel.h"
#include "upload/UploadTaskState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>

// Reaches the transfer's private side: the callbacks with synthetic progress,
// the cancel of the running transfer and the inactivity limit.
class UploadTransferTestAccess {
public:
    // Fractions count: one test sets 0.3 to reach the time-out quickly.
    static void setInactivityLimit(DwexMacModel& model, double seconds) {
        model.uploadInactivityLimitSeconds_ = seconds;
    }
    static void cancelTransfer(DwexMacModel& model) { model.cancelCurrentUploadTransfer(); }
    static void progress(DwexMacModel& model, int taskID, qint64 sent, qint64 expected) {
        model.handleUploadBodyProgress(taskID, sent, expected);
    }
    // After a single upload this is the id of that upload, even when it has already ended.
    static int lastTaskID(const DwexMacModel& model) { return model.lastUploadTaskID_; }
    static bool hasTask(const DwexMacModel& model, int taskID) {
        return model.uploadTaskStates_.contains(taskID);
    }
    // Without a reference the next progress report starts a new measurement instead of yielding a
    // speed.
    static bool hasSpeedReference(const DwexMacModel& model) {
        return model.uploadSpeedLastSampleAtMs_.has_value();
    }
    // The task must still be registered: for an unknown id value() returns a null pointer, which
    // is dereferenced here.
    static bool recoveryStarted(const DwexMacModel& model, int taskID) {
        return model.uploadTaskStates_.value(taskID)->completionRecoveryStarted;
    }
    // A task with no reply behind it, registered as uploadSingle registers
    // one; the test plays its callbacks.
    static int registerTask(DwexMacModel& model, const QString& remoteName, qint64 sizeBytes,
                            UploadCompletion completion) {
        // Takes the id from the model's own counter, so it cannot collide with a task that
        // uploadSingle registers. A TV has to be selected first, because the base URL is
        // dereferenced below.
        const int taskID = ++model.lastUploadTaskID_;
        model.uploadTaskStates_.insert(
            taskID, std::make_shared<DwexMacModel::UploadTaskState>(
                        remoteName, QStringLiteral("ID"), sizeBytes, model.currentTimeMs(),
                        *ModelTestAccess::selectedBaseURL(model), std::move(completion)));
        // The state and the response bytes sit in two maps under the same id; both entries are
        // made, as for a task that has received nothing so far.
        model.uploadTaskResponseData_.insert(taskID, {});
        return taskID;
    }
    // The current job and its list row get the same id, which ties them together. The waiting jobs
    // go into the queue but get no row, so a count of waiting jobs can come just from the queue.
    static void setCurrentJob(DwexMacModel& model, const QString& name, qsizetype waitingJobs) {
        const QUuid id = QUuid::createUuid();
        model.currentUploadJobID_ = id;
        ModelTestAccess::set(model.currentUploadFileName, name);
        model.pendingUploadJobs_.clear();
        for (qsizetype i = 0; i < waitingJobs; ++i)
            model.pendingUploadJobs_.append({QUuid::createUuid(), QUrl(), QStringLiteral("w.srt")});
        ModelTestAccess::set(
            model.uploadListItems,
            QList<UploadListItem>{{id, name, UploadListItemState::uploading, 0, 0}});
    }
};

namespace {

const QString kUploadPath = QStringLiteral("/api/files/upload");
const QString kUploadStatusPath = QStringLiteral("/api/upload-status");
const QString kFilesPath = QStringLiteral("/api/files");
// Fixed, so that the query of the request can be compared as a whole.
const QString kUploadID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString kPairingRequired =
    QStringLiteral("Pairing required: enter the 3-digit code shown on TV.");

// How one upload ended: the stored name, or the error's kind and text.
struct Outcome {
    // Exactly one of storedName and errorKind is set, depending on whether the upload returned or
    // threw.
    std::optional<QString> storedName;
    std::optional<RequestError::Kind> errorKind;
    QString errorText;
    // Stays 0 on success and for errors that are a plain RequestError.
    int statusCode = 0;
};

// Runs the upload to its end and turns the two expected exceptions into values that a test can
// compare. UploadFailure has its own handler ahead of RequestError because it carries a status
// code, which the second handler leaves at 0. Other exceptions pass through.
Outcome outcomeOf(QCoro::Task<QString> upload) {
    try {
        return {awaitTask(std::move(upload)), std::nullopt, {}};
    } catch (const UploadFailure& failure) {
        return {std::nullopt, failure.kind(), failure.text(), failure.statusCode()};
    } catch (const RequestError& error) {
        return {std::nullopt, error.kind(), error.text()};
    }
}

// Wraps the awaiter in a task, so that a test can poll it with isReady() and fetch the result with
// awaitTask(). A QCoro task starts at once, so the wait is already in place when the call returns.
// The awaiter is taken by value and lives in the coroutine's frame.
QCoro::Task<QString> awaitCompletion(UploadCompletion::Awaiter outcome) {
    const QString name = co_await outcome;
    co_return name;
}

// The byte counts and the message are the same in each reply, so what the tests see depends on the
// state, the name and the time.
FakeReply uploadStatus(const QString& state, const QString& fileName, qint64 updatedAtMs) {
    return FakeReply::json(QJsonObject{{"state", state},
                                       {"fileName", fileName},
                                       {"receivedBytes", 0},
                                       {"totalBytes", 0},
                                       {"message", ""},
                                       {"updatedAtMs", updatedAtMs}});
}

FakeReply emptyListing() {
    return FakeReply::json(QJsonObject{{"files", QJsonArray{}}, {"videos", QJsonArray{}}});
}

// The buffer starts uninitialized and the loop writes each byte of it. With random content a lost,
// repeated or swapped piece changes the checksum, which a body of equal bytes would hide.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Skips the pairing exchange: a token for this TV and the paired flag are put straight into the
// model, so an upload can start without asking for a code.
void pairWith(TestModel& t, const FakeTV& tv) {
    t.selectTV(tv);
    ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), 3600, t.baseURL());
    ModelTestAccess::set(t.model->isControlPaired, true);
}

// The recovery probe finds nothing.
void answerProbesWithNothing(FakeTV& tv) {
    // The first stage gets a 404, the second a valid listing without entries, so neither can
    // confirm an upload.
    tv.setRoute("GET", kUploadStatusPath, FakeReply::empty(404));
    tv.setRoute("GET", kFilesPath, emptyListing());
}

// Opening creates the file even for empty content. The bytes are flushed when `out` is destroyed
// on return, before the caller can start an upload with the URL.
QUrl localFile(const QString& path, const QByteArray& content) {
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(content);
    return QUrl::fromLocalFile(out.fileName());
}

// A paired model pointed at a fake TV whose recovery probe finds nothing,
// with local files in a temporary directory.
struct TransferFixture {
    // The TV listens before the model is pointed at it. The probe routes are only defaults; a test
    // can replace them later.
    TransferFixture() {
        QVERIFY(tv.listen());
        pairWith(t, tv);
        answerProbesWithNothing(tv);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QUrl file(const QString& name, const QByteArray& content = "0123456789") {
        return localFile(path(name), content);
    }
    // The TV's upload status reports this upload as complete.
    void tvConfirms(const QString& name) {
        // Replaces the 404 from the constructor. The time stamp is 1 ms past the model's clock,
        // which stands still unless a test moves it, so the report is dated after the start of the
        // upload and does not look like one left from earlier.
        tv.setRoute("GET", kUploadStatusPath, uploadStatus("COMPLETED", name, *t.nowMs + 1));
    }
    Outcome upload(const QUrl& fileURL, const QString& remoteName = QStringLiteral("Movie.mkv"),
                   bool expectsClientThumbnail = false) {
        return outcomeOf(ModelTestAccess::uploadSingle(*t.model, fileURL, remoteName,
                                                       expectsClientThumbnail, kUploadID));
    }
    // Counts first-stage requests alone; requests for the listing are counted separately where
    // they matter.
    qsizetype probes() const { return tv.requestsTo(kUploadStatusPath).size(); }
    // The TV reads each upload body at about 25 MiB/s, however fast the machine, and
    // reports it stored under `storedName`.
    void readsSlowly(const QString& storedName) {
        // 256 KiB each 10 ms is 100 * 256 KiB = 25 MiB a second. The name is captured by value
        // because the handlers run after this function has returned.
        tv.setPlannedRoute("PUT", kUploadPath, [storedName](const RecordedRequest&) {
            return BodyPlan{.reply =
                                [storedName](const RecordedRequest&) {
                                    return FakeReply::json(QJsonObject{{"fileName", storedName}});
                                },
                            .readPace = Pace{256 * 1024, std::chrono::milliseconds(10)}};
        });
    }
    // A file of zeros that takes no room on disk.
    QUrl sparseFile(const QString& name, qint64 size) {
        // Resizing a new file sets its length without writing data, and reads then return zeros.
        // An empty URL means the file could not be made.
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return {};
        return QUrl::fromLocalFile(file.fileName());
    }

    // Members are destroyed in reverse order: the model goes before the TV that it talks to.
    FakeTV tv;
    TestModel t;
    QTemporaryDir dir;
};

} // namespace

class UploadTransferTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }

    // --- The request ---------------------------------------------------------

    void sendsTheFileUnderItsName_data() {
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<bool>("expectsClientThumbnail");
        QTest::newRow("plain, with a client thumbnail") << "Movie.mkv" << true;
        QTest::newRow("plain, without") << "Movie.mkv" << false;
        // These characters have a meaning in a query and must arrive encoded. Sent as it is, %41
        // would be decoded to A and the & would start a new item.
        QTest::newRow("query characters") << "a&b=c#d?e+f %41 %2F.mkv" << false;
        // An e followed by a combining accent. QString compares code units, so a name normalized
        // to a single accented letter on the way would not match.
        QTest::newRow("decomposed accent stays decomposed") << "Cafe\u0301.mkv" << true;
        // Outside the basic plane: two UTF-16 units in QString and four bytes in UTF-8.
        QTest::newRow("emoji") << "\U0001F3AC premiere.mp4" << false;
        // 251 + 4 characters, one byte each: the longest file name that common file systems take.
        QTest::newRow("255 bytes") << QString(251, u'n') + ".srt" << false;
    }
    void sendsTheFileUnderItsName() {
        QFETCH(QString, remoteName);
        QFETCH(bool, expectsClientThumbnail);
        TransferFixture f;
        // Shared by the sink, which hashes the body piece by piece as it arrives, and by the
        // comparison after the upload.
        auto checksum = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
        f.tv.setStreamingRoute(
            "PUT", kUploadPath,
            [checksum](const RecordedRequest&) -> BodySink {
                return [checksum](QByteArrayView piece) { checksum->addData(piece); };
            },
            [](const RecordedRequest& request) {
                // Sends back the name as the TV decoded it, so a stored name equal to remoteName
                // shows that the encoding survived the round trip.
                return FakeReply::json(QJsonObject{{"fileName", request.queryValue("name")}});
            });
        // An odd length is no multiple of a power-of-two buffer size, so the last piece is a short
        // one that must not be dropped or padded.
        const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);

        const Outcome outcome =
            f.upload(f.file("local.bin", content), remoteName, expectsClientThumbnail);

        QCOMPARE(outcome.errorText, QString());
        QCOMPARE(outcome.storedName, remoteName);
        const QList<RecordedRequest> puts = f.tv.requestsTo(kUploadPath);
        QCOMPARE(puts.size(), 1);
        const RecordedRequest& put = puts.first();
        QList<RecordedRequest::QueryItem> expected{{"name", remoteName}, {"uploadId", kUploadID}};
        if (expectsClientThumbnail)
            expected.append(RecordedRequest::QueryItem("thumbnailMode", "client"));
        // Compares the order of the items too, and that no others are present.
        QCOMPARE(put.queryItems, expected);
        QCOMPARE(put.header("X-Yoxa-Client-Id"),
                 ModelTestAccess::controlClientId(*f.t.model).toUtf8());
        QCOMPARE(put.header("X-Yoxa-Auth-Token"), QByteArray("tok"));
        QVERIFY(!put.hasHeader("Content-Type"));
        QCOMPARE(put.bodyLength, content.size());
        QCOMPARE(checksum->result(), QCryptographicHash::hash(content, QCryptographicHash::Sha256));
        // An upload that the TV accepted is not asked about again.
        QCOMPARE(f.probes(), 0);
        // The measurement ends with the transfer, so a following upload does not compute a speed
        // from this one's last sample.
        QVERIFY(!UploadTransferTestAccess::hasSpeedReference(*f.t.model));
    }

    void anEmptyFileIsSentAsAnEmptyBody() {
        TransferFixture f;
        f.tv.setRoute("PUT", kUploadPath, FakeReply::json(QJsonObject{{"fileName", "e.srt"}}));
        const Outcome outcome = f.upload(f.file("e.srt", {}), QStringLiteral("e.srt"));
        QCOMPARE(outcome.storedName, QStringLiteral("e.srt"));
        // The length has to be stated even when it is 0: it tells the TV that no body follows.
        QCOMPARE(f.tv.requestsTo(kUploadPath).first().header("Content-Length"), QByteArray("0"));
    }

    // --- What the TV says it stored --------------------------------------------

    void returnsTheStoredName_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("storedName");
        QTest::newRow("trimmed") << FakeReply::json(QJsonObject{{"fileName", " Movie (1).mkv\n"}})
                                 << "Movie (1).mkv";
        // The text is taken as it stands and not cut down to its last path component.
        QTest::newRow("a path is the TV's text")
            << FakeReply::json(QJsonObject{{"fileName", "usb/Movie.mkv"}}) << "usb/Movie.mkv";
        // From here to the numeric fileName the reply has no usable name. The status alone makes
        // these uploads a success, and the requested name stands in for the stored one.
        QTest::newRow("blank name")
            << FakeReply::json(QJsonObject{{"fileName", " \t"}}) << "Movie.mkv";
        QTest::newRow("empty body") << FakeReply::empty() << "Movie.mkv";
        QTest::newRow("not JSON") << FakeReply::text("stored") << "Movie.mkv";
        QTest::newRow("no fileName") << FakeReply::json(QJsonObject{{"ok", true}}) << "Movie.mkv";
        QTest::newRow("fileName not text")
            << FakeReply::json(QJsonObject{{"fileName", 7}}) << "Movie.mkv";
        QTest::newRow("201") << FakeReply::json(QJsonObject{{"fileName", "B.mkv"}}, 201) << "B.mkv";
    }
    void returnsTheStoredName() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, storedName);
        TransferFixture f;
        f.tv.setRoute("PUT", kUploadPath, reply);
        // The local file is m.mkv and the requested name Movie.mkv, so a fallback to the wrong one
        // of the two would show.
        QCOMPARE(f.upload(f.file("m.mkv")).storedName, storedName);
        QCOMPARE(f.probes(), 0);
    }

    // No answer to an upload needs more than a MiB, and a reply that goes on
    // may never end: past that the transfer ends, and the TV is asked.
    void aReplyBeyondAnyAnswerEndsTheUpload_data() {
        QTest::addColumn<bool>("tvHasFile");
        QTest::newRow("the TV does not have the file") << false;
        QTest::newRow("the TV has the file") << true;
    }
    void aReplyBeyondAnyAnswerEndsTheUpload() {
        QFETCH(bool, tvHasFile);
        TransferFixture f;
        // 3 MiB of padding takes the reply well past the limit. Its name, Big.mkv, must not be
        // used, although it comes first in what was sent.
        f.tv.setRoute("PUT", kUploadPath,
                      FakeReply::json(QJsonObject{{"fileName", "Big.mkv"},
                                                  {"padding", QString(3 * 1024 * 1024, u'x')}}));
        if (tvHasFile)
            f.tvConfirms(QStringLiteral("Movie.mkv"));

        const Outcome outcome = f.upload(f.file("m.mkv"));

        QCOMPARE(f.probes(), 1);
        if (tvHasFile) {
            // The name comes from the TV's upload status and not from the oversized reply.
            QCOMPARE(outcome.storedName, QStringLiteral("Movie.mkv"));
        } else {
            QCOMPARE(outcome.errorKind, RequestError::Kind::ReplyTooLarge);
            QCOMPARE(outcome.errorText, QStringLiteral("The TV's reply was too large."));
        }
    }

    // Qt's network thread goes on reading while the main thread is busy: only
    // a bounded read buffer keeps a reply without end from filling memory.
    void anEndlessReplyEndsTheUploadWithinBoundedMemory() {
        // The TV needs a thread of its own, because this test blocks the main thread while the TV
        // goes on sending.
        FakeTVThread server;
        EndlessBody body;
        server.run([&body](FakeTV& tv) {
            tv.setRoute("PUT", kUploadPath, body.reply());
            answerProbesWithNothing(tv);
        });
        TestModel t;
        pairWith(t, server.tv());
        QTemporaryDir dir;
        const QUrl file = localFile(dir.filePath("m.mkv"), "0123456789");
        // Taken after the setup and before the upload, so that it measures the growth caused by
        // the transfer.
        const ResidentPeak peak;

        // The task runs from its creation; it is awaited only after the main thread has been
        // blocked.
        QCoro::Task<QString> upload = ModelTestAccess::uploadSingle(
            *t.model, file, QStringLiteral("Movie.mkv"), false, kUploadID);
        // 512 << 20 bytes are 512 MiB, far above the 200 MiB of growth allowed below, so a buffer
        // without a bound has room to show itself.
        QVERIFY(body.blockWhileTheTVSends(qint64(512) << 20, std::chrono::seconds(1)));
        const Outcome outcome = outcomeOf(std::move(upload));

        QCOMPARE(outcome.errorKind, RequestError::Kind::ReplyTooLarge);
        QVERIFY2(peak.stayedBelowKiB(200 * 1024),
                 qPrintable(QStringLiteral("memory peaked %1 KiB higher").arg(peak.growthKiB())));
    }

    void aReplyCarriesANewToken() {
        TransferFixture f;
        // The token headers count whatever the status is: this reply is a 500, and its new token
        // still replaces the stored one.
        f.tv.setRoute("PUT", kUploadPath,
                      FakeReply::empty(500)
                          .withHeader("X-Yoxa-Auth-Token", "fresh")
                          .withHeader("X-Yoxa-Auth-Expires-In", "600"));
        f.upload(f.file("m.mkv"));
        QCOMPARE(ModelTestAccess::storedAuthToken(*f.t.model, f.t.baseURL()),
                 QStringLiteral("fresh"));
    }

    // --- Statuses outside 2xx ---------------------------------------------------

    void aRefusalAsksTheTVFirst_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("tvHasFile");
        QTest::addColumn<QString>("error");
        // Without a text from the TV the status picks the message; the 507 row shows that the TV's
        // own text, trimmed, is preferred when there is one.
        QTest::newRow("413, empty body, TV does not have the file")
            << FakeReply::empty(413) << false
            << "Upload failed: file is too large for the current upload target.";
        QTest::newRow("500 but the TV kept the file") << FakeReply::empty(500) << true << "";
        QTest::newRow("the TV's error text")
            << FakeReply::json(QJsonObject{{"error", " Disk full "}}, 507) << false << "Disk full";
    }
    // A confirming status report settles the upload and the error is dropped, so errorText stays
    // empty. Otherwise the listing is asked as well, and after that the original refusal is
    // reported, not a failure of the probe.
    void aRefusalAsksTheTVFirst() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, tvHasFile);
        QFETCH(QString, error);
        TransferFixture f;
        f.tv.setRoute("PUT", kUploadPath, reply);
        if (tvHasFile)
            f.tvConfirms(QStringLiteral("Movie.mkv"));

        const Outcome outcome = f.upload(f.file("m.mkv"));

        QCOMPARE(f.probes(), 1);
        QCOMPARE(outcome.storedName.has_value(), tvHasFile);
        QCOMPARE(outcome.errorText, error);
        if (!tvHasFile) {
            QCOMPARE(outcome.errorKind, RequestError::Kind::HttpStatus);
            QCOMPARE(f.tv.requestsTo(kFilesPath).size(), 1); // the second stage ran too
        }
    }

    void a401UnpairsTheTV() {
        TransferFixture f;
        f.tv.setRoute("PUT", kUploadPath, FakeReply::empty(401));
        const Outcome outcome = f.upload(f.file("m.mkv"));
        QCOMPARE(outcome.errorText, kPairingRequired);
        // The fixture had set this flag, so it is the 401 that cleared it.
        QVERIFY(!f.t.model->isControlPaired());
        QVERIFY(f.t.model->requiresControlPairing());
    }

    // --- Broken connections, time-outs and cancels -----------------------------

    void aConnectionClosedAfterTheWholeBodyCountsWhenTheTVHasTheFile() {
        TransferFixture f;
        f.tv.setRoute("PUT", kUploadPath, FakeReply::closeWithoutReply());
        f.tvConfirms(QStringLiteral("Movie.mkv"));
        const Outcome outcome = f.upload(f.file("m.mkv", randomBytes(100'000)));
        QCOMPARE(outcome.errorText, QString());
        QCOMPARE(outcome.storedName, QStringLiteral("Movie.mkv"));
        // No exact count: Qt may send the body again after the break, and a restart near the end
        // can ask the TV on its own.
        QVERIFY(f.probes() >= 1);
    }

    void aStalledTVTimesOut() {
        TransferFixture f;
        // Real time, unlike the model's clock: the TV takes the request and stays silent.
        UploadTransferTestAccess::setInactivityLimit(*f.t.model, 0.3);
        f.tv.setRoute("PUT", kUploadPath, FakeReply::stall());
        const Outcome outcome = f.upload(f.file("m.mkv"));
        QCOMPARE(outcome.errorKind, RequestError::Kind::TimedOut);
        QCOMPARE(outcome.errorText, QStringLiteral("The request timed out."));
        // Silence does not say whether the file arrived, so a time-out asks the TV too before it
        // is reported.
        QCOMPARE(f.probes(), 1);
    }

    // The limit is on silence, not on the whole transfer: a body that the TV reads at a pace
    // that makes it take twice the limit goes through, because its bytes keep moving. The limit
    // is far above any pause that load puts between two progress reports.
    void aLongTransferWhoseBytesMoveDoesNotTimeOut() {
        TransferFixture f;
        constexpr double limitSeconds = 3;
        UploadTransferTestAccess::setInactivityLimit(*f.t.model, limitSeconds);
        // The fake TV keeps none of the body in memory; the length it received is still counted
        // and compared below.
        f.tv.setBodyKeepLimit(0);
        // 640 intervals of 10 ms: at least 6.4 s, however fast the machine. What the socket
        // buffers hold at the end drains within half a second.
        constexpr qint64 size = qint64(160) * 1024 * 1024;
        f.readsSlowly(QStringLiteral("Big.mkv"));
        const QUrl big = f.sparseFile(QStringLiteral("big.mkv"), size);
        QElapsedTimer clock;
        clock.start();

        const Outcome outcome = f.upload(big);

        QCOMPARE(outcome.errorText, QString());
        QCOMPARE(outcome.storedName, QStringLiteral("Big.mkv"));
        QCOMPARE(f.tv.requestsTo(kUploadPath).value(0).bodyLength, size);
        // A check on the test itself: a transfer of less than 6000 ms would not have outlasted
        // twice the limit and would prove nothing.
        QVERIFY2(clock.elapsed() > 2 * 1000 * limitSeconds, "the TV read the body too fast");
    }

    void aCancelAsksTheTVFirst_data() {
        QTest::addColumn<bool>("tvHasFile");
        QTest::newRow("the file arrived before the cancel") << true;
        QTest::newRow("the TV does not have it") << false;
    }
    void aCancelAsksTheTVFirst() {
        QFETCH(bool, tvHasFile);
        TransferFixture f;
        // With no reply to come, the cancel is what ends this transfer.
        f.tv.setRoute("PUT", kUploadPath, FakeReply::stall());
        if (tvHasFile)
            f.tvConfirms(QStringLiteral("Movie.mkv"));
        DwexMacModel& model = *f.t.model;
        // Cancelling from the TV's signal makes sure that the request has reached it. The path is
        // checked because the probes that follow raise the same signal and must not cancel again.
        QObject::connect(&f.tv, &FakeTV::requestReceived, &f.tv,
                         [&model](const RecordedRequest& request) {
                             if (request.path == kUploadPath)
                                 UploadTransferTestAccess::cancelTransfer(model);
                         });

        const Outcome outcome = f.upload(f.file("m.mkv"));

        QCOMPARE(f.probes(), 1);
        if (tvHasFile) {
            QCOMPARE(outcome.storedName, QStringLiteral("Movie.mkv"));
        } else {
            QCOMPARE(outcome.errorKind, RequestError::Kind::Cancelled);
            QCOMPARE(outcome.errorText, QStringLiteral("The request was cancelled."));
        }
    }

    // --- Against the TV's own upload handling ------------------------------------

    void endToEnd_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("storedName"); // empty: the upload fails
        QTest::addColumn<int>("statusCode");
        QTest::newRow("stored") << QStringList() << "Movie.mkv" << 0;
        QTest::newRow("stored under another name")
            << QStringList{"store-as:Movie (1).mkv"} << "Movie (1).mkv" << 0;
        // In this row and the next the TV has stored the file but the client sees an error or a
        // broken connection. The probe finds the file, so the upload succeeds.
        QTest::newRow("500 after storing")
            << QStringList{"error-after-storing"} << "Movie.mkv" << 0;
        QTest::newRow("closed after the body, also on the retry")
            << QStringList{"close-after-body", "close-after-body"} << "Movie.mkv" << 0;
        // Qt sends the body once more after some breaks, not after others.
        QTest::newRow("closed inside the body, also on the retry")
            << QStringList{"close-at:65536", "close-at:65536", "close-at:65536"} << "" << 0;
        // The one row with a status code: in the others the upload succeeds or breaks off without
        // an HTTP status.
        QTest::newRow("refused before the body") << QStringList{"refuse:413"} << "" << 413;
        // Larger than the reply limit, so the name is learned from the probe.
        QTest::newRow("a 5 MB reply") << QStringList{"huge-reply:5000000"} << "Movie.mkv" << 0;
    }
    void endToEnd() {
        QFETCH(QStringList, faults);
        QFETCH(QString, storedName);
        QFETCH(int, statusCode);
        FakeTV server;
        QVERIFY(server.listen());
        TestModel t;
        StatefulTV::Config config;
        config.pairingCode = QStringLiteral("123");
        // The TV reads the model's clock, so the times in its upload status can be compared with
        // the start of the upload.
        config.clock = [now = t.nowMs] { return *now; };
        StatefulTV tv(server, std::move(config));
        QList<TVUploadFault> scripted;
        for (const QString& fault : faults)
            scripted.append(*TVUploadFault::fromText(fault));
        // Scripted before the upload; a list gives one entry for each attempt, as Qt may make a
        // second one by itself.
        tv.uploads().scriptFaults(scripted);
        t.selectTV(server);
        // Pairs through the real exchange here, where the fixture would set the flag directly.
        awaitTask(t.model->verifyPairingCode(QStringLiteral("123")));
        QVERIFY(t.model->isControlPaired());
        QTemporaryDir dir;
        QFile local(dir.filePath("local.mkv"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        const QByteArray content = randomBytes(2 * 1024 * 1024);
        local.write(content);
        local.close();

        const Outcome outcome =
            outcomeOf(ModelTestAccess::uploadSingle(*t.model, QUrl::fromLocalFile(local.fileName()),
                                                    QStringLiteral("Movie.mkv"), false, kUploadID));

        QCOMPARE(outcome.storedName.value_or(QString()), storedName);
        QCOMPARE(outcome.statusCode, statusCode);
        if (storedName.isEmpty())
            return;
        // Iterators from separate calls are compared here, so storedFiles() has to return the same
        // container each time.
        const auto stored = std::find_if(
            tv.uploads().storedFiles().begin(), tv.uploads().storedFiles().end(),
            [&](const TVUploads::StoredFile& file) { return file.name == storedName; });
        QVERIFY(stored != tv.uploads().storedFiles().end());
        // Success is not enough: the bytes on the TV must be those of the local file, also after a
        // break or a retry.
        QCOMPARE(stored->sha256, QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    }

    // --- Refusals before any byte is sent ---------------------------------------

    void localFilesThatCannotBeSent_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("vanished") << "vanished"
                                  << "The file to upload no longer exists.";
        QTest::newRow("folder") << "folder"
                                << "Folders cannot be uploaded.";
        QTest::newRow("pipe") << "pipe"
                              << "The file to upload could not be read.";
        QTest::newRow("not a local file") << "remote"
                                          << "The file to upload could not be read.";
    }
    void localFilesThatCannotBeSent() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        TransferFixture f;
        // The TV would accept an upload, so the absence of requests further down is the model's
        // own doing.
        f.tv.setRoute("PUT", kUploadPath, FakeReply::empty());
        QUrl source;
        if (kind == "vanished") {
            // The file exists first and is then removed, so the URL is a proper one and just its
            // target is gone.
            source = f.file("gone.mkv");
            QVERIFY(QFile::remove(source.toLocalFile()));
        } else if (kind == "folder") {
            QVERIFY(QDir(f.dir.path()).mkdir("folder.mkv"));
            source = QUrl::fromLocalFile(f.path("folder.mkv"));
        } else if (kind == "pipe") {
            // Opening a pipe for reading normally waits for a writer, and none comes here. The
            // upload has to end with an error instead of hanging.
            QCOMPARE(::mkfifo(qPrintable(f.path("pipe.mkv")), 0600), 0);
            source = QUrl::fromLocalFile(f.path("pipe.mkv"));
        } else {
            source = QUrl(QStringLiteral("https://example.invalid/m.mkv"));
        }

        const Outcome outcome = f.upload(source);

        QCOMPARE(outcome.errorText, error);
        QVERIFY(f.tv.requestsTo(kUploadPath).isEmpty());
        // Nothing was sent, so there is nothing to ask the TV about.
        QCOMPARE(f.probes(), 0);
    }

    // The file is open for the whole transfer: one that loses its bytes or its name while the
    // body goes out ends as a failure, never as a shorter body the TV keeps or waits on. The
    // change comes once the TV has the first piece, long before the worker can have read the
    // file: 64 MiB is far beyond the upload buffer and what the sockets hold.
    void aFileThatChangesWhileItIsSentFails_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("truncated") << "truncate"
                                   << "The file to upload changed while it was sent.";
        QTest::newRow("removed") << "remove"
                                 << "The file to upload no longer exists.";
    }
    void aFileThatChangesWhileItIsSentFails() {
        QFETCH(QString, change);
        QFETCH(QString, error);
        TransferFixture f;
        f.tv.setBodyKeepLimit(0);
        const QUrl file = f.sparseFile(QStringLiteral("m.mkv"), qint64(64) * 1024 * 1024);
        const QString path = file.toLocalFile();
        f.tv.setPlannedRoute("PUT", kUploadPath, [path, change](const RecordedRequest&) {
            // Made anew for each request and shared by the calls of the sink, so the change
            // happens at the first piece of a body.
            auto changed = std::make_shared<bool>(false);
            return BodyPlan{.sink =
                                [path, change, changed](QByteArrayView) {
                                    // exchange() sets the flag and returns its old value: false at
                                    // the first piece, true at later ones, which return here.
                                    if (std::exchange(*changed, true))
                                        return;
                                    // On Unix an open file stays readable after its name is
                                    // removed, so reading alone would not notice that case. After
                                    // a truncation the reads come up short.
                                    if (change == "truncate")
                                        QFile::resize(path, 0);
                                    else
                                        QFile::remove(path);
                                },
                            .reply =
                                [](const RecordedRequest&) {
                                    // The TV would report success for a complete body, so a pass
                                    // here needs the model to give up by itself.
                                    return FakeReply::json(QJsonObject{{"fileName", "Movie.mkv"}});
                                }};
        });

        const Outcome outcome = f.upload(file);

        QCOMPARE(outcome.storedName, std::nullopt);
        QCOMPARE(outcome.errorText, error);
        // Some bytes had already gone out, so unlike the refusals before sending, this failure
        // does ask the TV.
        QCOMPARE(f.probes(), 1);
    }

    // The worker's reports reach the main thread in order and about ten a second, however
    // often the socket takes a piece, and the last one is the whole body.
    void progressComesInOrderAboutTenASecond() {
        TransferFixture f;
        f.tv.setBodyKeepLimit(0);
        constexpr qint64 size = qint64(32) * 1024 * 1024;
        f.readsSlowly(QStringLiteral("Movie.mkv"));
        const QUrl big = f.sparseFile(QStringLiteral("big.mkv"), size);
        // Each change is announced before it is stored: every note reads the value before it.
        QList<double> seen;
        // Notes a value only when it differs from the last one, because announcements also come
        // for other properties.
        const auto note = [&] {
            if (seen.isEmpty() || seen.last() != f.t.model->uploadProgress())
                seen.append(f.t.model->uploadProgress());
        };
        QObject::connect(f.t.model.get(), &DwexMacModel::willChange, f.t.model.get(), note);
        QElapsedTimer clock;
        clock.start();

        const Outcome outcome = f.upload(big);
        // The last value was stored after its announcement, so no callback has seen it; this call
        // picks it up.
        note();

        QCOMPARE(outcome.storedName, QStringLiteral("Movie.mkv"));
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), 1.0);
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        // 32 MiB at 25 MiB/s take about 1.3 s, which allows 12 + 3 = 15 values. One report for
        // each 256 KiB piece would make 128. The 3 leaves room for the starting value and the
        // final report.
        QVERIFY2(seen.size() <= clock.elapsed() / 100 + 3,
                 qPrintable(
                     QStringLiteral("%1 reports in %2 ms").arg(seen.size()).arg(clock.elapsed())));
    }

    // The file x.mkv is never created, yet the error is about pairing: the gate comes before the
    // look at the local file.
    void aRefusingGateSendsNothing() {
        FakeTV tv;
        QVERIFY(tv.listen());
        tv.setRoute("GET", "/api/mac/auth/status",
                    FakeReply::json(QJsonObject{{"authorized", false}}));
        tv.setRoute("PUT", kUploadPath, FakeReply::empty());
        TestModel t;
        t.selectTV(tv);
        QTemporaryDir dir;
        const Outcome outcome = outcomeOf(ModelTestAccess::uploadSingle(
            *t.model, QUrl::fromLocalFile(dir.filePath("x.mkv")), "x.mkv", false, kUploadID));
        QCOMPARE(outcome.errorText, kPairingRequired);
        QVERIFY(tv.requestsTo(kUploadPath).isEmpty());
    }

    void withoutATVTheURLIsBad() {
        TestModel t;
        // Set so that the pairing gate lets the call pass and the lack of a TV address is what
        // ends it. The file does not exist either, so the URL is checked ahead of the file.
        ModelTestAccess::set(t.model->isControlPaired, true);
        const Outcome outcome = outcomeOf(ModelTestAccess::uploadSingle(
            *t.model, QUrl::fromLocalFile("/nonexistent/x.mkv"), "x.mkv", false, kUploadID));
        QCOMPARE(outcome.errorKind, RequestError::Kind::BadURL);
    }

    // --- Progress, speed and the status line -------------------------------------

    void speedSamples_data() {
        QTest::addColumn<QList<qint64>>("atMs");
        QTest::addColumn<QList<qint64>>("sent");
        QTest::addColumn<QList<double>>("speed");
        // 2000 bytes in 0.2 s give 10000 bytes/s. At 199 ms the span is still too short and the
        // speed stays 0. The first sample is taken as it is, without smoothing against that 0.
        QTest::newRow("the first sample comes 0.2 s after the first report")
            << QList<qint64>{0, 100, 199, 200} << QList<qint64>{0, 1000, 1990, 2000}
            << QList<double>{0, 0, 0, 10000};
        // The second sample is 4000 bytes in 0.2 s = 20000, and 0.65 * 10000 + 0.35 * 20000 =
        // 13500.
        QTest::newRow("smoothed 0.65 old, 0.35 new")
            << QList<qint64>{0, 200, 400} << QList<qint64>{0, 2000, 6000}
            << QList<double>{0, 10000, 13500};
        // The report at 300 ms comes just 50 ms after the sample at 250 and is passed over. The
        // next sample therefore runs from 250 to 450 ms: 6500 - 2500 = 4000 bytes in 0.2 s, or
        // 20000 before smoothing.
        QTest::newRow("each sample spans at least 0.2 s")
            << QList<qint64>{0, 250, 300, 450} << QList<qint64>{0, 2500, 3000, 6500}
            << QList<double>{0, 10000, 10000, 13500};
        // 500 is less than 2000, so that report gives no sample and the old speed stays. The next
        // one counts from it: 4500 - 500 = 4000 bytes in 0.2 s.
        QTest::newRow("a count that went back starts a new reference")
            << QList<qint64>{0, 200, 300, 500} << QList<qint64>{0, 2000, 500, 4500}
            << QList<double>{0, 10000, 10000, 13500};
        // The same with the time: -800 lies before 200, so measuring restarts there, and 4000
        // bytes up to -600 give 20000 again.
        QTest::newRow("a clock that went back starts a new reference")
            << QList<qint64>{0, 200, -800, -600} << QList<qint64>{0, 2000, 3000, 7000}
            << QList<double>{0, 10000, 10000, 13500};
    }
    void speedSamples() {
        QFETCH(QList<qint64>, atMs);
        QFETCH(QList<qint64>, sent);
        QFETCH(QList<double>, speed);
        TestModel t;
        const qint64 startMs = *t.nowMs;
        for (qsizetype i = 0; i < atMs.size(); ++i) {
            *t.nowMs = startMs + atMs[i];
            ModelTestAccess::updateUploadProgress(*t.model, sent[i], 100'000);
            // QCOMPARE allows for rounding in doubles, but an expected 0 must be exactly 0.
            QCOMPARE(t.model->uploadSpeedBytesPerSecond(), speed[i]);
        }
    }

    void progressReachesTheRowAndTheStatusLine_data() {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qsizetype>("waiting");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("status");
        QTest::newRow("with waiting jobs") << qint64(1) << qint64(3) << qsizetype(2) << 1.0 / 3
                                           << "Uploading Movie.mkv (2 queued)... 33%";
        // 99.9 % is shown as 99%: the value is cut, so 100% appears only when the whole body is
        // out.
        QTest::newRow("alone") << qint64(999) << qint64(1000) << qsizetype(0) << 0.999
                               << "Uploading Movie.mkv... 99%";
        // Progress is capped at 1.0, though 12 of 10 bytes would be 1.2.
        QTest::newRow("more than expected is 100%")
            << qint64(12) << qint64(10) << qsizetype(0) << 1.0 << "Uploading Movie.mkv... 100%";
    }
    void progressReachesTheRowAndTheStatusLine() {
        QFETCH(qint64, sent);
        QFETCH(qint64, expected);
        QFETCH(qsizetype, waiting);
        QFETCH(double, progress);
        QFETCH(QString, status);
        TestModel t;
        UploadTransferTestAccess::setCurrentJob(*t.model, "Movie.mkv", waiting);
        // This report only sets the speed reference. The clock then moves 500 ms, more than the
        // 0.2 s a sample needs, so the next report gives a speed above 0: 1 byte in 0.5 s is 2
        // bytes/s.
        ModelTestAccess::updateUploadProgress(*t.model, 0, expected);
        *t.nowMs += 500;

        ModelTestAccess::updateUploadProgress(*t.model, sent, expected);

        QCOMPARE(t.model->uploadProgress(), progress);
        QCOMPARE(t.model->statusMessage(), status);
        const UploadListItem row = t.model->uploadListItems().first();
        QCOMPARE(row.progress, progress);
        QCOMPARE(row.speedBytesPerSecond, t.model->uploadSpeedBytesPerSecond());
        QVERIFY(row.speedBytesPerSecond > 0);
    }

    // With an expected length of 0 there is no fraction to compute. The report is dropped whole:
    // it announces nothing and does not start a speed measurement.
    void anUnknownLengthPublishesNothing() {
        TestModel t;
        AnnouncementCounter announcements(*t.model);
        ModelTestAccess::updateUploadProgress(*t.model, 10, 0);
        QCOMPARE(announcements.count(), 0);
        QVERIFY(!UploadTransferTestAccess::hasSpeedReference(*t.model));
    }

    // --- A body that is sent over again -------------------------------------------

    void aRestartNearTheEndAsksTheTV_data() {
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<qint64>("sentBeforeRestart");
        QTest::addColumn<bool>("probes");
        // 140,000 bytes are left here and 200,000 in the next row. Both are within 256 KiB
        // (262,144), yet only this one asks: the share already sent counts as well as the bytes
        // left.
        QTest::newRow("98.6 % of 10,000,000") << qint64(10'000'000) << qint64(9'860'000) << true;
        QTest::newRow("98 % of 10,000,000") << qint64(10'000'000) << qint64(9'800'000) << false;
        // 100,000,000 - 262,144 = 99,737,856 still asks and one byte less does not. For a large
        // body the distance to the end decides, so 98.5 % with 1,500,000 bytes left is too early
        // as well.
        QTest::newRow("100,000,000 at 256 KiB before the end")
            << qint64(100'000'000) << qint64(99'737'856) << true;
        QTest::newRow("100,000,000 one byte earlier")
            << qint64(100'000'000) << qint64(99'737'855) << false;
        QTest::newRow("100,000,000 at 98.5 %")
            << qint64(100'000'000) << qint64(98'500'000) << false;
    }
    void aRestartNearTheEndAsksTheTV() {
        QFETCH(qint64, bodyBytes);
        QFETCH(qint64, sentBeforeRestart);
        QFETCH(bool, probes);
        TransferFixture f;
        DwexMacModel& model = *f.t.model;
        const int task = UploadTransferTestAccess::registerTask(model, "Movie.mkv", bodyBytes, {});

        UploadTransferTestAccess::progress(model, task, sentBeforeRestart, bodyBytes);
        // A count that falls from near the end to 1000 is how a body sent over again shows itself.
        UploadTransferTestAccess::progress(model, task, 1000, bodyBytes);

        if (probes) {
            // Read before the event loop runs again: while the probe is under way the bar holds
            // the old value instead of jumping back.
            QCOMPARE(model.uploadProgress(), double(sentBeforeRestart) / double(bodyBytes));
            // The listing is the second stage, so its request shows that the status stage did not
            // confirm the file.
            QTRY_COMPARE(f.tv.requestsTo(kFilesPath).size(), 1);
        } else {
            // There is no event to wait for when nothing should happen; 50 ms give an unwanted
            // probe the time to appear.
            QTest::qWait(50);
            QCOMPARE(f.probes(), 0);
        }
        // Unconfirmed or never asked: the progress follows the restarted body.
        QTRY_COMPARE(model.uploadProgress(), 1000.0 / double(bodyBytes));
        // The upload goes on after a probe that found nothing: the task stays registered, and the
        // cleared flag lets a later report ask again.
        QVERIFY(UploadTransferTestAccess::hasTask(model, task));
        QVERIFY(!UploadTransferTestAccess::recoveryStarted(model, task));
    }

    // The drop from 1000 to 10 starts a probe. The report of 20 arrives while that one is still
    // running and must not start another.
    void oneProbeAtATimePerTask() {
        TransferFixture f;
        DwexMacModel& model = *f.t.model;
        const int task = UploadTransferTestAccess::registerTask(model, "Movie.mkv", 1000, {});
        UploadTransferTestAccess::progress(model, task, 1000, 1000);
        UploadTransferTestAccess::progress(model, task, 10, 1000);
        UploadTransferTestAccess::progress(model, task, 20, 1000);
        // The flag is cleared when the probe has finished; waiting for it also runs the event loop
        // that the probe needs.
        QTRY_VERIFY(!UploadTransferTestAccess::recoveryStarted(model, task));
        QCOMPARE(f.probes(), 1);
        // Still below the old mark once the probe said no: the next report asks again.
        UploadTransferTestAccess::progress(model, task, 30, 1000);
        QTRY_COMPARE(f.probes(), 2);
    }

    void aConfirmedRestartSettlesTheUpload() {
        TransferFixture f;
        f.tvConfirms(QStringLiteral("Movie.mkv"));
        DwexMacModel& model = *f.t.model;
        UploadCompletion completion;
        // The awaiter must be taken before the completion is moved into the model on the next
        // lines.
        auto outcome = awaitCompletion(completion.outcome());
        const int task =
            UploadTransferTestAccess::registerTask(model, "Movie.mkv", 1000, std::move(completion));
        UploadTransferTestAccess::progress(model, task, 1000, 1000);
        UploadTransferTestAccess::progress(model, task, 0, 1000);

        // Polled with a time limit first, so that a completion which is never settled fails the
        // test here.
        QTRY_VERIFY(outcome.isReady());
        QCOMPARE(awaitTask(std::move(outcome)), QStringLiteral("Movie.mkv"));
        // Settling removes the task, and that is why the later report finds nothing to change.
        QVERIFY(!UploadTransferTestAccess::hasTask(model, task));
        // Later reports of the settled task change nothing.
        AnnouncementCounter announcements(model);
        UploadTransferTestAccess::progress(model, task, 500, 1000);
        QCOMPARE(announcements.count(), 0);
    }

    void aLateProgressReportChangesNothing() {
        TransferFixture f;
        f.tv.setRoute("PUT", kUploadPath, FakeReply::empty());
        QVERIFY(f.upload(f.file("m.mkv")).storedName);
        // Created after the upload has ended, so that its own announcements are not counted.
        AnnouncementCounter announcements(*f.t.model);
        UploadTransferTestAccess::progress(*f.t.model,
                                           UploadTransferTestAccess::lastTaskID(*f.t.model), 3, 10);
        QCOMPARE(announcements.count(), 0);
    }
};

QTEST_MAIN(UploadTransferTest)
#include "test_upload_transfer.moc"
