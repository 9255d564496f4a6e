#include "faketv/FakeTV.h"
#include "support/AwaitTask.h"
#include "support/TestModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kUploadPath = QStringLiteral("/api/files/upload");
const QString kPreflightPath = QStringLiteral("/api/files/upload-preflight");
const QString kSidecarPath = QStringLiteral("/api/files/thumbnail");
const QString kStatusPath = QStringLiteral("/api/mac/auth/status");

UploadJob job(const QString& name) {
    return {QUuid::createUuid(), QUrl::fromLocalFile("/x/" + name), name};
}

QStringList rowNames(const DwexMacModel& model) {
    QStringList names;
    for (const UploadListItem& row : model.uploadListItems())
        names.append(row.fileName + (row.state == UploadListItemState::uploading ? "*" : ""));
    return names;
}

// A paired model pointed at a fake TV that takes every upload, with local
// files to upload in a temporary directory.
struct QueueFixture {
    QueueFixture() {
        QVERIFY(tv.listen());
        t.selectTV(tv);
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), 3600, t.baseURL());
        ModelTestAccess::set(t.model->isControlPaired, true);
        tv.setRoute("GET", kStatusPath, FakeReply::json(QJsonObject{{"authorized", true}}));
        tv.setRoute("PUT", kUploadPath, [](const RecordedRequest& request) {
            return FakeReply::json(
                QJsonObject{{"ok", true}, {"fileName", request.queryValue("name")}});
        });
        tv.setRoute("PUT", kPreflightPath, FakeReply::json(QJsonObject{{"ok", true}}));
        tv.setRoute("PUT", kSidecarPath, FakeReply::json(QJsonObject{{"ok", true}}));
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
                    if (statusLines.isEmpty() || statusLines.last() != t.model->statusMessage())
                        statusLines.append(t.model->statusMessage());
                },
                Qt::QueuedConnection);
        });
    }
    QUrl file(const QString& name, const QByteArray& content = "0123456789") {
        QFile out(dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(content);
        return QUrl::fromLocalFile(out.fileName());
    }
    void waitForQueueToFinish() {
        QTRY_VERIFY_WITH_TIMEOUT(t.model->statusMessage().startsWith("Upload queue finished: "),
                                 15000);
    }

    FakeTV tv;
    TestModel t;
    QTemporaryDir dir;
    QStringList statusLines;
    QObject receiver;
};

bool haveFfmpeg() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

} // namespace

class UploadQueueTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }

    void duplicates_data() {
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("batch");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("case and blanks")
            << QStringList{"Movie.mkv"} << "" << QStringList{" movie.MKV ", "b.srt"}
            << QStringList{"b.srt"};
        QTest::newRow("the current upload counts")
            << QStringList{} << "Now.mp4" << QStringList{"now.mp4"} << QStringList{};
        QTest::newRow("twice in one batch")
            << QStringList{} << "" << QStringList{"a.mp4", "A.mp4"} << QStringList{"a.mp4"};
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
        QList<UploadListItem> rows;
        for (const QString& name : queued)
            rows.append({QUuid::createUuid(), name, UploadListItemState::queued, 0, 0});
        ModelTestAccess::set(t.model->uploadListItems, rows);
        ModelTestAccess::set(t.model->currentUploadFileName, current);
        QList<UploadJob> jobs;
        for (const QString& name : batch)
            jobs.append(job(name));
        QStringList result;
        for (const UploadJob& keptJob :
             ModelTestAccess::filteredDuplicateUploadJobs(*t.model, jobs))
            result.append(keptJob.remoteName);
        QCOMPARE(result, kept);
    }

    void withoutATVNothingIsQueued() {
        TestModel t;
        t.model->queueUploadsFromPicker({QUrl::fromLocalFile("/x/a.mp4")});
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Select a TV first"));
        t.model->queueSubtitleUpload(QUrl::fromLocalFile("/x/a.srt"), "a.srt");
        QCOMPARE(t.model->statusMessage(), QStringLiteral("Select a TV first"));
    }

    void unsupportedFilesNeverAskTheTV() {
        QueueFixture f;
        ModelTestAccess::set(f.t.model->isControlPaired, false);
        f.t.model->queueUploadsFromPicker({QUrl::fromLocalFile("/x/a.pdf")});
        QCOMPARE(f.t.model->statusMessage(),
                 QStringLiteral("No supported video/subtitle files selected"));
        f.t.model->queueSubtitleUpload(QUrl::fromLocalFile("/x/a.srt"), "a.mp4");
        QCOMPARE(f.t.model->statusMessage(),
                 QStringLiteral("Selected file is not a supported subtitle type"));
        QTest::qWait(50);
        QVERIFY(f.tv.requests().isEmpty());
    }

    void aRefusingGateQueuesNothing() {
        QueueFixture f;
        ModelTestAccess::set(f.t.model->isControlPaired, false);
        f.tv.setRoute("GET", kStatusPath, FakeReply::json(QJsonObject{{"authorized", false}}));
        f.t.model->queueUploadsFromPicker({f.file("a.mp4")});
        QTRY_VERIFY(f.t.model->statusMessage().startsWith("Pairing required for upload."));
        QVERIFY(f.t.model->uploadListItems().isEmpty());
        QVERIFY(f.tv.requestsTo(kUploadPath).isEmpty());
    }

    void threeFilesRunInOrderAndReloadTheLibraryOnce() {
        QueueFixture f;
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
        QVERIFY(f.statusLines.contains("Uploading b.srt"));
        QVERIFY(f.t.model->uploadListItems().isEmpty());
        QCOMPARE(f.t.model->uploadQueueCount(), 0);
        QVERIFY(!f.t.model->isUploading());
        QTRY_COMPARE(f.tv.requestsTo("/api/files").size(), 1);
        // Subtitles get no preflight.
        QVERIFY(f.tv.requestsTo(kPreflightPath).isEmpty());
    }

    void aFailedJobIsCountedAndTheQueueGoesOn() {
        QueueFixture f;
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
        f.tv.setRoute("PUT", kUploadPath,
                      FakeReply::json(QJsonObject{{"ok", true}}).withDelay(300));
        f.t.model->queueUploadsFromPicker({f.file("a.srt"), f.file("b.srt")});
        QTRY_COMPARE(rowNames(*f.t.model), (QStringList{"a.srt*", "b.srt"}));
        const QUuid waiting = f.t.model->uploadListItems().last().id;
        f.t.model->cancelUpload(waiting);
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Removed b.srt from upload queue"));
        QCOMPARE(rowNames(*f.t.model), (QStringList{"a.srt*"}));
        QCOMPARE(f.t.model->uploadQueueCount(), 0);
        f.waitForQueueToFinish();
        QCOMPARE(f.tv.requestsTo(kUploadPath).size(), 1);
    }

    void cancellingTheCurrentJobCountsNeither() {
        QueueFixture f;
        f.tv.setRoute("PUT", kUploadPath, FakeReply::stall());
        f.tv.setRoute("GET", "/api/upload-status", FakeReply::json(QByteArray("null")));
        f.t.model->queueUploadsFromPicker({f.file("a.srt")});
        QTRY_COMPARE(f.tv.requestsTo(kUploadPath).size(), 1);
        f.t.model->cancelUpload(f.t.model->uploadListItems().first().id);
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Canceling a.srt..."));
        f.waitForQueueToFinish();
        // "Canceled a.srt" is replaced by the final counts in the same turn.
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Upload queue finished: 0 uploaded"));
    }

    void aCancelWhileThePreflightRunsSendsNoByte() {
        QueueFixture f;
        f.tv.setRoute("PUT", kPreflightPath,
                      FakeReply::json(QJsonObject{{"ok", true}}).withDelay(400));
        f.t.model->queueUploadsFromPicker({f.file("a.mp4", "not really a video")});
        QTRY_COMPARE(rowNames(*f.t.model), QStringList{"a.mp4*"});
        f.t.model->cancelUpload(f.t.model->uploadListItems().first().id);
        f.waitForQueueToFinish();
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Upload queue finished: 0 uploaded"));
        QVERIFY(f.tv.requestsTo(kUploadPath).isEmpty());
    }

    void aCancelWhileThePairingGateAsksSendsNoByte() {
        QueueFixture f;
        // A token about to expire makes every gate ask the TV, which answers slowly.
        ModelTestAccess::storeAuthToken(*f.t.model, QStringLiteral("tok"), 30, f.t.baseURL());
        f.tv.setRoute("GET", kStatusPath,
                      FakeReply::json(QJsonObject{{"authorized", true}}).withDelay(300));
        f.t.model->queueUploadsFromPicker({f.file("a.srt")});
        QTRY_COMPARE(rowNames(*f.t.model), QStringList{"a.srt*"});
        f.t.model->cancelUpload(f.t.model->uploadListItems().first().id);
        f.waitForQueueToFinish();
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Upload queue finished: 0 uploaded"));
        QCOMPARE(f.tv.requestsTo(kStatusPath).size(), 2);
        QVERIFY(f.tv.requestsTo(kUploadPath).isEmpty());
    }

    void aVideoIsAnnouncedWithItsSize() {
        QueueFixture f;
        f.t.model->queueUploadsFromPicker({f.file("Clip.MKV", "not really a video")});
        f.waitForQueueToFinish();
        const auto preflights = f.tv.requestsTo(kPreflightPath);
        QCOMPARE(preflights.size(), 1);
        QCOMPARE(preflights.first().queryItems,
                 (QList<QPair<QString, QString>>{{"name", "Clip.MKV"}, {"sizeBytes", "18"}}));
        QCOMPARE(preflights.first().header("Content-Type"), QByteArray("application/octet-stream"));
        QCOMPARE(preflights.first().bodyLength, 0);
        // Sent without a picture: no client thumbnail, no sidecar.
        QVERIFY(!f.tv.requestsTo(kUploadPath).first().hasQueryItem("thumbnailMode"));
        QVERIFY(f.tv.requestsTo(kSidecarPath).isEmpty());
    }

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
        QVERIFY(QProcess::execute("ffmpeg",
                                  {"-v", "error", "-f", "lavfi", "-i",
                                   "testsrc2=size=320x240:rate=10:duration=2", "-y", video}) == 0);
        if (!preflightAccepted)
            f.tv.setRoute("PUT", kPreflightPath, FakeReply::empty(404));
        f.tv.setRoute("PUT", kUploadPath,
                      FakeReply::json(QJsonObject{{"ok", true}, {"fileName", " Clip (1).mp4 "}}));
        f.t.model->queueUploadsFromPicker({QUrl::fromLocalFile(video)});
        f.waitForQueueToFinish();
        QCOMPARE(f.t.model->statusMessage(), QStringLiteral("Upload queue finished: 1 uploaded"));
        const RecordedRequest upload = f.tv.requestsTo(kUploadPath).first();
        QCOMPARE(upload.hasQueryItem("thumbnailMode"), preflightAccepted);
        const auto sidecars = f.tv.requestsTo(kSidecarPath);
        if (preflightAccepted) {
            QCOMPARE(f.tv.requestsTo(kPreflightPath).first().header("Content-Type"),
                     QByteArray("image/jpeg"));
            QVERIFY(sidecars.isEmpty());
        } else {
            QCOMPARE(sidecars.size(), 1);
            QCOMPARE(sidecars.first().queryValue("name"), QStringLiteral("Clip (1).mp4"));
            QVERIFY(sidecars.first().body.startsWith("\xff\xd8"));
        }
    }
};

QTEST_GUILESS_MAIN(UploadQueueTest)
#include "test_upload_queue.moc"
