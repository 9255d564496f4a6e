/*
 * Runs the mpv-backed player against in-process HTTP servers and checks what it reports and what
 * it sends. Test media are made once and served through a range-aware route. Each test then loads
 * a URL, waits on the event loop for the item status to leave unknown, and inspects tracks,
 * position, error text or the server's request log. A second kind of server points its stream at
 * another host, to show that the player does not go there. The last tests drive the same player
 * through the model instead of calling it directly.
 */
#include "faketv/FakeTV.h"
#include "faketv/RangeReply.h"
#include "platform/MpvPlayer.h"
#include "support/AwaitTask.h"
#include "support/TestMedia.h"
#include "support/TestModel.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kStreamPath = u"/api/files/stream"_s;
// An upper bound, not a delay: the QTRY macros poll and go on as soon as the condition holds.
constexpr int kLoadTimeoutMs = 15000;

// A TV whose stream endpoint serves the test media by name, honouring Range
// as a TV does.
struct MediaTV {
    bool listen() {
        // The name is looked up when a request arrives, so files may be filled after listen(), as
        // initTestCase() does. The handler keeps this pointer, so the object must stay where it is
        // once it listens.
        tv.setRoute("GET", kStreamPath, [this](const RecordedRequest& request) {
            return RangeReply::forFile(request, files.value(request.queryValue(u"name"_s)));
        });
        return tv.listen();
    }
    QUrl streamURL(const QString& name) const {
        QUrl url = tv.baseUrl();
        url.setPath(kStreamPath);
        // The name goes into the query as it stands: an & in it would begin another query item, so
        // test names have to do without such characters.
        url.setQuery(u"name="_s + name);
        return url;
    }

    FakeTV tv;
    QHash<QString, QString> files;
};

const QByteArray kToken = "secret-token-0123456789";
// The range with which the model probes a stream before it plays it.
const QByteArray kProbeRange = "bytes=0-1";

// The ways in which a TV's stream can name another host.
enum class Elsewhere { Redirect302, Redirect307, Playlist, HlsPlaylist };

// The redirects name the target in a Location header. The playlists name it in the body, so a
// player that merely refuses redirects would still reach the target through them.
FakeReply pointingTo(Elsewhere kind, const QUrl& target) {
    const QByteArray url = target.toEncoded();
    switch (kind) {
    case Elsewhere::Redirect302:
        return FakeReply::empty(302).withHeader("Location", url);
    case Elsewhere::Redirect307:
        return FakeReply::empty(307).withHeader("Location", url);
    case Elsewhere::Playlist:
        return FakeReply::text(QString::fromLatin1("#EXTM3U\n#EXTINF:-1,Movie\n" + url + '\n'))
            .withHeader("Content-Type", "audio/x-mpegurl");
    case Elsewhere::HlsPlaylist:
        return FakeReply::text(
                   QString::fromLatin1("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
                                       "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\n" +
                                       url + "\n#EXT-X-ENDLIST\n"))
            .withHeader("Content-Type", "application/vnd.apple.mpegurl");
    }
    // Needed because an enum class can hold a value outside its enumerators, and the function must
    // still return something.
    return {};
}

// A TV whose stream endpoint names a second server on another port, which would serve the file;
// a request with the range `servedRange` gets the file from the TV itself.
struct PointingTV {
    bool listen(Elsewhere kind, const QString& file, const QByteArray& servedRange = {}) {
        const auto serve = [file](const RecordedRequest& request) {
            return RangeReply::forFile(request, file);
        };
        // The second server would deliver a playable file, so a player that followed the pointer
        // would succeed and leave a request in the log, rather than fail for some unrelated
        // reason.
        elsewhere.setRoute("GET", kStreamPath, serve);
        // Both servers must be listening before the routes below are built, since the target URL
        // takes its port from elsewhere.
        if (!elsewhere.listen() || !tv.listen())
            return false;
        QUrl target = elsewhere.baseUrl();
        target.setPath(kStreamPath);
        const FakeReply pointer = pointingTo(kind, target);
        // Captures by copy, because the handler outlives this call. With servedRange "bytes=0-1",
        // a request for exactly that range gets the file and one for "bytes=0-" gets the pointer.
        // The emptiness check keeps the default servedRange from matching an empty header value,
        // so by default all requests are pointed away.
        tv.setRoute("GET", kStreamPath, [=](const RecordedRequest& request) {
            const QByteArray range = request.header("Range");
            return !servedRange.isEmpty() && range == servedRange ? serve(request) : pointer;
        });
        return true;
    }
    QUrl streamURL() const {
        QUrl url = tv.baseUrl();
        url.setPath(kStreamPath);
        return url;
    }

    FakeTV tv;
    FakeTV elsewhere;
};

// Lets a polling comparison run without dereferencing a missing group. No group and a group with
// nothing selected both give nullopt.
std::optional<qsizetype> selectedIndex(const std::optional<LocalMediaGroup>& group) {
    return group ? group->selectedIndex : std::nullopt;
}

} // namespace

// Lets the data table below carry the enum in a QVariant. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Elsewhere)

class MpvPlayerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        useTemporarySettings();
        // A skip in initTestCase() skips all the tests, so a machine without ffmpeg reports no
        // failures.
        if (!TestMedia::ffmpegAvailable())
            QSKIP("ffmpeg is not installed: no test media can be made");
        const auto mp4 = media_.shortMp4();
        const auto mkv = media_.multiTrackMkv();
        const auto broken = media_.undecodable();
        QVERIFY2(mp4 && mkv && broken, "ffmpeg could not make the test media");
        QVERIFY(server_.listen());
        server_.files = {
            {u"short.mp4"_s, *mp4}, {u"tracks.mkv"_s, *mkv}, {u"broken.mp4"_s, *broken}};
    }
    // Runs before each test and each data row. The server is shared between tests, so its log is
    // cleared here; otherwise the header checks would also see requests from earlier tests.
    void init() {
        clearSettings();
        player_ = MpvPlayer::create(MpvOutputs::none());
        QVERIFY(player_);
        server_.tv.clearRequests();
    }
    // By now the test function has returned, so a TestModel local to it has already been
    // destroyed.
    void cleanup() { player_.reset(); }

    void anItemBecomesReadyAndSendsItsHeaders() {
        // The spy is attached before the item is loaded, so that no report can be missed.
        QSignalSpy reports(player_.get(), &LocalPlayer::itemStatusChanged);
        const LocalPlayerItemID item =
            player_->replaceItem(server_.streamURL(u"short.mp4"_s), {{"X-Yoxa-Client-Id", "c-1"}});
        QCOMPARE(player_->currentItem(), item);
        // No events have been processed since replaceItem(), so the item is already current while
        // its status is still unknown.
        QCOMPARE(player_->itemStatus(), LocalPlayerItemStatus::unknown);
        QTRY_COMPARE_WITH_TIMEOUT(player_->itemStatus(), LocalPlayerItemStatus::readyToPlay,
                                  kLoadTimeoutMs);
        QCOMPARE(reports.last().at(0).value<LocalPlayerItemID>(), item);
        const auto requests = server_.tv.requestsTo(kStreamPath);
        QVERIFY(!requests.isEmpty());
        for (const RecordedRequest& request : requests)
            QCOMPARE(request.header("X-Yoxa-Client-Id"), "c-1"_ba);
        QCOMPARE(player_->itemErrorText(), QString());
    }

    void theTracksAreListedAndSelected() {
        player_->replaceItem(server_.streamURL(u"tracks.mkv"_s), {});
        QTRY_COMPARE_WITH_TIMEOUT(player_->itemStatus(), LocalPlayerItemStatus::readyToPlay,
                                  kLoadTimeoutMs);
        const auto legible = player_->legibleGroup();
        const auto audible = player_->audibleGroup();
        QVERIFY(legible && audible);
        // A title where there is one, else the language's name.
        const QList<QString> names{u"English"_s, u"French"_s};
        QCOMPARE(legible->optionNames, names);
        QCOMPARE(audible->optionNames, names);
        // Subtitles start switched off, while the first audio track starts selected.
        QCOMPARE(legible->selectedIndex, std::nullopt);
        QCOMPARE(audible->selectedIndex, 0);

        // Selections are polled for rather than compared at once, because the groups may show a
        // change only after events have been processed. Passing nullopt switches subtitles off
        // again.
        player_->selectLegibleOption(1);
        QTRY_COMPARE(selectedIndex(player_->legibleGroup()), 1);
        player_->selectLegibleOption(std::nullopt);
        QTRY_COMPARE(selectedIndex(player_->legibleGroup()), std::nullopt);
        player_->selectAudibleOption(1);
        QTRY_COMPARE(selectedIndex(player_->audibleGroup()), 1);
    }

    void aVideoWithoutSubtitlesHasNoLegibleGroup() {
        player_->replaceItem(server_.streamURL(u"short.mp4"_s), {});
        QTRY_COMPARE_WITH_TIMEOUT(player_->itemStatus(), LocalPlayerItemStatus::readyToPlay,
                                  kLoadTimeoutMs);
        QCOMPARE(player_->legibleGroup(), std::nullopt);
        QCOMPARE(player_->audibleGroup()->optionNames.size(), 1);
    }

    void anExactSeekLandsOnTheTime() {
        player_->replaceItem(server_.streamURL(u"tracks.mkv"_s), {});
        QTRY_COMPARE_WITH_TIMEOUT(player_->itemStatus(), LocalPlayerItemStatus::readyToPlay,
                                  kLoadTimeoutMs);
        // Keyframes lie 1.2 s apart: a seek to the nearest one would land far
        // off; the position runs one audio frame (23 ms) ahead of the target.
        player_->seekExact(1.3);
        // The tolerance separates the two cases: 1.3 plus one audio frame is 1.323, which is 0.023
        // off and passes, while the keyframe at 1.2 is 0.1 off and fails.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(player_->currentTimeSeconds() - 1.3) < 0.05,
                                 kLoadTimeoutMs);
    }

    void anUndecodableFileFailsWithAReason() {
        const QUrl url = server_.streamURL(u"broken.mp4"_s);
        player_->replaceItem(url, {});
        QTRY_COMPARE_WITH_TIMEOUT(player_->itemStatus(), LocalPlayerItemStatus::failed,
                                  kLoadTimeoutMs);
        QVERIFY(!player_->itemErrorText().isEmpty());
        // The error text must not give away the TV's address.
        QVERIFY(!player_->itemErrorText().contains(url.host()));
    }

    // Only the item that replaced it reports; the first one's end is its own.
    void aReplacedItemReportsNothing() {
        QSignalSpy reports(player_.get(), &LocalPlayer::itemStatusChanged);
        player_->replaceItem(server_.streamURL(u"broken.mp4"_s), {});
        const LocalPlayerItemID second =
            player_->replaceItem(server_.streamURL(u"short.mp4"_s), {});
        QTRY_COMPARE_WITH_TIMEOUT(player_->itemStatus(), LocalPlayerItemStatus::readyToPlay,
                                  kLoadTimeoutMs);
        // The second item being ready does not show that the first has finished reporting; the
        // extra wait gives a late report time to arrive before the spy is read.
        QTest::qWait(200);
        for (const QList<QVariant>& report : reports)
            QCOMPARE(report.at(0).value<LocalPlayerItemID>(), second);
        QCOMPARE(player_->itemStatus(), LocalPlayerItemStatus::readyToPlay);
    }

    void aRemovedItemIsGone() {
        player_->replaceItem(server_.streamURL(u"short.mp4"_s), {});
        player_->removeItem();
        QCOMPARE(player_->currentItem(), std::nullopt);
        // Gives a load that was already under way time to finish, to show that it does not change
        // the status after the removal.
        QTest::qWait(300);
        QCOMPARE(player_->itemStatus(), LocalPlayerItemStatus::unknown);
    }

    // The player sends the TV's headers with every request; a TV that names another host must
    // not get them carried there.
    void theTokenStaysWithTheTV_data() {
        QTest::addColumn<Elsewhere>("kind");
        QTest::newRow("302 redirect") << Elsewhere::Redirect302;
        QTest::newRow("307 redirect") << Elsewhere::Redirect307;
        QTest::newRow("playlist") << Elsewhere::Playlist;
        QTest::newRow("HLS playlist") << Elsewhere::HlsPlaylist;
    }
    void theTokenStaysWithTheTV() {
        QFETCH(Elsewhere, kind);
        PointingTV tv;
        QVERIFY(tv.listen(kind, server_.files.value(u"short.mp4"_s)));
        player_->replaceItem(tv.streamURL(), {{"X-Yoxa-Auth-Token", kToken}});
        // Waits for either outcome, so a player that wrongly follows the pointer gets as far as
        // the checks below instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(player_->itemStatus() != LocalPlayerItemStatus::unknown,
                                 kLoadTimeoutMs);
        // Without this, an empty log on the second server would prove nothing: the player might
        // never have asked the TV at all.
        QVERIFY(!tv.tv.requestsTo(kStreamPath).isEmpty());
        QCOMPARE(tv.elsewhere.requests().size(), 0);
        QCOMPARE(player_->itemStatus(), LocalPlayerItemStatus::failed);
        QVERIFY(!player_->itemErrorText().isEmpty());
    }

    // --- Through the model ---------------------------------------------------

    void theModelStreamsATVFile() {
        TestModel t(player_);
        t.selectTV(server_.tv);
        ModelTestAccess::set(t.model->isControlPaired, true);
        // The start position is in milliseconds: 1000 here is checked below as a position near 1.0
        // s.
        awaitTask(t.model->startLocalPlayback(u"tracks.mkv"_s, u"Tracks"_s, 1000));
        QTRY_COMPARE_WITH_TIMEOUT(t.model->localAudioOptions().size(), 2, kLoadTimeoutMs);
        // Index 2 holds the track numbered 1, so one entry comes before the subtitle tracks. The
        // audio list has no such entry: its two options are the two tracks.
        QCOMPARE(t.model->localSubtitleOptions().value(2).id, u"subtitle-1-French"_s);
        QCOMPARE(t.model->selectedLocalAudioID(), u"audio-0-English"_s);
        QTRY_VERIFY(std::abs(player_->currentTimeSeconds() - 1.0) < 0.5);
        // The client ID has to travel as a header and not in the URL, in the model's own requests
        // to this path as well as in the player's.
        for (const RecordedRequest& request : server_.tv.requestsTo(kStreamPath)) {
            QVERIFY(!request.hasQueryItem(u"clientId"_s));
            QVERIFY(request.hasHeader("X-Yoxa-Client-Id"));
        }
        t.model->closeLocalPlayback(true);
        QCOMPARE(player_->currentItem(), std::nullopt);
    }

    // The TV answers the probe itself but sends the player elsewhere.
    void theModelReportsAStreamThatRedirects() {
        PointingTV tv;
        // Serving the probe range lets the model get past its own check and hand the URL to the
        // player, whose request is then redirected.
        QVERIFY(
            tv.listen(Elsewhere::Redirect302, server_.files.value(u"short.mp4"_s), kProbeRange));
        TestModel t(player_);
        t.selectTV(tv.tv);
        ModelTestAccess::storeAuthToken(*t.model, QString::fromLatin1(kToken), 3600, t.baseURL());
        ModelTestAccess::set(t.model->isControlPaired, true);
        awaitTask(t.model->startLocalPlayback(u"short.mp4"_s, u"Short"_s, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(t.model->externalPlayerPrompt().has_value(), kLoadTimeoutMs);
        QCOMPARE(t.model->statusMessage(),
                 u"Local playback failed: The built-in player could not decode this stream "
                 "(loading failed). Open in VLC or use Play on TV."_s);
        // At least one request is the model's probe and one the player's, so the failure came
        // after the player had really tried the stream.
        QVERIFY(tv.tv.requestsTo(kStreamPath).size() >= 2);
        QVERIFY(tv.elsewhere.requests().isEmpty());
    }

    void theModelOffersVLCForAnUndecodableFile() {
        TestModel t(player_);
        t.selectTV(server_.tv);
        ModelTestAccess::set(t.model->isControlPaired, true);
        awaitTask(t.model->startLocalPlayback(u"broken.mp4"_s, u"Broken"_s, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(t.model->externalPlayerPrompt().has_value(), kLoadTimeoutMs);
        QCOMPARE(t.model->externalPlayerPrompt()->videoName, u"broken.mp4"_s);
        // Compared only up to the bracket, where the reason begins, so the test does not depend on
        // how a decoding failure is worded.
        QVERIFY(t.model->localPlaybackErrorMessage()->startsWith(
            u"The built-in player could not decode this stream ("_s));
        // The failure leaves the session and the player in place; playback is not closed behind
        // the prompt.
        QVERIFY(t.model->localPlaybackSession());
        QVERIFY(t.model->localPlayer());
    }

private:
    // The media and the server last for the whole run; the player is replaced for each test.
    TestMedia media_;
    MediaTV server_;
    std::shared_ptr<MpvPlayer> player_;
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(MpvPlayerTest)
#include "test_mpv_player.moc"
