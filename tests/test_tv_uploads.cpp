// The stateful fake TV's uploads over real sockets, sent as the desktop sends them through Qt's
// HTTP client: storing and naming, preflights and thumbnail sidecars, the upload status, and every
// failure the TV can be told to stage.

#include "faketv/FakeReply.h"
#include "faketv/FakeTV.h"
#include "faketv/StatefulTV.h"
#include "faketv/TVUploadFault.h"
#include "faketv/TVUploads.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>

namespace {

// Far beyond any load; only a broken fake TV makes a test wait this long.
constexpr int waitMs = 30'000;
// Where the TV's clock stands at the start of each test. It moves only through advanceMs(), so
// timestamps can be compared exactly.
constexpr qint64 startMs = 1'700'000'000'000;
const QString pairingCode = QStringLiteral("123");
const QString film = QStringLiteral("Film.mkv");
const QString bunny = QStringLiteral("Big Buck Bunny.mp4");
constexpr qint64 megabyte = 1024 * 1024;
// That is 3'145'733 bytes: not a whole number of megabytes, and long enough that a connection
// closed at the first megabyte breaks off inside the body.
constexpr qint64 faultedUploadBytes = 3 * megabyte + 5;

using Query = QList<QPair<QString, QString>>;

// Who a request claims to come from. An empty field sends no header, so a default Desktop makes a
// request without credentials.
struct Desktop {
    QByteArray clientId;
    QByteArray token; // sent when not empty
};

// The outcome of a request. A default Result means that the wait ran out; a connection that broke
// instead has finished set, status 0 and an error.
struct Result {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0; // 0 when no HTTP reply came
    QByteArray body;
    bool finished = false;

    // Gives an empty object when the body is not a JSON object, so looking up a key then yields an
    // undefined value and the comparison fails in the normal way.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A body of FakeReply::generatedBytes(), of any size, read as Qt's client asks for it and never
// held whole.
class GeneratedBody : public QIODevice {
public:
    // Unbuffered matters: readData() takes its offset from pos(), and QIODevice's own read-ahead
    // would let that differ from the offset really being filled.
    explicit GeneratedBody(qint64 size) : size_(size) { open(ReadOnly | Unbuffered); }

    // Being seekable with a known size lets Qt announce the length without reading the body first,
    // and rewind it when the request has to be sent again.
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // With a size of 10, a position of 8 and room for 16 bytes this gives 2. At the end it
        // gives 0.
        const qint64 length = qBound<qint64>(0, size_ - pos(), maxSize);
        std::memcpy(data, FakeReply::generatedBytes(pos(), length).constData(), length);
        return length;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const qint64 size_;
};

// An upload under way, with the body it reads from.
struct Transfer {
    // Members are destroyed in reverse order, so the reply goes first, while the body it reads
    // from still exists. Keep the body declared above it.
    std::unique_ptr<GeneratedBody> body;
    std::unique_ptr<QNetworkReply> reply;
};

// Runs the event loop until the reply has finished, and gives a default Result on timeout. The
// server lives in this same thread for most tests, so it is this loop that lets it work.
Result awaitResult(Transfer& transfer, int timeoutMs = waitMs) {
    // A finished reply does not emit its signal again, so waiting for it would run into the
    // timeout.
    if (!transfer.reply->isFinished()) {
        QSignalSpy finished(transfer.reply.get(), &QNetworkReply::finished);
        if (!finished.wait(timeoutMs))
            return {};
    }
    // Without an HTTP reply the status attribute is an invalid QVariant, which toInt() turns into
    // 0.
    return {transfer.reply->error(),
            transfer.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            transfer.reply->readAll(), true};
}

// Hashes the generated bytes in pieces of at most one megabyte, so the sum of a 200 MB body costs
// little memory. For 3 MB + 5 the pieces start at 0, 1, 2 and 3 MB, and the last one holds 5
// bytes.
QByteArray generatedSha256(qint64 size) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 offset = 0; offset < size; offset += megabyte)
        hash.addData(FakeReply::generatedBytes(offset, qMin(megabyte, size - offset)));
    return hash.result();
}

// A file that cannot be opened or read gives an empty array. That equals no SHA-256 sum, so the
// caller's comparison fails.
QByteArray fileSha256(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

// Reads the resident memory of this process from Linux's procfs, where it is given in units of
// 1024 bytes. Gives -1 where the file or the entry does not exist, which the memory test rejects
// before it starts.
qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression vmRss(QStringLiteral(R"(VmRSS:\s+(\d+) kB)"));
    const QRegularExpressionMatch match = vmRss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() * 1024 : -1;
}

// Every key and value percent-encoded, as the desktop sends them.
QString encodedQuery(const Query& query) {
    // Encoding the parts before joining them keeps '&' and '=' inside a name apart from the
    // separators: a value of "a b&c" is sent as "a%20b%26c".
    QByteArrayList items;
    for (const auto& [key, value] : query)
        items.append(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return QString::fromLatin1(items.join('&'));
}

// A real encoded image, made in memory so that the test needs no data file.
QByteArray smallJpeg() {
    QImage image(96, 54, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 30));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return jpeg;
}

// Hidden ones too, so that a partial upload left behind shows.
QStringList filesIn(const QString& directory) {
    // Sorted by name and not by time of storing, so expected lists have to be in name order as
    // well.
    return QDir(directory).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Keeps the order in which the TV stored the files, which several tests rely on to tell the first
// copy from later ones.
QStringList storedNames(const TVUploads& uploads) {
    QStringList names;
    for (const TVUploads::StoredFile& file : uploads.storedFiles())
        names.append(file.name);
    return names;
}

// Gives the first entry with that name, or an empty object when the list or the name is absent.
// Tests use the empty object to show that a file is not listed.
QJsonObject entryNamed(const QJsonObject& listing, const QString& list, const QString& name) {
    for (const QJsonValue& entry : listing.value(list).toArray()) {
        if (entry["name"] == name)
            return entry.toObject();
    }
    return {};
}

} // namespace

// QTest::addColumn() takes only types known to Qt's meta-type system. Faults and optional sizes
// are columns in the tables below.
Q_DECLARE_METATYPE(TVUploadFault)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestTVUploads : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around every test function and every row of its table, so
    // each row starts with a new server, an empty storage and a new pairing.
    void init();
    void cleanup();

    void uploadIsStoredByteForByteAndListed();
    void kindFollowsTheExtension_data();
    void kindFollowsTheExtension();
    void takenNamesGetACopyNumber_data();
    void takenNamesGetACopyNumber();
    void nameOfAnUploadUnderWayIsTaken();
    void deletingAnUploadFreesItsName();
    void unsafeNamesAreRefused_data();
    void unsafeNamesAreRefused();
    void uploadEndpointsNeedAValidToken_data();
    void uploadEndpointsNeedAValidToken();

    void preflightRecordsTheAnnouncement_data();
    void preflightRecordsTheAnnouncement();
    void sidecarIsRecordedForKnownFilesOnly_data();
    void sidecarIsRecordedForKnownFilesOnly();

    void statusFollowsTheTransfer();
    void statusCanBeLateOrMissing();
    void scriptedFaults_data();
    void scriptedFaults();
    void storedFileWaitsForItsReply_data();
    void storedFileWaitsForItsReply();
    void largeUploadKeepsServerMemoryBounded();
    void uploadUnderWayOutlivesEitherSide_data();
    void uploadUnderWayOutlivesEitherSide();

    void programStoresUploadsAndFailsAsTold();
    void programRemovesItsTemporaryStorage();

private:
    QNetworkRequest requestTo(const QString& path, const Query& query,
                              const Desktop& desktop) const;
    Result send(const QByteArray& method, const QString& path, const Query& query = {},
                const Desktop& desktop = {}, const QByteArray& body = {},
                const QByteArray& contentType = {});
    Transfer startUpload(const Query& query, qint64 size, const Desktop& desktop);
    Result upload(const QString& name, qint64 size, const Query& more = {});
    QByteArray uploadHead(const QString& name, qint64 length) const;
    Desktop pair();
    QJsonValue uploadStatus();
    QJsonObject listing();
    void verifyStored(const TVUploads::StoredFile& file, qint64 size);
    // Moves the TV's clock without any real waiting. It has no effect on a faketv program running
    // as a separate process.
    void advanceMs(qint64 ms) { nowMs_ += ms; }
    // Reads through tv_, so it must not be called after a test has destroyed the TV.
    TVUploads& uploads() { return tv_->uploads(); }

    qint64 nowMs_ = startMs;
    // The TV is built on the server, so cleanup() destroys the TV first.
    // uploadUnderWayOutlivesEitherSide() departs from that order on purpose.
    std::unique_ptr<FakeTV> server_;
    std::unique_ptr<StatefulTV> tv_;
    std::unique_ptr<QNetworkAccessManager> network_;
    // The address and identity that the request helpers use. init() points them at the server in
    // this process; the tests of the faketv program overwrite both to reach the program instead.
    QUrl base_;
    Desktop desktop_;
};

void TestTVUploads::init() {
    nowMs_ = startMs;
    network_ = std::make_unique<QNetworkAccessManager>();
    // Keeps a proxy configured on the machine from getting between the client and the loopback
    // server.
    network_->setProxy(QNetworkProxy::NoProxy);
    server_ = std::make_unique<FakeTV>();
    QVERIFY(server_->listen());
    StatefulTV::Config config;
    config.pairingCode = pairingCode;
    // The clock reads the member on each call, so advanceMs() takes effect at once. It captures
    // this, so the TV must not outlive the test object.
    config.clock = [this] { return nowMs_; };
    tv_ = std::make_unique<StatefulTV>(*server_, std::move(config));
    QVERIFY(!uploads().storageDirectory().isEmpty());
    // Must be set before pair(), which builds its request from it.
    base_ = server_->baseUrl();
    desktop_ = pair();
    QVERIFY(!desktop_.token.isEmpty());
}

void TestTVUploads::cleanup() {
    // The client goes first, so its connections close while the TV and the server still exist. A
    // pointer that a test has already reset is null, and resetting it again does nothing.
    network_.reset();
    tv_.reset();
    server_.reset();
}

QNetworkRequest TestTVUploads::requestTo(const QString& path, const Query& query,
                                         const Desktop& desktop) const {
    QUrl url = base_;
    url.setPath(path);
    // StrictMode takes the query as already encoded. DecodedMode would turn every '%' into "%25"
    // and so encode the names twice.
    url.setQuery(encodedQuery(query), QUrl::StrictMode);
    QNetworkRequest request(url);
    if (!desktop.clientId.isEmpty())
        request.setRawHeader("X-Yoxa-Client-Id", desktop.clientId);
    if (!desktop.token.isEmpty())
        request.setRawHeader("X-Yoxa-Auth-Token", desktop.token);
    return request;
}

// Sends a small request and waits for its outcome, whatever the status is. The body is handed over
// as one byte array, so large files go through startUpload() instead.
Result TestTVUploads::send(const QByteArray& method, const QString& path, const Query& query,
                           const Desktop& desktop, const QByteArray& body,
                           const QByteArray& contentType) {
    QNetworkRequest request = requestTo(path, query, desktop);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // No GeneratedBody is needed, as Qt keeps the bytes of the array itself.
    Transfer transfer{nullptr, std::unique_ptr<QNetworkReply>(
                                   network_->sendCustomRequest(request, method, body))};
    return awaitResult(transfer);
}

// As the desktop sends a file: streamed, never buffered whole.
Transfer TestTVUploads::startUpload(const Query& query, qint64 size, const Desktop& desktop) {
    QNetworkRequest request = requestTo("/api/files/upload", query, desktop);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // The body is not sequential and reports its size, so Qt can set Content-Length itself even
    // though it may not buffer the data.
    auto body = std::make_unique<GeneratedBody>(size);
    // put() only borrows the body. Moving the unique_ptr into the Transfer does not move the
    // object, so the pointer Qt holds stays valid as long as the Transfer lives.
    std::unique_ptr<QNetworkReply> reply(network_->put(request, body.get()));
    return {std::move(body), std::move(reply)};
}

// Uploads as the paired desktop under a fixed upload id and waits for the reply. Further query
// items follow the name and the id.
Result TestTVUploads::upload(const QString& name, qint64 size, const Query& more) {
    Transfer transfer =
        startUpload(Query{{"name", name}, {"uploadId", "job-1"}} + more, size, desktop_);
    return awaitResult(transfer);
}

// For a raw socket, so that the body can stop halfway for as long as a test likes.
QByteArray TestTVUploads::uploadHead(const QString& name, qint64 length) const {
    // The length announced here is that of the whole body. The TV goes on waiting until that many
    // bytes have come, so a test that writes fewer holds the upload open.
    return "PUT /api/files/upload?name=" + QUrl::toPercentEncoding(name) +
           " HTTP/1.1\r\nX-Yoxa-Client-Id: " + desktop_.clientId +
           "\r\nX-Yoxa-Auth-Token: " + desktop_.token +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// Does not use send(), because the token comes in a reply header and Result keeps only status and
// body. On timeout the token is empty, which init() checks.
Desktop TestTVUploads::pair() {
    QNetworkRequest request =
        requestTo("/api/mac/auth/verify", {{"code", pairingCode}}, Desktop{"mac-a", {}});
    const std::unique_ptr<QNetworkReply> reply(
        network_->sendCustomRequest(request, "POST", QByteArray()));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(waitMs))
        return {};
    return {"mac-a", reply->rawHeader("X-Yoxa-Auth-Token")};
}

// The body may be JSON null, which QJsonDocument does not take on its own.
QJsonValue TestTVUploads::uploadStatus() {
    // Asked without credentials, unlike the upload itself. A status other than 200 gives
    // Undefined, which stays distinct from the null that stands for no upload to report.
    const Result result = send("GET", "/api/upload-status");
    if (result.status != 200)
        return QJsonValue::Undefined;
    // Wrapping the body in brackets makes it an array: null becomes [null], and its first element
    // is the value wanted.
    return QJsonDocument::fromJson('[' + result.body + ']').array().at(0);
}

QJsonObject TestTVUploads::listing() {
    return send("GET", "/api/files").json();
}

// Checks both what the TV says about the file and what is on the disk, against a sum computed here
// from the generator. A failing check returns from this helper only: the test is marked as failed,
// but its caller goes on.
void TestTVUploads::verifyStored(const TVUploads::StoredFile& file, qint64 size) {
    const QByteArray expected = generatedSha256(size);
    QCOMPARE(file.sizeBytes, size);
    QCOMPARE(file.sha256.toHex(), expected.toHex());
    QCOMPARE(file.path, uploads().storageDirectory() + '/' + file.name);
    QCOMPARE(fileSha256(file.path).toHex(), expected.toHex());
}

void TestTVUploads::uploadIsStoredByteForByteAndListed() {
    // The odd three bytes make the last piece of the transfer a partial one.
    constexpr qint64 size = 8 * megabyte + 3;

    const Result result = upload(film, size, {{"thumbnailMode", "client"}});

    QCOMPARE(result.status, 200);
    // Compares the whole object, so an additional key in the reply would fail as well.
    QCOMPARE(result.json(), (QJsonObject{{"ok", true}, {"fileName", film}}));
    QCOMPARE(uploads().storedFiles().size(), 1);
    const TVUploads::StoredFile stored = uploads().storedFiles()[0];
    QCOMPARE(stored.name, film);
    QCOMPARE(stored.requestedName, film);
    QCOMPARE(stored.uploadId, u"job-1");
    QVERIFY(stored.clientThumbnail);
    verifyStored(stored, size);
    QCOMPARE(filesIn(uploads().storageDirectory()), QStringList{film});

    // The clock has not moved since init(), which is why the time of change is exactly startMs.
    QCOMPARE(
        entryNamed(listing(), "files", film),
        (QJsonObject{
            {"name", film}, {"kind", "VIDEO"}, {"sizeBytes", size}, {"lastModifiedMs", startMs}}));
    QCOMPARE(entryNamed(listing(), "videos", film), (QJsonObject{{"name", film},
                                                                 {"displayName", "Film"},
                                                                 {"sizeBytes", size},
                                                                 {"subtitleCount", 0},
                                                                 {"storageLocation", "INTERNAL"},
                                                                 {"lastModifiedMs", startMs}}));
    // A subtitle uploaded later counts for its video.
    QCOMPARE(upload("Film.en.srt", 1000).status, 200);
    QCOMPARE(entryNamed(listing(), "videos", film)["subtitleCount"], 1);
    // This upload did not send thumbnailMode, unlike the film, so the flag must be off.
    QVERIFY(!uploads().storedFiles()[1].clientThumbnail);
}

void TestTVUploads::kindFollowsTheExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");

    const QString video = QStringLiteral("VIDEO");
    const QString subtitle = QStringLiteral("SUBTITLE");
    const QString other = QStringLiteral("OTHER");
    // The extension decides the kind without regard to letter case.
    QTest::newRow("video, extension in capitals") << "Clip.MKV" << video;
    QTest::newRow("another video extension") << "Clip.m2ts" << video;
    QTest::newRow("subtitle with a language") << "Clip.en.srt" << subtitle;
    QTest::newRow("text counts as subtitle") << "Clip.txt" << subtitle;
    QTest::newRow("unknown extension") << "Notes.pdf" << other;
    QTest::newRow("no extension") << "README" << other;
    // With nothing before the dot, ".mkv" counts as a name without an extension.
    QTest::newRow("only an extension") << ".mkv" << other;
}

void TestTVUploads::kindFollowsTheExtension() {
    QFETCH(const QString, name);
    QFETCH(const QString, kind);

    QCOMPARE(upload(name, 100).status, 200);

    const QJsonObject files = listing();
    QCOMPARE(entryNamed(files, "files", name)["kind"], kind);
    // Both sides are booleans: the file is missing from the "videos" list exactly when its kind is
    // not VIDEO.
    QCOMPARE(entryNamed(files, "videos", name).isEmpty(), kind != u"VIDEO");
}

// Each row gives the names to upload in turn and the names they must end up with. A file named in
// the first column is put into the storage directory beforehand.
void TestTVUploads::takenNamesGetACopyNumber_data() {
    QTest::addColumn<QString>("strayFile");
    QTest::addColumn<QStringList>("uploaded");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("same name thrice") << QString() << QStringList{film, film, film}
                                      << QStringList{film, "Film (1).mkv", "Film (2).mkv"};
    // The TV lists this film from the start, without any upload, and its name counts as taken all
    // the same.
    QTest::newRow("name of a listed file")
        << QString() << QStringList{bunny} << QStringList{"Big Buck Bunny (1).mp4"};
    QTest::newRow("no extension") << QString() << QStringList{"README", "README"}
                                  << QStringList{"README", "README (1)"};
    // The number is added to the full name and not counted up: a second "Film (1).mkv" becomes
    // "Film (1) (1).mkv" and not "Film (2).mkv".
    QTest::newRow("copy of a copy") << QString() << QStringList{"Film (1).mkv", "Film (1).mkv"}
                                    << QStringList{"Film (1).mkv", "Film (1) (1).mkv"};
    QTest::newRow("last extension only") << QString() << QStringList{"a.tar.gz", "a.tar.gz"}
                                         << QStringList{"a.tar.gz", "a.tar (1).gz"};
    // Guards against building the name with chained QString::arg() calls, where a later argument
    // could replace the "%1" that belongs to the name.
    QTest::newRow("placeholder-like name") << QString() << QStringList{"100%1.mkv", "100%1.mkv"}
                                           << QStringList{"100%1.mkv", "100%1 (1).mkv"};
    // The TV's own list does not know this file, so the name can be found taken only by looking at
    // the disk.
    QTest::newRow("file the TV did not put there")
        << "Stray.mp4" << QStringList{"Stray.mp4"} << QStringList{"Stray (1).mp4"};
}

void TestTVUploads::takenNamesGetACopyNumber() {
    QFETCH(const QString, strayFile);
    QFETCH(const QStringList, uploaded);
    QFETCH(const QStringList, stored);
    const QString directory = uploads().storageDirectory();
    if (!strayFile.isEmpty()) {
        // Closed at the end of this block, so the content is on the disk before the first upload.
        QFile stray(directory + '/' + strayFile);
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.write("not the TV's");
    }

    for (qsizetype i = 0; i < uploaded.size(); ++i) {
        // Every upload has its own size, 1000, 1001 and so on, so contents stored under the wrong
        // name would show in size and sum.
        const Result result = upload(uploaded[i], 1000 + i);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.json()["fileName"], stored[i]);
        // The status gives the name chosen by the TV, not the one requested.
        QCOMPARE(uploadStatus()["fileName"], stored[i]);
    }

    QCOMPARE(storedNames(uploads()), stored);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        verifyStored(uploads().storedFiles()[i], 1000 + i);
        QVERIFY(!entryNamed(listing(), "files", stored[i]).isEmpty());
    }
    // The stray file must still hold its own bytes, which shows that the upload did not overwrite
    // it.
    if (!strayFile.isEmpty())
        QCOMPARE(fileSha256(directory + '/' + strayFile),
                 QCryptographicHash::hash("not the TV's", QCryptographicHash::Sha256));
}

void TestTVUploads::nameOfAnUploadUnderWayIsTaken() {
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(first.waitForConnected(waitMs));
    // Sends 400 of the 1000 bytes announced and stops, so the upload stays open.
    first.write(uploadHead(film, 1000) + FakeReply::generatedBytes(0, 400));
    // Waits until the TV has taken in the 400 bytes. Without it the second upload could arrive
    // first and get the plain name.
    QTRY_COMPARE_WITH_TIMEOUT(uploadStatus()["receivedBytes"], 400, waitMs);

    const Result second = upload(film, 1000);
    // Goes on at offset 400, so the file as a whole matches the generator.
    first.write(FakeReply::generatedBytes(400, 600));

    QCOMPARE(second.json()["fileName"], "Film (1).mkv");
    // The second upload finished first, so it comes first in the list.
    QTRY_COMPARE_WITH_TIMEOUT(storedNames(uploads()), (QStringList{"Film (1).mkv", film}), waitMs);
    QTRY_VERIFY_WITH_TIMEOUT(first.bytesAvailable() > 0, waitMs);
    QVERIFY(first.readAll().contains(R"("fileName":"Film.mkv")"));
}

void TestTVUploads::deletingAnUploadFreesItsName() {
    QCOMPARE(upload(film, 1000).status, 200);
    // Taken before the deletion, which removes the entry. value(0) gives an empty entry instead of
    // reading past the end when nothing was stored.
    const QString path = uploads().storedFiles().value(0).path;

    QCOMPARE(send("POST", "/api/files/delete", {{"name", film}}, desktop_).status, 200);

    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(uploads().storedFiles().isEmpty());
    // The new file has another size, so bytes left over from the deleted one would be noticed.
    QCOMPARE(upload(film, 2000).json()["fileName"], film);
    verifyStored(uploads().storedFiles().value(0), 2000);
}

void TestTVUploads::unsafeNamesAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("storeAs");

    QTest::newRow("empty") << "" << QString();
    QTest::newRow("parent directory") << "../Film.mkv" << QString();
    QTest::newRow("subdirectory") << "movies/Film.mkv" << QString();
    QTest::newRow("dot dot") << ".." << QString();
    QTest::newRow("backslash") << "movies\\Film.mkv" << QString();
    // A hex escape takes in every hex digit that follows, and the dot ends it here. A name going
    // on with a letter from a to f would change the character.
    QTest::newRow("control character") << "Film\x01.mkv" << QString();
    QTest::newRow("line break") << "Film\n.mkv" << QString();
    // The requested name is fine here, but the name the fault puts in its place must pass the same
    // check.
    QTest::newRow("scripted name with a slash") << film << "../../Film.mkv";
}

void TestTVUploads::unsafeNamesAreRefused() {
    QFETCH(const QString, name);
    QFETCH(const QString, storeAs);
    if (!storeAs.isEmpty())
        uploads().scriptFaults({TVUploadFault::storeAs(storeAs)});

    // Two megabytes follow the request head, and the client must still get the 400 with its JSON
    // and not a broken connection.
    const Result result = upload(name, 2 * megabyte);

    QCOMPARE(result.status, 400);
    QCOMPARE(result.json()["ok"], false);
    QVERIFY(result.json()["error"].toString().startsWith("Invalid file name"));
    QVERIFY(uploads().storedFiles().isEmpty());
    QCOMPARE(filesIn(uploads().storageDirectory()), QStringList());
    const QString attempted = storeAs.isEmpty() ? name : storeAs;
    // Looks where the name would have led: "../Film.mkv" points beside the storage directory,
    // where filesIn() does not look. Testing for a file, not mere existence, matters because the
    // empty name and ".." lead to directories that do exist.
    QVERIFY(!QFileInfo(uploads().storageDirectory() + '/' + attempted).isFile());
    QCOMPARE(uploadStatus(), QJsonValue(QJsonValue::Null));
}

void TestTVUploads::uploadEndpointsNeedAValidToken_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("token");

    // The upload's body is large, so that the client is still sending when the refusal comes.
    QTest::newRow("upload without token") << "/api/files/upload" << film << QByteArray();
    QTest::newRow("upload with a wrong token")
        << "/api/files/upload" << film << QByteArray("0123456789abcdef");
    QTest::newRow("preflight without token")
        << "/api/files/upload-preflight" << film << QByteArray();
    QTest::newRow("sidecar with a wrong token")
        << "/api/files/thumbnail" << bunny << QByteArray("0123456789abcdef");
}

void TestTVUploads::uploadEndpointsNeedAValidToken() {
    QFETCH(const QString, path);
    QFETCH(const QString, name);
    QFETCH(const QByteArray, token);
    // Keeps the client id that was paired, so the token alone decides about the refusal.
    const Desktop desktop{desktop_.clientId, token};
    // Only the path of the upload itself ends in "upload". The preflight and the thumbnail get the
    // small image.
    const QByteArray body =
        path.endsWith("upload") ? FakeReply::generatedBytes(0, 4 * megabyte) : smallJpeg();

    const Result result = send("PUT", path, {{"name", name}}, desktop, body, "image/jpeg");

    QCOMPARE(result.status, 401);
    QCOMPARE(result.json(),
             (QJsonObject{{"ok", false}, {"error", "Pairing required: invalid token"}}));
    // A refused request must leave no trace: no file, no announcement, no thumbnail and no status.
    QVERIFY(uploads().storedFiles().isEmpty());
    QVERIFY(uploads().announcements().isEmpty());
    QVERIFY(uploads().thumbnails().isEmpty());
    QCOMPARE(filesIn(uploads().storageDirectory()), QStringList());
    QCOMPARE(uploadStatus(), QJsonValue(QJsonValue::Null));
}

void TestTVUploads::preflightRecordsTheAnnouncement_data() {
    QTest::addColumn<Query>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    QTest::addColumn<std::optional<qint64>>("sizeBytes");

    const QByteArray jpeg = smallJpeg();
    // 123456789012 does not fit into 32 bits, so the size must be kept as a 64-bit number on the
    // whole way.
    QTest::newRow("thumbnail and size")
        << Query{{"name", film}, {"sizeBytes", "123456789012"}} << jpeg << QByteArray("image/jpeg")
        << 200 << std::optional<qint64>(123456789012);
    QTest::newRow("no thumbnail, no size")
        << Query{{"name", film}} << QByteArray() << QByteArray("application/octet-stream") << 200
        << std::optional<qint64>();
    // The text must be a number as a whole. Reading the leading 12 and ignoring the rest would be
    // wrong.
    QTest::newRow("size not a number")
        << Query{{"name", film}, {"sizeBytes", "12kB"}} << jpeg << QByteArray("image/jpeg") << 400
        << std::optional<qint64>();
    QTest::newRow("no name") << Query{{"sizeBytes", "10"}} << jpeg << QByteArray("image/jpeg")
                             << 400 << std::optional<qint64>();
}

void TestTVUploads::preflightRecordsTheAnnouncement() {
    QFETCH(const Query, query);
    QFETCH(const QByteArray, body);
    QFETCH(const QByteArray, contentType);
    QFETCH(const int, status);
    QFETCH(const std::optional<qint64>, sizeBytes);

    const Result result =
        send("PUT", "/api/files/upload-preflight", query, desktop_, body, contentType);

    QCOMPARE(result.status, status);
    // An announcement alone neither stores the file nor puts it on the list, whether it was
    // accepted or refused.
    QVERIFY(entryNamed(listing(), "files", film).isEmpty());
    QVERIFY(uploads().storedFiles().isEmpty());
    if (status != 200) {
        QVERIFY(uploads().announcements().isEmpty());
        return;
    }
    QCOMPARE(result.json(), (QJsonObject{{"ok", true}}));
    QCOMPARE(uploads().announcements().size(), 1);
    const TVUploads::Announcement announcement = uploads().announcements()[0];
    QCOMPARE(announcement.name, film);
    QCOMPARE(announcement.sizeBytes, sizeBytes);
    QCOMPARE(announcement.contentType, contentType);
    QCOMPARE(announcement.thumbnail, body);
    // Without a body the announcement is still recorded, but no thumbnail comes with it.
    if (body.isEmpty()) {
        QVERIFY(uploads().thumbnails().isEmpty());
        return;
    }
    QCOMPARE(uploads().thumbnails().size(), 1);
    QCOMPARE(uploads().thumbnails()[0].fileName, film);
    // The source tells this thumbnail from one sent later as a sidecar, which is recorded in the
    // same list.
    QCOMPARE(uploads().thumbnails()[0].source, TVUploads::ThumbnailSource::Preflight);
    QCOMPARE(uploads().thumbnails()[0].jpeg, body);
}

void TestTVUploads::sidecarIsRecordedForKnownFilesOnly_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QByteArray jpeg = smallJpeg();
    QTest::newRow("uploaded file") << film << jpeg << 200;
    QTest::newRow("listed file") << bunny << jpeg << 200;
    QTest::newRow("unknown file") << "Missing.mkv" << jpeg << 404;
    // The film is known to the TV, so the size alone leads to the 413.
    QTest::newRow("too large for a thumbnail")
        << film << FakeReply::generatedBytes(0, 9 * megabyte) << 413;
}

void TestTVUploads::sidecarIsRecordedForKnownFilesOnly() {
    QFETCH(const QString, name);
    QFETCH(const QByteArray, body);
    QFETCH(const int, status);
    // Uploaded for every row, so that in the row of the unknown file the TV does hold a file, just
    // not the one named.
    QCOMPARE(upload(film, 1000).status, 200);

    const Result result =
        send("PUT", "/api/files/thumbnail", {{"name", name}}, desktop_, body, "image/jpeg");

    QCOMPARE(result.status, status);
    if (status != 200) {
        QCOMPARE(result.json()["ok"], false);
        QVERIFY(uploads().thumbnails().isEmpty());
        return;
    }
    QCOMPARE(result.json(), (QJsonObject{{"ok", true}}));
    QCOMPARE(uploads().thumbnails().size(), 1);
    QCOMPARE(uploads().thumbnails()[0].fileName, name);
    QCOMPARE(uploads().thumbnails()[0].source, TVUploads::ThumbnailSource::Sidecar);
    QCOMPARE(uploads().thumbnails()[0].jpeg, body);
}

void TestTVUploads::statusFollowsTheTransfer() {
    QCOMPARE(uploadStatus(), QJsonValue(QJsonValue::Null));
    // Serves both connections, because the TV picks the free name itself when the second one asks
    // for the same.
    const QByteArray head = uploadHead(film, 1000);
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(first.waitForConnected(waitMs));

    first.write(head + FakeReply::generatedBytes(0, 400));
    QTRY_COMPARE_WITH_TIMEOUT(uploadStatus()["receivedBytes"], 400, waitMs);
    // 400 of 1000 bytes make 40 percent. The clock still stands at its start.
    QCOMPARE(uploadStatus(), QJsonValue(QJsonObject{{"state", "RECEIVING"},
                                                    {"fileName", film},
                                                    {"receivedBytes", 400},
                                                    {"totalBytes", 1000},
                                                    {"progressPercent", 40.0},
                                                    {"message", "Receiving Film.mkv"},
                                                    {"updatedAtMs", startMs}}));
    advanceMs(1500);
    // The time is that of the last change and not of the question: the clock moved on by 1500 ms,
    // but no byte has arrived since.
    QCOMPARE(uploadStatus()["updatedAtMs"].toInteger(), startMs);
    first.write(FakeReply::generatedBytes(400, 600));
    QTRY_COMPARE_WITH_TIMEOUT(uploadStatus()["state"], "COMPLETED", waitMs);
    QCOMPARE(uploadStatus(), QJsonValue(QJsonObject{{"state", "COMPLETED"},
                                                    {"fileName", film},
                                                    {"receivedBytes", 1000},
                                                    {"totalBytes", 1000},
                                                    {"progressPercent", 100.0},
                                                    {"message", "Stored Film.mkv"},
                                                    {"updatedAtMs", startMs + 1500}}));

    // The next one breaks off: the client goes away halfway.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(second.waitForConnected(waitMs));
    second.write(head + FakeReply::generatedBytes(0, 300));
    QTRY_COMPARE_WITH_TIMEOUT(uploadStatus()["receivedBytes"], 300, waitMs);
    // The copy number is already settled while the file is being received, not only when it is
    // stored.
    QCOMPARE(uploadStatus()["fileName"], "Film (1).mkv");
    QCOMPARE(uploadStatus()["state"], "RECEIVING");
    advanceMs(500);
    // Drops the connection at once, with 700 of the announced bytes still missing.
    second.abort();
    QTRY_COMPARE_WITH_TIMEOUT(uploadStatus()["state"], "FAILED", waitMs);
    const QJsonValue failed = uploadStatus();
    QCOMPARE(failed["fileName"], "Film (1).mkv");
    QCOMPARE(failed["receivedBytes"], 300);
    // 1500 ms from the first part of the test and 500 ms here, so the failure carries the time at
    // which it was noticed.
    QCOMPARE(failed["updatedAtMs"].toInteger(), startMs + 2000);
    // Only the presence of a message is required, not its wording.
    QVERIFY(!failed["message"].toString().isEmpty());
    QCOMPARE(storedNames(uploads()), QStringList{film});
    // The partial file of the second upload must be gone, hidden or not.
    QCOMPARE(filesIn(uploads().storageDirectory()), QStringList{film});
}

void TestTVUploads::statusCanBeLateOrMissing() {
    uploads().setStatusDelayMs(2000);
    QCOMPARE(uploadStatus(), QJsonValue(QJsonValue::Null));

    QCOMPARE(upload("First.mkv", 1000).status, 200);
    QCOMPARE(uploadStatus(), QJsonValue(QJsonValue::Null));
    // One millisecond short of the delay, to pin the exact moment at which the report appears.
    advanceMs(1999);
    QCOMPARE(uploadStatus(), QJsonValue(QJsonValue::Null));
    advanceMs(1);
    QCOMPARE(uploadStatus()["state"], "COMPLETED");
    // The delayed report keeps the time of the upload itself, not the time at which it became
    // visible.
    QCOMPARE(uploadStatus()["updatedAtMs"].toInteger(), startMs);

    uploads().scriptFaults({TVUploadFault::refuseEarly(507)});
    QCOMPARE(upload("Second.mkv", 1000).status, 507);
    advanceMs(1999);
    // Until the newer report is due, the TV goes on giving the one before it.
    QCOMPARE(uploadStatus()["fileName"], "First.mkv");
    advanceMs(1);
    QCOMPARE(uploadStatus()["fileName"], "Second.mkv");
    QCOMPARE(uploadStatus()["state"], "FAILED");

    uploads().setStatusOffered(false);
    // Asks directly, because uploadStatus() turns any status other than 200 into Undefined and
    // would hide the 404.
    QCOMPARE(send("GET", "/api/upload-status").status, 404);
}

void TestTVUploads::scriptedFaults_data() {
    QTest::addColumn<QList<TVUploadFault>>("faults");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("replyFileName"); // null: not checked
    QTest::addColumn<QString>("storedName");    // empty: nothing stored
    QTest::addColumn<QString>("state");
    QTest::addColumn<qint64>("receivedBytes");

    using Fault = TVUploadFault;
    constexpr qint64 size = faultedUploadBytes;
    const QString completed = QStringLiteral("COMPLETED");
    const QString failed = QStringLiteral("FAILED");
    const QString otherFilm = QStringLiteral("Other Film.mkv");
    const QString bunnyCopy = QStringLiteral("Big Buck Bunny (1).mp4");
    // A null string serves two columns: as a reply name it means not checked, as a stored name it
    // means nothing stored.
    const QString none;
    // Qt's client sends the body once more after a connection closed without a reply; the
    // faults that close are scripted twice, for both.
    QTest::newRow("closes inside the body")
        << QList<Fault>{Fault::closeAtByte(megabyte), Fault::closeAtByte(megabyte)} << 0 << none
        << none << failed << megabyte;
    // The first sending is already stored when the connection closes, so the one Qt repeats is
    // stored as "Film (1).mkv". The row names the first file; the test checks the second through
    // the status.
    QTest::newRow("closes after the body")
        << QList<Fault>{Fault::closeAfterBody(), Fault::closeAfterBody()} << 0 << none << film
        << completed << size;
    QTest::newRow("413 before the body, which is read")
        << QList<Fault>{Fault::refuseEarly(413)} << 413 << none << none << failed << qint64(0);
    QTest::newRow("507 before the body, which is read")
        << QList<Fault>{Fault::refuseEarly(507)} << 507 << none << none << failed << qint64(0);
    // The client ends without any HTTP status here, although the fault carries a 413.
    QTest::newRow("413 before the body, then a close")
        << QList<Fault>{Fault::refuseEarlyAndClose(413), Fault::refuseEarlyAndClose(413)} << 0
        << none << none << failed << qint64(0);
    QTest::newRow("500 though stored")
        << QList<Fault>{Fault::errorAfterStoring()} << 500 << none << film << completed << size;
    QTest::newRow("stored under another name") << QList<Fault>{Fault::storeAs(otherFilm)} << 200
                                               << otherFilm << otherFilm << completed << size;
    // The name given by the fault is treated like a requested one and gets a copy number when it
    // is taken.
    QTest::newRow("stored under a taken name") << QList<Fault>{Fault::storeAs(bunny)} << 200
                                               << bunnyCopy << bunnyCopy << completed << size;
    QTest::newRow("huge reply") << QList<Fault>{Fault::hugeReply(24 * megabyte)} << 200 << film
                                << film << completed << size;
    QTest::newRow("reported name with blanks")
        << QList<Fault>{Fault::replyFileName(" Film.mkv\n")} << 200 << QString(" Film.mkv\n")
        << film << completed << size;
    QTest::newRow("reported name with slashes")
        << QList<Fault>{Fault::replyFileName("/sdcard/../Film.mkv")} << 200
        << QString("/sdcard/../Film.mkv") << film << completed << size;
    // QString("") is empty but not null, so the test does compare the reply's name with it.
    QTest::newRow("reported name empty") << QList<Fault>{Fault::replyFileName("")} << 200
                                         << QString("") << film << completed << size;
}

void TestTVUploads::scriptedFaults() {
    QFETCH(const QList<TVUploadFault>, faults);
    QFETCH(const int, status);
    QFETCH(const QString, replyFileName);
    QFETCH(const QString, storedName);
    QFETCH(const QString, state);
    QFETCH(const qint64, receivedBytes);
    // Uploads use up the faults in this order, one for each time the body is sent. They have to be
    // in place before the upload starts.
    uploads().scriptFaults(faults);

    const Result result = upload(film, faultedUploadBytes);

    QVERIFY(result.finished);
    QCOMPARE(result.status, status);
    if (status == 0)
        QVERIFY(result.error != QNetworkReply::NoError);
    else if (status != 200)
        QCOMPARE(result.json()["ok"], false);
    if (!replyFileName.isNull())
        QCOMPARE(result.json()["fileName"], replyFileName);
    // The whole 24 MB must arrive, and they still have to parse as JSON, since the file name was
    // just read from them.
    if (faults[0].kind == TVUploadFault::Kind::HugeReply)
        QCOMPARE(result.body.size(), 24 * megabyte);

    const QStringList stored = storedNames(uploads());
    // filesIn() sorts by name while the TV keeps the order of storing, so a sorted copy is
    // compared.
    QStringList storedInNameOrder = stored;
    storedInNameOrder.sort();
    QCOMPARE(filesIn(uploads().storageDirectory()), storedInNameOrder);
    if (storedName.isEmpty()) {
        QCOMPARE(stored, QStringList());
    } else {
        QCOMPARE(stored.value(0), storedName);
        QCOMPARE(uploads().storedFiles()[0].requestedName, film);
        // Covers a second copy stored by a repeated sending too: each file must be complete.
        for (const TVUploads::StoredFile& file : uploads().storedFiles())
            verifyStored(file, faultedUploadBytes);
        QVERIFY(!entryNamed(listing(), "files", storedName).isEmpty());
    }
    const QJsonValue report = uploadStatus();
    QCOMPARE(report["state"], state);
    // The status describes the latest upload, so after a repeated sending it names the copy. When
    // nothing was stored it names the file as requested.
    QCOMPARE(report["fileName"], stored.isEmpty() ? film : stored.last());
    QCOMPARE(report["receivedBytes"].toInteger(), receivedBytes);
    QCOMPARE(report["totalBytes"].toInteger(), faultedUploadBytes);
}

void TestTVUploads::storedFileWaitsForItsReply_data() {
    QTest::addColumn<TVUploadFault>("fault");
    QTest::addColumn<bool>("answers");

    // Slow enough that the test sees the stored file long before the reply, under any load.
    QTest::newRow("slow reply") << TVUploadFault::slowReply(3000) << true;
    // This reply does not come at all, so the test has to end the transfer itself.
    QTest::newRow("stall") << TVUploadFault::stall() << false;
}

void TestTVUploads::storedFileWaitsForItsReply() {
    QFETCH(const TVUploadFault, fault);
    QFETCH(const bool, answers);
    uploads().scriptFaults({fault});
    // Measures real time, because the slow reply is not governed by the clock that advanceMs()
    // moves.
    QElapsedTimer clock;
    clock.start();

    Transfer transfer = startUpload({{"name", film}}, megabyte, desktop_);

    // The file is listed and reported as completed while the client still waits, which is the
    // state that both faults are meant to produce.
    QTRY_COMPARE_WITH_TIMEOUT(uploads().storedFiles().size(), 1, waitMs);
    QCOMPARE(uploadStatus()["state"], "COMPLETED");
    QVERIFY(!transfer.reply->isFinished());
    if (!answers) {
        // Shows that the stall lasts at least this much longer. It cannot prove that no reply
        // would ever come.
        QTest::qWait(1500);
        QVERIFY(!transfer.reply->isFinished());
        transfer.reply->abort();
        return;
    }
    const Result result = awaitResult(transfer);
    // The timer was started before the upload, so a reply delayed by 3000 ms can only make this
    // larger.
    QVERIFY(clock.elapsed() >= 3000);
    QCOMPARE(result.status, 200);
    QCOMPARE(result.json()["fileName"], film);
}

void TestTVUploads::largeUploadKeepsServerMemoryBounded() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer holds freed memory in quarantine; resident memory tells nothing here");
#endif
    // Client and server share this process, so the growth measured covers both. Holding the body
    // whole on either side would add about 200 MB, far above the bound of 64.
    constexpr qint64 size = 200 * megabyte;
    constexpr qint64 bound = 64 * megabyte;
    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    qint64 peak = before;
    QTimer sampler;
    // The timer fires only while the event loop runs, which awaitResult() sees to during the
    // transfer.
    connect(&sampler, &QTimer::timeout, this, [&peak] { peak = qMax(peak, residentBytes()); });
    sampler.start(10);

    Transfer transfer = startUpload({{"name", film}}, size, desktop_);
    // Five minutes and not the usual wait, because this body is far larger than those of the other
    // tests.
    const Result result = awaitResult(transfer, 5 * 60 * 1000);

    sampler.stop();
    // Catches growth after the last tick of the timer.
    peak = qMax(peak, residentBytes());
    QCOMPARE(result.status, 200);
    // Shifting right by 20 bits divides by 1024 * 1024 for the message.
    QVERIFY2(
        peak - before < bound,
        qPrintable(QStringLiteral("resident memory grew by %1 MiB").arg((peak - before) >> 20)));
    // Done after the measurement, so that reading and hashing the file do not count as memory used
    // by the upload.
    verifyStored(uploads().storedFiles().value(0), size);
}

void TestTVUploads::uploadUnderWayOutlivesEitherSide_data() {
    QTest::addColumn<bool>("tvGoes");

    QTest::newRow("the TV goes") << true;
    QTest::newRow("the server goes") << false;
}

void TestTVUploads::uploadUnderWayOutlivesEitherSide() {
    QFETCH(const bool, tvGoes);
    // Read now, because uploads() cannot be used once the TV is gone.
    const QString storage = uploads().storageDirectory();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server_->port());
    QVERIFY(client.waitForConnected(waitMs));
    client.write(uploadHead(film, 1000) + FakeReply::generatedBytes(0, 400));
    QTRY_COMPARE_WITH_TIMEOUT(uploadStatus()["receivedBytes"], 400, waitMs);

    if (tvGoes) {
        // Destroys the TV with 400 of 1000 bytes received. The server remains, takes the rest and
        // answers 404, and the storage directory has to go together with the TV.
        tv_.reset();
        client.write(FakeReply::generatedBytes(400, 600));
        QTRY_VERIFY_WITH_TIMEOUT(client.bytesAvailable() > 0, waitMs);
        QVERIFY(client.readAll().startsWith("HTTP/1.1 404 Not Found\r\n"));
        QVERIFY(!QFileInfo::exists(storage));
        return;
    }
    // Now the TV stays and its connection goes away under it. The client is cut off, and the
    // partial file must be removed without being stored.
    server_.reset();
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, waitMs);
    QVERIFY(uploads().storedFiles().isEmpty());
    QCOMPARE(filesIn(storage), QStringList());
}

void TestTVUploads::programStoresUploadsAndFailsAsTold() {
    const QString program = QCoreApplication::applicationDirPath() + "/faketv";
    // The program is a separate build target, so the test is skipped and does not fail when it is
    // absent.
    if (!QFileInfo(program).isExecutable())
        QSKIP("the faketv program is not built next to this test");
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    // None of these directories exist inside the new temporary one, so the program must create the
    // whole path.
    const QString storage = parent.path() + "/made/by/faketv";
    QProcess process;
    process.start(program, {"--code", pairingCode, "--storage", storage, "--fail-upload",
                            "refuse:507", "--fail-upload", "store-as:Other.mkv"});
    QVERIFY(process.waitForStarted(waitMs));
    // The program prints its address, its pairing code and its storage on three lines in that
    // order. Each one is awaited as a complete line before it is read.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    const QRegularExpressionMatch listening =
        QRegularExpression(R"(^faketv listening on (http://127\.0\.0\.1:\d+)\n$)")
            .match(QString::fromUtf8(process.readLine()));
    QVERIFY(listening.hasMatch());
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    QCOMPARE(process.readLine(), "faketv pairing code: 123\n");
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    QCOMPARE(QString::fromUtf8(process.readLine()), "faketv storage: " + storage + '\n');

    // From here on the helpers talk to the program. It has to be paired anew, as the token from
    // init() belongs to the TV in this process.
    base_ = QUrl(listening.captured(1));
    desktop_ = pair();
    // The order matters: the first upload meets the refusal, the second the other name, and the
    // third finds no fault left.
    const Result refused = upload(film, 100'000);
    const Result renamed = upload(film, 100'000);
    // Its size differs from that of the first two, so the sum checked at the end proves that
    // Film.mkv came from this upload.
    const Result plain = upload(film, 200'000);
    process.terminate();
    QVERIFY(process.waitForFinished(waitMs));

    // On Unix terminate() sends SIGTERM, and a process killed by it would count as crashed. A
    // normal exit shows that the program handled the request itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(refused.status, 507);
    QCOMPARE(renamed.json()["fileName"], "Other.mkv");
    QCOMPARE(plain.json()["fileName"], film);
    QCOMPARE(filesIn(storage), (QStringList{film, "Other.mkv"}));
    // The files are read after the program has ended: a storage directory named by the caller is
    // kept.
    QCOMPARE(fileSha256(storage + '/' + film), generatedSha256(200'000));
}

void TestTVUploads::programRemovesItsTemporaryStorage() {
    const QString program = QCoreApplication::applicationDirPath() + "/faketv";
    if (!QFileInfo(program).isExecutable())
        QSKIP("the faketv program is not built next to this test");
    QProcess process;
    // Without --storage the program chooses a directory of its own, which it has to remove when it
    // ends.
    process.start(program, {"--code", pairingCode, "--no-upload-status"});
    QVERIFY(process.waitForStarted(waitMs));
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    base_ = QUrl(QString::fromUtf8(process.readLine()).section(' ', 3).trimmed());
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    // Skips the line with the pairing code, which is known already.
    process.readLine();
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    // Takes what follows the first ": " and cuts off the line break. A path may end in a blank,
    // which trimmed() would remove as well.
    const QString storage = QString::fromUtf8(process.readLine()).section(": ", 1).chopped(1);
    QVERIFY(QFileInfo(storage).isDir());

    desktop_ = pair();
    const Result stored = upload(film, 1000);
    const int statusCode = send("GET", "/api/upload-status").status;
    // Listed while the program still runs, since the directory is expected to be gone afterwards.
    const QStringList files = filesIn(storage);
    // The program is stopped before the results are compared, because a failing comparison leaves
    // the function at once.
    process.terminate();
    QVERIFY(process.waitForFinished(waitMs));

    QCOMPARE(stored.status, 200);
    // The option --no-upload-status does for the program what setStatusOffered(false) does for the
    // TV in this process.
    QCOMPARE(statusCode, 404);
    QCOMPARE(files, QStringList{film});
    QVERIFY(!QFileInfo::exists(storage));
}

// Runs on a QCoreApplication, so no display is needed. That application also provides the event
// loop for the sockets, the timers and the child processes.
QTEST_GUILESS_MAIN(TestTVUploads)
#include "test_tv_uploads.moc"
