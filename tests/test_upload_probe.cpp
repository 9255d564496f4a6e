/*
 * Runs the model's upload recovery probe against a fake TV and checks both its answer and how many
 * requests it took. The probe first reads the upload status; a completed report that is recent
 * enough and fits by name or size settles it with one request. Otherwise it reads the file
 * listing, where the name and size of the first matching file decide. The table expects 1 request
 * when the report suffices, 2 when the listing is needed and 0 when the name is blank.
 */
#include "faketv/FakeTV.h"
#include "support/AwaitTask.h"
#include "support/TestModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

// The moment the upload is said to have started; the rows place their reports relative to it, such
// as 2,000 ms before.
constexpr qint64 kStartMs = 1'777'636'800'000;

// The byte counts default to 0, so a row that leaves them out can be confirmed by name only.
QJsonObject uploadStatus(const QString& state, const QString& fileName, qint64 updatedAtMs,
                         qint64 totalBytes = 0, qint64 receivedBytes = 0) {
    return {{"state", state},           {"fileName", fileName}, {"receivedBytes", receivedBytes},
            {"totalBytes", totalBytes}, {"message", ""},        {"updatedAtMs", updatedAtMs}};
}

QJsonObject listing(const QList<QPair<QString, qint64>>& files) {
    QJsonArray entries;
    for (const auto& [name, size] : files)
        entries.append(QJsonObject{{"name", name}, {"kind", "VIDEO"}, {"sizeBytes", size}});
    return {{"files", entries}, {"videos", QJsonArray{}}};
}

using FileList = QList<QPair<QString, qint64>>;

} // namespace

class UploadProbeTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots, so the models they create use temporary settings.
    void initTestCase() { useTemporarySettings(); }

    void stages_data() {
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<std::optional<qint64>>("expectedSize");
        QTest::addColumn<FakeReply>("statusReply");
        QTest::addColumn<FakeReply>("filesReply");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("requests");
        const FakeReply noListing = FakeReply::json(listing({}));
        const FakeReply notFound = FakeReply::empty(404);
        using Size = std::optional<qint64>;

        // Confirms although the state and name differ in case and blanks, and although the report
        // is 2 s older than the start. The next row shows that 6 s is too old, so the limit lies
        // between them.
        QTest::newRow("state in other case with blanks, 2 s early")
            << "Movie.mkv" << Size(10)
            << FakeReply::json(uploadStatus("completed ", " movie.mkv", kStartMs - 2000))
            << noListing << true << 1;
        QTest::newRow("a report 6 s before the start falls to the listing")
            << "Movie.mkv" << Size(10)
            << FakeReply::json(uploadStatus("COMPLETED", "Movie.mkv", kStartMs - 6000)) << noListing
            << false << 2;
        // The names differ, but 10,000,000 bytes received against 10,008,000 expected is close
        // enough to confirm.
        QTest::newRow("another name but the size within the tolerance")
            << "Movie.mkv" << Size(10'008'000)
            << FakeReply::json(uploadStatus("COMPLETED", "Other.mkv", kStartMs + 1, 0, 10'000'000))
            << noListing << true << 1;
        QTest::newRow("still receiving")
            << "Movie.mkv" << Size(10)
            << FakeReply::json(uploadStatus("RECEIVING", "Movie.mkv", kStartMs + 1)) << noListing
            << false << 2;
        // With the next row this brackets the tolerance at this size: 5,000 bytes short fails and
        // 4,000 passes.
        QTest::newRow("listing 5,000 bytes short of 1,000,000")
            << "Movie.mkv" << Size(1'000'000) << notFound
            << FakeReply::json(listing({{"Movie.mkv", 995'000}})) << false << 2;
        QTest::newRow("listing 4,000 bytes short of 1,000,000")
            << "Movie.mkv" << Size(1'000'000) << notFound
            << FakeReply::json(listing({{"Movie.mkv", 996'000}})) << true << 2;
        // "movie (1).mkv" matches once case and copy number are ignored, so its 5 bytes decide and
        // the full-sized second file is not considered.
        QTest::newRow("only the first matching file decides")
            << "Movie.mkv" << Size(1'000'000) << notFound
            << FakeReply::json(listing({{"movie (1).mkv", 5}, {"Movie.mkv", 1'000'000}})) << false
            << 2;
        QTest::newRow("a copy number confirms")
            << "Movie (1).mkv" << Size(1'000'000) << notFound
            << FakeReply::json(listing({{"Movie.mkv", 1'000'000}})) << true << 2;
        QTest::newRow("no expected size: any size above 0")
            << "Movie.mkv" << Size() << notFound << FakeReply::json(listing({{"Movie.mkv", 1}}))
            << true << 2;
        QTest::newRow("no expected size: an empty file does not count")
            << "Movie.mkv" << Size() << notFound << FakeReply::json(listing({{"Movie.mkv", 0}}))
            << false << 2;
        // The report is complete at 10 of 10 bytes, but with no expected size to compare and
        // another name it proves nothing, so the listing is asked.
        QTest::newRow("no expected size: the report can only match by name")
            << "Movie.mkv" << Size()
            << FakeReply::json(uploadStatus("COMPLETED", "Other.mkv", kStartMs, 10, 10))
            << noListing << false << 2;
        QTest::newRow("null report and null listing")
            << "Movie.mkv" << Size(10) << FakeReply::json(QByteArray("null"))
            << FakeReply::json(QByteArray("null")) << false << 2;
        QTest::newRow("undecodable listing") << "Movie.mkv" << Size(10) << notFound
                                             << FakeReply::json(QByteArray("{")) << false << 2;
        QTest::newRow("blank name asks nothing")
            << " \t" << Size(10) << notFound << noListing << false << 0;
    }
    void stages() {
        QFETCH(QString, remoteName);
        QFETCH(std::optional<qint64>, expectedSize);
        QFETCH(FakeReply, statusReply);
        QFETCH(FakeReply, filesReply);
        QFETCH(bool, confirmed);
        QFETCH(int, requests);
        FakeTV tv;
        QVERIFY(tv.listen());
        tv.setRoute("GET", "/api/upload-status", statusReply);
        tv.setRoute("GET", "/api/files", filesReply);
        TestModel t;
        const bool answer = awaitTask(ModelTestAccess::runUploadRecoveryProbe(
            *t.model, remoteName, expectedSize, kStartMs, tv.baseUrl()));
        QCOMPARE(answer, confirmed);
        // The count shows which stage gave the answer, which the bool alone cannot tell.
        QCOMPARE(tv.requests().size(), requests);
    }

    void anUnreachableTVIsNotConfirmation() {
        TestModel t;
        quint16 closedPort = 0;
        {
            // Leaving this scope destroys the listening TV, which frees a port number that was
            // just in use and now has no listener.
            FakeTV gone;
            QVERIFY(gone.listen());
            closedPort = gone.port();
        }
        const QUrl base = *ApiUrl::base(QStringLiteral("127.0.0.1"), closedPort);
        // A failed connection must come back as a plain false.
        QVERIFY(!awaitTask(
            ModelTestAccess::runUploadRecoveryProbe(*t.model, "a.mkv", 10, kStartMs, base)));
    }
};

QTEST_GUILESS_MAIN(UploadProbeTest)
#include "test_upload_probe.moc"
