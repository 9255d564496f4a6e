/*
 * Drives the model's upload queue from picked files to the final status line, mostly against a
 * fake TV that records the requests it gets. A few tests fill the model's published rows directly
 * and check only how names are compared. The others queue files through the model, step in while
 * the TV holds a request, wait for the line that begins "Upload queue finished: " and then compare
 * status lines, rows and requests. Hooks and special routes must be set before the files are
 * queued, because the run can reach the TV as soon as control returns to the event loop.
 */
#include "faketv/FakeTV.h"
#include "support/AwaitTask.h"
#include "support/TestModel.h"
#include "support/WhenRequested.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kUploadPath = QStringLiteral("/api/files/upload");
const QString kPreflightPath = QStringLiteral("/api/files/upload-preflight");
const QString kSidecarPath = QStringLiteral("/api/files/thumbnail");
const QString kStatusPath = QStringLiteral("/api/mac/auth/status");

// The path under /x is a placeholder for a local file; the test that uses these jobs compares
// remote names only.
UploadJob job(const QString& name) {
    return {QUuid::createUuid(), QUrl::fromLocalFile("/x/" + name), name};
}

// Marks a row being uploaded with a trailing asterisk, so one string shows both name and state:
// "a.srt*" is running and "b.srt" waits.
QStringList rowNames(const DwexMacModel& model) {
    QStringList names;
    for (const UploadListItem& row : model.uploadListItems())
        names.append(row.fileName + (row.state == UploadListItemState::uploading ? "*" : ""));
    return names;
}

// Puts queued rows with these names and a current upload of that name into the
// model, as a running queue shows them.
void showQueue(DwexMacModel& model, const QStringList& queued, const QString& current) {
    QList<UploadListItem> rows;
    for (const QString& name : queued)
        rows.append({QUuid::createUuid(), name, UploadListItemState::queued, 0, 0});
    // Writes the published values directly, so no job runs and the rows stay as set during the
    // test.
    ModelTestAccess::set(model.uploadListItems, rows);
    ModelTestAccess::set(model.currentUploadFileName, current);
}

// A paired model pointed at a fake TV that takes every upload, with local
// files to upload in a temporary directory.
struct QueueFixture {
    // The TV must listen before the model is pointed at it. The routes answer success by default,
    // and a test replaces the ones it needs to fail or stall.
    QueueFixture() {
        QVERIFY(tv.listen());
        t.selectPairedTV(tv);
        // Echoes the requested name as the stored name, as if the TV had kept it unchanged.
        tv.setRoute("PUT", kUploadPath, [](const RecordedRequest& request) {
            return FakeReply::json(
                QJsonObject{{"ok", true}, {"fileName", request.queryValue("name")}});
        });
        tv.setRoute("PUT", kPreflightPath, FakeReply::json(QJsonObject{{"ok", true}}));
        tv.setRoute("PUT", kSidecarPath, FakeReply::json(QJsonObject{{"ok", true}}));
        // Gives the library reload that follows a run a valid, empty answer.
        tv.setRoute(
            "GET", "/api/files",
            FakeReply::json(QJsonObject{{"files", QJsonArray{}}, {"videos", QJsonArray{}}}));
        connect();
    }
    void connect() {
        // The model may outlive the fixture (its tasks keep it alive): the
        // fixture's own object receives the announcements.
        QObject::connect(t.model.get(), &DwexMacModel::willChange, &receiver, [this] {
            // The announcement comes before the store: read on the next turn.
            QMetaObject::invokeMethod(
                &receiver,
                [this] {
                    // The signal is not tied to the status line, so equal neighbours are
                    // collapsed. Only the value at the next turn is seen: a line that is replaced
                    // within the same turn is never recorded.
                    if (statusLines.isEmpty() || statusLines.last() != t.model->statusMessage())
                        statusLines.append(t.model->statusMessage());
                },
                Qt::QueuedConnection);
        });
    }
    // Creates the file in the fixture's temporary directory, so it exists only as long as the
    // fixture. The content is flushed when the QFile goes out of scope on return, before the model
    // can open the file.
    QUrl file(const QString& name, const QByteArray& content = "0123456789") {
        QFile out(dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(content);
        return QUrl::fromLocalFile(out.fileName());
    }
    // Until the final line is among the recorded ones, which come a turn after the model's.
    void waitForQueueToFinish() {
        // Any final line recorded so far satisfies this, so a second call in the same test would
        // return at once without waiting for a later run.
        QTRY_VERIFY_WITH_TIMEOUT(!statusLinesStarting(u"Upload queue finished: "_s).isEmpty(),
                                 60'000);
    }
    // Every status line so far that begins with the prefix.
    QStringList statusLinesStarting(const QString& prefix) const {
        QStringList found;
        for (const QString& line : statusLines) {
            if (line.startsWith(prefix))
                found.append(line);
        }
        return found;
    }
    // Queues one file whose PUT the TV holds unanswered, and returns once the TV has it: the
    // queue runs until the test cancels that upload.
    void startHeldUpload(const QString& name) {
        // Queued for one PUT only: later uploads get the normal route again, so the queue can go
        // on once this one is cancelled.
        tv.enqueueReply("PUT", kUploadPath, FakeReply::stall());
        // A null status gives no report of a completed upload, so nothing can turn the held upload
        // into a success.
        tv.setRoute("GET", "/api/upload-status", FakeReply::json(QByteArray("null")));
        t.model->queueUploadsFromPicker({file(name)});
        // Expects exactly one PUT, so this helper must come before any other upload in the
        // fixture.
        QTRY_COMPARE_WITH_TIMEOUT(tv.requestsTo(kUploadPath).size(), 1, 60'000);
    }
    void cancelHeldUpload() {
        // The running upload is the first row and the waiting ones follow it.
        t.model->cancelUpload(t.model->uploadListItems().first().id);
        waitForQueueToFinish();
    }

    FakeTV tv;
    TestModel t;
    QTemporaryDir dir;
    QStringList statusLines;
    // Declared last and so destroyed first: its connections and pending queued calls end before
    // statusLines, which they write to, is gone.
    QObject receiver;
};

// Looks on the search path only, without starting the program.
bool haveFfmpeg() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

} // namespace

// Each slot that needs a model builds its own model or fixture, so no queue or recorded request
// carries over from one test to the next.
class UploadQueueTest : public QObject {
    Q_OBJECT
private slots:
    // Must run before a model is created, so that the tests work on temporary settings.
    void initTestCase() { useTemporarySettings(); }

    void duplicates_data() {
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("batch");
        QTest::addColumn<QStringList>("kept");
        // " movie.MKV " equals the queued "Movie.mkv" once trimmed and compared without case, so
        // only "b.srt" is kept.
        QTest::newRow("case and blanks")
            << QStringList{"Movie.mkv"} << "" << QStringList{" movie.MKV ", "b.srt"}
            << QStringList{"b.srt"};
        // The rows are empty here, so the current file name must be compared as well as the queued
        // rows.
        QTest::newRow("the current upload counts")
            << QStringList{} << "Now.mp4" << QStringList{"now.mp4"} << QStringList{};
        // The batch is also checked against itself, and the first spelling wins.
        QTest::newRow("twice in one batch")
            << QStringList{} << "" << QStringList{"a.mp4", "A.mp4"} << QStringList{"a.mp4"};
        // Copy numbers matter for duplicates: "Movie (1).mkv" may be queued beside "Movie.mkv",
        // although the match used for library rows treats them as the same file.
        QTest::newRow("copy numbers are other files")
            << QStringList{"Movie.mkv"} << "" << QStringList{"Movie (1).mkv"}
            << QStringList{"Movie (1).mkv"};
        QTest::newRow("blank names are dropped")
            << QStringList{} << "" << QStringList{"  "} << QStringList{};
    }
    void duplicates() {
        QFETCH(QStringList, queued);
        QFETCH(QString, current);
        QFETCH(QStringList, batch);
        QFETCH(QStringList, kept);
        TestModel t;
        showQueue(*t.model, queued, current);
        QList<UploadJob> jobs;
        for (const QString& name : batch)
            jobs.append(job(name));
        QStringList result;
        // Collects the names in the order returned, so the comparison also checks that filtering
        // keeps the batch order.
        for (const UploadJob& keptJob :
             ModelTestAccess::filteredDuplicateUploadJobs(*t.model, jobs))
            result.append(keptJob.remoteName);
        QCOMPARE(result, kept);
    }

    void whichRowsAreBeingUploaded_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("groupFiles"); // the video first, then the others
        QTest::addColumn<bool>("inProgress");
        // Unlike the duplicate check, this one ignores the copy number: "Movie (1).MKV" and "
        // movie.mkv " both reduce to "movie" and "mkv".
        QTest::newRow("the current upload, by its copy number")
            << "Movie (1).MKV" << QStringList{} << QStringList{" movie.mkv "} << true;
        // One matching file is enough to mark the whole group, even when it is a subtitle and the
        // video itself is not queued.
        QTest::newRow("a queued row matches a subtitle of the row")
            << "" << QStringList{"Other.mp4", "Movie.en.srt"}
            << QStringList{"Movie.mkv", "movie.en.srt"} << true;
        QTest::newRow("another extension is another file")
            << "Movie.mp4" << QStringList{"Movie.avi"} << QStringList{"Movie.mkv"} << false;
        // Two blank names must not count as equal, or a row with a blank file name would look
        // busy.
        QTest::newRow("a blank current name matches no blank file")
            << "  " << QStringList{} << QStringList{"  "} << false;
        QTest::newRow("a row without files")
            << "Movie.mkv" << QStringList{"Movie.mkv"} << QStringList{} << false;
    }
    void whichRowsAreBeingUploaded() {
        QFETCH(QString, current);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, groupFiles);
        QFETCH(bool, inProgress);
        TestModel t;
        showQueue(*t.model, rows, current);
        FileGroup group;
        group.id = u"row"_s;
        for (const QString& name : groupFiles) {
            // The first name becomes the video and the rest become subtitles; an empty list leaves
            // a group with no files, which can match nothing.
            if (!group.video)
                group.video = RemoteFile{name};
            else
                group.subtitles.append(RemoteFile{name});
        }
        QCOMPARE(t.model->isUploadInProgress(group), inProgress);
    }

    // In all these rows "a.srt" is already uploading and held by the TV. The expected text leaves
    // out the parts whose count is zero.
    void pickedFilesAlreadyQueuedAreCounted_data() {
        QTest::addColumn<QStringList>("batch");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("uploaded");
        QTest::newRow("only the running upload again")
            << QStringList{"A.SRT"} << "1 duplicate upload(s) skipped" << 0;
        QTest::newRow("new, duplicate and unsupported")
            << QStringList{"b.srt", "A.SRT", "c.pdf"}
            << "Queued 1 upload(s), 1 duplicate upload(s) skipped, skipped 1 unsupported file(s)"
            << 1;
        // "b.srt" is queued; "B.srt" repeats it and "a.srt" is running, which makes 2 duplicates;
        // "d.pdf" is the unsupported one.
        QTest::newRow("twice in the batch, once already running")
            << QStringList{"b.srt", "B.srt", "a.srt", "d.pdf"}
            << "Queued 1 upload(s), 2 duplicate upload(s) skipped, skipped 1 unsupported file(s)"
            << 1;
    }
    void pickedFilesAlreadyQueuedAreCounted() {
        QFETCH(QStringList, batch);
        QFETCH(QString, status);
        QFETCH(int, uploaded);
        QueueFixture f;
        f.startHeldUpload(u"a.srt"_s);
        QList<QUrl> urls;
        for (const QString& name : batch)
            urls.append(f.file(name));

        f.t.model->queueUploadsFromPicker(urls);

        // Searches the recorded lines because the queueing message may already have been replaced
        // by a later one.
        QTRY_VERIFY_WITH_TIMEOUT(f.statusLines.contains(status), 60'000);
        // The held upload takes one row and blocks the queue, so the newly queued files are still
        // waiting in theirs.
        QCOMPARE(f.t.model->uploadListItems().size(), 1 + uploaded);
        f.cancelHeldUpload();
        // The cancelled upload counts as neither uploaded nor failed, so the total covers only the
        // files this batch added.
        QCOMPARE(f.t.model->statusMessage(), u"Upload queue finished: %1 uploaded"_s.arg(uploaded));
    }

    void subtitleTexts_data() {
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("uploaded");
        // The local file is "picked.srt", but the status line and the upload use the remote name.
        QTest::newRow("a new subtitle") << "Movie.en.srt"
                                        << "Queued subtitle upload: Movie.en.srt" << 1;
        // The duplicate check looks at the remote name without case: "A.SRT" is the held "a.srt",
        // so no second PUT follows.
        QTest::newRow("the running upload, in other case")
            << "A.SRT"
            << "Subtitle is already uploading or queued: A.SRT" << 0;
    }
    void subtitleTexts() {
        QFETCH(QString, remoteName);
        QFETCH(QString, status);
        QFETCH(int, uploaded);
        QueueFixture f;
        f.startHeldUpload(u"a.srt"_s);

        f.t.model->queueSubtitleUpload(f.file(u"picked.srt"_s), remoteName);

        QTRY_VERIFY_WITH_TIMEOUT(f.statusLines.contains(status), 60'000);
        f.cancelHeldUpload();
        QCOMPARE(f.t.model->statusMessage(), u"Upload queue finished: %1 uploaded"_s.arg(uploaded));
        const QList<RecordedRequest> puts = f.tv.requestsTo(kUploadPath);
        // The held PUT was recorded too, although it was cancelled, hence the extra one.
        QCOMPARE(puts.size(), 1 + uploaded);
        if (uploaded)
            QCOMPARE(puts.last().queryValue(u"name"_s), remoteName);
    }

    // A batch queued while the queue runs joins that run: one job at a time reaches the TV,
    // and one final line counts all of them.
    void aSecondBatchJoinsTheRunningQueue() {
        QueueFixture f;
        // Shared pointers, because the route's callbacks are stored in the TV and copy their
        // captures.
        auto open = std::make_shared<int>(0);
        auto mostOpen = std::make_shared<int>(0);
        // Counts an upload as open from the moment it is planned until its reply is made. Two
        // overlapping uploads would raise the maximum to 2.
        f.tv.setPlannedRoute("PUT", kUploadPath, [open, mostOpen](const RecordedRequest&) {
            *mostOpen = std::max(*mostOpen, ++*open);
            return BodyPlan{.reply = [open](const RecordedRequest& request) {
                --*open;
                return FakeReply::json(QJsonObject{{"fileName", request.queryValue("name")}});
            }};
        });
        // What the model shows each time the TV takes a file.
        QStringList rowsAtEachPut;
        // Takes a snapshot as each PUT arrives, which is the only moment when the changing rows
        // can be compared with the file being sent.
        QObject::connect(&f.tv, &FakeTV::requestReceived, &f.receiver,
                         [&](const RecordedRequest& request) {
                             if (request.path == kUploadPath)
                                 rowsAtEachPut.append(rowNames(*f.t.model).join(u' '));
                         });
        // Created up front, so that the hook only has to queue them.
        const QList<QUrl> second{f.file(u"c.srt"_s), f.file(u"d.srt"_s)};
        // Set before the first batch is queued, so it fires on the PUT of "a.srt", while that run
        // is under way.
        whenRequested(f.tv, kUploadPath,
                      [&f, second] { f.t.model->queueUploadsFromPicker(second); });

        f.t.model->queueUploadsFromPicker({f.file(u"a.srt"_s), f.file(u"b.srt"_s)});
        f.waitForQueueToFinish();

        // Compares the whole list, so a separate run for the second batch would fail here by
        // adding a second final line.
        QCOMPARE(f.statusLinesStarting(u"Upload queue finished: "_s),
                 QStringList{u"Upload queue finished: 4 uploaded"_s});
        QStringList sent;
        for (const RecordedRequest& put : f.tv.requestsTo(kUploadPath))
            sent.append(put.queryValue(u"name"_s));
        QCOMPARE(sent, (QStringList{"a.srt", "b.srt", "c.srt", "d.srt"}));
        QCOMPARE(*mostOpen, 1);
        // At the first PUT the second batch is not queued yet. By the second, "a.srt" has left the
        // list and "c.srt" and "d.srt" wait behind "b.srt"; from then on the list shrinks by one
        // each time.
        QCOMPARE(rowsAtEachPut,
                 (QStringList{"a.srt* b.srt", "b.srt* c.srt d.srt", "c.srt* d.srt", "d.srt*"}));
    }

    void withoutATVNothingIsQueued() {
        TestModel t;
        t.model->queueUploadsFromPicker({QUrl::fromLocalFile("/x/a.mp4")});
        // Read without waiting, because the refusal is written before the call returns.
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Select a TV first"));
        t.model->queueSubtitleUpload(QUrl::fromLocalFile("/x/a.srt"), "a.srt");
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Select a TV first"));
    }

    void unsupportedFilesNeverAskTheTV() {
        QueueFixture f;
        // Unpaired, the model would have to ask the TV before an upload, so the absence of
        // requests shows that file types are checked first.
        ModelTestAccess::set(f.t.model->isControlPaired, false);
        f.t.model->queueUploadsFromPicker({QUrl::fromLocalFile("/x/a.pdf")});
        QCOMPARE(f.t.model->statusMessage(),
                 QStringLiteral("No supported video/subtitle files selected"));
        // The remote name decides the type: the local file ends in .srt, but "a.mp4" is refused as
        // a subtitle.
        f.t.model->queueSubtitleUpload(QUrl::fromLocalFile("/x/a.srt"), "a.mp4");
        QCOMPARE(f.t.model->statusMessage(),
                 QStringLiteral("Selected file is not a supported subtitle type"));
        // Lets the event loop run for a moment, so that a request sent late would still be
        // recorded.
        QTest::qWait(50);
        QVERIFY(f.tv.requests().isEmpty());
    }

    void aRefusingGateQueuesNothing() {
        QueueFixture f;
        ModelTestAccess::set(f.t.model->isControlPaired, false);
        // With the pairing flag cleared the gate asks the TV, and this answer refuses it.
        f.tv.setRoute("GET", kStatusPath, FakeReply::json(QJsonObject{{"authorized", false}}));
        f.t.model->queueUploadsFromPicker({f.file("a.mp4")});
        QTRY_VERIFY(f.t.model->statusMessage().startsWith("Pairing required for upload."));
        // The file itself is supported, so the empty list is due to the gate and not to the type
        // check.
        QVERIFY(f.t.model->uploadListItems().isEmpty());
        QVERIFY(f.tv.requestsTo(kUploadPath).isEmpty());
    }

    void threeFilesRunInOrderAndReloadTheLibraryOnce() {
        QueueFixture f;
        // The three subtitles differ in content, so a body sent under the wrong name would show.
        // The unsupported file sits in the middle to prove that skipping it does not disturb the
        // order.
        f.t.model->queueUploadsFromPicker(
            {f.file("a.srt", "A"), f.file("b.srt", "BB"), f.file("c.pdf"), f.file("d.srt", "DDD")});
        // The outcome of queueing is written before the queue starts.
        QTRY_COMPARE(f.statusLines.value(0),
                     QStringLiteral("Queued 3 upload(s), skipped 1 unsupported file(s)"));
        f.waitForQueueToFinish();
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Upload queue finished: 3 uploaded"));
        const auto uploads = f.tv.requestsTo(kUploadPath);
        QCOMPARE(uploads.size(), 3);
        QCOMPARE(uploads[0].queryValue("name"), QStringLiteral("a.srt"));
        QCOMPARE(uploads[1].queryValue("name"), QStringLiteral("b.srt"));
        QCOMPARE(uploads[2].queryValue("name"), QStringLiteral("d.srt"));
        QCOMPARE(uploads[2].body, QByteArray("DDD"));
        // Each job announces itself; this line is found in the record because the model has moved
        // on by now.
        QVERIFY(f.statusLines.contains("Uploading b.srt"));
        QVERIFY(f.t.model->uploadListItems().isEmpty());
        QCOMPARE(f.t.model->uploadQueueCount(), 0);
        QVERIFY(!f.t.model->isUploading());
        // Retried because the reload request can reach the TV after the final line is recorded.
        // One request for three files means the reload belongs to the run and not to each job.
        QTRY_COMPARE(f.tv.requestsTo("/api/files").size(), 1);
        // Subtitles get no preflight.
        QVERIFY(f.tv.requestsTo(kPreflightPath).isEmpty());
    }

    void aFailedJobIsCountedAndTheQueueGoesOn() {
        QueueFixture f;
        // Replaces the fixture's route so that only the middle file fails, which lets the test see
        // the queue go past an error. The success reply carries no file name, and the upload still
        // counts.
        f.tv.setRoute("PUT", kUploadPath, [](const RecordedRequest& request) {
            if (request.queryValue("name") == "b.srt")
                return FakeReply::json(QJsonObject{{"error", "Disk busy"}}, 500);
            return FakeReply::json(QJsonObject{{"ok", true}});
        });
        f.t.model->queueUploadsFromPicker({f.file("a.srt"), f.file("b.srt"), f.file("c.srt")});
        f.waitForQueueToFinish();
        QCOMPARE(f.t.model->statusMessage(),
                 QStringLiteral("Upload queue finished: 2 uploaded, 1 failed"));
    }

    void removingAWaitingJob() {
        QueueFixture f;
        QStringList rowsBefore;
        QStringList rowsAfter;
        QString status;
        // Starts at -1 so that a hook that never ran cannot pass for the expected count of 0.
        qint64 queueCount = -1;
        // Removed while the TV holds the first upload.
        whenRequested(f.tv, kUploadPath, [&] {
            DwexMacModel& model = *f.t.model;
            rowsBefore = rowNames(model);
            // The last row is the waiting "b.srt". It is removed at once, so the status, rows and
            // count can be read straight after the call.
            model.cancelUpload(model.uploadListItems().last().id);
            status = model.statusMessage();
            rowsAfter = rowNames(model);
            queueCount = model.uploadQueueCount();
        });
        f.t.model->queueUploadsFromPicker({f.file("a.srt"), f.file("b.srt")});
        f.waitForQueueToFinish();
        QCOMPARE(rowsBefore, (QStringList{"a.srt*", "b.srt"}));
        QCOMPARE(status, QStringLiteral("Removed b.srt from upload queue"));
        QCOMPARE(rowsAfter, (QStringList{"a.srt*"}));
        // The count covers waiting jobs only: "a.srt" is still uploading at that moment and is not
        // included.
        QCOMPARE(queueCount, 0);
        QCOMPARE(f.tv.requestsTo(kUploadPath).size(), 1);
    }

    void cancellingTheCurrentJobCountsNeither() {
        QueueFixture f;
        // Set as the route and not as a single reply, so any PUT in this test would hang until
        // cancelled.
        f.tv.setRoute("PUT", kUploadPath, FakeReply::stall());
        f.tv.setRoute("GET", "/api/upload-status", FakeReply::json(QByteArray("null")));
        f.t.model->queueUploadsFromPicker({f.file("a.srt")});
        // Waits until the TV has the upload, so the cancel hits a transfer and not an earlier
        // step.
        QTRY_COMPARE(f.tv.requestsTo(kUploadPath).size(), 1);
        f.t.model->cancelUpload(f.t.model->uploadListItems().first().id);
        // The cancel is only requested here; the job ends later, when the queue has handled it.
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Canceling a.srt..."));
        f.waitForQueueToFinish();
        // "Canceled a.srt" is replaced by the final counts in the same turn.
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Upload queue finished: 0 uploaded"));
    }

    void aCancelWhileThePreflightRunsSendsNoByte() {
        QueueFixture f;
        QStringList rowsAtCancel;
        // Cancelled while the TV holds the preflight.
        whenRequested(f.tv, kPreflightPath, [&] {
            rowsAtCancel = rowNames(*f.t.model);
            f.t.model->cancelUpload(f.t.model->uploadListItems().first().id);
        });
        // A video is needed, since subtitles are sent without a preflight and the hook would then
        // not fire.
        f.t.model->queueUploadsFromPicker({f.file("a.mp4", "not really a video")});
        f.waitForQueueToFinish();
        QCOMPARE(rowsAtCancel, QStringList{"a.mp4*"});
        // A job cancelled before its upload starts is counted like one cancelled during it:
        // neither uploaded nor failed.
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Upload queue finished: 0 uploaded"));
        QVERIFY(f.tv.requestsTo(kUploadPath).isEmpty());
    }

    void aCancelWhileThePairingGateAsksSendsNoByte() {
        QueueFixture f;
        // A token about to expire makes every gate ask the TV, which answers slowly.
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 30, f.t.baseURL());
        QStringList rowsAtCancel;
        // The picker's gate asks first; the job is cancelled while the TV holds its own gate's
        // question.
        whenRequested(f.tv, kStatusPath, [&] {
            // Nested so that it is armed only when the first question arrives and fires on the
            // second, which belongs to the job. At the first question the file is not in the list
            // yet, so there would be no row to cancel.
            whenRequested(f.tv, kStatusPath, [&] {
                rowsAtCancel = rowNames(*f.t.model);
                f.t.model->cancelUpload(f.t.model->uploadListItems().first().id);
            });
        });
        f.t.model->queueUploadsFromPicker({f.file("a.srt")});
        f.waitForQueueToFinish();
        QCOMPARE(rowsAtCancel, QStringList{"a.srt*"});
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Upload queue finished: 0 uploaded"));
        // Exactly two questions, one from the picker and one from the job, confirm that the cancel
        // happened in the job's gate.
        QCOMPARE(f.tv.requestsTo(kStatusPath).size(), 2);
        QVERIFY(f.tv.requestsTo(kUploadPath).isEmpty());
    }

    void aVideoIsAnnouncedWithItsSize() {
        QueueFixture f;
        // The text is 18 bytes long, which is the size the preflight must announce. It cannot be
        // decoded as a video, so no picture can be made from it.
        f.t.model->queueUploadsFromPicker({f.file("Clip.MKV", "not really a video")});
        f.waitForQueueToFinish();
        const auto preflights = f.tv.requestsTo(kPreflightPath);
        QCOMPARE(preflights.size(), 1);
        // Compares the full query list, so an extra item, another order or a lower-cased name
        // would fail.
        QCOMPARE(preflights.first().queryItems,
                 (QList<QPair<QString, QString>>{{"name", "Clip.MKV"}, {"sizeBytes", "18"}}));
        QCOMPARE(preflights.first().header("Content-Type"), QByteArray("application/octet-stream"));
        // Without a picture the preflight has an empty body and carries its data in the query
        // alone.
        QCOMPARE(preflights.first().bodyLength, 0);
        // Sent without a picture: no client thumbnail, no sidecar.
        QVERIFY(!f.tv.requestsTo(kUploadPath).first().hasQueryItem("thumbnailMode"));
        QVERIFY(f.tv.requestsTo(kSidecarPath).isEmpty());
    }

    // The two rows cover both ways a picture reaches the TV: inside the preflight, or in a request
    // of its own after the upload when the preflight failed.
    void thumbnails_data() {
        QTest::addColumn<bool>("preflightAccepted");
        QTest::newRow("preflight with picture: client thumbnail") << true;
        QTest::newRow("failed preflight: sidecar to the stored name") << false;
    }
    void thumbnails() {
        QFETCH(bool, preflightAccepted);
        if (!haveFfmpeg())
            QSKIP("ffmpeg is not installed, so no test video can be made");
        QueueFixture f;
        const QString video = f.dir.filePath("Clip.mp4");
        // Makes a real two-second clip of 20 frames, because a picture can only be taken from a
        // file that decodes.
        QVERIFY(QProcess::execute("ffmpeg",
                                  {"-v", "error", "-f", "lavfi", "-i",
                                   "testsrc2=size=320x240:rate=10:duration=2", "-y", video}) == 0);
        // A failed preflight does not stop the upload: the file still counts as uploaded below.
        if (!preflightAccepted)
            f.tv.setRoute("PUT", kPreflightPath, FakeReply::empty(404));
        // The stored name differs from the one sent, as when the TV already holds a "Clip.mp4",
        // and it has blanks around it. The sidecar must use this name, trimmed.
        f.tv.setRoute("PUT", kUploadPath,
                      FakeReply::json(QJsonObject{{"ok", true}, {"fileName", " Clip (1).mp4 "}}));
        f.t.model->queueUploadsFromPicker({QUrl::fromLocalFile(video)});
        f.waitForQueueToFinish();
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Upload queue finished: 1 uploaded"));
        const RecordedRequest upload = f.tv.requestsTo(kUploadPath).first();
        // The upload mentions the thumbnail only when the preflight delivered it; otherwise the TV
        // would be told of a picture it does not have.
        QCOMPARE(upload.hasQueryItem("thumbnailMode"), preflightAccepted);
        const auto sidecars = f.tv.requestsTo(kSidecarPath);
        if (preflightAccepted) {
            QCOMPARE(f.tv.requestsTo(kPreflightPath).first().header("Content-Type"),
                     QByteArray("image/jpeg"));
            QVERIFY(sidecars.isEmpty());
        } else {
            QCOMPARE(sidecars.size(), 1);
            // Using the sent name "Clip.mp4" here would attach the picture to another file.
            QCOMPARE(sidecars.first().queryValue("name"), QStringLiteral("Clip (1).mp4"));
            // JPEG data begins with these two bytes, so this shows that the body is a picture.
            QVERIFY(sidecars.first().body.startsWith("\xff\xd8"));
        }
    }
};

QTEST_GUILESS_MAIN(UploadQueueTest)
#include "test_upload_queue.moc"
