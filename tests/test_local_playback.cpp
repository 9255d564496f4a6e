#include "faketv/FakeTV.h"
#include "faketv/RangeReply.h"
#include "support/AwaitTask.h"
#include "support/FakeLocalPlayer.h"
#include "support/PostedQueries.h"
#include "support/TVSwitch.h"
#include "support/TestModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const QString kStreamPath = u"/api/files/stream"_s;
const QString kPlaybackPath = u"/api/playback"_s;
constexpr qint64 kStreamSize = 100'000;

using Group = std::optional<LocalMediaGroup>;
using Options = QList<LocalMediaOption>;

// Body for GET on the playback path. With a null name it describes a TV that has nothing loaded,
// which is what the model must read back after it has sent a stop.
QJsonObject playbackState(const QJsonValue& currentVideoName) {
    return {{"currentVideoName", currentVideoName},
            {"isPlaying", false},
            {"positionMs", 0},
            {"durationMs", 0},
            {"playbackSpeed", 1.0},
            {"subtitleTracks", QJsonArray{}},
            {"audioTracks", QJsonArray{}}};
}

// Serves generated bytes as a body of 100,000 bytes. The request is passed on because the reply
// depends on its Range header: the probe asks for two bytes and should not get the whole body.
FakeReply streamReply(const RecordedRequest& request) {
    return RangeReply::forBody(request, kStreamSize, FakeReply::generatedBytes);
}

// A model that has a TV selected, is already paired and has a working player. The pairing flag is
// set directly, so no test has to go through a pairing exchange first. The default routes make a
// start succeed: the stream answers ranges, commands get 204, and the playback state then reads as
// empty. Tests replace a route when they need a failure.
struct LocalFixture {
    LocalFixture() : player(std::make_shared<FakeLocalPlayer>()), t(player) {
        QVERIFY(tv.listen());
        t.selectTV(tv);
        ModelTestAccess::set(model().isControlPaired, true);
        tv.setRoute("GET", kStreamPath, streamReply);
        tv.setRoute("POST", kPlaybackPath, FakeReply::empty(204));
        tv.setRoute("GET", kPlaybackPath, FakeReply::json(playbackState(QJsonValue::Null)));
    }
    DwexMacModel& model() { return *t.model; }

    // Returns once the model's start task has finished, so the probe and any stop command are over
    // by then. The item's status is still unreported at that point; a test that needs the item
    // ready has to call report() next.
    void start(const QString& name = u"Movie.mkv"_s,
               const std::optional<QString>& title = u"Movie"_s,
               const std::optional<qint64>& startMs = std::nullopt) {
        awaitTask(model().startLocalPlayback(name, title, startMs));
    }
    // The model handles a status change in a task of its own.
    static void settle() {
        // processEvents() handles what is pending and returns without waiting for more, so one
        // pass may only queue the next step. Repeating it lets work that was posted by an earlier
        // pass run as well.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Reports a status and lets the model handle it before returning. A test that needs the report
    // to be still in flight calls the player's reportStatus() itself and settles later.
    void report(LocalPlayerItemStatus status, const QString& errorText = {}) {
        player->reportStatus(status, errorText);
        settle();
    }
    QList<QByteArray> commandsSent() const { return postedQueries(tv, kPlaybackPath); }
    // Files the token under the base URL of the selected TV, the same key that a test uses to
    // check whether the token is still stored.
    void storeToken(const QString& token) {
        ModelTestAccess::storeAuthToken(model(), token, 3600, t.baseURL());
    }

    // The order of these members matters. They are constructed from top to bottom, and the model
    // takes the player, so the player has to come before it. Destruction runs the other way: the
    // model goes first, while the player and the TV it may still refer to exist.
    FakeTV tv;
    std::shared_ptr<FakeLocalPlayer> player;
    TestModel t;
};

// Builds a track group from display names. The index of the selected entry counts from 0; leaving
// it out means that the group has no selection.
LocalMediaGroup group(QList<QString> names, std::optional<qsizetype> selected = std::nullopt) {
    return {std::move(names), selected};
}

// Keeps the percent-encoding as it goes over the wire. The default form of QUrl::query() decodes
// some characters, such as %20, and would hide whether the name was escaped properly.
QString queryOf(const QUrl& url) {
    return url.query(QUrl::FullyEncoded);
}

// Header names are compared without regard to case, as HTTP does. The first match wins, and
// nullopt means that the header is absent, which differs from a header that is present with an
// empty value.
std::optional<QByteArray> headerOf(const QList<LocalPlayer::Header>& headers,
                                   const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace

// These declarations let the types travel through test data columns. The macro specialises a
// template in the global namespace, so they must stay outside the unnamed namespace above.
Q_DECLARE_METATYPE(Group)
Q_DECLARE_METATYPE(Options)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(QList<double>)

class LocalPlaybackTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase() once, before the first init(), so the settings are redirected
    // before anything is cleared. init() runs again before each data row, which keeps one row's
    // settings from reaching the next.
    void initTestCase() { useTemporarySettings(); }
    void init() { clearSettings(); }

    // --- Starting ----------------------------------------------------------

    void theTitleFallsBackToTheFileName_data() {
        // A missing title and a blank one both give way to the file name. The last row mixes a
        // space, a line feed and a no-break space (U+00A0), so a check for ASCII blanks alone
        // would not pass it.
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a title") << std::optional<QString>(u"Holiday"_s) << u"Holiday"_s;
        QTest::newRow("no title") << std::optional<QString>() << u"Movie.mkv"_s;
        QTest::newRow("empty") << std::optional<QString>(u""_s) << u"Movie.mkv"_s;
        QTest::newRow("blank") << std::optional<QString>(u" \n\u00a0"_s) << u"Movie.mkv"_s;
    }
    // Only the shown title depends on the fallback: videoName remains the file name in each row,
    // as it is what identifies the video to the TV. The session must also expose the very player
    // object that was injected, not a new one.
    void theTitleFallsBackToTheFileName() {
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, shown);
        LocalFixture f;
        f.start(u"Movie.mkv"_s, title);
        QCOMPARE(f.model().statusMessage(), u"Streaming on this computer: "_s + shown);
        QVERIFY(f.model().localPlaybackSession());
        QCOMPARE(f.model().localPlaybackSession()->displayTitle, shown);
        QCOMPARE(f.model().localPlaybackSession()->videoName, u"Movie.mkv"_s);
        QCOMPARE(f.model().localPlayer(), std::shared_ptr<LocalPlayer>(f.player));
        QVERIFY(f.player->playing);
    }

    // The player reads the stream with the client id and token in headers;
    // only the URL kept for VLC carries them as query items.
    void thePlayersURLCarriesNoToken_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("a stored token") << u"tok-123"_s;
        QTest::newRow("no token") << QString();
    }
    // The name holds characters that mean something in a query. A bare & would end the value early
    // and a bare + may be read as a space, so they must arrive as %26 and %2B. Without a token the
    // auth header has to be missing altogether, not sent with an empty value, and the authToken
    // item must be left out of the session's URL.
    void thePlayersURLCarriesNoToken() {
        QFETCH(QString, token);
        LocalFixture f;
        if (!token.isEmpty())
            f.storeToken(token);
        f.start(u"Tom & Jerry+1.mkv"_s);
        QCOMPARE(f.player->items.size(), 1);
        const FakeLocalPlayer::Item& item = f.player->items[0];
        QCOMPARE(queryOf(item.url), u"name=Tom%20%26%20Jerry%2B1.mkv"_s);
        QCOMPARE(item.url.path(), kStreamPath);
        const QString clientId = ModelTestAccess::controlClientId(f.model());
        QCOMPARE(headerOf(item.headers, "X-Yoxa-Client-Id"), clientId.toUtf8());
        QCOMPARE(headerOf(item.headers, "X-Yoxa-Auth-Token"),
                 token.isEmpty() ? std::nullopt : std::optional<QByteArray>(token.toUtf8()));

        QString sessionQuery = u"name=Tom%20%26%20Jerry%2B1.mkv&clientId="_s + clientId;
        if (!token.isEmpty())
            sessionQuery += u"&authToken="_s + token;
        QCOMPARE(queryOf(f.model().localPlaybackSession()->streamURL), sessionQuery);
    }

    void theStartPositionIsSoughtOnceWhenReady_data() {
        // Milliseconds become seconds for the player: 1 gives 0.001 and 61,250 gives 61.25. A
        // position of zero or less asks for no seek, because playback begins at the start anyway.
        QTest::addColumn<std::optional<qint64>>("startMs");
        QTest::addColumn<QList<double>>("seeks");
        QTest::newRow("none") << std::optional<qint64>() << QList<double>{};
        QTest::newRow("zero") << std::optional<qint64>(0) << QList<double>{};
        QTest::newRow("negative") << std::optional<qint64>(-5) << QList<double>{};
        QTest::newRow("one millisecond") << std::optional<qint64>(1) << QList<double>{0.001};
        QTest::newRow("a minute") << std::optional<qint64>(61'250) << QList<double>{61.25};
    }
    // The seek is held back until the item is ready, hence the check for no seeks straight after
    // the start. The second ready report must not seek again, or a repeated status would throw the
    // viewer back to the start position.
    void theStartPositionIsSoughtOnceWhenReady() {
        QFETCH(std::optional<qint64>, startMs);
        QFETCH(QList<double>, seeks);
        LocalFixture f;
        f.start(u"Movie.mkv"_s, u"Movie"_s, startMs);
        QVERIFY(f.player->seeks.isEmpty());
        f.report(LocalPlayerItemStatus::readyToPlay);
        f.report(LocalPlayerItemStatus::readyToPlay);
        QCOMPARE(f.player->seeks, seeks);
    }

    // --- The stream probe --------------------------------------------------

    void theProbeDecidesFromTheStatus_data() {
        // Just 200 and 206 let playback begin. A 204 is a success code but carries no stream, so
        // it fails like other codes, and a 302 is reported as it stands instead of being followed.
        // 401 and 429 have fixed texts of their own, and both end the pairing and drop the stored
        // token; the other failures leave pairing and token alone.
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("unpairs");
        QTest::newRow("206")
            << FakeReply::empty(206).withHeader("Content-Range", "bytes 0-1/100000").withBody("ab")
            << QString() << false;
        QTest::newRow("200") << FakeReply::generated(10) << QString() << false;
        QTest::newRow("204") << FakeReply::empty(204) << u"Download failed (HTTP 204)."_s << false;
        QTest::newRow("302") << FakeReply::empty(302).withHeader("Location", "/api/files")
                             << u"Download failed (HTTP 302)."_s << false;
        QTest::newRow("401") << FakeReply::text(u"Forbidden"_s, 401)
                             << u"Pairing required: enter the 3-digit code shown on TV."_s << true;
        QTest::newRow("429") << FakeReply::empty(429)
                             << u"Too many auth attempts. Wait before trying again."_s << true;
        QTest::newRow("no HTTP answer")
            << FakeReply::closeWithoutReply()
            << u"Could not reach stream endpoint: "_s +
                   RequestError::fixedText(RequestError::Kind::BadServerResponse)
            << false;
    }
    // The token is stored first, so that the probe has one to send and a rejection has one to
    // remove. The probe must follow the player's rule: credentials in headers, nothing but the
    // name in the query.
    void theProbeDecidesFromTheStatus() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, error);
        QFETCH(bool, unpairs);
        LocalFixture f;
        f.storeToken(u"tok"_s);
        f.tv.setRoute("GET", kStreamPath, reply);
        f.start();

        // value(0) yields a default-constructed request if no probe was sent, so the comparisons
        // below fail cleanly instead of reading past the end of the list. The range 0-1 is
        // inclusive and asks for two bytes.
        const RecordedRequest probe = f.tv.requestsTo(kStreamPath).value(0);
        QCOMPARE(probe.header("Range"), "bytes=0-1"_ba);
        QCOMPARE(probe.rawQuery, "name=Movie.mkv"_ba);
        QCOMPARE(probe.header("X-Yoxa-Auth-Token"), "tok"_ba);
        QVERIFY(probe.hasHeader("X-Yoxa-Client-Id"));
        // An empty error column marks the rows in which playback starts. They end here; what
        // follows checks that a refused probe gave the player no item and left no session behind.
        if (error.isEmpty()) {
            QCOMPARE(f.player->items.size(), 1);
            QVERIFY(f.model().localPlaybackSession());
            QCOMPARE(f.model().localPlaybackErrorMessage(), std::nullopt);
            return;
        }
        QVERIFY(f.player->items.isEmpty());
        QCOMPARE(f.model().localPlaybackSession(), std::nullopt);
        QCOMPARE(f.model().localPlaybackErrorMessage(), error);
        QCOMPARE(f.model().statusMessage(), u"Local playback failed: "_s + error);
        QCOMPARE(f.model().isControlPaired(), !unpairs);
        QCOMPARE(f.model().requiresControlPairing(), unpairs);
        QCOMPARE(ModelTestAccess::storedAuthToken(f.model(), f.t.baseURL()).has_value(), !unpairs);
    }

    // A TV that ignores Range starts sending the whole file: the probe decides
    // from the head and drops the connection, so almost none of it is read.
    void aTVThatIgnoresRangeIsNotReadWhole() {
        // The size is 8 × 1024³, or 8,589,934,592 bytes, which needs the LL suffix because the
        // product does not fit in a 32-bit int. A probe that read the body to its end could hardly
        // miss the limits below.
        LocalFixture f;
        constexpr qint64 kFileSize = 8LL * 1024 * 1024 * 1024;
        // The counter is shared because the route keeps its own copy of the handler, and the
        // handler makes a further copy for the body generator. All of them have to add to the same
        // number that the test reads.
        auto served = std::make_shared<qint64>(0);
        f.tv.setRoute("GET", kStreamPath, [served](const RecordedRequest& request) {
            return RangeReply::forBody(
                request, kFileSize,
                [served](qint64 offset, qint64 length) {
                    *served += length;
                    return FakeReply::generatedBytes(offset, length);
                },
                RangeReply::Mode::IgnoreRange);
        });
        // Times the start alone. The limit is generous for a slow machine and is there to catch a
        // probe that waits for the body to finish.
        QElapsedTimer clock;
        clock.start();
        f.start();
        QVERIFY(clock.elapsed() < 30'000);
        QVERIFY(f.model().localPlaybackSession());
        const QList<RecordedRequest> probes = f.tv.requestsTo(kStreamPath);
        QCOMPARE(probes.size(), 1);
        // Nothing more is served once the TV has seen the connection go.
        QTRY_VERIFY_WITH_TIMEOUT(!f.tv.isConnectionOpen(probes.first().connectionId), 30'000);
        // Read only after the connection is seen closed, so the count can no longer grow between
        // the comparison and the failure message.
        const qint64 servedAfterProbe = *served;
        // Socket buffers' worth, well below what a whole-body read would hold.
        QVERIFY2(servedAfterProbe < 16 * 1024 * 1024,
                 qPrintable(QString::number(servedAfterProbe)));
    }

    // --- The item's status -------------------------------------------------

    void aFailedItemOffersVLCAndKeepsTheSession_data() {
        // The player's reason is trimmed before it goes into the parentheses. If nothing is left
        // after trimming, the parentheses disappear too, so the message never shows an empty pair.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        QTest::newRow("with a reason")
            << u" unrecognized file format\n"_s
            << u"The built-in player could not decode this stream (unrecognized file format). "
               u"Open in VLC or use Play on TV."_s;
        QTest::newRow("blank reason")
            << u" \n"_s
            << u"The built-in player could not decode this stream. Open in VLC or use Play on "
               u"TV."_s;
    }
    // A decoding failure is not a failed start: the session and the player stay, and removals
    // remains 0, because the prompt still needs the session's stream URL to offer the other
    // player.
    void aFailedItemOffersVLCAndKeepsTheSession() {
        QFETCH(QString, reason);
        QFETCH(QString, message);
        LocalFixture f;
        f.start(u"Movie.mkv"_s, u"Movie"_s);
        f.report(LocalPlayerItemStatus::failed, reason);

        QCOMPARE(f.model().localPlaybackErrorMessage(), message);
        QCOMPARE(f.model().statusMessage(), u"Local playback failed: "_s + message);
        const auto session = f.model().localPlaybackSession();
        QVERIFY(session);
        QCOMPARE(f.model().localPlayer(), std::shared_ptr<LocalPlayer>(f.player));
        // The last field depends on whether VLC is found on the machine that runs the test, so the
        // expected value is taken from the model. The test then holds with and without VLC
        // installed.
        const ExternalPlayerPrompt expected{
            session->streamURL, u"Movie.mkv"_s, u"Movie"_s,
            ModelTestAccess::vlcApplicationURL(f.model()).has_value()};
        QCOMPARE(f.model().externalPlayerPrompt(), expected);
        QCOMPARE(f.player->removals, 0);

        // An item may recover after a failure. The ready report has to clear both the error and
        // the prompt, or the viewer would be told to use VLC while the video plays.
        f.report(LocalPlayerItemStatus::readyToPlay);
        QCOMPARE(f.model().localPlaybackErrorMessage(), std::nullopt);
        QCOMPARE(f.model().externalPlayerPrompt(), std::nullopt);
    }

    void aStaleItemStatusIsDropped_data() {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("item replaced") << true;
        QTest::newRow("playback closed") << false;
    }
    // Status reports arrive later than the event they describe, so the model must check that a
    // report still belongs to the current item. Neither an error nor a prompt may appear, whether
    // the item was replaced or the playback closed.
    void aStaleItemStatusIsDropped() {
        QFETCH(bool, replaced);
        LocalFixture f;
        f.start(u"First.mkv"_s, u"First"_s);
        if (replaced) {
            // The first item's failure is reported once the second one plays,
            // which has failed too but not said so yet.
            f.start(u"Second.mkv"_s, u"Second"_s);
            // setStatus() changes the player's state without telling the model. When the report
            // for the older item then comes in, a model that looked at the player's present
            // status, and not at which item was reported, would blame the second video.
            f.player->setStatus(LocalPlayerItemStatus::failed, u"gone"_s);
            f.player->report(1);
        } else {
            // The report is still on its way to the model when playback closes.
            f.player->reportStatus(LocalPlayerItemStatus::failed, u"gone"_s);
            f.model().closeLocalPlayback(true);
        }
        // Lets the pending report reach the model. The session must survive where a second video
        // replaced the first, and be gone where playback was closed.
        f.settle();
        QCOMPARE(f.model().localPlaybackErrorMessage(), std::nullopt);
        QCOMPARE(f.model().externalPlayerPrompt(), std::nullopt);
        QCOMPARE(f.model().localPlaybackSession().has_value(), replaced);
        if (replaced)
            QCOMPARE(f.model().statusMessage(), u"Streaming on this computer: Second"_s);
    }

    // --- Subtitle and audio options -----------------------------------------

    void optionsFollowTheGroups_data() {
        // An option's id is made of its kind, its index and its name, so two tracks called English
        // stay apart as subtitle-0-English and subtitle-1-English. Subtitles begin with an Off
        // entry even without a group, and no selection means off. Audio has no such entry: with no
        // selection the first track counts as selected, and with no tracks the id is empty. An
        // empty group gives the same result as no group.
        QTest::addColumn<Group>("legible");
        QTest::addColumn<Group>("audible");
        QTest::addColumn<Options>("subtitles");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<Options>("audio");
        QTest::addColumn<QString>("audioID");
        const LocalMediaOption off{u"off"_s, u"Off"_s};
        QTest::newRow("no groups")
            << Group() << Group() << Options{off} << u"off"_s << Options{} << QString();
        QTest::newRow("English and French, none selected")
            << Group(group({u"English"_s, u"French"_s})) << Group(group({u"English"_s}))
            << Options{off,
                       {u"subtitle-0-English"_s, u"English"_s},
                       {u"subtitle-1-French"_s, u"French"_s}}
            << u"off"_s << Options{{u"audio-0-English"_s, u"English"_s}} << u"audio-0-English"_s;
        QTest::newRow("duplicate names, the second selected")
            << Group(group({u"English"_s, u"English"_s}, 1))
            << Group(group({u"Stereo"_s, u"Stereo"_s}, 1))
            << Options{off,
                       {u"subtitle-0-English"_s, u"English"_s},
                       {u"subtitle-1-English"_s, u"English"_s}}
            << u"subtitle-1-English"_s
            << Options{{u"audio-0-Stereo"_s, u"Stereo"_s}, {u"audio-1-Stereo"_s, u"Stereo"_s}}
            << u"audio-1-Stereo"_s;
        QTest::newRow("empty groups") << Group(group({})) << Group(group({})) << Options{off}
                                      << u"off"_s << Options{} << QString();
    }
    // The groups are set before the start but must not be read until the item is ready. Until then
    // the subtitle list is wholly empty, without even the Off entry.
    void optionsFollowTheGroups() {
        QFETCH(Group, legible);
        QFETCH(Group, audible);
        QFETCH(Options, subtitles);
        QFETCH(QString, subtitle);
        QFETCH(Options, audio);
        QFETCH(QString, audioID);
        LocalFixture f;
        f.player->legible = legible;
        f.player->audible = audible;
        f.start();
        QCOMPARE(f.model().localSubtitleOptions(), Options{});
        f.report(LocalPlayerItemStatus::readyToPlay);
        QCOMPARE(f.model().localSubtitleOptions(), subtitles);
        QCOMPARE(f.model().selectedLocalSubtitleID(), subtitle);
        QCOMPARE(f.model().localAudioOptions(), audio);
        QCOMPARE(f.model().selectedLocalAudioID(), audioID);
    }

    void selectingASubtitle_data() {
        // The asked column lists the calls that reach the player. Off is one call with nullopt,
        // which is different from no call at all. Ids must match in full and in case: an unknown
        // id, an audio id and "Off" with a capital all leave the selection and the player
        // untouched.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QList<std::optional<qsizetype>>>("asked");
        QTest::newRow("off") << u"off"_s << u"off"_s
                             << QList<std::optional<qsizetype>>{std::nullopt};
        QTest::newRow("the second of two English")
            << u"subtitle-1-English"_s << u"subtitle-1-English"_s
            << QList<std::optional<qsizetype>>{1};
        QTest::newRow("unknown id") << u"subtitle-2-German"_s << u"subtitle-0-English"_s
                                    << QList<std::optional<qsizetype>>{};
        QTest::newRow("an audio id")
            << u"audio-0-English"_s << u"subtitle-0-English"_s << QList<std::optional<qsizetype>>{};
        QTest::newRow("Off is not off")
            << u"Off"_s << u"subtitle-0-English"_s << QList<std::optional<qsizetype>>{};
    }
    // The first track is selected beforehand, so a refused id shows up as subtitle-0-English
    // staying selected, and cannot be confused with a reset to off.
    void selectingASubtitle() {
        QFETCH(QString, id);
        QFETCH(QString, selected);
        QFETCH(QList<std::optional<qsizetype>>, asked);
        LocalFixture f;
        f.player->legible = group({u"English"_s, u"English"_s}, 0);
        f.player->audible = group({u"English"_s});
        f.start();
        f.report(LocalPlayerItemStatus::readyToPlay);
        f.model().selectLocalSubtitle(id);
        QCOMPARE(f.model().selectedLocalSubtitleID(), selected);
        QCOMPARE(f.player->legibleSelections, asked);
    }

    void selectingAnAudioOption_data() {
        // "audio-1-German" has a valid index but the wrong name, and it is refused. So the id is
        // looked up as a whole, and the index is not simply read out of it. Audio cannot be
        // switched off, which makes "off" just another unknown id.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QList<qsizetype>>("asked");
        QTest::newRow("the second")
            << u"audio-1-French"_s << u"audio-1-French"_s << QList<qsizetype>{1};
        QTest::newRow("unknown id")
            << u"audio-1-German"_s << u"audio-0-English"_s << QList<qsizetype>{};
        QTest::newRow("no off for audio") << u"off"_s << u"audio-0-English"_s << QList<qsizetype>{};
    }
    void selectingAnAudioOption() {
        QFETCH(QString, id);
        QFETCH(QString, selected);
        QFETCH(QList<qsizetype>, asked);
        LocalFixture f;
        f.player->audible = group({u"English"_s, u"French"_s});
        f.start();
        f.report(LocalPlayerItemStatus::readyToPlay);
        f.model().selectLocalAudio(id);
        QCOMPARE(f.model().selectedLocalAudioID(), selected);
        QCOMPARE(f.player->audibleSelections, asked);
    }

    void withoutAPlayerOrGroupTheSubtitleResetsToOff_data() {
        QTest::addColumn<bool>("session");
        QTest::newRow("no player") << false;
        QTest::newRow("no legible group") << true;
    }
    // Subtitles and audio differ here. With no player or no legible group, selecting a subtitle
    // falls back to off, even for an id that looks valid. Audio is passed on in the row with a
    // session, since that player does have an audible group.
    void withoutAPlayerOrGroupTheSubtitleResetsToOff() {
        QFETCH(bool, session);
        LocalFixture f;
        f.player->audible = group({u"English"_s});
        if (session) {
            f.start();
            f.report(LocalPlayerItemStatus::readyToPlay);
        }
        // Plants selections in the model directly, after the ready report has set its own. Without
        // them the final "off" could simply be the value left from before the call.
        ModelTestAccess::set(f.model().selectedLocalSubtitleID, u"subtitle-0-English"_s);
        ModelTestAccess::set(f.model().selectedLocalAudioID, u"audio-0-English"_s);
        f.model().selectLocalSubtitle(u"subtitle-0-English"_s);
        f.model().selectLocalAudio(u"audio-0-English"_s);
        QCOMPARE(f.model().selectedLocalSubtitleID(), u"off"_s);
        QVERIFY(f.player->legibleSelections.isEmpty());
        QCOMPARE(f.player->audibleSelections.size(), session ? 1 : 0);
    }

    // --- Hand-overs ----------------------------------------------------------

    void startingStopsTheTVFirst_data() {
        // Any current name on the TV calls for a stop, even a blank one, since the name still says
        // that something is loaded. This is stricter than the primary action, which treats a blank
        // name as nothing playing when it picks where to play.
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<bool>("stops");
        QTest::newRow("a video on the TV") << std::optional<QString>(u"Other.mkv"_s) << true;
        QTest::newRow("a blank name still counts") << std::optional<QString>(u" "_s) << true;
        QTest::newRow("no current video") << std::optional<QString>() << false;
    }
    // The order is the point: the probe comes first, so the TV is interrupted only once the stream
    // has answered. After the stop the model fetches the playback state again, and the route's
    // null name is what clears currentVideoName.
    void startingStopsTheTVFirst() {
        QFETCH(std::optional<QString>, current);
        QFETCH(bool, stops);
        LocalFixture f;
        PlaybackResponse state;
        state.currentVideoName = current;
        ModelTestAccess::set(f.model().playback, std::optional<PlaybackResponse>(state));
        f.start();

        QList<QString> order;
        for (const RecordedRequest& request : f.tv.requests())
            order << QString::fromLatin1(request.method) + u' ' + request.path;
        // Only the beginning of the request log is compared, so requests that come later do not
        // disturb the test. The check on the commands sent covers the row in which no stop is
        // allowed.
        const QList<QString> expected =
            stops ? QList<QString>{u"GET "_s + kStreamPath, u"POST "_s + kPlaybackPath,
                                   u"GET "_s + kPlaybackPath}
                  : QList<QString>{u"GET "_s + kStreamPath};
        QCOMPARE(order.mid(0, expected.size()), expected);
        QCOMPARE(f.commandsSent(), stops ? QList<QByteArray>{"command=stop"} : QList<QByteArray>{});
        QCOMPARE(f.model().playback()->currentVideoName, stops ? std::nullopt : current);
        QCOMPARE(f.model().statusMessage(), u"Streaming on this computer: Movie"_s);
    }

    void thePrimaryActionPicksTheTVOrThisComputer_data() {
        // The TV has priority while it has a named video. If it is the row's own video and
        // playing, the action pauses it; if it is another, the TV is told to play this one
        // instead. With no name or a blank one, the video streams on this computer.
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<bool>("streamsHere");
        QTest::newRow("nothing on the TV")
            << std::optional<QString>() << QList<QByteArray>{} << true;
        QTest::newRow("a blank current name")
            << std::optional<QString>(u" \n"_s) << QList<QByteArray>{} << true;
        QTest::newRow("this video on the TV") << std::optional<QString>(u"Movie.mkv"_s)
                                              << QList<QByteArray>{"command=pause"} << false;
        QTest::newRow("another video on the TV")
            << std::optional<QString>(u"Other.mkv"_s)
            << QList<QByteArray>{"command=play&name=Movie.mkv"} << false;
    }
    void thePrimaryActionPicksTheTVOrThisComputer() {
        QFETCH(std::optional<QString>, current);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(bool, streamsHere);
        LocalFixture f;
        PlaybackResponse state;
        state.currentVideoName = current;
        state.isPlaying = true;
        state.positionMs = 61'500;
        ModelTestAccess::set(f.model().playback, std::optional<PlaybackResponse>(state));
        awaitTask(f.model().primaryAction(u"Movie.mkv"_s, u"Movie"_s));
        // removeAll() takes the stop out and returns how many there were, so what is left are the
        // commands of the action itself. A blank name gives one stop and streams here; no name
        // gives none, and both sides of the comparison are false.
        QList<QByteArray> sent = f.commandsSent();
        // Streaming here stops whatever the TV had loaded, even under a blank name.
        QCOMPARE(sent.removeAll("command=stop") == 1, streamsHere && current.has_value());
        QCOMPARE(sent, commands);
        QCOMPARE(f.model().localPlaybackSession().has_value(), streamsHere);
    }

    void theTVsPositionCarriesOverForItsOwnVideo() {
        // The position that the model holds for the TV becomes the start position here. 61,500 ms
        // turns into a seek to 61.5 s, made once the item is ready.
        LocalFixture f;
        PlaybackResponse state;
        state.currentVideoName = u""_s;
        state.positionMs = 61'500;
        ModelTestAccess::set(f.model().playback, std::optional<PlaybackResponse>(state));
        // A blank current name counts as nothing on the TV, and is this row's name.
        awaitTask(f.model().primaryAction(u""_s, u"Untitled"_s));
        f.report(LocalPlayerItemStatus::readyToPlay);
        QCOMPARE(f.player->seeks, QList<double>{61.5});
    }

    void withoutAPlayerNothingStartsAndTheTVKeepsPlaying() {
        // Built by hand because LocalFixture supplies a player. The missing player has to be
        // noticed before the stop command goes out; otherwise the TV would be silenced with
        // nothing to take its place. That is why no request may reach the playback path.
        FakeTV tv;
        QVERIFY(tv.listen());
        TestModel t;
        t.selectTV(tv);
        ModelTestAccess::set(t.model->isControlPaired, true);
        tv.setRoute("GET", kStreamPath, streamReply);
        PlaybackResponse state;
        state.currentVideoName = u"Other.mkv"_s;
        ModelTestAccess::set(t.model->playback, std::optional<PlaybackResponse>(state));
        awaitTask(t.model->startLocalPlayback(u"Movie.mkv"_s, u"Movie"_s, std::nullopt));
        QCOMPARE(t.model->statusMessage(),
                 u"Local playback failed: The built-in player could not start."_s);
        QCOMPARE(t.model->localPlaybackErrorMessage(),
                 std::optional<QString>(u"The built-in player could not start."_s));
        QCOMPARE(t.model->localPlaybackSession(), std::nullopt);
        QVERIFY(tv.requestsTo(kPlaybackPath).isEmpty());
    }

    void playOnTVHandsOverAtThePosition_data() {
        // The position is rounded to whole milliseconds, and a seek follows the play command only
        // if the result is above zero. 0.0004 s is 0.4 ms and rounds to 0, so no seek is sent;
        // 0.001 s gives 1. An unknown position (NaN) counts as 0.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("seekStatus");
        QTest::addColumn<QList<QByteArray>>("commands");
        const QByteArray play = "command=play&name=Movie.mkv";
        QTest::newRow("unknown position")
            << std::numeric_limits<double>::quiet_NaN() << 204 << QList<QByteArray>{play};
        QTest::newRow("at 0") << 0.0 << 204 << QList<QByteArray>{play};
        QTest::newRow("below half a millisecond") << 0.0004 << 204 << QList<QByteArray>{play};
        QTest::newRow("at 1 ms") << 0.001 << 204
                                 << QList<QByteArray>{play, "command=seek_to&positionMs=1"};
        QTest::newRow("a failed seek is ignored")
            << 61.5 << 500 << QList<QByteArray>{play, "command=seek_to&positionMs=61500"};
    }
    // The two replies are queued in the order of the commands: the first answers the play, the
    // second the seek. Once the play has succeeded the hand-over counts as done, so a seek that
    // fails with 500 changes neither the message nor the closing of the local player. The command
    // names the file, while the message shows the title.
    void playOnTVHandsOverAtThePosition() {
        QFETCH(double, seconds);
        QFETCH(int, seekStatus);
        QFETCH(QList<QByteArray>, commands);
        LocalFixture f;
        f.start(u"Movie.mkv"_s, u"Movie Night"_s);
        f.player->timeSeconds = seconds;
        f.tv.enqueueReply("POST", kPlaybackPath, FakeReply::empty(204));
        f.tv.enqueueReply("POST", kPlaybackPath, FakeReply::empty(seekStatus));
        awaitTask(f.model().playLocalSessionOnTV());

        QCOMPARE(f.commandsSent(), commands);
        QCOMPARE(f.model().statusMessage(), u"Playing on TV: Movie Night"_s);
        QCOMPARE(f.model().localPlaybackSession(), std::nullopt);
        QVERIFY(!f.model().localPlayer());
        QCOMPARE(f.player->removals, 1);
        QVERIFY(!f.player->playing);
    }

    void aFailedPlayLeavesTheLocalSession() {
        // The local player is released only after the TV has accepted the play. On a refusal it
        // keeps playing with the same session, the TV's own error text is shown, and no seek is
        // sent although the position is 12 s.
        LocalFixture f;
        f.start();
        f.player->timeSeconds = 12.0;
        const auto session = f.model().localPlaybackSession();
        f.tv.setRoute("POST", kPlaybackPath, FakeReply::json(QJsonObject{{"error", "Busy"}}, 409));
        awaitTask(f.model().playLocalSessionOnTV());
        QCOMPARE(f.commandsSent(), QList<QByteArray>{"command=play&name=Movie.mkv"});
        QCOMPARE(f.model().statusMessage(), u"Playback command failed: Busy"_s);
        QCOMPARE(f.model().localPlaybackSession(), session);
        QCOMPARE(f.model().localPlayer(), std::shared_ptr<LocalPlayer>(f.player));
        QVERIFY(f.player->playing);
        QCOMPARE(f.player->removals, 0);
    }

    // --- A switch to another TV during a start or a hand-over ---------------

    void aStartThatOutlivesItsTVPlaysNothing_data() {
        // Names the request during which the TV is switched, which covers each point where a start
        // waits for the network before the player gets its item.
        QTest::addColumn<QString>("switchAt");
        QTest::addColumn<bool>("probeFails");
        QTest::newRow("during the probe") << kStreamPath << false;
        QTest::newRow("during a failing probe") << kStreamPath << true;
        QTest::newRow("while the TV is stopped") << kPlaybackPath << false;
    }
    // The switched-to TV is marked as paired too, so checking the pairing flag after a wait would
    // not notice the change; the start has to notice that its TV is no longer the selected one. It
    // must then end silently: no item, no error from the old TV's failing probe, no request to the
    // new TV, and the switch's own status message left in place.
    void aStartThatOutlivesItsTVPlaysNothing() {
        QFETCH(QString, switchAt);
        QFETCH(bool, probeFails);
        LocalFixture f;
        if (probeFails)
            f.tv.setRoute("GET", kStreamPath, FakeReply::empty(404));
        // Something has to be loaded on the TV, or the start would send no stop and the last row
        // would never reach its switch.
        PlaybackResponse state;
        state.currentVideoName = u"Other.mkv"_s;
        ModelTestAccess::set(f.model().playback, std::optional<PlaybackResponse>(state));
        // The new TV's first poll finds it paired.
        TVSwitch toBedroom(f.t, f.tv, switchAt,
                           [&] { ModelTestAccess::set(f.model().isControlPaired, true); });
        f.start();
        QCOMPARE(f.model().localPlaybackSession(), std::nullopt);
        QVERIFY(!f.model().localPlayer());
        QVERIFY(f.player->items.isEmpty());
        QCOMPARE(f.model().localPlaybackErrorMessage(), std::nullopt);
        QCOMPARE(f.model().statusMessage(), u"Loading library from Bedroom..."_s);
        QVERIFY(toBedroom.to.requests().isEmpty());
    }

    void aHandOverThatOutlivesItsTVSendsNoMore() {
        // At 61.5 s a seek would normally follow the play. The switch happens during the play
        // request, so the seek must go neither to the old TV, whose command list ends with the
        // play, nor to the new one.
        LocalFixture f;
        f.start();
        f.player->timeSeconds = 61.5;
        TVSwitch toBedroom(f.t, f.tv, kPlaybackPath,
                           [&] { ModelTestAccess::set(f.model().isControlPaired, true); });
        awaitTask(f.model().playLocalSessionOnTV());
        QCOMPARE(f.commandsSent(), QList<QByteArray>{"command=play&name=Movie.mkv"});
        QVERIFY(toBedroom.to.requests().isEmpty());
        QCOMPARE(f.model().statusMessage(), u"Loading library from Bedroom..."_s);
        QCOMPARE(f.model().localPlaybackSession(), std::nullopt);
    }

    void playOnTVWithoutASessionSendsNothing() {
        LocalFixture f;
        awaitTask(f.model().playLocalSessionOnTV());
        QVERIFY(f.tv.requests().isEmpty());
    }

    // --- Position ------------------------------------------------------------

    void thePositionIsRoundedToWholeMilliseconds_data() {
        // 0.0625 is exact in binary, so 62.5 ms is a true tie and shows that halves round away
        // from zero, to 63 and -63. Values that are not finite or do not fit in 64 bits give 0.
        // 2^53 s is 9,007,199,254,740,992,000 ms, just below the limit of about 9.22 × 10^18,
        // while 2^54 s is twice that and too large.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("ms");
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("a half rounds up") << 0.0625 << qint64(63);
        QTest::newRow("a negative half rounds down") << -0.0625 << qint64(-63);
        QTest::newRow("below a half") << 1.2344 << qint64(1234);
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
        QTest::newRow("infinity") << infinity << qint64(0);
        QTest::newRow("minus infinity") << -infinity << qint64(0);
        QTest::newRow("2^54 s is beyond 64 bits") << 0x1p54 << qint64(0);
        QTest::newRow("far below") << -1e300 << qint64(0);
        QTest::newRow("2^53 s is in range") << 0x1p53 << qint64(9'007'199'254'740'992'000);
    }
    // The time is set after the start and read straight back, so the position has to come from the
    // player at the moment of the call, not from a value saved earlier.
    void thePositionIsRoundedToWholeMilliseconds() {
        QFETCH(double, seconds);
        QFETCH(qint64, ms);
        LocalFixture f;
        QCOMPARE(ModelTestAccess::currentLocalPlaybackPositionMs(f.model()), 0); // no player yet
        f.start();
        f.player->timeSeconds = seconds;
        QCOMPARE(ModelTestAccess::currentLocalPlaybackPositionMs(f.model()), ms);
    }

    // --- Closing -------------------------------------------------------------

    void closingReleasesThePlayerAndResetsTheOptions() {
        // Both groups are filled and a subtitle is preselected, so that each property checked
        // after closing had something to lose. The ready report is needed for that, as it is what
        // loads the options.
        LocalFixture f;
        f.player->legible = group({u"English"_s}, 0);
        f.player->audible = group({u"English"_s});
        f.start();
        f.report(LocalPlayerItemStatus::failed, u"x"_s);
        f.report(LocalPlayerItemStatus::readyToPlay);
        f.model().closeLocalPlayback(true);
        QCOMPARE(f.player->removals, 1);
        QVERIFY(!f.player->playing);
        QVERIFY(!f.model().localPlayer());
        QCOMPARE(f.model().localPlaybackSession(), std::nullopt);
        QCOMPARE(f.model().localSubtitleOptions(), Options{});
        QCOMPARE(f.model().localAudioOptions(), Options{});
        QCOMPARE(f.model().selectedLocalSubtitleID(), u"off"_s);
        QCOMPARE(f.model().selectedLocalAudioID(), QString());
        // The option maps went too: an old id selects nothing.
        f.start();
        // The second start has a player again but no ready report, so no options have been loaded
        // for it. The old id could only work if the earlier lookup table had survived the close.
        f.model().selectLocalAudio(u"audio-0-English"_s);
        QVERIFY(f.player->audibleSelections.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, which provides the event loop without needing a display.
// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(LocalPlaybackTest)
#include "test_local_playback.moc"
