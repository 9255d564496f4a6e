// The fake TV's own tests, over real sockets: Qt's HTTP client where the client's view matters,
// a raw socket where the exact bytes on the wire do.

#include "faketv/FakeTV.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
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
#include <QTest>
#include <memory>
#include <utility>

using QueryItems = QList<QPair<QString, QString>>;

namespace {

// Far beyond any load; only a broken fake TV makes a test wait this long.
constexpr int waitMs = 30'000;

// What is left of a finished reply once the QNetworkReply itself is gone: plain copies, so a test
// can check them in any order and long after awaitReply() has deleted the reply.
struct HttpResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0; // 0 when no HTTP reply came
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    // Takes the first match in the order Qt lists the headers. A missing header gives a null
    // QByteArray, which compares equal to an empty one, so a QCOMPARE against QByteArray() cannot
    // tell "absent" from "present but empty".
    QByteArray header(QByteArrayView name) const {
        for (const QNetworkReply::RawHeaderPair& header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return header.second;
        }
        return {};
    }
};

// Waits for the reply and takes it over.
HttpResult awaitReply(QNetworkReply* started) {
    // Ownership passes here, so the reply is deleted on every way out and the caller must not
    // touch its pointer again.
    const std::unique_ptr<QNetworkReply> reply(started);
    // The spy sees only signals sent after this line. The reply therefore has to be freshly
    // started, with no event loop run in between; one that had already finished would make the
    // wait below run to its end.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // Running out of time is reported as TimeoutError with status 0. Tests that expect a failure
    // check for this value separately, to tell a prompt failure from a hang.
    if (!finished.wait(waitMs))
        return {QNetworkReply::TimeoutError};
    // Without an HTTP reply the status attribute is an invalid QVariant, whose toInt() gives the 0
    // that HttpResult promises. The body is whatever arrived, so after a broken transfer it may be
    // only a part.
    return {reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->readAll(), reply->rawHeaderPairs()};
}

// A client that speaks raw bytes, to send what Qt's client never would and to see exactly what
// the server sends.
class RawClient {
public:
    // Returns once the connection stands. qWaitFor() keeps the event loop turning meanwhile, which
    // the socket's own waitForConnected() would not, so other objects in this thread go on
    // working. A constructor has no result to return, so a failure is only logged and the test
    // goes on with an unconnected socket.
    explicit RawClient(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        if (!QTest::qWaitFor([this] { return isConnected(); }, waitMs))
            qWarning("raw client: no connection to the fake TV");
    }

    // flush() hands the system as much as it takes at once without blocking. The rest of a large
    // message leaves later from the event loop, so a wait has to follow for it to go out.
    void send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }

    // Sends one byte per event loop turn, so that the server receives the bytes in many pieces.
    bool sendBytewise(const QByteArray& bytes) {
        for (char byte : bytes) {
            send(QByteArray(1, byte));
            // Zero bytes to write means that the byte has left Qt's buffer. If it stays there for
            // the whole of waitMs, the method gives up and returns false.
            if (!QTest::qWaitFor([this] { return socket_.bytesToWrite() == 0; }, waitMs))
                return false;
            // qWaitFor() returns at once, without running events, when its condition already
            // holds, as it does after a flush that wrote everything. This call provides the event
            // loop turn in which the byte can be read before the next one follows.
            QCoreApplication::processEvents();
        }
        return true;
    }

    // Waits for a total, not for further bytes: the count includes what earlier calls gathered
    // since the last takeReceived(). Bytes beyond the count are kept too, so a server that sends
    // too much shows up in the comparison. The socket is read at least once, even when enough
    // bytes are already there.
    bool waitForBytes(qsizetype count) {
        return QTest::qWaitFor(
            [this, count] {
                received_ += socket_.readAll();
                return received_.size() >= count;
            },
            waitMs);
    }

    // Gathers bytes while it waits, so a reply followed by a close is complete in received_
    // afterwards. Returns false when the connection is still open after waitMs.
    bool waitUntilClosed() {
        const bool closed = QTest::qWaitFor(
            [this] {
                received_ += socket_.readAll();
                return socket_.state() == QAbstractSocket::UnconnectedState;
            },
            waitMs);
        received_ += socket_.readAll();
        return closed;
    }

    // Empties the buffer, so the next wait and comparison start from zero. It does not read the
    // socket itself; only waitForBytes() and waitUntilClosed() do.
    QByteArray takeReceived() { return std::exchange(received_, {}); }
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // An orderly close: bytes still waiting to be written go out first.
    void disconnect() { socket_.disconnectFromHost(); }

private:
    QTcpSocket socket_;
    QByteArray received_;
};

// The exact bytes expected for a FakeReply::text() reply with status 200. Tests compare them
// whole, so header order and spelling count. Each extra header must bring its own line end:
// "Connection: close\r\n" lands between Content-Length and the blank line. For the body "one" the
// length line reads "Content-Length: 3".
QByteArray textReplyOnWire(const QByteArray& body, const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// Counts the bytes that arrive piece by piece and checks each piece against generatedBytes().
struct GeneratedBodyCheck {
    // Both the count so far and the offset at which the next piece has to fit.
    qint64 bytes = 0;
    // The offset where the first wrong piece begins, not that of the wrong byte itself; -1 while
    // everything matched.
    qint64 firstMismatch = -1;

    // Pieces must come in order and without gaps, since the running count is their position: a
    // piece of 3 bytes after the first 10 is compared with generatedBytes(10, 3). After a mismatch
    // only the counting goes on. Tests check both fields, because a body that merely ends early
    // has no mismatch.
    void add(QByteArrayView piece) {
        if (firstMismatch < 0 && piece != FakeReply::generatedBytes(bytes, piece.size()))
            firstMismatch = bytes;
        bytes += piece.size();
    }
};

// What the server told a body plan, over all requests of its route.
struct PlanLog {
    // The pieces of all requests joined together, with nothing between one body and the next.
    QByteArray sunk;
    int cutOffs = 0;
    int replies = 0;
};

// A planner that makes `plan` for every request, with callbacks that log into `log`; the
// planned reply answers "planned".
BodyPlanner loggingPlanner(const BodyPlan& plan, const std::shared_ptr<PlanLog>& log) {
    // The planner and its callbacks each hold the log by shared pointer, so it stays alive however
    // long the server keeps them, and a test can still read it after destroying the server.
    return [plan, log](const RecordedRequest&) {
        // A fresh copy for each request. Only sink, cutOff and reply are overwritten; other
        // settings of the plan, such as earlyReply or closeAtBodyByte, take effect as the test
        // gave them.
        BodyPlan logging = plan;
        logging.sink = [log](QByteArrayView piece) { log->sunk += piece.toByteArray(); };
        logging.cutOff = [log] { ++log->cutOffs; };
        logging.reply = [log](const RecordedRequest&) {
            ++log->replies;
            return FakeReply::text("planned");
        };
        return logging;
    };
}

// How an upload goes on after its first piece. None is the counterpart in which the body is
// completed and the reply callback is due instead of the cut-off one.
enum class BodyBreak { ClientGoes, FramingBreaks, ServerGoes, None };

} // namespace

// Lets the enum travel through a test's data table, from addColumn() to QFETCH. The macro has to
// stand outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(BodyBreak)

class TestFakeTV : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function, and for a function with data
    // around each row. Every row so begins with a new server: no routes, queued replies, records
    // or kept connections carry over.
    void init();
    void cleanup();

    // Qt Test finds its test functions among the private slots. A slot whose name ends in _data is
    // not a test but fills the table for the slot of the same name without that ending, so the two
    // names have to be changed together.
    void servesPipelinedRequestsInOrderOnOneConnection();
    void closesAfterReplyWhenEitherSideAsks_data();
    void closesAfterReplyWhenEitherSideAsks();
    void clientReusesKeptAliveConnection();
    void answersExpectContinueBeforeBody();

    void receivesChunkedRequestBody_data();
    void receivesChunkedRequestBody();
    void keepsBodyUpToLimitAndStreamsAllToSink_data();
    void keepsBodyUpToLimitAndStreamsAllToSink();
    void earlyReplyGoesOutBeforeTheBodyWhichIsThenReadAndDropped();
    void clientSeesEarlyReplyOnlyWhenTheBodyIsRead_data();
    void clientSeesEarlyReplyOnlyWhenTheBodyIsRead();
    void closesAtThePlannedBodyByte_data();
    void closesAtThePlannedBodyByte();
    void toldWhenTheBodyBreaksOff_data();
    void toldWhenTheBodyBreaksOff();
    void plannedReplyComesAfterOneShotReplies();

    void recordsQueryRawAndDecoded_data();
    void recordsQueryRawAndDecoded();
    void recordLooksUpHeadersWithoutCaseAndKeepsDuplicates();
    void handlerSeesWholeRequestAndMayReplaceItsOwnRoute();

    void deliversScriptedBodies_data();
    void deliversScriptedBodies();
    void sendsStatusAndHeadersExactlyAsScripted();
    void streamsLargeGeneratedBody_data();
    void streamsLargeGeneratedBody();
    void delaysReplyWithoutBlockingOtherConnections();
    void pacedTransfersArriveWholeAndNoFaster_data();
    void pacedTransfersArriveWholeAndNoFaster();
    void stallKeepsConnectionOpenWithoutAnswer();
    void stallHalfwayKeepsConnectionOpenAfterPartOfTheBody();
    void breaksConnectionAsScripted_data();
    void breaksConnectionAsScripted();
    void clientSeesBrokenRepliesAsFailures_data();
    void clientSeesBrokenRepliesAsFailures();

    void oneShotRepliesComeBeforeTheRoute();
    void unknownEndpointsAnswer404WithEmptyBody_data();
    void unknownEndpointsAnswer404WithEmptyBody();
    void refusesMalformedRequestsAndCloses_data();
    void refusesMalformedRequestsAndCloses();

    void standaloneProgramPairsAndServesLibrary();

private:
    QUrl urlOf(const QString& pathAndQuery) const;
    // The caller owns the returned reply: hand it to awaitReply() or keep it in a unique_ptr.
    QNetworkReply* start(const QByteArray& method, const QString& pathAndQuery,
                         const QByteArray& body = {});
    HttpResult fetch(const QByteArray& method, const QString& pathAndQuery,
                     const QByteArray& body = {});

    // Declared before the client, so that the client is destroyed first here too, as in cleanup().
    // A test may reset it early to make the server vanish; the reset in cleanup() then does
    // nothing.
    std::unique_ptr<FakeTV> tv_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

void TestFakeTV::init() {
    tv_ = std::make_unique<FakeTV>();
    // When this check fails, Qt Test does not run the test function, so no test meets a server
    // that is not listening.
    QVERIFY(tv_->listen());
    network_ = std::make_unique<QNetworkAccessManager>();
    // Keeps a proxy configured for the application or the system from coming between the client
    // and the loopback address.
    network_->setProxy(QNetworkProxy::NoProxy);
}

void TestFakeTV::cleanup() {
    // The client goes first and takes its idle connections along, so that it never sees the server
    // disappear under it.
    network_.reset();
    tv_.reset();
}

QUrl TestFakeTV::urlOf(const QString& pathAndQuery) const {
    // Joins text instead of resolving a relative URL, so pathAndQuery must start with a slash and
    // already be percent-encoded where that matters.
    return QUrl(tv_->baseUrl().toString() + pathAndQuery);
}

QNetworkReply* TestFakeTV::start(const QByteArray& method, const QString& pathAndQuery,
                                 const QByteArray& body) {
    QNetworkRequest request(urlOf(pathAndQuery));
    // One call serves every method, including GET with an empty body, so tests can pass the method
    // as plain data.
    return network_->sendCustomRequest(request, method, body);
}

HttpResult TestFakeTV::fetch(const QByteArray& method, const QString& pathAndQuery,
                             const QByteArray& body) {
    return awaitReply(start(method, pathAndQuery, body));
}

void TestFakeTV::servesPipelinedRequestsInOrderOnOneConnection() {
    // The first reply is the slow one, so that answering in arrival order is not an accident.
    tv_->setRoute("GET", "/one", FakeReply::text("one").withDelay(100));
    tv_->setRoute("GET", "/two", FakeReply::text("two"));
    RawClient client(tv_->port());

    // Both requests go out in one write, so the second is already waiting while the first reply is
    // held back for its 100 ms.
    client.send("GET /one HTTP/1.1\r\nHost: tv\r\n\r\nGET /two HTTP/1.1\r\nHost: tv\r\n\r\n");

    // The text has no Connection header: a connection that stays open is not announced, and an
    // extra header would fail the comparison.
    const QByteArray expected = textReplyOnWire("one") + textReplyOnWire("two");
    QVERIFY(client.waitForBytes(expected.size()));
    QCOMPARE(client.takeReceived(), expected);
    QVERIFY(client.isConnected());
    const QList<RecordedRequest> requests = tv_->requests();
    // A failed QCOMPARE leaves the test function at once, so the indexing below is reached only
    // with two entries in the list.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].path, u"/one");
    QCOMPARE(requests[1].path, u"/two");
    QCOMPARE(requests[0].connectionId, requests[1].connectionId);
}

void TestFakeTV::closesAfterReplyWhenEitherSideAsks_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QByteArray>("expected");

    const FakeReply ok = FakeReply::text("ok");
    QTest::newRow("client says close") << QByteArray("GET /x HTTP/1.1\r\nConnection: close\r\n\r\n")
                                       << ok << textReplyOnWire("ok", "Connection: close\r\n");
    // The header is a list of tokens, compared without regard to case: "Close" counts although
    // "TE" comes before it.
    QTest::newRow("close among other tokens")
        << QByteArray("GET /x HTTP/1.1\r\nConnection: TE, Close\r\n\r\n") << ok
        << textReplyOnWire("ok", "Connection: close\r\n");
    // HTTP/1.0 closes by default, so no Connection header is needed in the request; the reply
    // still announces the close.
    QTest::newRow("HTTP/1.0 without keep-alive") << QByteArray("GET /x HTTP/1.0\r\n\r\n") << ok
                                                 << textReplyOnWire("ok", "Connection: close\r\n");
    // Here the header comes from the script. It stands first, ahead of Content-Type, and the
    // server must not add a second "Connection: close" of its own.
    QTest::newRow("reply says close")
        << QByteArray("GET /x HTTP/1.1\r\n\r\n") << ok.withHeader("Connection", "close")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain; "
                      "charset=utf-8\r\nContent-Length: 2\r\n\r\nok");
}

void TestFakeTV::closesAfterReplyWhenEitherSideAsks() {
    QFETCH(QByteArray, request);
    QFETCH(FakeReply, reply);
    QFETCH(QByteArray, expected);
    tv_->setRoute("GET", "/x", reply);
    RawClient client(tv_->port());

    // The second request lies right behind the first. After a close was agreed it must be neither
    // answered nor recorded, which the exact bytes and the count of 1 below confirm.
    client.send(request + "GET /x HTTP/1.1\r\n\r\n");

    QVERIFY(client.waitUntilClosed());
    QCOMPARE(client.takeReceived(), expected);
    QCOMPARE(tv_->requests().size(), 1);
}

void TestFakeTV::clientReusesKeptAliveConnection() {
    tv_->setRoute("GET", "/api/info", FakeReply::json(QJsonObject{{"name", "TV"}}));

    // fetch() waits for the whole reply, so the connection is idle again when the second request
    // starts. Two overlapping requests could make the client open a second connection.
    QCOMPARE(fetch("GET", "/api/info").status, 200);
    QCOMPARE(fetch("GET", "/api/info").status, 200);

    const QList<RecordedRequest> requests = tv_->requestsTo("/api/info");
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].connectionId, requests[1].connectionId);
}

void TestFakeTV::answersExpectContinueBeforeBody() {
    tv_->setRoute("PUT", "/api/files/upload", FakeReply::text("stored"));
    RawClient client(tv_->port());

    // Only the head is sent. The body is held back until the interim reply is there, which proves
    // that the server does not wait for the body before it answers.
    client.send(
        "PUT /api/files/upload HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    // Taken out of the buffer on its own before the body goes out, so that the count for the final
    // reply starts from zero again.
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    QVERIFY(client.waitForBytes(interim.size()));
    QCOMPARE(client.takeReceived(), interim);
    client.send("hello");

    const QByteArray final = textReplyOnWire("stored");
    QVERIFY(client.waitForBytes(final.size()));
    QCOMPARE(client.takeReceived(), final);
    // value(0) gives an empty record when there is none, so a missing request fails the comparison
    // instead of indexing past the end of the list.
    QCOMPARE(tv_->requests().value(0).body, "hello");
}

void TestFakeTV::receivesChunkedRequestBody_data() {
    QTest::addColumn<bool>("bytewise");
    QTest::newRow("in one piece") << false;
    QTest::newRow("one byte at a time") << true;
}

void TestFakeTV::receivesChunkedRequestBody() {
    QFETCH(bool, bytewise);
    RawClient client(tv_->port());
    // Upper-case hex, an extension, a trailer, and a request right behind the last chunk.
    const QByteArray wire = "PUT /api/files/upload?name=a.mkv HTTP/1.1\r\nHost: tv\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n"
                            "5;note=first\r\nhello\r\nA\r\n, chunked!\r\n0\r\nX-Checksum: 1\r\n\r\n"
                            "GET /api/files HTTP/1.1\r\nHost: tv\r\n\r\n";

    // Sent bytewise, the request is split at every possible place: inside a size line, between CR
    // and LF, and within the trailer. The parser must keep its state across all of them.
    if (bytewise)
        QVERIFY(client.sendBytewise(wire));
    else
        client.send(wire);

    // No route is set: requests are recorded even when the answer is a 404. The second record
    // shows that the trailer was consumed and not taken for the start of the next request.
    QTRY_COMPARE_WITH_TIMEOUT(tv_->requests().size(), 2, waitMs);
    const RecordedRequest upload = tv_->requests()[0];
    QCOMPARE(upload.body, "hello, chunked!");
    // 5 bytes from the first chunk and A, which is 10 in hex, from the second. Size lines,
    // extension and trailer do not count.
    QCOMPARE(upload.bodyLength, 15);
    QCOMPARE(upload.queryValue("name"), u"a.mkv");
    QCOMPARE(tv_->requests()[1].path, u"/api/files");
    QCOMPARE(tv_->requests()[1].bodyLength, 0);
}

void TestFakeTV::keepsBodyUpToLimitAndStreamsAllToSink_data() {
    QTest::addColumn<qint64>("keepLimit");
    QTest::addColumn<qint64>("expectedKept");
    // -1 only tells the test to leave the server's own limit alone; that default is expected to be
    // 1 MiB, or 1048576 bytes.
    QTest::newRow("default limit") << qint64(-1) << qint64(1024 * 1024);
    QTest::newRow("small limit") << qint64(10) << qint64(10);
    QTest::newRow("nothing kept") << qint64(0) << qint64(0);
}

void TestFakeTV::keepsBodyUpToLimitAndStreamsAllToSink() {
    QFETCH(qint64, keepLimit);
    QFETCH(qint64, expectedKept);
    if (keepLimit >= 0)
        tv_->setBodyKeepLimit(keepLimit);
    // 3145735 bytes: well beyond the default limit, and with 7 odd bytes so that the end does not
    // fall on a round block boundary.
    constexpr qint64 size = 3 * 1024 * 1024 + 7;
    // Shared rather than plain locals because the route's callbacks hold them too, and the route
    // lives until cleanup(), after this function's variables are gone.
    auto sunk = std::make_shared<GeneratedBodyCheck>();
    auto sinkHeads = std::make_shared<QList<QString>>();
    // The first callback gets the request's head and returns the sink for its body; the second
    // makes the reply once the body is complete. The reply is the full length, so the client's
    // side confirms the count as well.
    tv_->setStreamingRoute(
        "PUT", "/api/files/upload",
        [sunk, sinkHeads](const RecordedRequest& head) -> BodySink {
            sinkHeads->append(head.queryValue("name"));
            return [sunk](QByteArrayView piece) { sunk->add(piece); };
        },
        [](const RecordedRequest& r) { return FakeReply::text(QString::number(r.bodyLength)); });

    const HttpResult result =
        fetch("PUT", "/api/files/upload?name=big.mkv", FakeReply::generatedBytes(0, size));

    QCOMPARE(result.status, 200);
    QCOMPARE(result.body, QByteArray::number(size));
    // The list holds one name: the first callback ran once for the request, and the query could
    // already be read from the head.
    QCOMPARE(*sinkHeads, QList<QString>{"big.mkv"});
    QCOMPARE(sunk->bytes, size);
    QCOMPARE(sunk->firstMismatch, -1);
    const RecordedRequest upload = tv_->requests().value(0);
    // bodyLength counts everything received, while body stops at the limit. With a limit of 10 the
    // record has 10 bytes of body and a bodyLength of 3145735.
    QCOMPARE(upload.bodyLength, size);
    QCOMPARE(upload.body, FakeReply::generatedBytes(0, expectedKept));
}

void TestFakeTV::earlyReplyGoesOutBeforeTheBodyWhichIsThenReadAndDropped() {
    const auto log = std::make_shared<PlanLog>();
    tv_->setPlannedRoute(
        "PUT", "/api/files/upload",
        loggingPlanner(BodyPlan{.earlyReply = FakeReply::text("too large", 413)}, log));
    RawClient client(tv_->port());

    // No 100 Continue: the client is told the outcome at once.
    client.send(
        "PUT /api/files/upload HTTP/1.1\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n");
    const QByteArray early = "HTTP/1.1 413 Content Too Large\r\nContent-Type: text/plain; "
                             "charset=utf-8\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
                             "too large";
    QVERIFY(client.waitForBytes(early.size()));
    QCOMPARE(client.takeReceived(), early);
    // Time for a close that comes too early to show. The server owes the client the reading of all
    // 10 announced bytes before it may close.
    QTest::qWait(100);
    QVERIFY(client.isConnected());

    client.send("01234");
    QTest::qWait(100);
    QVERIFY(client.isConnected());
    // Bytes 6 to 10 complete the announced length, and only now is the close due.
    client.send("56789");

    QVERIFY(client.waitUntilClosed());
    // Nothing follows the early reply: it was the only answer to this request.
    QCOMPARE(client.takeReceived(), QByteArray());
    QCOMPARE(tv_->requests().size(), 1);
    QCOMPARE(tv_->requests()[0].bodyLength, 10);
    // With an early reply the body is counted in the record but goes nowhere: the sink gets no
    // bytes, and neither of the two closing callbacks runs although the plan had both.
    QCOMPARE(log->sunk, QByteArray());
    QCOMPARE(log->cutOffs, 0);
    QCOMPARE(log->replies, 0);
}

void TestFakeTV::clientSeesEarlyReplyOnlyWhenTheBodyIsRead_data() {
    QTest::addColumn<qint64>("bodySize");
    QTest::addColumn<bool>("closesUnderBody");

    // A body this small can be sent in full before the reply is looked at, whereas the 8 MiB of
    // the next rows are still under way when it comes.
    QTest::newRow("small body, read to its end") << qint64(1000) << false;
    QTest::newRow("large body, read to its end") << qint64(8 * 1024 * 1024) << false;
    // Qt's client goes on writing the body after the reply came; the server's close makes the
    // next write meet a reset, and Qt reports that instead of the reply it had received.
    QTest::newRow("large body, closed under it") << qint64(8 * 1024 * 1024) << true;
}

void TestFakeTV::clientSeesEarlyReplyOnlyWhenTheBodyIsRead() {
    QFETCH(qint64, bodySize);
    QFETCH(bool, closesUnderBody);
    const FakeReply tooLarge = FakeReply::json(QJsonObject{{"error", "File too large"}}, 413);
    // Captured by value, because the server keeps the planner beyond the end of this function.
    tv_->setPlannedRoute("PUT", "/api/files/upload", [=](const RecordedRequest&) {
        // closeAtBodyByte is optional: 0 means to close before the first body byte, while no value
        // means to read the body to its end.
        return BodyPlan{.earlyReply = tooLarge,
                        .closeAtBodyByte =
                            closesUnderBody ? std::optional<qint64>(0) : std::nullopt};
    });

    const HttpResult result =
        fetch("PUT", "/api/files/upload?name=a.mkv", FakeReply::generatedBytes(0, bodySize));

    if (closesUnderBody) {
        // The 413 was sent but the client does not report it: Qt gives only the connection error,
        // and the status stays 0.
        QCOMPARE(result.status, 0);
        QVERIFY(result.error != QNetworkReply::NoError);
        // Rules out awaitReply() having given up: the failure has to come from the connection, not
        // from a hang.
        QVERIFY(result.error != QNetworkReply::TimeoutError);
        return;
    }
    QCOMPARE(result.status, 413);
    QCOMPARE(result.body, R"({"error":"File too large"})");
    QCOMPARE(tv_->requests().size(), 1);
    QCOMPARE(tv_->requests()[0].bodyLength, bodySize);
}

void TestFakeTV::closesAtThePlannedBodyByte_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<qint64>("cutAt");
    QTest::addColumn<QByteArray>("sunk");

    const QByteArray fixed =
        "PUT /api/files/upload HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789";
    QTest::newRow("before the body") << fixed << qint64(0) << QByteArray();
    // Four bytes may pass: the sink gets "0123" and the connection closes, although all ten were
    // sent together.
    QTest::newRow("inside the body") << fixed << qint64(4) << QByteArray("0123");
    // The body has come, but not the end of the request as the server reads it.
    QTest::newRow("at its last byte") << fixed << qint64(10) << QByteArray("0123456789");
    // The position counts body bytes only, not chunk framing: 7 is the 5 of "hello" and 2 of
    // "world", so the sink ends with "hellowo".
    QTest::newRow("inside the second chunk")
        << QByteArray("PUT /api/files/upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n")
        << qint64(7) << QByteArray("hellowo");
}

void TestFakeTV::closesAtThePlannedBodyByte() {
    QFETCH(QByteArray, request);
    QFETCH(qint64, cutAt);
    QFETCH(QByteArray, sunk);
    const auto log = std::make_shared<PlanLog>();
    tv_->setPlannedRoute("PUT", "/api/files/upload",
                         loggingPlanner(BodyPlan{.closeAtBodyByte = cutAt}, log));
    tv_->setRoute("GET", "/api/info", FakeReply::text("info"));
    RawClient client(tv_->port());

    // The request behind the upload must go unanswered: it arrived on a connection that the plan
    // closes.
    client.send(request + "GET /api/info HTTP/1.1\r\n\r\n");

    QVERIFY(client.waitUntilClosed());
    QCOMPARE(client.takeReceived(), QByteArray());
    QCOMPARE(log->sunk, sunk);
    // A planned close counts as a cut-off body: that callback runs once and the one for the reply
    // does not.
    QCOMPARE(log->cutOffs, 1);
    QCOMPARE(log->replies, 0);
    // An upload cut by the plan leaves no record. This has to be checked before the fetch below,
    // which adds one.
    QCOMPARE(tv_->requests().size(), 0);
    // Goes over a new connection and shows that only the one connection was closed, not the
    // server.
    QCOMPARE(fetch("GET", "/api/info").body, "info");
}

void TestFakeTV::toldWhenTheBodyBreaksOff_data() {
    QTest::addColumn<BodyBreak>("bodyBreak");

    QTest::newRow("client goes away") << BodyBreak::ClientGoes;
    QTest::newRow("chunk framing breaks") << BodyBreak::FramingBreaks;
    QTest::newRow("server goes away") << BodyBreak::ServerGoes;
    QTest::newRow("body arrives whole") << BodyBreak::None;
}

void TestFakeTV::toldWhenTheBodyBreaksOff() {
    QFETCH(BodyBreak, bodyBreak);
    const auto log = std::make_shared<PlanLog>();
    tv_->setPlannedRoute("PUT", "/api/files/upload", loggingPlanner(BodyPlan(), log));
    RawClient client(tv_->port());
    // The chunk's 5 bytes are there but not the line end that must follow them, so the server is
    // left in the middle of the body.
    client.send("PUT /api/files/upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello");
    // Breaking off only makes sense once the server has planned the request and passed on its
    // first bytes; otherwise there might be no body yet to cut off.
    QTRY_COMPARE_WITH_TIMEOUT(log->sunk, "hello", waitMs);

    switch (bodyBreak) {
    case BodyBreak::ClientGoes:
        client.disconnect();
        break;
    case BodyBreak::FramingBreaks:
        // The line end of the chunk is due at this point, so any other bytes break the framing.
        client.send("XX\r\n");
        break;
    case BodyBreak::ServerGoes:
        // Destroys the server with the upload still open. The callbacks write into the shared log,
        // which the test holds as well.
        tv_.reset();
        break;
    case BodyBreak::None:
        // The missing line end, then the zero-size chunk and the blank line that finish the body.
        client.send("\r\n0\r\n\r\n");
        break;
    }

    const bool broken = bodyBreak != BodyBreak::None;
    // Waits for whichever callback comes first; the next check then tells which one it was. Each
    // upload must end in exactly one of the two.
    QTRY_COMPARE_WITH_TIMEOUT(log->cutOffs + log->replies, 1, waitMs);
    QCOMPARE(log->cutOffs, broken ? 1 : 0);
    // Gives a second, surplus callback time to arrive before the sum is checked again.
    QTest::qWait(50);
    QCOMPARE(log->cutOffs + log->replies, 1);
    if (bodyBreak == BodyBreak::FramingBreaks) {
        QVERIFY(client.waitUntilClosed());
        QVERIFY(client.takeReceived().startsWith("HTTP/1.1 400 Bad Request\r\n"));
    }
    if (bodyBreak == BodyBreak::None) {
        QVERIFY(client.waitForBytes(textReplyOnWire("planned").size()));
        QCOMPARE(client.takeReceived(), textReplyOnWire("planned"));
    }
}

void TestFakeTV::plannedReplyComesAfterOneShotReplies() {
    const auto log = std::make_shared<PlanLog>();
    tv_->setPlannedRoute("PUT", "/api/files/upload", loggingPlanner(BodyPlan(), log));
    // A plan without any reply callback: the body is accepted and the answer is the 404 of an
    // unknown endpoint.
    tv_->setPlannedRoute("PUT", "/api/files/unplanned",
                         [](const RecordedRequest&) { return BodyPlan(); });
    // The queued reply takes the place of the planned reply only. The plan itself still applies to
    // the first request, so its sink receives that body too.
    tv_->enqueueReply("PUT", "/api/files/upload", FakeReply::text("queued"));

    QCOMPARE(fetch("PUT", "/api/files/upload", "body").body, "queued");
    QCOMPARE(fetch("PUT", "/api/files/upload", "body").body, "planned");
    QCOMPARE(fetch("PUT", "/api/files/unplanned", "body").status, 404);
    // Two bodies of "body" reached the sink, but the plan's own reply was needed only once, for
    // the second upload.
    QCOMPARE(log->sunk, "bodybody");
    QCOMPARE(log->replies, 1);
    QCOMPARE(tv_->requests().size(), 3);
}

void TestFakeTV::recordsQueryRawAndDecoded_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("rawQuery");
    QTest::addColumn<QueryItems>("items");

    QTest::newRow("plus stays a plus")
        << QByteArray("/api/files/delete?name=a+b") << "/api/files/delete" << QByteArray("name=a+b")
        << QueryItems{{"name", "a+b"}};
    // Decoded, this equals the row above; only rawQuery tells a client that encodes the plus from
    // one that does not.
    QTest::newRow("encoded plus differs on the wire only")
        << QByteArray("/api/files/delete?name=a%2Bb") << "/api/files/delete"
        << QByteArray("name=a%2Bb") << QueryItems{{"name", "a+b"}};
    QTest::newRow("space, plus and encoded plus")
        << QByteArray("/api/x?name=a%20b+c%2Bd") << "/api/x" << QByteArray("name=a%20b+c%2Bd")
        << QueryItems{{"name", "a b+c+d"}};
    QTest::newRow("order and duplicates kept")
        << QByteArray("/api/x?b=2&a=1&b=3") << "/api/x" << QByteArray("b=2&a=1&b=3")
        << QueryItems{{"b", "2"}, {"a", "1"}, {"b", "3"}};
    // A key without "=" and one with nothing after it both give an empty value, and the gap
    // between the two "&" gives no item at all.
    QTest::newRow("empty and missing values")
        << QByteArray("/api/x?flag&empty=&&x=1") << "/api/x" << QByteArray("flag&empty=&&x=1")
        << QueryItems{{"flag", ""}, {"empty", ""}, {"x", "1"}};
    // The query is split before it is decoded, so an encoded "&" or "=" stays inside the value.
    // Each item is split at its first "=": "k=v=w" is the key "k" with the value "v=w".
    QTest::newRow("separators inside a value")
        << QByteArray("/api/x?name=a%26b%3Dc%3F%23&k=v=w") << "/api/x"
        << QByteArray("name=a%26b%3Dc%3F%23&k=v=w")
        << QueryItems{{"name", "a&b=c?#"}, {"k", "v=w"}};
    QTest::newRow("UTF-8") << QByteArray("/api/x?name=%C3%A9t%C3%A9%20%F0%9F%8E%AC.mp4") << "/api/x"
                           << QByteArray("name=%C3%A9t%C3%A9%20%F0%9F%8E%AC.mp4")
                           << QueryItems{{"name", QString::fromUtf8(
                                                      "\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xAC.mp4")}};
    QTest::newRow("encoded key") << QByteArray("/api/x?a%20b=1") << "/api/x"
                                 << QByteArray("a%20b=1") << QueryItems{{"a b", "1"}};
    QTest::newRow("no query") << QByteArray("/api/files") << "/api/files" << QByteArray()
                              << QueryItems{};
    // A bare "?" is recorded like no query. The comparison treats null and empty byte arrays
    // alike.
    QTest::newRow("empty query") << QByteArray("/api/files?") << "/api/files" << QByteArray()
                                 << QueryItems{};
    // The path is recorded decoded: "%20" becomes a space and "%C3%A9" the letter é. rawQuery
    // keeps its "%2F" while the item's value becomes "/".
    QTest::newRow("path decoded") << QByteArray("/api/my%20files/%C3%A9?x=%2F") << "/api/my files/é"
                                  << QByteArray("x=%2F") << QueryItems{{"x", "/"}};
}

void TestFakeTV::recordsQueryRawAndDecoded() {
    QFETCH(QByteArray, target);
    QFETCH(QString, path);
    QFETCH(QByteArray, rawQuery);
    QFETCH(QueryItems, items);
    RawClient client(tv_->port());

    // Written by hand because QUrl may rewrite percent escapes, and the target has to reach the
    // server byte for byte.
    client.send("GET " + target + " HTTP/1.1\r\nHost: tv\r\n\r\n");

    QTRY_COMPARE_WITH_TIMEOUT(tv_->requests().size(), 1, waitMs);
    const RecordedRequest request = tv_->requests()[0];
    QCOMPARE(request.method, "GET");
    QCOMPARE(request.path, path);
    QCOMPARE(request.rawQuery, rawQuery);
    QCOMPARE(request.queryItems, items);
}

void TestFakeTV::recordLooksUpHeadersWithoutCaseAndKeepsDuplicates() {
    RawClient client(tv_->port());

    client.send("GET /api/x?b=&a=1&a=2 HTTP/1.1\r\nX-Yoxa-Client-Id: mac-1\r\n"
                "x-yoxa-auth-token:   tok  \r\nX-Empty:\r\nX-YOXA-AUTH-TOKEN: second\r\n\r\n");

    QTRY_COMPARE_WITH_TIMEOUT(tv_->requests().size(), 1, waitMs);
    const RecordedRequest request = tv_->requests()[0];
    QCOMPARE(request.header("x-yoxa-client-id"), "mac-1");
    // The lookup returns the first of several values, here "tok" and not "second", with the blanks
    // around it removed.
    QCOMPARE(request.header("X-Yoxa-Auth-Token"), "tok");
    QCOMPARE(request.headerValues("X-Yoxa-Auth-Token"), (QList<QByteArray>{"tok", "second"}));
    // The list of headers keeps order and spelling as sent; only lookups disregard case.
    QCOMPARE(request.headers.value(1).first, "x-yoxa-auth-token");
    // An empty header and a missing one differ: the first is found and has an empty value, the
    // second is not found and gives a null value.
    QVERIFY(request.hasHeader("x-empty"));
    QVERIFY(request.header("X-Empty").isEmpty());
    QVERIFY(!request.hasHeader("X-Missing"));
    QVERIFY(request.header("X-Missing").isNull());
    // Of duplicate items the first wins. An item present without a value gives an empty string
    // that is not null, so isNull() tells it from a missing one.
    QCOMPARE(request.queryValue("a"), u"1");
    QVERIFY(request.hasQueryItem("b"));
    QVERIFY(!request.queryValue("b").isNull());
    QVERIFY(request.queryValue("c").isNull());
}

void TestFakeTV::handlerSeesWholeRequestAndMayReplaceItsOwnRoute() {
    // A plain pointer is enough, since the TV itself holds the handler that uses it.
    FakeTV* tv = tv_.get();
    auto calls = std::make_shared<int>(0);
    tv_->setRoute("POST", "/api/playback", [tv, calls](const RecordedRequest& r) {
        // Replacing the route destroys the route's handler while this call runs; what the
        // handler captured must stay usable until it returns.
        tv->setRoute("POST", "/api/playback", FakeReply::text("replaced"));
        // Uses a capture after the route has been replaced. Were the handler destroyed by then,
        // this would write through a dead shared pointer.
        ++*calls;
        return FakeReply::text(r.queryValue("command") + ":" + QString::fromUtf8(r.body));
    });
    // The spy keeps a copy of each signal's arguments, so the first request can still be inspected
    // after both are answered.
    QSignalSpy received(tv_.get(), &FakeTV::requestReceived);

    const HttpResult first = fetch("POST", "/api/playback?command=seek_to", "positionMs");
    const HttpResult second = fetch("POST", "/api/playback?command=play");

    QCOMPARE(first.body, "seek_to:positionMs");
    QCOMPARE(second.body, "replaced");
    QCOMPARE(*calls, 1);
    QCOMPARE(received.size(), 2);
    QCOMPARE(received[0][0].value<RecordedRequest>().queryValue("command"), u"seek_to");
}

void TestFakeTV::deliversScriptedBodies_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");

    const QByteArray json = "application/json";
    QTest::newRow("JSON object") << FakeReply::json(QJsonObject{{"files", QJsonArray{}}}) << 200
                                 << QByteArray(R"({"files":[]})") << json;
    QTest::newRow("JSON array") << FakeReply::json(QJsonArray{1, "a"}) << 200
                                << QByteArray(R"([1,"a"])") << json;
    QTest::newRow("JSON null") << FakeReply::json(QJsonValue::Null) << 200 << QByteArray("null")
                               << json;
    // Given as bytes, the JSON is not parsed or repaired, so a test can serve text that a client
    // must fail to parse.
    QTest::newRow("invalid JSON") << FakeReply::json(QByteArray(R"({"files": [)")) << 200
                                  << QByteArray(R"({"files": [)") << json;
    QTest::newRow("invalid UTF-8")
        << FakeReply::json(QByteArray("\"\xff\xfe\"")) << 200 << QByteArray("\"\xff\xfe\"") << json;
    // The blanks at both ends must survive: the text is sent as it is, not trimmed.
    QTest::newRow("error text") << FakeReply::text(" Disk busy ", 500) << 500
                                << QByteArray(" Disk busy ")
                                << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("empty") << FakeReply::empty(401) << 401 << QByteArray() << QByteArray();
    // The length is passed explicitly because the first byte is zero and would end a plain C
    // string. withBody() adds no Content-Type.
    QTest::newRow("bytes without type") << FakeReply::empty(507).withBody(QByteArray("\x00\x01", 2))
                                        << 507 << QByteArray("\x00\x01", 2) << QByteArray();
    // The body has 20 bytes, so chunks of 3 give six full ones and a last one of 2.
    QTest::newRow("chunked in small chunks")
        << FakeReply::json(QJsonObject{{"authorized", false}}).chunked(3) << 200
        << QByteArray(R"({"authorized":false})") << json;
    // No data at all still needs the closing zero-size chunk; without it the client would go on
    // waiting for the end of the body.
    QTest::newRow("chunked empty")
        << FakeReply::empty().chunked() << 200 << QByteArray() << QByteArray();
    QTest::newRow("generated") << FakeReply::generated(1000, 206) << 206
                               << FakeReply::generatedBytes(0, 1000) << QByteArray();
}

void TestFakeTV::deliversScriptedBodies() {
    QFETCH(FakeReply, reply);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    tv_->setRoute("GET", "/api/files", reply);

    const HttpResult result = fetch("GET", "/api/files");

    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
    QCOMPARE(result.header("Content-Type"), contentType);
    // Qt joins the chunks but still lists the header, which shows how the body really travelled.
    QCOMPARE(result.header("Transfer-Encoding"),
             reply.isChunked() ? QByteArray("chunked") : QByteArray());
}

void TestFakeTV::sendsStatusAndHeadersExactlyAsScripted() {
    // Names keep their case, duplicates stay apart and values keep their blanks: " 1e3 " goes out
    // with two blanks after the colon, one from the separator and one from the value. The scripted
    // Content-Length of 999 is dropped in favour of the true 2.
    tv_->setRoute("GET", "/api/mac/auth/status",
                  FakeReply::json(QJsonObject{})
                      .withStatus(401, "Pairing Needed")
                      .withHeader("X-Yoxa-Auth-Token", "abc")
                      .withHeader("x-yoxa-auth-token", "")
                      .withHeader("X-YOXA-AUTH-EXPIRES-IN", " 1e3 ")
                      .withHeader("content-type", "text/json")
                      .withHeader("Content-Length", "999"));
    RawClient client(tv_->port());

    client.send("GET /api/mac/auth/status HTTP/1.1\r\n\r\n");

    // The own Content-Type replaces the JSON one; framing stays the server's.
    const QByteArray expected = "HTTP/1.1 401 Pairing Needed\r\nX-Yoxa-Auth-Token: abc\r\n"
                                "x-yoxa-auth-token: \r\nX-YOXA-AUTH-EXPIRES-IN:  1e3 \r\n"
                                "content-type: text/json\r\nContent-Length: 2\r\n\r\n{}";
    QVERIFY(client.waitForBytes(expected.size()));
    QCOMPARE(client.takeReceived(), expected);
}

void TestFakeTV::streamsLargeGeneratedBody_data() {
    QTest::addColumn<bool>("chunked");
    QTest::newRow("with length") << false;
    QTest::newRow("chunked") << true;
}

void TestFakeTV::streamsLargeGeneratedBody() {
    QFETCH(bool, chunked);
    // The 3 extra bytes leave an uneven end: in chunks of 100000 the 16777219 bytes make 167 full
    // chunks and one of 77219.
    constexpr qint64 size = 16 * 1024 * 1024 + 3;
    const FakeReply reply = FakeReply::generated(size);
    tv_->setRoute("GET", "/api/files/download", chunked ? reply.chunked(100 * 1000) : reply);
    std::unique_ptr<QNetworkReply> download(start("GET", "/api/files/download?name=x"));
    // A slow reader, so that the server has to wait for the socket to drain.
    download->setReadBufferSize(256 * 1024);
    GeneratedBodyCheck received;
    // Each read makes room in the small buffer so that the transfer can go on; without it the
    // download would stop at 256 KiB. The reference to the local variables holds because events
    // run only in the wait below, while they exist.
    connect(download.get(), &QNetworkReply::readyRead, this,
            [&] { received.add(download->readAll()); });
    QSignalSpy finished(download.get(), &QNetworkReply::finished);

    QVERIFY(finished.wait(60 * 1000));

    // Picks up what was still buffered when the reply finished. A piece taken already is not read
    // twice, so the count stays right.
    received.add(download->readAll());
    QCOMPARE(download->error(), QNetworkReply::NoError);
    QCOMPARE(received.bytes, size);
    QCOMPARE(received.firstMismatch, -1);
}

void TestFakeTV::delaysReplyWithoutBlockingOtherConnections() {
    // Long enough that the other connection's whole exchange fits in it under any load.
    tv_->setRoute("GET", "/slow", FakeReply::text("slow").withDelay(3000));
    tv_->setRoute("GET", "/fast", FakeReply::text("fast"));
    QElapsedTimer clock;
    // Started before the request is sent, so the measured time covers at least the whole delay.
    clock.start();
    std::unique_ptr<QNetworkReply> slow(start("GET", "/slow"));
    // The slow request has to be with the server first. Otherwise the fast one might be answered
    // before any delay has begun, and the test would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(tv_->requests().size(), 1, waitMs);

    const HttpResult fast = fetch("GET", "/fast");

    QCOMPARE(fast.body, "fast");
    // The fast exchange is over while the slow reply is still pending, so the delay did not hold
    // up the server as a whole.
    QVERIFY(!slow->isFinished());
    QTRY_VERIFY_WITH_TIMEOUT(slow->isFinished(), waitMs);
    QVERIFY(clock.elapsed() >= 3000);
    QCOMPARE(slow->readAll(), "slow");
}

void TestFakeTV::pacedTransfersArriveWholeAndNoFaster_data() {
    QTest::addColumn<bool>("upload");
    QTest::newRow("a reply the server sends") << false;
    QTest::newRow("a body the server reads") << true;
}

// 2 MiB at 128 KiB each 20 ms: at least 15 intervals, whatever the machine. Of a body, what the
// first read of the head brings along (at most 256 KiB) comes unpaced.
void TestFakeTV::pacedTransfersArriveWholeAndNoFaster() {
    QFETCH(bool, upload);
    constexpr qint64 size = 2 * 1024 * 1024;
    const Pace pace{128 * 1024, std::chrono::milliseconds(20)};
    // 2 MiB in pieces of 128 KiB are 16 pieces. The first needs no wait, which leaves 15
    // intervals, or 300 ms. For an upload up to 256 KiB, two pieces, come unpaced: 14 pieces
    // remain with 13 intervals between them, or 260 ms.
    const qint64 leastMs = (upload ? 13 : 15) * pace.interval.count();
    auto sunk = std::make_shared<GeneratedBodyCheck>();
    // Both routes are set in both rows; the row only decides which one is used.
    tv_->setPlannedRoute("PUT", "/api/files/upload", [sunk, pace](const RecordedRequest&) {
        return BodyPlan{.sink = [sunk](QByteArrayView piece) { sunk->add(piece); },
                        .reply =
                            [](const RecordedRequest& request) {
                                return FakeReply::text(QString::number(request.bodyLength));
                            },
                        .readPace = pace};
    });
    tv_->setRoute("GET", "/api/files/download", FakeReply::generated(size).paced(pace));
    QElapsedTimer clock;
    clock.start();

    const HttpResult result =
        upload ? fetch("PUT", "/api/files/upload", FakeReply::generatedBytes(0, size))
               : fetch("GET", "/api/files/download");

    QCOMPARE(result.status, 200);
    if (upload) {
        QCOMPARE(result.body, QByteArray::number(size));
        QCOMPARE(sunk->bytes, size);
        QCOMPARE(sunk->firstMismatch, -1);
    } else {
        QCOMPARE(result.body, FakeReply::generatedBytes(0, size));
    }
    // Only a lower bound: a busy machine can make the transfer slower but never faster than its
    // pace.
    QCOMPARE_GE(clock.elapsed(), leastMs);
}

void TestFakeTV::stallKeepsConnectionOpenWithoutAnswer() {
    tv_->setRoute("GET", "/api/info", FakeReply::text("info"));
    // Used up by the first request. If the server read on behind the stall, the second request
    // would reach the route and be answered with "info".
    tv_->enqueueReply("GET", "/api/info", FakeReply::stall());
    RawClient client(tv_->port());

    client.send("GET /api/info HTTP/1.1\r\n\r\nGET /api/info HTTP/1.1\r\n\r\n");

    QTRY_COMPARE_WITH_TIMEOUT(tv_->requests().size(), 1, waitMs);
    QTest::qWait(300);
    QVERIFY(client.isConnected());
    QCOMPARE(client.takeReceived(), QByteArray());
    // The second request stays unprocessed for as long as the first one's answer is outstanding.
    QCOMPARE(tv_->requests().size(), 1);
}

void TestFakeTV::stallHalfwayKeepsConnectionOpenAfterPartOfTheBody() {
    tv_->setRoute("GET", "/api/info", FakeReply::text("info"));
    // Sends the head with the full length of 10, then "0123", and then nothing more, so the client
    // is left waiting for 6 bytes.
    tv_->enqueueReply("GET", "/api/info", FakeReply::text("0123456789").stalledAfter(4));
    RawClient client(tv_->port());

    client.send("GET /api/info HTTP/1.1\r\n\r\nGET /api/info HTTP/1.1\r\n\r\n");

    const QByteArray partial = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                               "Content-Length: 10\r\n\r\n0123";
    QVERIFY(client.waitForBytes(partial.size()));
    QTest::qWait(300);
    // Whatever came late is read in too: nothing may have.
    QVERIFY(client.waitForBytes(partial.size()));
    QVERIFY(client.isConnected());
    QCOMPARE(client.takeReceived(), partial);
    QCOMPARE(tv_->requests().size(), 1);
}

void TestFakeTV::breaksConnectionAsScripted_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("close without reply") << FakeReply::closeWithoutReply() << QByteArray();
    QTest::newRow("close after a delay")
        << FakeReply::closeWithoutReply().withDelay(50) << QByteArray();
    // Raw bytes go out with no status line or headers around them, and the connection then closes.
    QTest::newRow("raw bytes") << FakeReply::raw("SSH-2.0-OpenSSH_9.2\r\n")
                               << QByteArray("SSH-2.0-OpenSSH_9.2\r\n");
    QTest::newRow("truncated body")
        << FakeReply::text("0123456789").truncatedAfter(4)
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Content-Length: 10\r\n\r\n0123");
    // Truncating at 0 still sends the whole head with the length of the full body; only the body
    // is missing.
    QTest::newRow("truncated before the body")
        << FakeReply::generated(1000).truncatedAfter(0)
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    // The position counts body bytes, not framing. With chunks of 4 and a cut at 6, the first
    // chunk goes out whole, and the second announces 4 bytes but breaks off after "45".
    QTest::newRow("truncated inside a chunk")
        << FakeReply::text("0123456789").chunked(4).truncatedAfter(6)
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n4\r\n45");
    // The cut falls on a chunk boundary: the chunk keeps its line end, but neither another size
    // line nor the closing zero-size chunk follows, so the body is still recognisably incomplete.
    QTest::newRow("truncated after a whole chunk")
        << FakeReply::text("01234567").chunked(4).truncatedAfter(4)
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n");
}

void TestFakeTV::breaksConnectionAsScripted() {
    QFETCH(FakeReply, reply);
    QFETCH(QByteArray, expected);
    tv_->setRoute("GET", "/api/files", reply);
    RawClient client(tv_->port());

    // A second request behind the first must not be answered on a connection that broke.
    client.send("GET /api/files HTTP/1.1\r\n\r\nGET /api/files HTTP/1.1\r\n\r\n");

    QVERIFY(client.waitUntilClosed());
    QCOMPARE(client.takeReceived(), expected);
    // The request that got the broken reply is recorded like any other; the one behind it is not.
    QCOMPARE(tv_->requests().size(), 1);
}

void TestFakeTV::clientSeesBrokenRepliesAsFailures_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("status");

    QTest::newRow("close without reply") << FakeReply::closeWithoutReply() << 0;
    QTest::newRow("raw bytes") << FakeReply::raw("not http at all\r\n\r\n") << 0;
    // The head arrives undamaged before the cut, so the client knows the status 200 and still
    // reports an error for the missing bytes.
    QTest::newRow("truncated") << FakeReply::generated(100000).truncatedAfter(5000) << 200;
}

void TestFakeTV::clientSeesBrokenRepliesAsFailures() {
    QFETCH(FakeReply, reply);
    QFETCH(int, status);
    tv_->setRoute("GET", "/api/files", reply);

    const HttpResult result = fetch("GET", "/api/files");

    QVERIFY(result.error != QNetworkReply::NoError);
    QVERIFY(result.error != QNetworkReply::TimeoutError);
    QCOMPARE(result.status, status);
}

void TestFakeTV::oneShotRepliesComeBeforeTheRoute() {
    tv_->setRoute("GET", "/api/move-status", FakeReply::text("route"));
    // Queued replies belong to one method and path and are used in the order they were added, each
    // for one request. The route answers once the queue is empty.
    tv_->enqueueReply("GET", "/api/move-status", FakeReply::empty(503));
    tv_->enqueueReply("GET", "/api/move-status", FakeReply::text("second"));
    // A queued reply works without a route. Once it is spent, the endpoint is unknown again and
    // answers 404.
    tv_->enqueueReply("GET", "/api/playback", FakeReply::text("once"));

    QCOMPARE(fetch("GET", "/api/move-status").status, 503);
    QCOMPARE(fetch("GET", "/api/move-status").body, "second");
    QCOMPARE(fetch("GET", "/api/move-status").body, "route");
    QCOMPARE(fetch("GET", "/api/move-status").body, "route");
    QCOMPARE(fetch("GET", "/api/playback").body, "once");
    QCOMPARE(fetch("GET", "/api/playback").status, 404);
}

void TestFakeTV::unknownEndpointsAnswer404WithEmptyBody_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");

    QTest::newRow("unknown path") << QByteArray("GET") << "/api/nothing";
    QTest::newRow("other method") << QByteArray("POST") << "/api/files";
    // Paths are matched exactly, so a slash at the end makes another endpoint.
    QTest::newRow("trailing slash") << QByteArray("GET") << "/api/files/";
    QTest::newRow("removed route") << QByteArray("GET") << "/api/removed";
}

void TestFakeTV::unknownEndpointsAnswer404WithEmptyBody() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    tv_->setRoute("GET", "/api/files", FakeReply::text("files"));
    tv_->setRoute("GET", "/api/removed", FakeReply::text("gone"));
    // Removing the route must discard this queued reply as well, or the "removed route" row would
    // get "queued" instead of a 404.
    tv_->enqueueReply("GET", "/api/removed", FakeReply::text("queued"));
    tv_->removeRoute("GET", "/api/removed");
    RawClient client(tv_->port());

    client.send(method + ' ' + path.toUtf8() + " HTTP/1.1\r\n\r\n");

    const QByteArray expected = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    QVERIFY(client.waitForBytes(expected.size()));
    QCOMPARE(client.takeReceived(), expected);
    // An unknown endpoint is an ordinary answer: the connection stays usable, unlike after a
    // malformed request.
    QVERIFY(client.isConnected());
    QCOMPARE(tv_->requests().size(), 1);
}

void TestFakeTV::refusesMalformedRequestsAndCloses_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("statusLine");

    const QByteArray badRequest = "HTTP/1.1 400 Bad Request";
    const QByteArray put = "PUT /api/files/upload HTTP/1.1\r\n";
    QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << badRequest;
    QTest::newRow("binary") << QByteArray::fromHex("16030102000100") + "\r\n\r\n" << badRequest;
    QTest::newRow("no version") << QByteArray("GET /api/files\r\n\r\n") << badRequest;
    QTest::newRow("unknown version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << badRequest;
    QTest::newRow("double blank") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << badRequest;
    QTest::newRow("absolute target") << QByteArray("GET http://tv/ HTTP/1.1\r\n\r\n") << badRequest;
    QTest::newRow("control in target") << QByteArray("GET /a\x01 HTTP/1.1\r\n\r\n") << badRequest;
    QTest::newRow("header without colon")
        << QByteArray("GET / HTTP/1.1\r\nHost\r\n\r\n") << badRequest;
    QTest::newRow("blank before colon")
        << QByteArray("GET / HTTP/1.1\r\nHost : tv\r\n\r\n") << badRequest;
    QTest::newRow("folded header")
        << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n  continued\r\n\r\n") << badRequest;
    // A lone CR is not a line end, so it counts as a control character inside the value.
    QTest::newRow("control in value")
        << QByteArray("GET / HTTP/1.1\r\nX-A: a\rb\r\n\r\n") << badRequest;
    QTest::newRow("length not a number") << put + "Content-Length: 12abc\r\n\r\n" << badRequest;
    QTest::newRow("negative length") << put + "Content-Length: -1\r\n\r\n" << badRequest;
    // Twenty digits, more than a 64-bit integer can hold: the number must be refused, not wrapped
    // round to a smaller one.
    QTest::newRow("oversized length") << put + "Content-Length: 99999999999999999999\r\n\r\n"
                                      << badRequest;
    // Two different lengths leave the end of the body undecided, so the server must not pick one
    // of them.
    QTest::newRow("two lengths") << put + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!"
                                 << badRequest;
    QTest::newRow("length and chunked")
        << put + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
        << badRequest;
    QTest::newRow("unknown coding") << put + "Transfer-Encoding: gzip\r\n\r\n" << badRequest;
    QTest::newRow("bad chunk size") << put + "Transfer-Encoding: chunked\r\n\r\nzz\r\n\r\n"
                                    << badRequest;
    // Common number parsers accept a leading plus sign, but a chunk size consists of hex digits
    // only.
    QTest::newRow("signed chunk size")
        << put + "Transfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n0\r\n\r\n"
        << badRequest;
    // Hex 1 followed by sixteen zeros is 2 to the power of 64, one more than the largest unsigned
    // 64-bit value.
    QTest::newRow("huge chunk size")
        << put + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n"
        << badRequest;
    // After the 5 announced bytes a line end is due, but the "!" comes instead.
    QTest::newRow("chunk longer than announced")
        << put + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello!\r\n0\r\n\r\n"
        << badRequest;
    QTest::newRow("head too large")
        << "GET / HTTP/1.1\r\nX-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n"
        << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    // The limit has to apply while the head is still incomplete; a server that checked only
    // finished heads would go on collecting bytes without end.
    QTest::newRow("endless head without line end")
        << "GET / HTTP/1.1\r\nX-Big: " + QByteArray(70 * 1024, 'a')
        << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
}

void TestFakeTV::refusesMalformedRequestsAndCloses() {
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, statusLine);
    // With routes for these targets, a request wrongly accepted would be answered with "root" or
    // "stored" and not with a 404 that might pass for a refusal.
    tv_->setRoute("GET", "/", FakeReply::text("root"));
    tv_->setRoute("PUT", "/api/files/upload", FakeReply::text("stored"));
    RawClient client(tv_->port());

    client.send(wire);

    QVERIFY(client.waitUntilClosed());
    // A refusal has an empty body and announces the close, so after it nothing more is read as a
    // further request.
    QCOMPARE(client.takeReceived(),
             statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // A refused request never becomes a record, even when its request line was in order and only
    // the body framing was wrong.
    QCOMPARE(tv_->requests().size(), 0);
    // The server itself lives on.
    QCOMPARE(fetch("GET", "/").body, "root");
}

void TestFakeTV::standaloneProgramPairsAndServesLibrary() {
    // The program is looked for beside the test's own executable. Where it was not built, the test
    // is skipped rather than failed.
    const QString program = QCoreApplication::applicationDirPath() + "/faketv";
    if (!QFileInfo(program).isExecutable())
        QSKIP("the faketv program is not built next to this test");
    QProcess process;
    // Port 0 lets the system choose a free one, so the program's first output line is where the
    // test learns the address.
    process.start(program, {"--port", "0", "--host", "127.0.0.1", "--code", "042"});
    QVERIFY(process.waitForStarted(waitMs));
    // Waits for a complete line, so that readLine() cannot return half of one.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    const QString line = QString::fromUtf8(process.readLine());
    // The whole line has to match, line end included, because other programs may read it the same
    // way; the captured group is the base URL.
    const QRegularExpressionMatch match =
        QRegularExpression(R"(^faketv listening on (http://127\.0\.0\.1:\d+)\n$)").match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    QCOMPARE(process.readLine(), "faketv pairing code: 042\n");
    const QUrl base(match.captured(1));

    // The base URL has no path, so the relative reference resolves to "/api/mac/auth/verify".
    QNetworkRequest verifyRequest(base.resolved(QUrl("api/mac/auth/verify?code=042")));
    verifyRequest.setRawHeader("X-Yoxa-Client-Id", "mac-test");
    const HttpResult verified = awaitReply(network_->post(verifyRequest, QByteArray()));
    QNetworkRequest statusRequest(base.resolved(QUrl("api/mac/auth/status")));
    statusRequest.setRawHeader("X-Yoxa-Client-Id", "mac-test");
    // The token from the verify reply goes into the status request together with the same client
    // id, just as a paired client would send them.
    statusRequest.setRawHeader("X-Yoxa-Auth-Token", verified.header("X-Yoxa-Auth-Token"));
    const HttpResult status = awaitReply(network_->get(statusRequest));
    const HttpResult info =
        awaitReply(network_->get(QNetworkRequest(base.resolved(QUrl("api/info")))));
    const HttpResult files =
        awaitReply(network_->get(QNetworkRequest(base.resolved(QUrl("api/files")))));
    // All replies are copied by now, so the program is ended before the checks. A failing check
    // leaves the function at once and would skip an orderly end placed after it.
    process.terminate();
    QVERIFY(process.waitForFinished(waitMs));

    QCOMPARE(verified.status, 200);
    QVERIFY(!verified.header("X-Yoxa-Auth-Token").isEmpty());
    QCOMPARE(verified.header("X-Yoxa-Auth-Expires-In"), "3600");
    QCOMPARE(status.status, 200);
    // The body is compared as JSON, so spacing and the order of keys do not matter here.
    QCOMPARE(QJsonDocument::fromJson(status.body).object().value("authorized"), true);
    QVERIFY(!QJsonDocument::fromJson(info.body).object().value("name").toString().isEmpty());
    const QJsonObject library = QJsonDocument::fromJson(files.body).object();
    QVERIFY(!library.value("files").toArray().isEmpty());
    QVERIFY(!library.value("videos").toArray().isEmpty());
    QVERIFY(library.value("storage").isObject());
    // Every video is one of the listed files, as on a real TV.
    QStringList fileNames;
    for (const QJsonValue& file : library.value("files").toArray())
        fileNames.append(file["name"].toString());
    for (const QJsonValue& video : library.value("videos").toArray())
        QVERIFY2(fileNames.contains(video["name"].toString()),
                 qPrintable(video["name"].toString()));
}

// Provides main() with a QCoreApplication, whose event loop the sockets and waits depend on, and
// without any GUI. The .moc include below it is needed because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFakeTV)
#include "test_faketv.moc"
