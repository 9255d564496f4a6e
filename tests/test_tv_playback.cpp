// The stateful fake TV's player, stream and download over real sockets, as the desktop's HTTP
// client and a media player see them, with a clock the test moves.

#include "faketv/FakeReply.h"
#include "faketv/FakeTV.h"
#include "faketv/StatefulTV.h"
#include "faketv/TVLibrary.h"
#include "support/TVHttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QTest>
#include <memory>

namespace {

using Query = TVHttpClient::Query;
using Reply = TVHttpClient::Reply;
using Desktop = TVHttpClient::Desktop;

// The clock's value at the start of each test; init() sets it back.
constexpr qint64 startMs = 1'700'000'000'000;
const QString code = QStringLiteral("123");

// Its length is known to the player and its bytes are generated.
const QString film = QStringLiteral("Film.mkv");
// Has to equal the size of Film.mkv in the listing below, because the expected ranges and lengths
// are worked out from it.
constexpr qint64 filmBytes = 1000;
constexpr qint64 filmDurationMs = 60'000;
// Of unknown length.
const QString shortFilm = QStringLiteral("Short.mp4");
const QString subtitle = QStringLiteral("Film.en.srt");
// The accented letters, spaces, & and # all need percent-encoding in a Content-Disposition header.
const QString oddName = QStringLiteral("Été & Co #1.mkv");
// Served from a file on disk that the library did not list.
const QString mediaName = QStringLiteral("Real.mp4");
// Unknown to the TV until a test uploads it.
const QString uploadName = QStringLiteral("Uploaded.mp4");

// The library that init() loads. It holds sizes but no contents, and the kind decides whether an
// entry can be played.
constexpr QByteArrayView listingJson = R"({
  "files": [
    {"name": "Film.mkv", "kind": "VIDEO", "sizeBytes": 1000},
    {"name": "Short.mp4", "kind": "VIDEO", "sizeBytes": 500},
    {"name": "Film.en.srt", "kind": "SUBTITLE", "sizeBytes": 10},
    {"name": "Été & Co #1.mkv", "kind": "VIDEO", "sizeBytes": 20}
  ]
})";

// Unlike the generated pattern, so that bytes from the wrong source show.
QByteArray bytesCountingDown(qsizetype size) {
    // The array starts uninitialized, and the loop writes each byte: 255, 254 and so on down to 0,
    // then 255 again at index 256.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(255 - i % 256);
    return bytes;
}

const QByteArray mediaBytes = bytesCountingDown(3000);
// 15 bytes repeated 20 times, 300 in all.
const QByteArray uploadBytes = QByteArray("uploaded video ").repeated(20);

// Puts the command word first and the parameters after it, as query items of the POST.
Query command(const QString& word, const Query& parameters = {}) {
    return Query{{"command", word}} + parameters;
}

Query play(const QString& name) {
    return command("play", {{"name", name}});
}

// Returns a list and not a single id, so that two selected tracks, or none, show up in a
// comparison. A value that is no array gives an empty list.
QStringList selectedTrackIds(const QJsonValue& tracks) {
    QStringList ids;
    for (const QJsonValue& track : tracks.toArray()) {
        if (track["selected"].toBool())
            ids.append(track["id"].toString());
    }
    return ids;
}

// Turns the empty string that stands for "none" in the tables into an empty list, the form
// selectedTrackIds returns.
QStringList idOrNone(const QString& id) {
    return id.isEmpty() ? QStringList() : QStringList{id};
}

// A name that isn't listed gives an empty object. Its sizeBytes then reads as 0, so the caller's
// comparison fails.
QJsonObject listedFile(const QJsonObject& listing, const QString& name) {
    for (const QJsonValue& file : listing["files"].toArray()) {
        if (file["name"] == name)
            return file.toObject();
    }
    return {};
}

// Where a request carries its token, and whose token it is.
enum class Credential { None, WrongQueryToken, OtherClientsQueryToken, QueryItems, Headers };
// Where the bytes of a served file come from.
enum class Source { Generated, MediaFile, Upload };

} // namespace

// Makes these types usable as test data columns. The macro specializes a Qt template, so it has to
// stand outside the namespace above.
Q_DECLARE_METATYPE(Credential)
Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(TVMedia::DownloadMode)

class TestTVPlayback : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandsChangeThePlayer_data();
    void commandsChangeThePlayer();
    void commandsThatCannotRunAreRefused_data();
    void commandsThatCannotRunAreRefused();
    void positionRunsWithTheClockAtItsSpeed();
    void scriptedStateIsServedAsItIs();

    void endpointsRefuseUnpairedRequests_data();
    void endpointsRefuseUnpairedRequests();
    void streamTakesTheTokenAsHeaderOrQueryItems_data();
    void streamTakesTheTokenAsHeaderOrQueryItems();
    void streamAnswersRanges_data();
    void streamAnswersRanges();
    void streamAndDownloadSendTheFilesBytes_data();
    void streamAndDownloadSendTheFilesBytes();
    void unknownFilesAreNotFound_data();
    void unknownFilesAreNotFound();
    void downloadModes_data();
    void downloadModes();

private:
    // Sends as the paired desktop_. Tests that need another sender, or none, call client_
    // directly.
    Reply send(const QByteArray& method, const QString& path, const Query& query,
               const TVHttpClient::Headers& headers = {});
    Reply sendCommand(const Query& query) { return send("POST", "/api/playback", query); }
    QJsonObject playbackState() { return send("GET", "/api/playback", {}).json(); }
    // The client id and token in the form a media player has to send them, as part of the URL's
    // query.
    Query authQueryItems(const Desktop& desktop) const;

    // The TV's clock reads this member, so adding to it is how a test lets time pass.
    qint64 nowMs_ = startMs;
    // Removes its file when destroyed, so it has to outlive the TV that serves the file.
    std::unique_ptr<QTemporaryFile> mediaFile_;
    // tv_ is built on a reference to this server. It is declared first so that it is also
    // destroyed after tv_.
    std::unique_ptr<FakeTV> server_;
    std::unique_ptr<StatefulTV> tv_;
    std::unique_ptr<TVHttpClient> client_;
    // The client id and token from the pairing in init().
    Desktop desktop_;
};

// Builds a new file, server, TV and client and pairs again before each test and row, so no row
// sees the player state, uploads or deletions of another. If a check in here fails, Qt Test
// doesn't run the test itself.
void TestTVPlayback::init() {
    nowMs_ = startMs;
    mediaFile_ = std::make_unique<QTemporaryFile>();
    QVERIFY(mediaFile_->open());
    QCOMPARE(mediaFile_->write(mediaBytes), mediaBytes.size());
    // The TV is given the file by name, so the bytes have to leave this object's buffer before
    // they can be read there.
    QVERIFY(mediaFile_->flush());

    QString error;
    std::optional<TVLibrary> library =
        TVLibrary::fromJson(QJsonDocument::fromJson(listingJson.toByteArray()).object(), error);
    // An empty optional means the listing couldn't be read, and the reason is in error. The check
    // has to come before the library is moved out below.
    QVERIFY2(library, qPrintable(error));
    StatefulTV::Config config;
    config.pairingCode = code;
    // Captures this and reads nowMs_ at each call, so later changes count without telling the TV.
    config.clock = [this] { return nowMs_; };
    config.library = *std::move(library);
    config.mediaFiles = {{mediaName, mediaFile_->fileName()}};
    // Only the film gets a length here; the player has to fall back on its default for the other
    // video.
    config.videoDurationsMs = {{film, filmDurationMs}};
    server_ = std::make_unique<FakeTV>();
    QVERIFY(server_->listen());
    // Attaches the TV to the server, which has to happen before the pairing below, as that is
    // already a request to the TV.
    tv_ = std::make_unique<StatefulTV>(*server_, std::move(config));
    client_ = std::make_unique<TVHttpClient>();
    client_->setBaseUrl(server_->baseUrl());
    desktop_ = client_->pair("mac-a", code);
    // An empty token would let the refusal tests pass for the wrong reason and make the others
    // fail far from the cause.
    QVERIFY(!desktop_.token.isEmpty());
}

// Undoes init() in reverse: the client before the server it talks to, the TV before the server it
// refers to, and the file last.
void TestTVPlayback::cleanup() {
    client_.reset();
    tv_.reset();
    server_.reset();
    mediaFile_.reset();
}

Reply TestTVPlayback::send(const QByteArray& method, const QString& path, const Query& query,
                           const TVHttpClient::Headers& headers) {
    return client_->send(method, path, query, desktop_, headers);
}

Query TestTVPlayback::authQueryItems(const Desktop& desktop) const {
    return {{"clientId", QString::fromUtf8(desktop.clientId)},
            {"authToken", QString::fromUtf8(desktop.token)}};
}

// Each row gives commands to send in order and the state after the last one. expected holds only
// the fields that matter to the row, and the others aren't compared.
void TestTVPlayback::commandsChangeThePlayer_data() {
    QTest::addColumn<QList<Query>>("commands");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QString>("subtitle"); // the selected one; empty: none
    QTest::addColumn<QString>("audio");

    const QJsonObject nothingLoaded{{"currentVideoName", QJsonValue::Null},
                                    {"isPlaying", false},
                                    {"positionMs", 0},
                                    {"durationMs", 0}};
    // The clock stands still in this test, so the position is exactly where the last command put
    // it.
    const auto playingAt = [](qint64 positionMs) {
        return QJsonObject{{"currentVideoName", film},
                           {"isPlaying", true},
                           {"positionMs", positionMs},
                           {"durationMs", filmDurationMs},
                           {"playbackSpeed", 1.0}};
    };
    // Reaching the end stops playback but keeps the video loaded, with the position at its full
    // length.
    const QJsonObject endedAtTheEnd{{"isPlaying", false}, {"positionMs", filmDurationMs}};
    const QString main = QStringLiteral("audio-main");

    QTest::newRow("play starts at the start")
        << QList<Query>{play(film)} << playingAt(0) << "" << main;
    QTest::newRow("a video of unknown length")
        << QList<Query>{play(shortFilm)}
        << QJsonObject{{"currentVideoName", shortFilm},
                       {"durationMs", TVPlayback::defaultDurationMs}}
        << "" << main;
    QTest::newRow("pause") << QList<Query>{play(film), command("pause")}
                           << QJsonObject{{"isPlaying", false}, {"positionMs", 0}} << "" << main;
    QTest::newRow("resume") << QList<Query>{play(film), command("pause"), command("resume")}
                            << playingAt(0) << "" << main;
    QTest::newRow("stop unloads the video")
        << QList<Query>{play(film), command("stop")} << nothingLoaded << ""
        << "";
    QTest::newRow("stop with nothing loaded")
        << QList<Query>{command("stop")} << nothingLoaded << ""
        << "";
    QTest::newRow("seek_by forward")
        << QList<Query>{play(film), command("seek_by", {{"offsetMs", "10000"}})}
        << playingAt(10'000) << "" << main;
    // 5000 - 10,000 would be -5000. The position stops at 0 and the video goes on playing.
    QTest::newRow("seek_by back before the start")
        << QList<Query>{play(film), command("seek_to", {{"positionMs", "5000"}}),
                        command("seek_by", {{"offsetMs", "-10000"}})}
        << playingAt(0) << "" << main;
    // The largest 64-bit offset is valid input. The target lies far past 60,000 ms, so the video
    // ends there.
    QTest::newRow("seek_by the largest offset ends the video")
        << QList<Query>{play(film), command("seek_by", {{"offsetMs", "9223372036854775807"}})}
        << endedAtTheEnd << "" << main;
    // The lowest 64-bit value has no positive counterpart, so it can't be handled by negating it.
    // The target is below 0 and becomes 0.
    QTest::newRow("seek_by the lowest offset")
        << QList<Query>{play(film), command("seek_to", {{"positionMs", "30000"}}),
                        command("seek_by", {{"offsetMs", "-9223372036854775808"}})}
        << playingAt(0) << "" << main;
    QTest::newRow("seek_to") << QList<Query>{play(film),
                                             command("seek_to", {{"positionMs", "12345"}})}
                             << playingAt(12'345) << "" << main;
    QTest::newRow("seek_to past the end ends the video")
        << QList<Query>{play(film), command("seek_to", {{"positionMs", "99999999"}})}
        << endedAtTheEnd << "" << main;
    QTest::newRow("seek_to before the start")
        << QList<Query>{play(film), command("seek_to", {{"positionMs", "-5"}})} << playingAt(0)
        << "" << main;
    // 0.25 and 2.00 are themselves allowed; the refusal rows try 0.24 and 2.01.
    QTest::newRow("slowest speed")
        << QList<Query>{play(film), command("set_speed", {{"speed", "0.25"}})}
        << QJsonObject{{"playbackSpeed", 0.25}} << "" << main;
    QTest::newRow("fastest speed")
        << QList<Query>{play(film), command("set_speed", {{"speed", "2.00"}})}
        << QJsonObject{{"playbackSpeed", 2.0}} << "" << main;
    QTest::newRow("subtitle on") << QList<Query>{play(film),
                                                 command("set_subtitle", {{"trackId", "sub-de"}})}
                                 << playingAt(0) << "sub-de" << main;
    // Leaving out trackId turns subtitles off. An empty trackId is something else and is refused,
    // and for audio the id is required.
    QTest::newRow("subtitle off without a track id")
        << QList<Query>{play(film), command("set_subtitle", {{"trackId", "sub-de"}}),
                        command("set_subtitle")}
        << playingAt(0) << "" << main;
    QTest::newRow("audio track") << QList<Query>{play(film),
                                                 command("set_audio",
                                                         {{"trackId", "audio-commentary"}})}
                                 << playingAt(0) << ""
                                 << "audio-commentary";
    // Position, speed and both tracks are changed first, so the row shows that play resets each of
    // them and doesn't keep what was set for the film.
    QTest::newRow("another video starts afresh")
        << QList<Query>{play(film),
                        command("seek_to", {{"positionMs", "5000"}}),
                        command("set_speed", {{"speed", "0.50"}}),
                        command("set_subtitle", {{"trackId", "sub-en"}}),
                        command("set_audio", {{"trackId", "audio-commentary"}}),
                        play(shortFilm)}
        << QJsonObject{{"currentVideoName", shortFilm},
                       {"isPlaying", true},
                       {"positionMs", 0},
                       {"playbackSpeed", 1.0}}
        << "" << main;
}

void TestTVPlayback::commandsChangeThePlayer() {
    QFETCH(const QList<Query>, commands);
    QFETCH(const QJsonObject, expected);
    QFETCH(const QString, subtitle);
    QFETCH(const QString, audio);

    // Each command has to succeed, not only the last, or a later state could be right by chance.
    for (const Query& query : commands) {
        const Reply reply = sendCommand(query);
        QVERIFY2(reply.status == 200, reply.body);
        QCOMPARE(reply.json(), (QJsonObject{{"ok", true}}));
    }
    const QJsonObject state = playbackState();

    // Compares field by field and names the one that differs. A field missing from the state is
    // undefined and fails as well.
    for (auto field = expected.begin(); field != expected.end(); ++field)
        QVERIFY2(state[field.key()] == field.value(), qPrintable(field.key()));
    QCOMPARE(selectedTrackIds(state["subtitleTracks"]), idOrNone(subtitle));
    QCOMPARE(selectedTrackIds(state["audioTracks"]), idOrNone(audio));
    // A loaded video has two subtitle and two audio tracks. With none loaded the name is null and
    // both lists are empty.
    const qsizetype trackCount = state["currentVideoName"].isString() ? 2 : 0;
    QCOMPARE(state["subtitleTracks"].toArray().size(), trackCount);
    QCOMPARE(state["audioTracks"].toArray().size(), trackCount);
}

// Status 400 stands for a bad request, 404 for a video that can't be found and 409 for a valid
// command that needs a loaded video. The error text repeats the rejected value.
void TestTVPlayback::commandsThatCannotRunAreRefused_data() {
    QTest::addColumn<bool>("videoLoaded");
    QTest::addColumn<Query>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    QTest::newRow("no command") << true << Query{} << 400 << "Missing command";
    QTest::newRow("unknown command")
        << true << command("rewind") << 400 << "Unknown command: rewind";
    // Command words are case-sensitive.
    QTest::newRow("command in upper case")
        << false << Query{{"command", "PLAY"}, {"name", film}} << 400 << "Unknown command: PLAY";
    QTest::newRow("play without a name") << false << command("play") << 400 << "Missing name";
    QTest::newRow("play an unknown video")
        << true << play("Missing.mkv") << 404 << "Video not found: Missing.mkv";
    // The file is in the library, but as a subtitle, so play answers as if it weren't there.
    QTest::newRow("play a subtitle")
        << false << play(subtitle) << 404 << "Video not found: " + subtitle;
    QTest::newRow("seek_by without an offset")
        << true << command("seek_by") << 400 << "Missing offsetMs";
    QTest::newRow("seek_by in seconds")
        << true << command("seek_by", {{"offsetMs", "10s"}}) << 400 << "Invalid offsetMs: 10s";
    QTest::newRow("seek_by a fraction")
        << true << command("seek_by", {{"offsetMs", "1.5"}}) << 400 << "Invalid offsetMs: 1.5";
    // One more than the largest 64-bit integer. It is refused and not cut down to the maximum,
    // which by itself would be accepted.
    QTest::newRow("seek_by beyond 64 bits")
        << true << command("seek_by", {{"offsetMs", "9223372036854775808"}}) << 400
        << "Invalid offsetMs: 9223372036854775808";
    QTest::newRow("seek_to without a position")
        << true << command("seek_to") << 400 << "Missing positionMs";
    // The number format is fixed, with a point whatever the locale.
    QTest::newRow("speed with a decimal comma")
        << true << command("set_speed", {{"speed", "1,00"}}) << 400 << "Invalid speed: 1,00";
    QTest::newRow("speed above 2")
        << true << command("set_speed", {{"speed", "2.01"}}) << 400 << "Invalid speed: 2.01";
    QTest::newRow("speed below 0.25")
        << true << command("set_speed", {{"speed", "0.24"}}) << 400 << "Invalid speed: 0.24";
    QTest::newRow("speed without a speed")
        << true << command("set_speed") << 400 << "Missing speed";
    QTest::newRow("unknown subtitle track")
        << true << command("set_subtitle", {{"trackId", "sub-fr"}}) << 400
        << "Unknown subtitle track: sub-fr";
    QTest::newRow("empty subtitle track id")
        << true << command("set_subtitle", {{"trackId", ""}}) << 400 << "Unknown subtitle track: ";
    QTest::newRow("audio without a track id")
        << true << command("set_audio") << 400 << "Missing trackId";
    // sub-en is a real track but a subtitle. Each command looks only among tracks of its own kind.
    QTest::newRow("unknown audio track") << true << command("set_audio", {{"trackId", "sub-en"}})
                                         << 400 << "Unknown audio track: sub-en";
    QTest::newRow("pause with nothing loaded")
        << false << command("pause") << 409 << "No video is loaded";
    QTest::newRow("seek_to with nothing loaded")
        << false << command("seek_to", {{"positionMs", "5"}}) << 409 << "No video is loaded";
    QTest::newRow("speed with nothing loaded")
        << false << command("set_speed", {{"speed", "1.00"}}) << 409 << "No video is loaded";
}

// A refused command must change nothing. The clock stands still, so the whole state, position
// included, has to be equal before and after.
void TestTVPlayback::commandsThatCannotRunAreRefused() {
    QFETCH(const bool, videoLoaded);
    QFETCH(const Query, query);
    QFETCH(const int, status);
    QFETCH(const QString, error);
    if (videoLoaded)
        QCOMPARE(sendCommand(play(film)).status, 200);
    const QJsonObject before = playbackState();

    const Reply reply = sendCommand(query);

    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json(), (QJsonObject{{"ok", false}, {"error", error}}));
    QCOMPARE(playbackState(), before);
}

// Follows one playback through changes of speed, pauses, seeks and its end. Each expected position
// builds on the one before, so the steps can't be reordered on their own.
void TestTVPlayback::positionRunsWithTheClockAtItsSpeed() {
    const auto position = [this] { return playbackState()["positionMs"].toInteger(); };
    QCOMPARE(sendCommand(play(film)).status, 200);

    nowMs_ += 1500;
    QCOMPARE(position(), qint64(1500));
    // The 1500 ms already played keep their value, and only later time counts double: 1500 + 1000
    // * 2 = 3500.
    QCOMPARE(sendCommand(command("set_speed", {{"speed", "2.00"}})).status, 200);
    nowMs_ += 1000;
    QCOMPARE(position(), qint64(3500));

    QCOMPARE(sendCommand(command("pause")).status, 200);
    // Time that passes during a pause must not be made up on resume.
    nowMs_ += 5000;
    QCOMPARE(position(), qint64(3500));
    QCOMPARE(sendCommand(command("resume")).status, 200);
    QCOMPARE(sendCommand(command("set_speed", {{"speed", "0.25"}})).status, 200);
    // 4002 ms at a quarter of the speed are 1000.5 ms. 3500 + 1000.5 = 4500.5 is served as 4501,
    // so halves are rounded up and not cut off.
    nowMs_ += 4002;
    QCOMPARE(position(), qint64(4501));
    // A seek counts from where the video stands now.
    QCOMPARE(sendCommand(command("seek_by", {{"offsetMs", "-501"}})).status, 200);
    QCOMPARE(position(), qint64(4000));

    QCOMPARE(sendCommand(command("seek_to", {{"positionMs", "59000"}})).status, 200);
    QCOMPARE(sendCommand(command("set_speed", {{"speed", "1.00"}})).status, 200);
    // 59,000 + 999 is one millisecond short of the end, and the video still plays. The next
    // millisecond reaches 60,000 and ends it.
    nowMs_ += 999;
    QCOMPARE(playbackState()["isPlaying"], true);
    nowMs_ += 1;
    QCOMPARE(playbackState()["isPlaying"], false);
    QCOMPARE(position(), filmDurationMs);
    // However much time passes after the end, the position never goes beyond the length.
    nowMs_ += 60'000;
    QCOMPARE(position(), filmDurationMs);
    // Playback is over: a seek back shows the video standing there until it is resumed.
    QCOMPARE(sendCommand(command("seek_to", {{"positionMs", "30000"}})).status, 200);
    nowMs_ += 1000;
    QCOMPARE(position(), qint64(30'000));
    QCOMPARE(playbackState()["isPlaying"], false);
    // Counts from 30,000 again. The second that passed before the resume is left out, so one
    // second later the position is 31,000.
    QCOMPARE(sendCommand(command("resume")).status, 200);
    nowMs_ += 1000;
    QCOMPARE(position(), qint64(31'000));
}

// Lets a test serve any body as the playback state, even one with wrong types or a number beyond
// 64 bits, as here.
void TestTVPlayback::scriptedStateIsServedAsItIs() {
    const QByteArray scripted =
        R"({"isPlaying":"yes","positionMs":99999999999999999999,"unknown":{},"audioTracks":7})";
    tv_->playback().scriptStateJson(scripted);

    const Reply reply = send("GET", "/api/playback", {});
    QCOMPARE(reply.status, 200);
    // Compares raw bytes, because parsing would already alter the oversized number.
    QCOMPARE(reply.body, scripted);
    QCOMPARE(reply.header("Content-Type"), "application/json");

    // Commands go on acting on the real player behind the script.
    QCOMPARE(sendCommand(play(film)).status, 200);
    QCOMPARE(send("GET", "/api/playback", {}).body, scripted);
    // Taking the script away shows the real player again, with the film that was started while the
    // script was being served.
    tv_->playback().scriptStateJson(std::nullopt);
    QCOMPARE(playbackState()["currentVideoName"], film);
}

// Without a valid token each request is refused. A valid token in the query is refused as well for
// state, commands and downloads; the stream is the one endpoint that accepts it there.
void TestTVPlayback::endpointsRefuseUnpairedRequests_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Query>("query");
    QTest::addColumn<Credential>("credential");

    QTest::newRow("playback state")
        << QByteArray("GET") << "/api/playback" << Query{} << Credential::None;
    QTest::newRow("playback state with the token as query items")
        << QByteArray("GET") << "/api/playback" << Query{} << Credential::QueryItems;
    QTest::newRow("playback command")
        << QByteArray("POST") << "/api/playback" << play(film) << Credential::None;
    QTest::newRow("playback command with the token as query items")
        << QByteArray("POST") << "/api/playback" << play(film) << Credential::QueryItems;
    QTest::newRow("stream") << QByteArray("GET") << "/api/files/stream" << Query{{"name", film}}
                            << Credential::None;
    QTest::newRow("stream with a wrong token in the query")
        << QByteArray("GET") << "/api/files/stream" << Query{{"name", film}}
        << Credential::WrongQueryToken;
    // The token is genuine but belongs to mac-b, while the client id is that of mac-a. A token is
    // only valid with the client it was issued to.
    QTest::newRow("stream with another desktop's token in the query")
        << QByteArray("GET") << "/api/files/stream" << Query{{"name", film}}
        << Credential::OtherClientsQueryToken;
    QTest::newRow("download") << QByteArray("GET") << "/api/files/download" << Query{{"name", film}}
                              << Credential::None;
    QTest::newRow("download with the token as query items")
        << QByteArray("GET") << "/api/files/download" << Query{{"name", film}}
        << Credential::QueryItems;
}

void TestTVPlayback::endpointsRefuseUnpairedRequests() {
    QFETCH(const QByteArray, method);
    QFETCH(const QString, path);
    QFETCH(const Query, query);
    QFETCH(const Credential, credential);
    // Pairs a second desktop in each row, which must not end the pairing of the first: the check
    // of the state at the end still uses desktop_.
    const Desktop other = client_->pair("mac-b", code);
    Query sent = query;
    switch (credential) {
    // Neither adds anything to the query. No row here uses Headers, as a request with a valid
    // header would not be refused.
    case Credential::None:
    case Credential::Headers:
        break;
    case Credential::WrongQueryToken:
        sent += authQueryItems(Desktop{desktop_.clientId, "0123456789abcdef"});
        break;
    case Credential::OtherClientsQueryToken:
        sent += authQueryItems(Desktop{desktop_.clientId, other.token});
        break;
    case Credential::QueryItems:
        sent += authQueryItems(desktop_);
        break;
    }

    // The sender has a client id but no token, so the query is the only place a token can come
    // from.
    const Reply reply = client_->send(method, path, sent, Desktop{desktop_.clientId, {}});

    QCOMPARE(reply.status, 401);
    // The same answer for each cause, so a client can't tell a missing token from a wrong one.
    QCOMPARE(reply.json(),
             (QJsonObject{{"ok", false}, {"error", "Pairing required: invalid token"}}));
    // A refused play command must not have started the film. The name has to be null, so a refused
    // state request, which has no such field, would fail here too.
    QVERIFY(playbackState()["currentVideoName"].isNull());
}

void TestTVPlayback::streamTakesTheTokenAsHeaderOrQueryItems_data() {
    QTest::addColumn<Credential>("credential");

    QTest::newRow("headers, as the desktop's probe sends them") << Credential::Headers;
    QTest::newRow("query items, as a media player sends them") << Credential::QueryItems;
}

// Sends the token in exactly one place, in the headers or in the query, so that each has to be
// enough by itself.
void TestTVPlayback::streamTakesTheTokenAsHeaderOrQueryItems() {
    QFETCH(const Credential, credential);
    const bool inQuery = credential == Credential::QueryItems;
    const Query query = Query{{"name", film}} + (inQuery ? authQueryItems(desktop_) : Query{});
    // With the token in the query the sender is an empty Desktop, like a media player that knows
    // nothing but the URL.
    const Desktop sender = inQuery ? Desktop{} : desktop_;

    // Both ends of a byte range are inclusive, so 0-1 asks for two bytes.
    const Reply reply =
        client_->send("GET", "/api/files/stream", query, sender, {{"Range", "bytes=0-1"}});

    QCOMPARE(reply.status, 206);
    QCOMPARE(reply.body, FakeReply::generatedBytes(0, 2));
}

// first and length name the part of the film's generated bytes that the body has to hold.
// contentRange is empty where the whole file is sent.
void TestTVPlayback::streamAnswersRanges_data() {
    QTest::addColumn<QByteArray>("range"); // null: none sent
    QTest::addColumn<bool>("ignoresRange");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("length");

    QTest::newRow("the desktop's probe") << QByteArray("bytes=0-1") << false << 206
                                         << QByteArray("bytes 0-1/1000") << qint64(0) << qint64(2);
    QTest::newRow("a range inside")
        << QByteArray("bytes=100-199") << false << 206 << QByteArray("bytes 100-199/1000")
        << qint64(100) << qint64(100);
    QTest::newRow("open end") << QByteArray("bytes=990-") << false << 206
                              << QByteArray("bytes 990-999/1000") << qint64(990) << qint64(10);
    // A suffix range counts from the end: the last 10 of 1000 bytes start at 990.
    QTest::newRow("suffix") << QByteArray("bytes=-10") << false << 206
                            << QByteArray("bytes 990-999/1000") << qint64(990) << qint64(10);
    // The end is brought back to the last byte, 999, so 100 bytes are sent: 900 to 999.
    QTest::newRow("last byte past the end")
        << QByteArray("bytes=900-5000") << false << 206 << QByteArray("bytes 900-999/1000")
        << qint64(900) << qint64(100);
    // The bytes are numbered 0 to 999, so a range from 1000 can't be met. This TV then sends the
    // whole file with status 200 and not a 416 error.
    QTest::newRow("unsatisfiable range gets the whole file")
        << QByteArray("bytes=1000-1100") << false << 200 << QByteArray() << qint64(0) << filmBytes;
    QTest::newRow("no range") << QByteArray() << false << 200 << QByteArray() << qint64(0)
                              << filmBytes;
    // Here the TV acts like a server without range support: status 200, the whole file and
    // Accept-Ranges set to none.
    QTest::newRow("probe while the range is ignored")
        << QByteArray("bytes=0-1") << true << 200 << QByteArray() << qint64(0) << filmBytes;
}

void TestTVPlayback::streamAnswersRanges() {
    QFETCH(const QByteArray, range);
    QFETCH(const bool, ignoresRange);
    QFETCH(const int, status);
    QFETCH(const QByteArray, contentRange);
    QFETCH(const qint64, first);
    QFETCH(const qint64, length);
    if (ignoresRange)
        tv_->media().setStreamRangeMode(RangeReply::Mode::IgnoreRange);
    TVHttpClient::Headers headers;
    // A null range means that no header is sent at all, which differs from sending an empty one.
    if (!range.isNull())
        headers.append({"Range", range});

    const Reply reply = send("GET", "/api/files/stream", {{"name", film}}, headers);

    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Content-Range"), contentRange);
    // The length of the part sent, not of the whole file; the full size appears only in
    // Content-Range.
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(length));
    QCOMPARE(reply.header("Accept-Ranges"), ignoresRange ? "none" : "bytes");
    QCOMPARE(reply.body, FakeReply::generatedBytes(first, length));
}

// One row for each place the bytes can come from. All three have to behave alike for the stream,
// the download and the listing.
void TestTVPlayback::streamAndDownloadSendTheFilesBytes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<Source>("source");
    QTest::addColumn<QByteArray>("content");

    // The library knows only the size, so the TV makes up the content from a fixed pattern that
    // the test can compute as well.
    QTest::newRow("library entry without stored bytes")
        << film << Source::Generated << FakeReply::generatedBytes(0, filmBytes);
    QTest::newRow("media file from disk") << mediaName << Source::MediaFile << mediaBytes;
    QTest::newRow("upload stored by the TV") << uploadName << Source::Upload << uploadBytes;
}

void TestTVPlayback::streamAndDownloadSendTheFilesBytes() {
    QFETCH(const QString, name);
    QFETCH(const Source, source);
    QFETCH(const QByteArray, content);
    // Only this source has to be put there first, through the TV's own upload endpoint. The other
    // two are set up in init().
    if (source == Source::Upload) {
        const Reply upload =
            client_->send("PUT", "/api/files/upload", {{"name", name}, {"uploadId", "job-1"}},
                          desktop_, {}, content);
        QCOMPARE(upload.status, 200);
    }
    const Query query{{"name", name}};

    // Asks for the first two bytes before the whole file, as the desktop's probe does.
    const Reply probe = send("GET", "/api/files/stream", query, {{"Range", "bytes=0-1"}});
    const Reply stream = send("GET", "/api/files/stream", query);
    const Reply download = send("GET", "/api/files/download", query);

    QCOMPARE(probe.status, 206);
    // The total after the slash has to be the real size of the source, 3000 for the media file and
    // 300 for the upload.
    QCOMPARE(probe.header("Content-Range"), "bytes 0-1/" + QByteArray::number(content.size()));
    QCOMPARE(probe.body, content.first(2));
    QCOMPARE(stream.status, 200);
    QCOMPARE(stream.body, content);
    QCOMPARE(download.status, 200);
    QCOMPARE(download.body, content);
    // What the TV sends, it lists, so that the desktop can offer it.
    QCOMPARE(listedFile(send("GET", "/api/files", {}).json(), name)["sizeBytes"].toInteger(),
             qint64(content.size()));
}

// Covers names that were never there and a name that was served until it was deleted.
void TestTVPlayback::unknownFilesAreNotFound_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("deletedFirst");

    QTest::newRow("stream of a name never listed") << "/api/files/stream" << false;
    QTest::newRow("download of a name never listed") << "/api/files/download" << false;
    QTest::newRow("stream of a deleted media file") << "/api/files/stream" << true;
    QTest::newRow("download of a deleted media file") << "/api/files/download" << true;
}

void TestTVPlayback::unknownFilesAreNotFound() {
    QFETCH(const QString, path);
    QFETCH(const bool, deletedFirst);
    const QString name = deletedFirst ? mediaName : QStringLiteral("Missing.mkv");
    // The media file was configured with a path on disk, so deleting it has to take the name out
    // of use for both endpoints.
    if (deletedFirst)
        QCOMPARE(send("POST", "/api/files/delete", {{"name", name}}).status, 200);

    // The Range header is sent on purpose: a missing file has to give 404 with a JSON error, not
    // an answer about ranges.
    const Reply reply = send("GET", path, {{"name", name}}, {{"Range", "bytes=0-1"}});

    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.json(), (QJsonObject{{"ok", false}, {"error", "File not found: " + name}}));
}

// The modes change how the body is delivered. Status and file name stay the same, so a client can
// notice a broken download only by its length or by the connection.
void TestTVPlayback::downloadModes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<TVMedia::DownloadMode>("mode");
    QTest::addColumn<QByteArray>("contentLength"); // null: none sent
    QTest::addColumn<qint64>("receivedBytes");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("disposition");

    QTest::newRow("normal") << film << TVMedia::DownloadMode::Normal << QByteArray("1000")
                            << filmBytes << QNetworkReply::NoError
                            << QByteArray("attachment; filename*=UTF-8''Film.mkv");
    // In UTF-8 É is C3 89 and é is C3 A9. The space becomes %20, & becomes %26 and # becomes %23,
    // while letters, digits and the dot stay. The length of 20 comes from the listing.
    QTest::newRow("name that must be encoded in the header")
        << oddName << TVMedia::DownloadMode::Normal << QByteArray("20") << qint64(20)
        << QNetworkReply::NoError
        << QByteArray("attachment; filename*=UTF-8''%C3%89t%C3%A9%20%26%20Co%20%231.mkv");
    // No Content-Length is sent, yet the body is complete and the client reports no error.
    QTest::newRow("unknown length")
        << film << TVMedia::DownloadMode::UnknownLength << QByteArray() << filmBytes
        << QNetworkReply::NoError << QByteArray("attachment; filename*=UTF-8''Film.mkv");
    // The header promises 1000 bytes, but the connection closes after 500. The status is still
    // 200, and only the network error shows that the file is incomplete.
    QTest::newRow("connection closed halfway")
        << film << TVMedia::DownloadMode::CloseEarly << QByteArray("1000") << filmBytes / 2
        << QNetworkReply::RemoteHostClosedError
        << QByteArray("attachment; filename*=UTF-8''Film.mkv");
}

void TestTVPlayback::downloadModes() {
    QFETCH(const QString, name);
    QFETCH(const TVMedia::DownloadMode, mode);
    QFETCH(const QByteArray, contentLength);
    QFETCH(const qint64, receivedBytes);
    QFETCH(const QNetworkReply::NetworkError, error);
    QFETCH(const QByteArray, disposition);
    // Has to be set before the request, as it decides how the reply is sent.
    tv_->media().setDownloadMode(mode);

    const Reply reply = send("GET", "/api/files/download", {{"name", name}});

    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.error, error);
    QCOMPARE(reply.header("Content-Length"), contentLength);
    QCOMPARE(reply.header("Content-Disposition"), disposition);
    // Even a download cut short has to hold the right bytes up to the break, which here means the
    // first 500 of the pattern.
    QCOMPARE(reply.body, FakeReply::generatedBytes(0, receivedBytes));
}

QTEST_GUILESS_MAIN(TestTVPlayback)
#include "test_tv_playback.moc"
