// The stateful fake TV over real sockets, as the desktop's HTTP client sees it, with a clock the
// test moves.

#include "faketv/FakeTV.h"
#include "faketv/StatefulTV.h"
#include "faketv/TVLibrary.h"
#include "support/TVHttpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <memory>

namespace {

constexpr int waitMs = TVHttpClient::waitMs;
// An arbitrary but fixed start, so that every expected time can be computed exactly. The clock
// moves only when a test changes nowMs_.
constexpr qint64 startMs = 1'700'000'000'000;
const QString rightCode = QStringLiteral("123");
const QString wrongCode = QStringLiteral("124");
constexpr qint64 tokenLifetimeSec = 900;
constexpr qint64 codeValiditySec = 300;
// Shared by the TV's configuration and the expected progress, so 1500 ms is exactly half of a
// move.
constexpr qint64 moveDurationMs = 3000;

const QString bunny = QStringLiteral("Big Buck Bunny.mp4");
const QString bunnySubtitle = QStringLiteral("Big Buck Bunny.en.srt");
const QString sintel = QStringLiteral("Sintel (2010).mkv");
// Must match the size that the TV's built-in library gives this video; the progress figures of the
// move test derive from it.
constexpr qint64 bunnyBytes = 276134947;

using Query = TVHttpClient::Query;
using Reply = TVHttpClient::Reply;
using Desktop = TVHttpClient::Desktop;

// One step of a series of code checks: after `afterSec` more seconds, `code` is answered with
// `status`.
struct CodeStep {
    // Counted from the step before, not from the start of the series: steps of 20, 20 and 19 end
    // at 59 s.
    qint64 afterSec;
    QString code;
    int status;
};

// What a control request presents in place of its own valid token. The test turns each value into
// a token, or for ExpiredToken into a clock change.
enum class Credential { None, WrongToken, OtherClientsToken, ExpiredToken };

// Gives an empty object when the name is not listed, which the delete test uses to see that a
// video is gone.
QJsonObject videoEntry(const QJsonObject& listing, const QString& name) {
    for (const QJsonValue& video : listing.value("videos").toArray()) {
        if (video["name"] == name)
            return video.toObject();
    }
    return {};
}

// The program is looked for in the test's own directory, so the tests that need it skip themselves
// when it was not built there.
QString programPath() {
    return QCoreApplication::applicationDirPath() + "/faketv";
}

// A short write counts as a failure. The file is closed on return, so a program started later
// reads all of the content.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList fileNames(const QJsonObject& listing) {
    QStringList names;
    for (const QJsonValue& file : listing.value("files").toArray())
        names.append(file["name"].toString());
    return names;
}

} // namespace

// Lets QtTest carry these types in data columns. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(CodeStep)
Q_DECLARE_METATYPE(Credential)

class TestStatefulTV : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void routesGoWithTheTV();

    void codeChecksAnswer_data();
    void codeChecksAnswer();
    void statusAnswersPerClientAndToken_data();
    void statusAnswersPerClientAndToken();
    void controlWithoutValidTokenIsRefused_data();
    void controlWithoutValidTokenIsRefused();

    void deleteRemovesTheFileAndItsVideo();
    void moveProgressesWithTheClockThenCompletes();
    void movesThatCannotStartAreRefused_data();
    void movesThatCannotStartAreRefused();
    void scriptedMoveStatusesComeInOrderAndTheLastStays();
    void thumbnailIsJpegForKnownVideosOnly_data();
    void thumbnailIsJpegForKnownVideosOnly();

    void libraryFromJsonFillsInVideoDetails();
    void malformedLibrariesAreRefused_data();
    void malformedLibrariesAreRefused();

    void programTakesNameCodeAndLibrary();
    void programServesMediaInItsModes();
    void programRefusesBadOptions_data();
    void programRefusesBadOptions();

private:
    StatefulTV::Config testConfig();
    void startTV(StatefulTV::Config config);
    Reply checkCode(const Desktop& desktop, const QString& code);
    Desktop pairedDesktop(const QByteArray& clientId = "mac-a");
    QJsonObject listing();
    QJsonObject moveStatus();
    void advanceMs(qint64 ms) { nowMs_ += ms; }
    void startProgram(QProcess& process, const QStringList& arguments);

    // Declared before the TV, whose clock reads it, and so destroyed after it. For the same reason
    // server_ stands before tv_, which is built on a reference to it.
    qint64 nowMs_ = startMs;
    std::unique_ptr<FakeTV> server_;
    std::unique_ptr<StatefulTV> tv_;
    std::unique_ptr<TVHttpClient> client_;
};

void TestStatefulTV::init() {
    // Each data row starts at the same moment with a new TV, so no wrong codes, tokens or moves
    // carry over from the row before.
    nowMs_ = startMs;
    // The client has to exist before startTV, which sets its base address.
    client_ = std::make_unique<TVHttpClient>();
    startTV(testConfig());
}

void TestStatefulTV::cleanup() {
    // Taken down in the reverse order of their making, the TV before the server it was given.
    client_.reset();
    tv_.reset();
    server_.reset();
}

StatefulTV::Config TestStatefulTV::testConfig() {
    StatefulTV::Config config;
    config.pairingCode = rightCode;
    config.tokenLifetimeSec = tokenLifetimeSec;
    config.codeValiditySec = codeValiditySec;
    config.moveDurationMs = moveDurationMs;
    // Reads the member at each call, so moving nowMs_ takes effect in a running TV at once. The
    // captured pointer ties the configuration to this test object.
    config.clock = [this] { return nowMs_; };
    return config;
}

// Replaces any running server and TV, and can be called again in the middle of a test. Tokens from
// the earlier TV should not be reused afterwards.
void TestStatefulTV::startTV(StatefulTV::Config config) {
    // The old TV goes first, because the next assignment destroys the server it refers to.
    tv_.reset();
    server_ = std::make_unique<FakeTV>();
    // A failure here returns from this helper only; the calling test function goes on unless it
    // checks for itself.
    QVERIFY(server_->listen());
    tv_ = std::make_unique<StatefulTV>(*server_, std::move(config));
    // Set again each time, since the new server has an address of its own.
    client_->setBaseUrl(server_->baseUrl());
}

// The code travels as a query parameter. The desktop's client id is what matters here; its token
// may still be empty, as before a first pairing.
Reply TestStatefulTV::checkCode(const Desktop& desktop, const QString& code) {
    return client_->send("POST", "/api/mac/auth/verify", {{"code", code}}, desktop);
}

// Pairs with the right code at the current clock time, so the token's 900 s run from this call.
Desktop TestStatefulTV::pairedDesktop(const QByteArray& clientId) {
    return client_->pair(clientId, rightCode);
}

QJsonObject TestStatefulTV::listing() {
    return client_->send("GET", "/api/files").json();
}

QJsonObject TestStatefulTV::moveStatus() {
    return client_->send("GET", "/api/move-status").json();
}

void TestStatefulTV::routesGoWithTheTV() {
    // The server is still listening at this point, so the 404 shows that the TV took its routes
    // with it, not that the connection failed.
    tv_.reset();
    QCOMPARE(client_->send("GET", "/api/info").status, 404);

    // The other way round, the TV must not touch the server that is gone.
    startTV(testConfig());
    // Destroyed in the opposite order to cleanup. The test passes if the TV's destructor gets
    // through this without a crash.
    server_.reset();
    tv_.reset();
}

void TestStatefulTV::codeChecksAnswer_data() {
    QTest::addColumn<QList<CodeStep>>("steps");

    // With 0 s to wait, repeated copies of this step all fall at the same moment.
    const CodeStep wrong{0, wrongCode, 401};
    QTest::newRow("right code") << QList<CodeStep>{{0, rightCode, 200}};
    QTest::newRow("wrong code") << QList<CodeStep>{wrong};
    // The attempts fall at 0, 20, 40 and 59 s. The first is still inside the minute, so three
    // wrong codes already count and the fourth is turned away.
    QTest::newRow("fourth wrong code within a minute")
        << QList<CodeStep>{wrong, {20, wrongCode, 401}, {20, wrongCode, 401}, {19, wrongCode, 429}};
    // The third wrong code at 0 s starts a cooldown of 30 s. At 29 s even the right code gets 429,
    // so the cooldown is checked before the code.
    QTest::newRow("right code during the cooldown")
        << QList<CodeStep>{wrong, wrong, wrong, {29, rightCode, 429}};
    // The cooldown's end is exclusive: at exactly 30 s the code is looked at again.
    QTest::newRow("right code once the cooldown is over")
        << QList<CodeStep>{wrong, wrong, wrong, {30, rightCode, 200}};
    // All three old attempts are less than a minute old at 30 s, yet they no longer count: it
    // takes three new wrong codes before the next 429.
    QTest::newRow("after the cooldown the count starts afresh") << QList<CodeStep>{
        wrong, wrong, wrong, {30, wrongCode, 401}, wrong, wrong, {0, wrongCode, 429}};
    // The attempts fall at 0, 30, 61, 62 and 62 s. By 61 s the first has left the minute, so the
    // fourth finds only two before it and gets 401; the fifth finds those at 30, 61 and 62 s and
    // gets 429.
    QTest::newRow("wrong codes spread over more than a minute")
        << QList<CodeStep>{wrong,
                           {30, wrongCode, 401},
                           {31, wrongCode, 401},
                           {1, wrongCode, 401},
                           {0, wrongCode, 429}};
    // Without the fresh start, the last step would be the fourth wrong code within a minute and
    // get 429.
    QTest::newRow("right code starts the count afresh")
        << QList<CodeStep>{wrong, wrong, {0, rightCode, 200}, wrong, wrong};
}

void TestStatefulTV::codeChecksAnswer() {
    QFETCH(const QList<CodeStep>, steps);
    const Desktop desktop{"mac-a", {}};

    for (qsizetype i = 0; i < steps.size(); ++i) {
        // The clock moves before the request, so a step's delay counts towards its own answer.
        advanceMs(steps[i].afterSec * 1000);
        const Reply reply = checkCode(desktop, steps[i].code);

        const QByteArray step = "step " + QByteArray::number(i);
        // A row holds several steps, so the message names the one that failed, counted from 0.
        QVERIFY2(reply.status == steps[i].status,
                 step + " answered " + QByteArray::number(reply.status));
        if (reply.status == 200) {
            QVERIFY2(!reply.header("X-Yoxa-Auth-Token").isEmpty(), step);
            QCOMPARE(reply.header("X-Yoxa-Auth-Expires-In"), QByteArray::number(tokenLifetimeSec));
        } else if (reply.status == 401) {
            QCOMPARE(reply.json(), (QJsonObject{{"ok", false}, {"error", "Wrong pairing code"}}));
        } else {
            // What follows the opening words is left open, so the text may go on to say more, such
            // as a waiting time.
            QVERIFY2(reply.json()["error"].toString().startsWith("Too many attempts"), reply.body);
            QVERIFY(reply.header("X-Yoxa-Auth-Token").isEmpty());
        }
    }
}

void TestStatefulTV::statusAnswersPerClientAndToken_data() {
    QTest::addColumn<QByteArray>("clientId");
    QTest::addColumn<bool>("sendsToken");
    QTest::addColumn<qint64>("afterMs");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("authorized");
    QTest::addColumn<qint64>("expiresInSec");

    // The desktop "mac-a" pairs at the start; its token lasts 900 s, the code's period 300 s.
    QTest::newRow("paired desktop with its token")
        << QByteArray("mac-a") << true << qint64(100'000) << false << true << qint64(800);
    // 500 ms of the 900 s are left. Rounding down would report 0 s for a token that still works.
    QTest::newRow("last moment of the token rounds up")
        << QByteArray("mac-a") << true << qint64(899'500) << false << true << qint64(1);
    // An unauthorized answer reports the time left for the pairing code instead of the token: 300
    // - 100 = 200 s.
    QTest::newRow("paired desktop without its token")
        << QByteArray("mac-a") << false << qint64(100'000) << false << false << qint64(200);
    // The token is valid but was given to "mac-a", so it authorizes no other client id.
    QTest::newRow("another desktop with that token")
        << QByteArray("mac-b") << true << qint64(0) << false << false << qint64(300);
    // At exactly 900 s the token has ended, not one moment later. That is also three whole code
    // periods, so a full 300 s remain for the new code.
    QTest::newRow("token run out, in a new code period")
        << QByteArray("mac-a") << true << qint64(900'000) << false << false << qint64(300);
    QTest::newRow("pairing cancelled")
        << QByteArray("mac-a") << true << qint64(0) << true << false << qint64(300);
}

void TestStatefulTV::statusAnswersPerClientAndToken() {
    QFETCH(const QByteArray, clientId);
    QFETCH(const bool, sendsToken);
    QFETCH(const qint64, afterMs);
    QFETCH(const bool, cancelled);
    QFETCH(const bool, authorized);
    QFETCH(const qint64, expiresInSec);
    // Always pairs as "mac-a", even in the row that then asks as "mac-b": that row needs a token
    // belonging to someone else.
    const Desktop paired = pairedDesktop("mac-a");
    QVERIFY(!paired.token.isEmpty());
    // Cancelled with the token itself, which the status request below then presents again.
    if (cancelled)
        QCOMPARE(client_->send("POST", "/api/mac/auth/cancel", {}, paired).status, 200);
    advanceMs(afterMs);

    const Reply reply = client_->send("GET", "/api/mac/auth/status", {},
                                      Desktop{clientId, sendsToken ? paired.token : QByteArray()});

    QCOMPARE(reply.status, 200);
    const QJsonObject status = reply.json();
    QCOMPARE(status["authorized"], authorized);
    QCOMPARE(status["requiresPairing"], !authorized);
    // Seconds left of the token if authorized, otherwise of the current code period; the rows
    // above give both kinds.
    QCOMPARE(status["expiresInSec"].toInteger(), expiresInSec);
    QCOMPARE(status["clientLabel"], "Yoxa Vodadereda");
    QVERIFY(!status["message"].toString().isEmpty());
    // Only the code check hands out tokens: a status with one header would sign the desktop out.
    QVERIFY(reply.header("X-Yoxa-Auth-Token").isNull());
    // A null value means that the header is not there at all, whereas an empty check would also
    // accept a header without a value.
    QVERIFY(reply.header("X-Yoxa-Auth-Expires-In").isNull());
}

void TestStatefulTV::controlWithoutValidTokenIsRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<Query>("query");
    QTest::addColumn<Credential>("credential");

    // Both requests would succeed with a valid token, so a refusal can only come from the
    // credential.
    const Query deleteQuery{{"name", bunny}};
    const Query moveQuery{{"name", bunny}, {"target", "usb"}};
    QTest::newRow("delete without token") << "/api/files/delete" << deleteQuery << Credential::None;
    QTest::newRow("delete with a wrong token")
        << "/api/files/delete" << deleteQuery << Credential::WrongToken;
    QTest::newRow("delete with another desktop's token")
        << "/api/files/delete" << deleteQuery << Credential::OtherClientsToken;
    QTest::newRow("move without token") << "/api/files/move" << moveQuery << Credential::None;
    QTest::newRow("move with an expired token")
        << "/api/files/move" << moveQuery << Credential::ExpiredToken;
}

void TestStatefulTV::controlWithoutValidTokenIsRefused() {
    QFETCH(const QString, path);
    QFETCH(const Query, query);
    QFETCH(const Credential, credential);
    // Both desktops are paired in every row, so the TV holds valid tokens at the time and still
    // has to refuse the request.
    const Desktop other = pairedDesktop("mac-b");
    Desktop desktop = pairedDesktop("mac-a");
    switch (credential) {
    case Credential::None:
        desktop.token.clear();
        break;
    case Credential::WrongToken:
        desktop.token = "0123456789abcdef";
        break;
    case Credential::OtherClientsToken:
        desktop.token = other.token;
        break;
    case Credential::ExpiredToken:
        // Exactly the lifetime, the first moment at which the token no longer counts.
        advanceMs(tokenLifetimeSec * 1000);
        break;
    }
    // Taken after the credential is prepared, so that only the refused request lies between the
    // two listings.
    const QJsonObject before = listing();

    const Reply reply = client_->send("POST", path, query, desktop);

    QCOMPARE(reply.status, 401);
    QCOMPARE(reply.json(),
             (QJsonObject{{"ok", false}, {"error", "Pairing required: invalid token"}}));
    // Long enough for a move to finish, so one that started in spite of the 401 would show in the
    // listing as well as in the status.
    advanceMs(moveDurationMs);
    QCOMPARE(listing(), before);
    QCOMPARE(moveStatus()["state"], "IDLE");
}

void TestStatefulTV::deleteRemovesTheFileAndItsVideo() {
    const Desktop desktop = pairedDesktop();
    // The built-in library has two subtitles for this video, English and German. The count is
    // checked first so that the drop to 1 below means something.
    QCOMPARE(videoEntry(listing(), bunny)["subtitleCount"], 2);

    const Reply subtitleDeleted =
        client_->send("POST", "/api/files/delete", {{"name", bunnySubtitle}}, desktop);
    QCOMPARE(subtitleDeleted.status, 200);
    QCOMPARE(subtitleDeleted.json(), (QJsonObject{{"ok", true}}));
    // The subtitle count follows the files: deleting one of the two subtitles lowers it without
    // touching the video.
    QCOMPARE(videoEntry(listing(), bunny)["subtitleCount"], 1);

    QCOMPARE(client_->send("POST", "/api/files/delete", {{"name", bunny}}, desktop).status, 200);
    const QJsonObject after = listing();
    QVERIFY(!fileNames(after).contains(bunny));
    // The listing names a video in two places, "files" and "videos", and a delete has to clear
    // both.
    QVERIFY(videoEntry(after, bunny).isEmpty());
    // The video's other subtitle is a file of its own and stays.
    QVERIFY(fileNames(after).contains("Big Buck Bunny.de.srt"));

    // The token is still valid, so the second delete gets past the pairing check and fails on the
    // name: 404, not 401.
    const Reply again = client_->send("POST", "/api/files/delete", {{"name", bunny}}, desktop);
    QCOMPARE(again.status, 404);
    QCOMPARE(again.json()["ok"], false);
    QVERIFY(!again.json()["error"].toString().isEmpty());
}

void TestStatefulTV::moveProgressesWithTheClockThenCompletes() {
    const Desktop desktop = pairedDesktop();
    // Kept apart from nowMs_, because every expected time below is measured from the start of the
    // move.
    const qint64 movedAtMs = nowMs_;
    const Reply started =
        client_->send("POST", "/api/files/move", {{"name", bunny}, {"target", "usb"}}, desktop);
    QCOMPARE(started.status, 200);

    for (const qint64 elapsedMs : {qint64(0), qint64(1500), qint64(2999)}) {
        // Set from the start of the move rather than advanced, so the elapsed times in the list do
        // not add up.
        nowMs_ = movedAtMs + elapsedMs;
        const QJsonObject status = moveStatus();
        QCOMPARE(status["state"], "MOVING");
        QCOMPARE(status["fileName"], bunny);
        QCOMPARE(status["totalBytes"].toInteger(), bunnyBytes);
        // Whole-number division rounds down: at 1500 ms, 276134947 * 1500 / 3000 gives 138067473
        // bytes. Multiplying first matters, since 1500 / 3000 alone would be 0.
        QCOMPARE(status["movedBytes"].toInteger(), bunnyBytes * elapsedMs / moveDurationMs);
        QCOMPARE(status["progressPercent"].toDouble(), 100.0 * elapsedMs / moveDurationMs);
        // The speed is the same throughout the move: 276134947 * 1000 / 3000 gives 92044982 bytes
        // per second.
        QCOMPARE(status["speedBytesPerSec"].toInteger(), bunnyBytes * 1000 / moveDurationMs);
        QCOMPARE(status["updatedAtMs"].toInteger(), nowMs_);
        // The video stays at its old place up to the last millisecond; there is no state between
        // the two.
        QCOMPARE(videoEntry(listing(), bunny)["storageLocation"], "INTERNAL");
    }

    // The move ends by the clock, whether or not anyone asked for its status.
    nowMs_ = movedAtMs + moveDurationMs;
    // The listing is asked before the status on purpose, so that a move completed only by a status
    // request would fail here.
    QCOMPARE(videoEntry(listing(), bunny)["storageLocation"], "USB");
    const QJsonObject completed = moveStatus();
    QCOMPARE(completed["state"], "COMPLETED");
    QCOMPARE(completed["message"], "Moved Big Buck Bunny.mp4 to USB");
    QCOMPARE(completed["movedBytes"].toInteger(), bunnyBytes);
    // The time at which the move ended, not the time of asking, which is what keeps later answers
    // identical.
    QCOMPARE(completed["updatedAtMs"].toInteger(), movedAtMs + moveDurationMs);
    // Asked again later, it is the same status, so the desktop applies it once.
    advanceMs(10'000);
    QCOMPARE(moveStatus(), completed);

    // And back again.
    QCOMPARE(
        client_->send("POST", "/api/files/move", {{"name", bunny}, {"target", "internal"}}, desktop)
            .status,
        200);
    advanceMs(moveDurationMs);
    QCOMPARE(moveStatus()["message"], "Moved Big Buck Bunny.mp4 to internal storage");
    QCOMPARE(videoEntry(listing(), bunny)["storageLocation"], "INTERNAL");
}

// The name has to come first in each query, because the test takes the first parameter's value as
// the file name.
void TestStatefulTV::movesThatCannotStartAreRefused_data() {
    QTest::addColumn<Query>("query");
    QTest::addColumn<bool>("anotherMoveRuns");
    QTest::addColumn<int>("status");

    QTest::newRow("unknown video")
        << Query{{"name", "Missing.mp4"}, {"target", "usb"}} << false << 404;
    QTest::newRow("a subtitle is no video")
        << Query{{"name", bunnySubtitle}, {"target", "usb"}} << false << 404;
    // The video exists and could move, so the 400 rows fail on the target alone.
    QTest::newRow("unknown target") << Query{{"name", bunny}, {"target", "dvd"}} << false << 400;
    QTest::newRow("target not in lower case")
        << Query{{"name", bunny}, {"target", "USB"}} << false << 400;
    QTest::newRow("no target") << Query{{"name", bunny}} << false << 400;
    QTest::newRow("already on the target")
        << Query{{"name", sintel}, {"target", "usb"}} << false << 409;
    // This video is on USB, as the row above shows, so moving it to internal storage would be fine
    // by itself. The 409 comes from the other move.
    QTest::newRow("another move runs")
        << Query{{"name", sintel}, {"target", "internal"}} << true << 409;
}

void TestStatefulTV::movesThatCannotStartAreRefused() {
    QFETCH(const Query, query);
    QFETCH(const bool, anotherMoveRuns);
    QFETCH(const int, status);
    const Desktop desktop = pairedDesktop();
    // The clock stands still from here on, so this move is still running when the refused one
    // arrives.
    if (anotherMoveRuns)
        QCOMPARE(
            client_->send("POST", "/api/files/move", {{"name", bunny}, {"target", "usb"}}, desktop)
                .status,
            200);

    const Reply reply = client_->send("POST", "/api/files/move", query, desktop);

    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json()["ok"], false);
    QVERIFY(!reply.json()["error"].toString().isEmpty());
    // A refused move must not appear in the status. While another move runs, the status keeps
    // naming that one.
    QVERIFY(moveStatus()["fileName"] != query.first().second);
}

void TestStatefulTV::scriptedMoveStatusesComeInOrderAndTheLastStays() {
    const QJsonObject moving{{"state", "MOVING"}, {"fileName", "a.mp4"}, {"movedBytes", 5},
                             {"totalBytes", 10},  {"message", ""},       {"updatedAtMs", 1}};
    const QJsonObject failed{{"state", "FAILED"}, {"fileName", "a.mp4"},    {"movedBytes", 5},
                             {"totalBytes", 10},  {"message", "Disk full"}, {"updatedAtMs", 2}};
    // Each status request takes the next scripted answer, whatever the clock says, and the last
    // one is repeated from then on.
    tv_->scriptMoveStatuses({moving, failed});

    QCOMPARE(moveStatus(), moving);
    QCOMPARE(moveStatus(), failed);
    QCOMPARE(moveStatus(), failed);

    // An empty script ends the scripting, and the TV's own state shows again: no move was ever
    // started, so it is idle.
    tv_->scriptMoveStatuses({});
    QCOMPARE(moveStatus()["state"], "IDLE");
}

void TestStatefulTV::thumbnailIsJpegForKnownVideosOnly_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");

    QTest::newRow("video") << bunny << 200;
    QTest::newRow("subtitle") << bunnySubtitle << 404;
    QTest::newRow("unknown file") << "Missing.mp4" << 404;
}

void TestStatefulTV::thumbnailIsJpegForKnownVideosOnly() {
    QFETCH(const QString, name);
    QFETCH(const int, status);
    const Desktop desktop = pairedDesktop();

    // Client id and token go in the query here, not through the client's desktop argument as in
    // the other requests.
    const Reply reply = client_->send("GET", "/api/thumbnail",
                                      {{"name", name},
                                       {"clientId", QString::fromUtf8(desktop.clientId)},
                                       {"authToken", QString::fromUtf8(desktop.token)}});

    QCOMPARE(reply.status, status);
    if (status != 200)
        return;
    QCOMPARE(reply.header("Content-Type"), "image/jpeg");
    // Data that cannot be decoded as JPEG gives a null image of size 0 x 0, so the size check
    // covers the decoding too.
    const QImage image = QImage::fromData(reply.body, "JPEG");
    QCOMPARE(image.size(), QSize(320, 180));
}

void TestStatefulTV::libraryFromJsonFillsInVideoDetails() {
    // "Film.mkv" has no entry under "videos", so its details must be worked out; "Given.mp4" has
    // one, whose values must win. The lower-case "video" and "usb" must be accepted as well.
    const QByteArray listingJson = R"({
      "files": [
        {"name": "Film.mkv", "kind": "video", "sizeBytes": 1000},
        {"name": "Film.srt", "kind": "SUBTITLE", "sizeBytes": 10},
        {"name": "Film.en.srt", "kind": "SUBTITLE", "sizeBytes": 10},
        {"name": "Filmmaker.srt", "kind": "SUBTITLE", "sizeBytes": 10},
        {"name": "Given.mp4", "kind": "VIDEO", "sizeBytes": 2000, "lastModifiedMs": 5}
      ],
      "videos": [
        {"name": "Given.mp4", "displayName": "Given Title", "subtitleCount": 7,
         "storageLocation": "usb"}
      ],
      "storage": {"usedBytes": 1, "totalBytes": 3, "freeBytes": 2}
    })";
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(listingJson);
    // Closing writes the content out for the reader. The file itself stays on disk until the
    // QTemporaryFile is destroyed.
    file.close();
    QString error;
    std::optional<TVLibrary> library = TVLibrary::fromFile(file.fileName(), error);
    QVERIFY2(library, qPrintable(error));
    StatefulTV::Config config = testConfig();
    config.library = *std::move(library);
    // Replaces the TV from init, so any pairing has to happen after this line.
    startTV(std::move(config));

    const QJsonObject served = listing();

    // "Film.srt" and "Film.en.srt" count as its subtitles, "Filmmaker.srt" does not: sharing the
    // first letters is not enough. The title is the name without its extension, and the place
    // defaults to internal.
    QCOMPARE(videoEntry(served, "Film.mkv"), (QJsonObject{{"name", "Film.mkv"},
                                                          {"displayName", "Film"},
                                                          {"sizeBytes", 1000},
                                                          {"subtitleCount", 2},
                                                          {"storageLocation", "INTERNAL"}}));
    // The given count of 7 stands although no subtitle file is listed for this video. Size and
    // modification time come from its entry under "files".
    QCOMPARE(videoEntry(served, "Given.mp4"), (QJsonObject{{"name", "Given.mp4"},
                                                           {"displayName", "Given Title"},
                                                           {"sizeBytes", 2000},
                                                           {"subtitleCount", 7},
                                                           {"storageLocation", "USB"},
                                                           {"lastModifiedMs", 5}}));
    QCOMPARE(served["storage"], QJsonDocument::fromJson(listingJson)["storage"]);
    QVERIFY(!served.contains("usbStorage"));
    // Without a USB drive there is nowhere to move to.
    const Reply move = client_->send("POST", "/api/files/move",
                                     {{"name", "Film.mkv"}, {"target", "usb"}}, pairedDesktop());
    // Name, target and token are all valid, so this is a conflict with the TV's state and not a
    // bad request.
    QCOMPARE(move.status, 409);
}

// The texts are compared in full. An index in them counts from 0, so files[1] is the second entry.
void TestStatefulTV::malformedLibrariesAreRefused_data() {
    QTest::addColumn<QByteArray>("listingJson");
    QTest::addColumn<QString>("error");

    // An empty "videos" list does not make up for it: "files" is the part that is required.
    QTest::newRow("no files") << QByteArray(R"({"videos": []})") << R"("files" must be a list)";
    QTest::newRow("file without size")
        << QByteArray(R"({"files": [{"name": "a.mp4", "kind": "VIDEO"}]})")
        << R"(files[0]: "sizeBytes" is missing)";
    QTest::newRow("fractional size")
        << QByteArray(R"({"files": [{"name": "a.mp4", "kind": "VIDEO", "sizeBytes": 1.5}]})")
        << R"(files[0]: "sizeBytes" must be a whole number)";
    // The error points at the repetition, not at the first entry, even though the sizes differ.
    QTest::newRow("same name twice")
        << QByteArray(R"({"files": [{"name": "a", "kind": "OTHER", "sizeBytes": 1},
                                    {"name": "a", "kind": "OTHER", "sizeBytes": 2}]})")
        << R"(files[1]: "a" is listed twice)";
    // The name is listed, but as a subtitle. Being in "files" is not enough for an entry under
    // "videos".
    QTest::newRow("video that is no listed video file")
        << QByteArray(R"({"files": [{"name": "a.srt", "kind": "SUBTITLE", "sizeBytes": 1}],
                          "videos": [{"name": "a.srt", "displayName": "A"}]})")
        << R"(videos[0]: "a.srt" is not a listed video file)";
}

void TestStatefulTV::malformedLibrariesAreRefused() {
    QFETCH(const QByteArray, listingJson);
    QFETCH(const QString, error);
    QString reported;

    // All the rows are valid JSON, so the refusal comes from the library's own checks and not from
    // the parser.
    QVERIFY(!TVLibrary::fromJson(QJsonDocument::fromJson(listingJson).object(), reported));

    QCOMPARE(reported, error);
}

// Points the client at the address that the program's first line gives.
void TestStatefulTV::startProgram(QProcess& process, const QStringList& arguments) {
    process.start(programPath(), arguments);
    QVERIFY(process.waitForStarted(waitMs));
    // Waits for a whole line, so that readLine cannot return the first half of one.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    // The pattern covers the entire line with its line break, so any extra output fails the match.
    // The captured part is the address with the port, known only once the program runs.
    const QRegularExpressionMatch listening =
        QRegularExpression(R"(^faketv listening on (http://127\.0\.0\.1:\d+)\n$)")
            .match(QString::fromUtf8(process.readLine()));
    QVERIFY(listening.hasMatch());
    client_->setBaseUrl(QUrl(listening.captured(1)));
}

void TestStatefulTV::programTakesNameCodeAndLibrary() {
    if (!QFileInfo(programPath()).isExecutable())
        QSKIP("the faketv program is not built next to this test");
    QTemporaryFile libraryFile;
    QVERIFY(libraryFile.open());
    libraryFile.write(R"({"files": [{"name": "Only.mp4", "kind": "VIDEO", "sizeBytes": 42}]})");
    libraryFile.close();
    QProcess process;
    startProgram(process,
                 {"--name", "Bedroom TV", "--code", "007", "--library", libraryFile.fileName()});
    // A failed check inside startProgram returns from that helper only, so the test has to stop
    // itself before it talks to an address that was never set.
    if (QTest::currentTestFailed())
        return;
    // The pairing code comes on a second line, which may arrive later than the first and needs its
    // own wait. The leading zeros of "007" must survive, so the code is text and not a number.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), waitMs);
    QCOMPARE(process.readLine(), "faketv pairing code: 007\n");

    const Reply info = client_->send("GET", "/api/info");
    const Reply verified = checkCode(Desktop{"mac-a", {}}, "007");
    const QJsonObject files = listing();
    // The answers are already held in local variables, so the program is stopped before any
    // comparison below can end the test early.
    process.terminate();
    QVERIFY(process.waitForFinished(waitMs));

    QCOMPARE(info.json()["name"], "Bedroom TV");
    QCOMPARE(verified.status, 200);
    // An exact comparison: the given library replaces the built-in one instead of adding to it.
    QCOMPARE(fileNames(files), QStringList{"Only.mp4"});
}

void TestStatefulTV::programServesMediaInItsModes() {
    if (!QFileInfo(programPath()).isExecutable())
        QSKIP("the faketv program is not built next to this test");
    // 500 bytes here and 800 for the trailer, with different text, so that one served in place of
    // the other cannot pass.
    const QByteArray clip = QByteArray("clip ").repeated(100);
    const QByteArray trailer = QByteArray("trailer ").repeated(100);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFile(folder.filePath("Clip.mp4"), clip));
    QVERIFY(writeFile(folder.filePath("trailer.bin"), trailer));
    QProcess process;
    // Uses both forms of --media: a folder, whose files keep their names, and NAME=PATH, which
    // serves "trailer.bin" under another name.
    startProgram(process, {"--code", rightCode, "--media", folder.path(), "--media",
                           "Trailer.mkv=" + folder.filePath("trailer.bin"), "--stream-ignore-range",
                           "--download-mode", "unknown-length"});
    if (QTest::currentTestFailed())
        return;

    const Desktop desktop = pairedDesktop();
    // Asks for the first two bytes only. As the program was told to ignore ranges, the answer must
    // be 200 with all 500 bytes, not 206.
    const Reply probe = client_->send("GET", "/api/files/stream", {{"name", "Clip.mp4"}}, desktop,
                                      {{"Range", "bytes=0-1"}});
    const Reply download =
        client_->send("GET", "/api/files/download", {{"name", "Trailer.mkv"}}, desktop);
    const QStringList names = fileNames(listing());
    process.terminate();
    QVERIFY(process.waitForFinished(waitMs));

    QCOMPARE(probe.status, 200);
    QCOMPARE(probe.body, clip);
    QCOMPARE(download.status, 200);
    // In this mode the size is not announced, so the body comparison below is what shows that the
    // download arrived whole.
    QVERIFY(download.header("Content-Length").isNull());
    QCOMPARE(download.body, trailer);
    QVERIFY(names.contains("Clip.mp4"));
    QVERIFY(names.contains("Trailer.mkv"));
    // Unlike --library, --media adds to the built-in library, whose videos are still listed.
    QVERIFY(names.contains(bunny));
}

void TestStatefulTV::programRefusesBadOptions_data() {
    // The second column is a piece of text that the error output must contain: the option at
    // fault, or the path that could not be read.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("code of two digits") << QStringList{"--code", "12"} << "--code";
    QTest::newRow("code with a letter") << QStringList{"--code", "12a"} << "--code";
    QTest::newRow("library that cannot be read")
        << QStringList{"--library", "/nonexistent/library.json"} << "/nonexistent/library.json";
    QTest::newRow("unknown upload fault")
        << QStringList{"--fail-upload", "explode"} << "--fail-upload";
    QTest::newRow("upload fault without its argument")
        << QStringList{"--fail-upload", "close-at"} << "--fail-upload";
    QTest::newRow("upload fault with a bad argument")
        << QStringList{"--fail-upload", "refuse:soon"} << "--fail-upload";
    QTest::newRow("status delay that is no number")
        << QStringList{"--upload-status-delay", "soon"} << "--upload-status-delay";
    // Directories cannot be created under /proc, whichever user runs the test.
    QTest::newRow("storage that cannot be made")
        << QStringList{"--storage", "/proc/no/such/storage"} << "--storage";
    QTest::newRow("unknown download mode")
        << QStringList{"--download-mode", "sometimes"} << "--download-mode";
    QTest::newRow("media that is neither NAME=PATH nor a folder")
        << QStringList{"--media", "/nonexistent/clip.mp4"} << "--media";
    // The path is the test's own executable, a file that surely exists, so only the empty name can
    // be the reason.
    QTest::newRow("media with an empty name")
        << QStringList{"--media", "=" + QCoreApplication::applicationFilePath()} << "--media";
    QTest::newRow("media file that cannot be read")
        << QStringList{"--media", "Clip.mp4=/nonexistent/clip.mp4"} << "/nonexistent/clip.mp4";
}

void TestStatefulTV::programRefusesBadOptions() {
    QFETCH(const QStringList, arguments);
    QFETCH(const QString, complaint);
    if (!QFileInfo(programPath()).isExecutable())
        QSKIP("the faketv program is not built next to this test");
    QProcess process;

    process.start(programPath(), arguments);

    // A program that accepted the options would keep serving, and this wait would then run out and
    // fail the test.
    QVERIFY(process.waitForFinished(waitMs));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(complaint));
    // Nothing on standard output means that no listening line was printed, so a caller waiting for
    // an address is not misled.
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestStatefulTV)
#include "test_stateful_tv.moc"
