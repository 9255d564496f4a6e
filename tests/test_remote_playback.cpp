/*
 * Runs the model's playback commands and refreshes over HTTP against a fake TV and checks what was
 * sent, what the model keeps and what its status line says. Commands are POST requests and
 * refreshes are GET requests on one path, which is how the fixture tells them apart. An accepted
 * command starts a silent refresh after it has returned; a refused one starts none. The later
 * tests switch to another TV while an answer is outstanding, and that answer must then leave the
 * state and status line of the new TV alone.
 */
#include "faketv/FakeTV.h"
#include "support/AwaitTask.h"
#include "support/TVSwitch.h"
#include "support/TestModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kPlaybackPath = u"/api/playback"_s;
const QString kPairingStatusPath = u"/api/mac/auth/status"_s;

// The arguments of one command, as the dock and the hand-overs give them.
struct Command {
    QString word;
    // An optional left unset keeps its item out of the query, whereas an empty text is sent as an
    // item without a value.
    std::optional<QString> name;
    std::optional<qint64> offsetMs;
    std::optional<qint64> positionMs;
    std::optional<double> speed;
    std::optional<QString> trackId;
    // When false, an accepted command leaves the status line as it was.
    bool announce = true;
};

// Builds the TV's JSON answer to a refresh. The name is a QJsonValue, so it can also be null.
QJsonObject playbackState(const QJsonValue& currentVideoName, bool isPlaying,
                          qint64 positionMs = 61'000) {
    return {{"currentVideoName", currentVideoName},
            {"isPlaying", isPlaying},
            {"positionMs", positionMs},
            {"durationMs", 5'400'000},
            {"playbackSpeed", 1.0},
            {"subtitleTracks", QJsonArray{}},
            {"audioTracks", QJsonArray{}}};
}

// Builds a record to put straight into the model as its last known state, without a request.
// Position and duration match the defaults of playbackState.
PlaybackResponse playbackRecord(std::optional<QString> currentVideoName, bool isPlaying) {
    PlaybackResponse state;
    state.currentVideoName = std::move(currentVideoName);
    state.isPlaying = isPlaying;
    state.positionMs = 61'000;
    state.durationMs = 5'400'000;
    return state;
}

// A listening TV, selected and marked as paired, that accepts commands with 204 and reports
// Movie.mkv as playing. Tests replace single routes after construction.
struct PlaybackFixture {
    PlaybackFixture() {
        QVERIFY(tv.listen());
        t.selectTV(tv);
        // Sets the flag directly, so the tests need no pairing exchange before their first
        // command.
        ModelTestAccess::set(model().isControlPaired, true);
        tv.setRoute("POST", kPlaybackPath, FakeReply::empty(204));
        tv.setRoute("GET", kPlaybackPath, FakeReply::json(playbackState("Movie.mkv", true)));
    }
    DwexMacModel& model() { return *t.model; }

    // Waits until the command has finished; the result tells whether the TV accepted it.
    bool send(const Command& c) {
        return awaitTask(model().sendPlaybackCommand(c.word, c.name, c.offsetMs, c.positionMs,
                                                     c.speed, c.trackId, c.announce));
    }
    // Picks out the POST requests, because refreshes are recorded under the same path.
    QList<RecordedRequest> commandsSent() const {
        QList<RecordedRequest> commands;
        for (const RecordedRequest& request : tv.requestsTo(kPlaybackPath)) {
            if (request.method == "POST")
                commands << request;
        }
        return commands;
    }
    // Whatever reached the playback path and is not a command counts as a refresh.
    qsizetype refreshesSent() const {
        return tv.requestsTo(kPlaybackPath).size() - commandsSent().size();
    }

    // The TV is declared before the model's holder, so it is destroyed after it and outlives the
    // model that talks to it.
    FakeTV tv;
    TestModel t;
};

} // namespace

Q_DECLARE_METATYPE(Command)

class RemotePlaybackTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useTemporarySettings(); }
    // Runs before each test and each data row, so no row sees settings left by the one before.
    void init() { clearSettings(); }
    // Resets the locale here and not at the end of the test, because a failed check returns from
    // the test function early.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // --- Commands --------------------------------------------------------

    void aCommandSendsItsQueryItemsInOrder_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("back 10 seconds") << Command{.word = "seek_by", .offsetMs = -10000}
                                         << "command=seek_by&offsetMs=-10000"_ba;
        // Speeds are written with two decimals, so 1.0 becomes 1.00.
        QTest::newRow("speed 1") << Command{.word = "set_speed", .speed = 1.0}
                                 << "command=set_speed&speed=1.00"_ba;
        QTest::newRow("speed 0.25")
            << Command{.word = "set_speed", .speed = 0.25} << "command=set_speed&speed=0.25"_ba;
        QTest::newRow("speed 0.5")
            << Command{.word = "set_speed", .speed = 0.5} << "command=set_speed&speed=0.50"_ba;
        QTest::newRow("subtitles off")
            << Command{.word = "set_subtitle"} << "command=set_subtitle"_ba;
        // The id is set but empty, which differs from the unset id of the row above: the item goes
        // out with nothing after the equals sign.
        QTest::newRow("an empty track id is still sent")
            << Command{.word = "set_audio", .trackId = u""_s} << "command=set_audio&trackId="_ba;
        // The values fill the fields in their order of declaration, and the query keeps that same
        // order.
        QTest::newRow("every argument")
            << Command{"seek_to", u"A.mkv"_s, 5, 6, 1.5, u"t1"_s}
            << "command=seek_to&name=A.mkv&offsetMs=5&positionMs=6&speed=1.50&trackId=t1"_ba;
        // The ampersand and equals sign would split the query if left as they are, and a bare plus
        // can be read as a blank, so they go out as %26, %3D and %2B.
        QTest::newRow("names and ids are encoded in full")
            << Command{.word = "play", .name = u"Tom & Jerry+1 = 100%.mkv"_s}
            << "command=play&name=Tom%20%26%20Jerry%2B1%20%3D%20100%25.mkv"_ba;
        QTest::newRow("a track id with markup and an ampersand")
            << Command{.word = "set_subtitle", .trackId = u"<b>en&fr</b>"_s}
            << "command=set_subtitle&trackId=%3Cb%3Een%26fr%3C%2Fb%3E"_ba;
        QTest::newRow("a track id of thousands of characters")
            << Command{.word = "set_audio", .trackId = QString(5000, u'x')}
            << "command=set_audio&trackId=" + QByteArray(5000, 'x');
    }
    void aCommandSendsItsQueryItemsInOrder() {
        QFETCH(Command, command);
        QFETCH(QByteArray, query);
        // The decimal separator never follows the user's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        PlaybackFixture f;
        QVERIFY(f.send(command));
        const auto sent = f.commandsSent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].rawQuery, query);
        // The arguments travel in the query alone, so the POST has neither a body nor a content
        // type.
        QCOMPARE(sent[0].bodyLength, 0);
        QVERIFY(!sent[0].hasHeader("Content-Type"));
        QVERIFY(sent[0].hasHeader("X-Yoxa-Client-Id"));
    }

    void anAcceptedCommandStartsOneSilentRefresh_data() {
        QTest::addColumn<bool>("announce");
        QTest::addColumn<QString>("text");
        QTest::newRow("announced") << true << u"Sent playback command: stop"_s;
        QTest::newRow("a hand-over") << false << u"before"_s;
    }
    void anAcceptedCommandStartsOneSilentRefresh() {
        QFETCH(bool, announce);
        QFETCH(QString, text);
        PlaybackFixture f;
        f.model().setStatusMessage(u"before"_s);
        QVERIFY(f.send({.word = "stop", .announce = announce}));
        QCOMPARE(f.model().statusMessage(), text);
        // The refresh runs after the command has returned, never inside it.
        QCOMPARE(f.refreshesSent(), 0);
        // Runs the event loop until the refresh has stored its state; the model knew no playback
        // before.
        QTRY_VERIFY(f.model().playback().has_value());
        QCOMPARE(f.model().playback()->currentVideoName, u"Movie.mkv"_s);
        // Leaves time for a surplus refresh to arrive, so that the count of one below means
        // exactly one.
        QTest::qWait(50);
        QCOMPARE(f.refreshesSent(), 1);
        QCOMPARE(f.model().statusMessage(), text);
    }

    void aRefusedCommandShowsOneFailureLine_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unpaired");
        // The text of the reply's error key follows the command's own prefix.
        QTest::newRow("TV's error text")
            << FakeReply::json(QJsonObject{{"error", "Nothing is playing"}}, 409)
            << "Playback command failed: Nothing is playing" << false;
        // Without a body the message is made from the status code.
        QTest::newRow("status only")
            << FakeReply::empty(500) << "Playback command failed: Upload failed (HTTP 500)."
            << false;
        QTest::newRow("token expired")
            << FakeReply::text(u"Pairing expired"_s, 401) << "Pairing expired" << true;
        QTest::newRow("too many attempts")
            << FakeReply::empty(429) << "Too many auth attempts. Wait before trying again." << true;
        // The 302 itself counts as the failure, and its target is not requested.
        QTest::newRow("a redirect is not followed")
            << FakeReply::empty(302).withHeader("Location", "http://192.0.2.1/")
            << "Playback command failed: Upload failed (HTTP 302)." << false;
        QTest::newRow("connection closed")
            << FakeReply::closeWithoutReply()
            << "Playback command failed: The TV sent a bad server response." << false;
    }
    void aRefusedCommandShowsOneFailureLine() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        QFETCH(bool, unpaired);
        PlaybackFixture f;
        f.tv.setRoute("POST", kPlaybackPath, reply);
        QVERIFY(!f.send({.word = "pause"}));
        // A 401 or 429 writes the pairing text; the command's line follows it.
        if (!unpaired)
            QCOMPARE(f.model().statusMessage(), text);
        // A 401 or 429 ends the pairing; the other refusals leave it in place.
        QCOMPARE(f.model().isControlPaired(), !unpaired);
        QCOMPARE(f.model().requiresControlPairing(), unpaired);
        // Gives a refresh started by mistake the time to reach the TV before the count is checked.
        QTest::qWait(50);
        QCOMPARE(f.refreshesSent(), 0);
    }

    void aCommandWithoutTVOrPairingSendsNothing() {
        PlaybackFixture f;
        ModelTestAccess::set(f.model().isControlPaired, false);
        // The TV also denies the pairing, so asking it cannot turn the pairing back on.
        f.tv.setRoute("GET", kPairingStatusPath,
                      FakeReply::json(QJsonObject{{"authorized", false}}));
        QVERIFY(!f.send({.word = "stop"}));
        QVERIFY(f.model().statusMessage().startsWith(u"Pairing required for playback."_s));
        QVERIFY(f.commandsSent().isEmpty());

        // With no TV selected the command fails without a word: the status line keeps its text.
        TestModel unselected;
        unselected.model->setStatusMessage(u"before"_s);
        QVERIFY(
            !awaitTask(unselected.model->sendPlaybackCommand(u"stop"_s, {}, {}, {}, {}, {}, true)));
        QCOMPARE(unselected.model->statusMessage(), u"before"_s);
    }

    // --- Refresh ---------------------------------------------------------

    void aRefreshReplacesTheStateWhole() {
        PlaybackFixture f;
        QJsonObject state = playbackState("Other.mkv", false, 7);
        // An unknown key must not make the reply undecodable.
        state["futureField"] = QJsonObject{{"nested", true}};
        // A missing track list is read as an empty one.
        state.remove("subtitleTracks");
        f.tv.setRoute("GET", kPlaybackPath, FakeReply::json(state));
        // The old state differs in name, position and playing flag, so anything carried over from
        // it would be noticed.
        ModelTestAccess::set(f.model().playback, std::optional(playbackRecord(u"A"_s, true)));
        awaitTask(f.model().refreshPlayback(true));
        QVERIFY(f.model().playback());
        QCOMPARE(f.model().playback()->currentVideoName, u"Other.mkv"_s);
        QCOMPARE(f.model().playback()->positionMs, 7);
        QVERIFY(f.model().playback()->subtitleTracks.isEmpty());
    }

    void aFailedRefreshKeepsTheLastState_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unpaired");
        QTest::newRow("server error")
            << FakeReply::empty(500) << "Failed to fetch playback: Upload failed (HTTP 500)."
            << false;
        QTest::newRow("no answer at all")
            << FakeReply::closeWithoutReply()
            << "Failed to fetch playback: The TV sent a bad server response." << false;
        // Valid JSON, but the number does not fit a qint64. The whole reply is refused instead of
        // the position being clamped.
        QTest::newRow("a position beyond 64 bits")
            << FakeReply::json(R"({"isPlaying":true,"positionMs":1e300,"durationMs":1})"_ba)
            << "Failed to fetch playback: The TV's reply could not be decoded." << false;
        // Unlike a track list, the playing flag is required.
        QTest::newRow("a missing flag")
            << FakeReply::json(R"({"positionMs":1,"durationMs":1})"_ba)
            << "Failed to fetch playback: The TV's reply could not be decoded." << false;
        QTest::newRow("token expired") << FakeReply::empty(401) << "" << true;
    }
    void aFailedRefreshKeepsTheLastState() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        QFETCH(bool, unpaired);
        // Both modes must keep the state; they differ in whether the failure reaches the status
        // line. Each pass builds a new fixture because a 401 changes the pairing.
        for (const bool silent : {true, false}) {
            PlaybackFixture f;
            f.tv.setRoute("GET", kPlaybackPath, reply);
            const auto before = std::optional(playbackRecord(u"Movie.mkv"_s, true));
            ModelTestAccess::set(f.model().playback, before);
            f.model().setStatusMessage(u"before"_s);
            awaitTask(f.model().refreshPlayback(silent));
            QCOMPARE(f.model().playback(), before);
            QCOMPARE(f.model().isControlPaired(), !unpaired);
            if (!unpaired)
                QCOMPARE(f.model().statusMessage(), silent ? u"before"_s : text);
        }
    }

    // --- Answers that arrive after a switch to another TV ------------------

    void aRefreshAnsweredAfterASwitchIsDropped_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("state") << FakeReply::json(playbackState("Movie.mkv", true));
        QTest::newRow("failure") << FakeReply::empty(500);
    }
    void aRefreshAnsweredAfterASwitchIsDropped() {
        QFETCH(FakeReply, reply);
        PlaybackFixture f;
        f.tv.setRoute("GET", kPlaybackPath, reply);
        // Stands for what is known of the new TV. The late answer names another video, so
        // overwriting would show.
        const auto newTVs = std::optional(playbackRecord(u"Bedroom.mkv"_s, false));
        // Set up before the refresh starts, so that the switch falls between its request and its
        // answer.
        TVSwitch toBedroom(f.t, f.tv, kPlaybackPath,
                           [&] { ModelTestAccess::set(f.model().playback, newTVs); });
        // Asks for a refresh that is not silent, as a silent one would hide a late failure line
        // anyway.
        awaitTask(f.model().refreshPlayback(false));
        QCOMPARE(f.model().playback(), newTVs);
        QCOMPARE(f.model().statusMessage(), u"Loading library from Bedroom..."_s);
    }

    void aCommandAnsweredAfterASwitchWritesNoLine_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << FakeReply::empty(204) << true;
        QTest::newRow("refused") << FakeReply::json(QJsonObject{{"error", "Busy"}}, 409) << false;
    }
    void aCommandAnsweredAfterASwitchWritesNoLine() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, accepted);
        PlaybackFixture f;
        f.tv.setRoute("POST", kPlaybackPath, reply);
        TVSwitch toBedroom(f.t, f.tv, kPlaybackPath);
        // The caller still learns what the old TV answered; just the status line is withheld.
        QCOMPARE(f.send({.word = "pause"}), accepted);
        QCOMPARE(f.commandsSent().size(), 1);
        QCOMPARE(f.model().statusMessage(), u"Loading library from Bedroom..."_s);
    }

    // --- Play and pause --------------------------------------------------

    void playPauseActsOnTheTVsCurrentVideo_data() {
        QTest::addColumn<std::optional<PlaybackResponse>>("state");
        QTest::addColumn<QByteArray>("query");
        // Expected whenever the TV's current video is not exactly the chosen one, whether or not
        // something is playing.
        const QByteArray playMovie = "command=play&name=Movie.mkv";
        QTest::newRow("nothing known") << std::optional<PlaybackResponse>() << playMovie;
        QTest::newRow("no current video")
            << std::optional(playbackRecord(std::nullopt, false)) << playMovie;
        // With the same name the playing flag decides: playing gives pause, paused gives resume,
        // and neither sends a name.
        QTest::newRow("this video plays")
            << std::optional(playbackRecord(u"Movie.mkv"_s, true)) << "command=pause"_ba;
        QTest::newRow("this video is paused")
            << std::optional(playbackRecord(u"Movie.mkv"_s, false)) << "command=resume"_ba;
        // A difference in case alone makes it another video, and so does the trailing blank in the
        // next row.
        QTest::newRow("names compare exactly")
            << std::optional(playbackRecord(u"movie.mkv"_s, true)) << playMovie;
        QTest::newRow("untrimmed")
            << std::optional(playbackRecord(u"Movie.mkv "_s, true)) << playMovie;
        QTest::newRow("another video")
            << std::optional(playbackRecord(u"Other.mkv"_s, true)) << playMovie;
    }
    void playPauseActsOnTheTVsCurrentVideo() {
        QFETCH(std::optional<PlaybackResponse>, state);
        QFETCH(QByteArray, query);
        PlaybackFixture f;
        ModelTestAccess::set(f.model().playback, state);
        awaitTask(f.model().togglePlayPause(u"Movie.mkv"_s));
        const auto sent = f.commandsSent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].rawQuery, query);
        QVERIFY(f.model().statusMessage().startsWith(u"Sent playback command: "_s));
    }
};

// Creates a core application without a GUI; the network and the awaited tasks need its event loop.
QTEST_GUILESS_MAIN(RemotePlaybackTest)
#include "test_remote_playback.moc"
