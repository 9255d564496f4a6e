/*
 * Tests the request routine that fetches a JSON record from a TV, mostly over real connections to
 * a fake TV. A request carries a client id and, if one is stored for that address, an auth token.
 * From the reply the routine takes a new token, then judges the status, and finally decodes the
 * body; a failure at some step surfaces as an exception with a kind and a text. The tests follow
 * that path and add time limits, cancellation, bounded memory and the building of URLs. Tokens are
 * stored per base URL, so a test selects its TV before it stores one.
 */
#include "client/PairingStatusResponse.h"
#include "client/RemoteDeviceInfo.h"
#include "client/UploadStatusResponse.h"
#include "faketv/FakeTV.h"
#include "model/Text.h"
#include "support/AwaitTask.h"
#include "support/EndlessBody.h"
#include "support/FakeTVThread.h"
#include "support/ProcessMemory.h"
#include "support/TestModel.h"
#include "support/WhenRequested.h"

#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <limits>
#include <qcoro/qcorotask.h>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;
using namespace Qt::StringLiterals;

namespace {

const QString kInfoPath = QStringLiteral("/api/info");

// Takes the address from the selected TV, so a device has to be selected first.
QUrl infoURL(const TestModel& t) {
    return ApiUrl::make(t.baseURL(), QStringLiteral("api/info"));
}

// Runs one fetch of the TV information to its end and returns the error text,
// or an empty text on success.
QString fetchInfoError(TestModel& t, double timeout = 5.0, CancellationToken cancel = {}) {
    try {
        // awaitTask runs the fetch to its end and passes on the exception thrown inside it.
        awaitTask(
            ModelTestAccess::fetchJSON<RemoteDeviceInfo>(*t.model, infoURL(t), timeout, cancel));
        return {};
    } catch (const RequestError& error) {
        // A failed HTTP status arrives here as well, since UploadFailure is caught as a
        // RequestError.
        return error.text();
    }
}

// Takes over a task that may already be running, which lets a caller start the fetch, do something
// else and collect the error later.
RequestError::Kind errorKindOf(QCoro::Task<RemoteDeviceInfo> fetch) {
    try {
        // A task cannot be copied, so it is moved into the wait.
        awaitTask(std::move(fetch));
    } catch (const RequestError& error) {
        return error.kind();
    }
    return RequestError::Kind::HttpStatus; // not reached in these tests
}

RequestError::Kind fetchInfoErrorKind(TestModel& t, double timeout = 5.0,
                                      CancellationToken cancel = {}) {
    return errorKindOf(
        ModelTestAccess::fetchJSON<RemoteDeviceInfo>(*t.model, infoURL(t), timeout, cancel));
}

// The smallest useful answer: a name is enough for the record to decode.
FakeReply okInfo() {
    return FakeReply::json(QJsonObject{{"name", "TV"}});
}

} // namespace

class RequestRoutineTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }
    void init() { clearSettings(); }

    void fetchDecodesTheRecordAndSendsBothHeaders() {
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        // The third argument is the lifetime in seconds.
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok-1"), 3600, t.baseURL());
        tv.setRoute("GET", kInfoPath, okInfo());

        const auto info =
            awaitTask(ModelTestAccess::fetchJSON<RemoteDeviceInfo>(*t.model, infoURL(t), 5.0));
        QCOMPARE(info.name, std::optional<QString>(QStringLiteral("TV")));
        const RecordedRequest request = tv.requests().last();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("X-Yoxa-Client-Id"),
                 ModelTestAccess::controlClientId(*t.model).toUtf8());
        QCOMPARE(request.header("X-Yoxa-Auth-Token"), QByteArray("tok-1"));
    }

    void aBlankStoredTokenIsNotSent() {
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        // Writes to the credential store directly, under the key for this TV, so that the blank
        // value is in place when the request is built.
        t.credentials->write(QStringLiteral("dwex.authToken.v1.") +
                                 ModelTestAccess::endpointKey(t.baseURL()),
                             QStringLiteral("   "));
        tv.setRoute("GET", kInfoPath, okInfo());
        QCOMPARE(fetchInfoError(t), QString());
        QVERIFY(tv.requests().last().hasHeader("X-Yoxa-Client-Id"));
        // A token of blanks counts as none: the header is left out instead of being sent empty.
        QVERIFY(!tv.requests().last().hasHeader("X-Yoxa-Auth-Token"));
    }

    void errorMessages_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("404 empty") << 404 << QByteArray() << "Upload failed (HTTP 404).";
        // The text under the error key is preferred to the body as a whole and loses its outer
        // blanks.
        QTest::newRow("TV error text trimmed")
            << 500 << QByteArray(R"({"error":"  Disk busy  "})") << "Disk busy";
        // A blank error text is passed over in favour of the whole body. That is trimmed at its
        // ends, while the blanks inside the JSON stay.
        QTest::newRow("blank error gives whole body")
            << 500 << QByteArray(R"( {"error":"  "} )") << R"({"error":"  "})";
        QTest::newRow("plain text body") << 403 << QByteArray("\n Forbidden \n") << "Forbidden";
        // The bytes ff and fe cannot occur in UTF-8, so the body is not shown at all.
        QTest::newRow("invalid UTF-8 body falls back to status")
            << 500 << QByteArray("\xff\xfe bad") << "Upload failed (HTTP 500).";
        QTest::newRow("blank body") << 502 << QByteArray(" \r\n") << "Upload failed (HTTP 502).";
        // This status has a fixed text of its own, used here because the body is empty.
        QTest::newRow("401") << 401 << QByteArray()
                             << "Pairing required: enter the 3-digit code shown on TV.";
        QTest::newRow("408") << 408 << QByteArray()
                             << "Upload failed: transfer timed out before completion.";
        QTest::newRow("413") << 413 << QByteArray()
                             << "Upload failed: file is too large for the current upload target.";
        QTest::newRow("429") << 429 << QByteArray()
                             << "Too many auth attempts. Wait before trying again.";
        QTest::newRow("504") << 504 << QByteArray()
                             << "Upload failed: transfer timed out before completion.";
        QTest::newRow("507") << 507 << QByteArray()
                             << "Upload failed: not enough free space on target storage.";
        QTest::newRow("JSON without error key")
            << 500 << QByteArray(R"({"ok":false})") << R"({"ok":false})";
        // The shift gives 8 MiB of filler after the first line break.
        const QByteArray page = "<!DOCTYPE html>\r\n<html>" + QByteArray(8 << 20, 'x');
        QTest::newRow("8 MiB page gives its first line") << 500 << page << "<!DOCTYPE html>";
        // The limit includes the ellipsis: one character fewer than kMessageLineLength is kept and
        // the ellipsis takes the last place.
        QTest::newRow("8 MiB on one line is cut")
            << 500 << QByteArray(8 << 20, 'x')
            << QString(text::kMessageLineLength - 1, u'x') + u'\u2026';
        // The zero byte, the escape character and U+202E are dropped, but the printable "[2J"
        // after the escape stays. The _ba suffix keeps the leading zero byte, which would end a
        // plain C string. The literal is split because the "e" of "expired" would otherwise be
        // read as part of the hex escape.
        QTest::newRow("control and direction characters go")
            << 401
            << "\0Session\x1b[2J token \xe2\x80\xae"
               "expired\r\nline 2"_ba
            << "Session[2J token expired";
        QTest::newRow("TV error text's first line")
            << 507 << QByteArray(R"({"error":"Disk full\n  at store.c:9"})") << "Disk full";
        // Decoded, the error text consists of two characters that are dropped, so nothing is left
        // of it. The whole body is shown instead, where both still stand as plain escape
        // sequences.
        QTest::newRow("error text of control characters gives whole body")
            << 500 << QByteArray(R"({"error":"\u0000\u202e"})") << R"({"error":"\u0000\u202e"})";
        // Nothing printable remains of this body, so the status supplies the text.
        QTest::newRow("body of control characters falls back to status")
            << 502 << "\0\x1b\xe2\x80\xae\x07"_ba
            << "Upload failed (HTTP 502).";
    }
    void errorMessages() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QCOMPARE(ModelTestAccess::apiErrorMessage(status, body), message);
    }

    void aFailedStatusThrowsItsMessageOverTheWire() {
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        tv.setRoute("GET", kInfoPath, FakeReply::json(QJsonObject{{"error", " Disk busy "}}, 500));
        try {
            awaitTask(ModelTestAccess::fetchJSON<RemoteDeviceInfo>(*t.model, infoURL(t), 5.0));
            // Reached when no exception was thrown; without it the test would pass on a fetch that
            // succeeded.
            QFAIL("a 500 must throw");
        } catch (const UploadFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Disk busy"));
            QCOMPARE(failure.statusCode(), 500);
        }
    }

    void tokenCapture_data() {
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<QString>("storedToken"); // empty: nothing stored afterwards
        QTest::addColumn<qint64>("lifetimeSec");
        using H = HeaderList;
        QTest::newRow("pair") << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", "3600"}}
                              << "new" << qint64(3600);
        // Header names in HTTP do not depend on case.
        QTest::newRow("names in other case")
            << H{{"x-yoxa-auth-token", "new"}, {"X-YOXA-AUTH-EXPIRES-IN", "3600"}} << "new"
            << qint64(3600);
        QTest::newRow("blanks around both")
            << H{{"X-Yoxa-Auth-Token", "  new  "}, {"X-Yoxa-Auth-Expires-In", "  3600 "}} << "new"
            << qint64(3600);
        QTest::newRow("plus sign")
            << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", "+120"}} << "new"
            << qint64(120);
        // The whole value has to be a number. A bad lifetime does not leave the old token in
        // place: it is removed.
        QTest::newRow("unit suffix removes")
            << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", "3600s"}} << ""
            << qint64(0);
        QTest::newRow("exponent removes")
            << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", "1e3"}} << ""
            << qint64(0);
        QTest::newRow("empty expiry removes")
            << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", ""}} << "" << qint64(0);
        QTest::newRow("negative removes")
            << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", "-5"}} << "" << qint64(0);
        // A lifetime has to be at least one second to be accepted.
        QTest::newRow("zero removes")
            << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", "0"}} << "" << qint64(0);
        QTest::newRow("inner blank removes")
            << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", "36 00"}} << ""
            << qint64(0);
        // The value exceeds 2^63 - 1 and so cannot be read as a number of seconds.
        QTest::newRow("beyond 64 bits removes")
            << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", "99999999999999999999"}}
            << "" << qint64(0);
        // The number itself still fits, but turned into milliseconds and added to the clock it
        // would overflow, so the expiry is held at the largest value.
        QTest::newRow("expiry that overflows the clock keeps the largest expiry")
            << H{{"X-Yoxa-Auth-Token", "new"}, {"X-Yoxa-Auth-Expires-In", "9223372036854775807"}}
            << "new" << std::numeric_limits<qint64>::max();
        // The two headers count as a pair. One without the other removes the stored token, just as
        // a malformed value does.
        QTest::newRow("token alone removes") << H{{"X-Yoxa-Auth-Token", "new"}} << "" << qint64(0);
        QTest::newRow("expiry alone removes")
            << H{{"X-Yoxa-Auth-Expires-In", "3600"}} << "" << qint64(0);
        QTest::newRow("blank token removes")
            << H{{"X-Yoxa-Auth-Token", "   "}, {"X-Yoxa-Auth-Expires-In", "3600"}} << ""
            << qint64(0);
        // A reply that mentions neither header changes nothing, so the old token keeps its 600
        // seconds.
        QTest::newRow("neither keeps the old token") << H{} << "old" << qint64(600);
    }
    void tokenCapture() {
        QFETCH(HeaderList, headers);
        QFETCH(QString, storedToken);
        QFETCH(qint64, lifetimeSec);
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        // Starts with a stored token, so that "removed" and "left alone" give different results.
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("old"), 600, t.baseURL());
        FakeReply reply = okInfo();
        for (const auto& [name, value] : headers)
            reply = reply.withHeader(name, value);
        tv.setRoute("GET", kInfoPath, reply);

        // The fetch succeeds whatever the token headers hold; they affect the store and not the
        // result.
        QCOMPARE(fetchInfoError(t), QString());
        QCOMPARE(ModelTestAccess::storedAuthToken(*t.model, t.baseURL()).value_or(QString()),
                 storedToken);
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        // No token means an expiry of 0. Otherwise the lifetime is compared by division first, so
        // the test's own multiplication cannot overflow: 3600 gives the clock plus 3,600,000 ms.
        const qint64 expectedExpiry = storedToken.isEmpty() ? 0
                                      : lifetimeSec > (largest - *t.nowMs) / 1000
                                          ? largest
                                          : *t.nowMs + lifetimeSec * 1000;
        QCOMPARE(ModelTestAccess::storedAuthTokenExpiryMs(*t.model, t.baseURL()), expectedExpiry);
    }

    void theNextRequestGoesOutWithoutARemovedToken() {
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("old"), 600, t.baseURL());
        // The queued reply answers the first request and the route the second. Its token comes
        // without a lifetime, which removes the stored one.
        tv.enqueueReply("GET", kInfoPath, okInfo().withHeader("X-Yoxa-Auth-Token", "x"));
        tv.setRoute("GET", kInfoPath, okInfo());
        QCOMPARE(fetchInfoError(t), QString());
        QCOMPARE(fetchInfoError(t), QString());
        // The first request was sent before the removal and still carries the old token.
        QCOMPARE(tv.requests().first().header("X-Yoxa-Auth-Token"), QByteArray("old"));
        QVERIFY(!tv.requests().last().hasHeader("X-Yoxa-Auth-Token"));
    }

    void aTokenOnAFailedReplyIsStoredBeforeTheStatusTest() {
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        tv.setRoute("GET", kInfoPath,
                    FakeReply::text(QStringLiteral("nope"), 500)
                        .withHeader("X-Yoxa-Auth-Token", "fresh")
                        .withHeader("X-Yoxa-Auth-Expires-In", "300"));
        // The status still makes the fetch fail, with the body as its text; the token that came
        // along is stored all the same.
        QCOMPARE(fetchInfoError(t), QStringLiteral("nope"));
        QCOMPARE(ModelTestAccess::storedAuthToken(*t.model, t.baseURL()),
                 std::optional<QString>("fresh"));
    }

    void unauthorizedReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("statusLine");
        QTest::newRow("401 naming the token")
            << 401 << QByteArray("Session token expired") << "Session token expired";
        QTest::newRow("401 naming pairing in other case")
            << 401 << QByteArray("PAIRING needed ") << "PAIRING needed";
        QTest::newRow("401 whose text carries control characters")
            << 401 << "\0Session\x1b token\xe2\x80\xae expired\r\n\x1b[2J"_ba
            << "Session token expired";
        // The text mentions neither pairing nor a token, so the status line stays. The pairing
        // itself is dropped as in the other rows.
        QTest::newRow("401 without either word leaves the line")
            << 401 << QByteArray("Forbidden") << "unchanged";
        QTest::newRow("401 without body names pairing")
            << 401 << QByteArray() << "Pairing required: enter the 3-digit code shown on TV.";
        QTest::newRow("429 without body")
            << 429 << QByteArray() << "Too many auth attempts. Wait before trying again.";
        // For a 429 the text needs no particular word to be shown.
        QTest::newRow("429 with text") << 429 << QByteArray(" Slow down ") << "Slow down";
    }
    void unauthorizedReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, statusLine);
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        // Token, pairing flag and status line are filled beforehand, so that each change made by
        // the reply can be seen.
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), 3600, t.baseURL());
        ModelTestAccess::set(t.model->isControlPaired, true);
        t.model->setStatusMessage(QStringLiteral("unchanged"));
        tv.setRoute("GET", kInfoPath, FakeReply::json(body, status));

        QVERIFY(!fetchInfoError(t).isEmpty());
        // A 401 or 429 clears the pairing as a whole: the flag, the validity of a code, the token
        // and its expiry.
        QVERIFY(!t.model->isControlPaired());
        QVERIFY(t.model->requiresControlPairing());
        QVERIFY(!t.model->pairingCodeValidUntil());
        QVERIFY(!ModelTestAccess::storedAuthToken(*t.model, t.baseURL()));
        QCOMPARE(ModelTestAccess::storedAuthTokenExpiryMs(*t.model, t.baseURL()), 0);
        QCOMPARE(t.model->statusMessage(), statusLine);
    }

    // The reply acts on the selected TV and not on the address that sent it: the selected TV loses
    // its token and pairing, and the token of the answering one stays.
    void anUnauthorizedReplyFromAnotherTVUnpairsTheSelectedOne() {
        FakeTV selected;
        FakeTV other;
        QVERIFY(selected.listen());
        QVERIFY(other.listen());
        TestModel t;
        t.selectTV(selected);
        const QUrl otherBase = other.baseUrl();
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("selected-token"), 3600,
                                        t.baseURL());
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("other-token"), 3600, otherBase);
        ModelTestAccess::set(t.model->isControlPaired, true);
        other.setRoute("GET", kInfoPath, FakeReply::empty(401));

        try {
            awaitTask(ModelTestAccess::fetchJSON<RemoteDeviceInfo>(
                *t.model, ApiUrl::make(otherBase, QStringLiteral("api/info")), 5.0));
            // Makes the test fail if the 401 does not throw; the empty handler below merely
            // swallows the expected exception.
            QFAIL("a 401 must throw");
        } catch (const UploadFailure&) {
        }
        QVERIFY(!ModelTestAccess::storedAuthToken(*t.model, t.baseURL()));
        QCOMPARE(ModelTestAccess::storedAuthToken(*t.model, otherBase),
                 std::optional<QString>("other-token"));
        QVERIFY(!t.model->isControlPaired());
        QVERIFY(t.model->requiresControlPairing());
    }

    void transportFailures_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<int>("kind");
        QTest::newRow("close without reply")
            << FakeReply::closeWithoutReply() << int(RequestError::Kind::BadServerResponse);
        QTest::newRow("bytes that are not HTTP") << FakeReply::raw("SSH-2.0-OpenSSH_9.2\r\n\r\n")
                                                 << int(RequestError::Kind::BadServerResponse);
        // The connection ends before the announced body is complete, which is reported as a lost
        // connection and not as bad JSON.
        QTest::newRow("closed mid-body")
            << okInfo().withBody(QByteArray(4000, ' ')).truncatedAfter(100)
            << int(RequestError::Kind::ConnectionLost);
        // One byte more than the default bound allows.
        QTest::newRow("body beyond the bound")
            << FakeReply::generated(HttpTransport::kDefaultMaxBodyBytes + 1)
            << int(RequestError::Kind::ReplyTooLarge);
        QTest::newRow("not JSON") << FakeReply::json(QByteArray("{name: TV"))
                                  << int(RequestError::Kind::CouldNotDecode);
        // Well-formed JSON, but a list where an object is expected.
        QTest::newRow("JSON of another shape")
            << FakeReply::json(QByteArray(R"(["TV"])")) << int(RequestError::Kind::CouldNotDecode);
    }
    void transportFailures() {
        QFETCH(FakeReply, reply);
        QFETCH(int, kind);
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        ModelTestAccess::storeAuthToken(*t.model, QStringLiteral("tok"), 3600, t.baseURL());
        // Each reply also offers a token, so the check below can tell whether a failed transfer
        // was allowed to change the store.
        tv.setRoute("GET", kInfoPath,
                    reply.withHeader("X-Yoxa-Auth-Token", "other")
                        .withHeader("X-Yoxa-Auth-Expires-In", "9"));
        QCOMPARE(int(fetchInfoErrorKind(t)), kind);
        // A reply that arrives whole but does not decode may already have delivered its token, so
        // those rows are left out. The others must keep the old one.
        if (kind != int(RequestError::Kind::CouldNotDecode))
            QCOMPARE(ModelTestAccess::storedAuthToken(*t.model, t.baseURL()),
                     std::optional<QString>("tok"));
    }

    // The refusal comes from the main thread while Qt's network thread goes on reading: only a
    // bounded read buffer keeps a body without end from filling memory while the main thread is
    // busy.
    void anEndlessBodyIsRefusedWithinBoundedMemory() {
        // The TV runs on a thread of its own, because the main thread is about to be blocked and
        // could not serve it.
        FakeTVThread server;
        EndlessBody body;
        server.run([&body](FakeTV& tv) { tv.setRoute("GET", kInfoPath, body.reply()); });
        TestModel t;
        t.selectTV(server.tv());
        // Taken before the fetch starts, so the growth measured is that of the transfer.
        const ResidentPeak peak;

        // The task starts running at once, so the request is under way before anything awaits it.
        QCoro::Task<RemoteDeviceInfo> fetch =
            ModelTestAccess::fetchJSON<RemoteDeviceInfo>(*t.model, infoURL(t), 30.0);
        // Holds up the main thread while data keeps coming. The 512 MiB given here lie far above
        // the growth accepted below, so an unbounded buffer would exceed that limit.
        QVERIFY(body.blockWhileTheTVSends(qint64(512) << 20, std::chrono::seconds(1)));

        QCOMPARE(int(errorKindOf(std::move(fetch))), int(RequestError::Kind::ReplyTooLarge));
        // The limit is 200 MiB, written in KiB.
        QVERIFY2(peak.stayedBelowKiB(200 * 1024),
                 qPrintable(QStringLiteral("memory peaked %1 KiB higher").arg(peak.growthKiB())));
    }

    void aRefusedConnectionIsNoConnection() {
        quint16 closedPort = 0;
        {
            // Listening for a moment yields a port number that was free. The block then destroys
            // the TV, so nothing answers on that port.
            FakeTV probe;
            QVERIFY(probe.listen());
            closedPort = probe.port();
        }
        TestModel t;
        TVEndpoint endpoint{.name = "Gone", .host = "127.0.0.1", .port = closedPort};
        // The endpoint is set directly, since there is no longer a TV that could be selected.
        ModelTestAccess::set(t.model->selectedDevice, std::optional<TVEndpoint>(endpoint));
        QCOMPARE(fetchInfoErrorKind(t), RequestError::Kind::NoConnection);
    }

    void aStalledReplyTimesOutAndDoesNotReadAsCancelled() {
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        tv.setRoute("GET", kInfoPath, FakeReply::stall());
        QElapsedTimer clock;
        clock.start();
        // The limit is given in seconds, here 0.3. The text proves that the routine keeps its own
        // time limit apart from a cancellation.
        QCOMPARE(fetchInfoError(t, 0.3), QStringLiteral("The request timed out."));
        // Far above any load, far below the 60-second default the given limit replaces.
        QVERIFY2(clock.elapsed() < 20'000, "the inactivity limit must end the request");
    }

    void cancellingAbortsTheRequestInFlight() {
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        tv.setRoute("GET", kInfoPath, FakeReply::stall());
        CancellationToken cancel;
        // Cancels once the request has reached the TV, so it is truly in flight. The lambda holds
        // a copy of the token; copies share one state, which is why the fetch notices.
        whenRequested(tv, kInfoPath, [cancel] { cancel.cancel(); });
        QCOMPARE(fetchInfoErrorKind(t, 30.0, cancel), RequestError::Kind::Cancelled);
        // The request went out once and was not repeated after the cancellation.
        QCOMPARE(tv.requests().size(), 1);
    }

    void aCancelledTokenFailsLaterRequestsWithoutSendingThem() {
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        tv.setRoute("GET", kInfoPath, okInfo());
        CancellationToken cancel;
        // Cancelled before the fetch begins, which must then fail without touching the network.
        cancel.cancel();
        QCOMPARE(fetchInfoErrorKind(t, 5.0, cancel), RequestError::Kind::Cancelled);
        // Gives a request sent by mistake the time to be recorded before the list is checked.
        QTest::qWait(50);
        QVERIFY(tv.requests().isEmpty());
    }

    void anOptionalRecordAcceptsNull() {
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        // The blanks around null are legal JSON, and for an optional record null means "no value"
        // instead of a decoding error.
        tv.setRoute("GET", "/api/upload-status", FakeReply::json(QByteArray(" null ")));
        const auto status =
            awaitTask(ModelTestAccess::fetchJSON<std::optional<UploadStatusResponse>>(
                *t.model, ApiUrl::make(t.baseURL(), QStringLiteral("api/upload-status")), 3.0));
        QVERIFY(!status);
    }

    void queryItemsReachTheTVExactly_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("space") << "My Movie.mp4";
        // A plus sent as it is could be read as a blank at the other end.
        QTest::newRow("plus") << "a+b.mkv";
        QTest::newRow("ampersand and equals") << "Tom & Jerry=1.mp4";
        QTest::newRow("hash and question mark") << "Part #2?.mp4";
        QTest::newRow("percent") << "100% real.mp4";
        // The percent sign itself has to be encoded, giving a%252Fb, or the TV would decode the
        // name to a/b.
        QTest::newRow("encoded slash stays text") << "a%2Fb.mp4";
        QTest::newRow("slash") << "dir/evil.mp4";
        QTest::newRow("NFC") << QString::fromUtf8("Caf\xc3\xa9.mp4");
        // An "e" followed by a combining accent looks like the row above but has other bytes. Both
        // must arrive unchanged, without being normalized.
        QTest::newRow("NFD") << QString::fromUtf8("Cafe\xcc\x81.mp4");
        QTest::newRow("emoji") << QString::fromUtf8("\xf0\x9f\x8e\xac film.mp4");
    }
    void queryItemsReachTheTVExactly() {
        QFETCH(QString, name);
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        // An empty object is enough here, because the test looks at the recorded request and not
        // at the decoded record.
        tv.setRoute("GET", "/api/files/stream", FakeReply::json(QJsonObject{}));
        const QUrl url = ApiUrl::make(t.baseURL(), QStringLiteral("api/files/stream"),
                                      {{QStringLiteral("name"), name}, {"n", "2"}});
        awaitTask(ModelTestAccess::fetchJSON<RemoteDeviceInfo>(*t.model, url, 5.0));
        const RecordedRequest request = tv.requests().last();
        // A question mark, hash or slash in the name must not reach into the path.
        QCOMPARE(request.path, QStringLiteral("/api/files/stream"));
        // Exactly two items show that an ampersand in the name did not split it.
        QCOMPARE(request.queryItems.size(), 2);
        QCOMPARE(request.queryValue(QStringLiteral("name")), name);
        QCOMPARE(request.queryValue(QStringLiteral("n")), QStringLiteral("2"));
    }

    void hostsThatWouldChangeTheURLShapeAreRefused_data() {
        QTest::addColumn<QString>("host");
        // Read as a URL, the part before the @ would be a user name and the rest the host.
        QTest::newRow("user info") << "evil@127.0.0.1";
        QTest::newRow("path") << "127.0.0.1/api";
        QTest::newRow("query") << "127.0.0.1?x=1";
        QTest::newRow("fragment") << "tv#x";
        QTest::newRow("blank") << "tv name";
        QTest::newRow("empty") << "";
    }
    void hostsThatWouldChangeTheURLShapeAreRefused() {
        QFETCH(QString, host);
        // The result is an optional that stays empty for such a host, so no URL to some other
        // place is formed.
        QVERIFY(!ApiUrl::base(host, 8080));
    }

    void plainAndIPv6HostsMakeBaseURLs() {
        // The host comes back in lower case, as host names do not depend on case.
        QCOMPARE(ApiUrl::base(QStringLiteral("Living-Room.local"), 8080)->toString(),
                 QStringLiteral("http://living-room.local:8080"));
        // The brackets keep the colons of the address apart from the one before the port, and port
        // 80 is written out although it is the default for HTTP.
        QCOMPARE(ApiUrl::base(QStringLiteral("fe80::1"), 80)->toString(),
                 QStringLiteral("http://[fe80::1]:80"));
    }
};

// Supplies the event loop that the sockets, timers and awaited tasks run on, without a GUI.
QTEST_GUILESS_MAIN(RequestRoutineTest)
#include "test_request_routine.moc"
