// Playing a TV file on this computer, and handing it over to the TV and back.
#include "model/DwexMacModel.h"
#include "model/Text.h"
#include "playback/LocalPlayer.h"

#include <QTimer>
#include <cmath>

namespace {

const QString kStreamPath = QStringLiteral("api/files/stream");
// Cannot clash with a real option's id, since those begin with "subtitle-" or "audio-".
const QString kOffID = QStringLiteral("off");
const QString kFailurePrefix = QStringLiteral("Local playback failed: ");
constexpr double kProbeTimeoutSeconds = 12.0;

LocalMediaOption offOption() {
    return {kOffID, QStringLiteral("Off")};
}

// The entries of one group with their ids ("<prefix>-<index>-<name>": the
// index keeps ids apart when two options share a name), each id also entered
// in `indexByID`, and the id of the option the group has selected.
struct MediaOptions {
    QList<LocalMediaOption> entries;
    std::optional<QString> selectedID;
};

// With the prefix "audio", two options both named "English" and index 1 selected, the ids are
// "audio-0-English" and "audio-1-English", and the second is the selected one. The map is added
// to, not cleared; the caller empties it first.
MediaOptions mediaOptions(const QString& prefix, const LocalMediaGroup& group,
                          QHash<QString, qsizetype>& indexByID) {
    MediaOptions result;
    for (qsizetype i = 0; i < group.optionNames.size(); ++i) {
        const QString& name = group.optionNames[i];
        const QString id = prefix + u'-' + QString::number(i) + u'-' + name;
        result.entries.append({id, name});
        indexByID.insert(id, i);
        if (group.selectedIndex == i)
            result.selectedID = id;
    }
    return result;
}

QString decodeFailureMessage(const QString& reason) {
    if (reason.isEmpty())
        return QStringLiteral(
            "The built-in player could not decode this stream. Open in VLC or use Play on TV.");
    return QStringLiteral("The built-in player could not decode this stream (") + reason +
           QStringLiteral("). Open in VLC or use Play on TV.");
}

} // namespace

// Moves playback to this computer in a fixed order: authorize, probe the stream, get a player,
// stop the TV, then swap the item and play. The TV is stopped only once the probe and the player
// have both succeeded, so a failure before that leaves it playing. Since the user can select
// another TV during any wait, the device key is compared again after the probe and after the stop.
QCoro::Task<> DwexMacModel::startLocalPlayback(QString videoName,
                                               std::optional<QString> displayTitle,
                                               std::optional<qint64> startPositionMs) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    // The file lives on this TV: once another TV is selected, it is not the
    // one to play, and nothing more is sent on its behalf.
    const QString deviceKey = selectedDevice()->id();
    const bool authorized = co_await ensureControlAuthorized(QStringLiteral("local playback"));
    if (!authorized)
        co_return;
    localPlaybackErrorMessage.set(std::nullopt);
    externalPlayerPrompt.set(std::nullopt);

    // This URL carries its authorization in the query and is kept in the session for an external
    // player. The built-in player gets a plain URL and headers instead.
    const std::optional<QUrl> sessionURL = co_await prepareStreamURL(*base, videoName);
    if (!sessionURL || !isSelectedDevice(deviceKey))
        co_return;
    // A missing or blank title falls back to the file name; any other title is used untrimmed.
    const QString title =
        displayTitle && !text::trimmed(*displayTitle).isEmpty() ? *displayTitle : videoName;

    // Without a player the TV keeps playing: nothing would take over from it.
    const std::shared_ptr<LocalPlayer> player = localPlayerInstance();
    if (!player) {
        reportLocalPlaybackFailure(QStringLiteral("The built-in player could not start."));
        co_return;
    }

    if (playback() && playback()->currentVideoName) {
        const QString stop = QStringLiteral("stop");
        co_await sendPlaybackCommand(stop, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, false);
        if (isSelectedDevice(deviceKey))
            co_await refreshPlayback(true);
        if (!isSelectedDevice(deviceKey))
            co_return;
    }

    if (localPlayer())
        localPlayer()->pause();
    // From here to the end nothing is awaited, so no other task sees the half-switched state. The
    // old connection has to go before observeLocalPlayerItems overwrites the only handle to it.
    stopObservingLocalPlayerItems();
    clearLocalMediaOptions();
    // Zero, negative and missing positions all mean no seek, and the assignment also drops a
    // position left from an earlier start. The seek itself waits until handleLocalItemReady.
    pendingLocalStartPositionMs_ =
        startPositionMs && *startPositionMs > 0 ? startPositionMs : std::optional<qint64>();

    // Connected before the item is replaced, so that a status reported during the replacement is
    // not lost. Its handling is put off to the event loop, by which time localPlayer is set and
    // the comparison with its current item works.
    observeLocalPlayerItems(*player);
    const QUrl playerURL = localStreamURL(*base, videoName);
    player->replaceItem(playerURL, localStreamHeaders(*base));
    localPlayer.set(player);
    localPlaybackSession.set(
        LocalPlaybackSession{QUuid::createUuid(), videoName, title, *sessionURL});
    player->play();
    statusMessage.set(QStringLiteral("Streaming on this computer: ") + title);
}

// Gives the URL only after the TV has accepted a small request for the file. Failures are reported
// here, so a caller that gets none has nothing to add. The failure text is held back until the
// selection has been checked.
QCoro::Task<std::optional<QUrl>> DwexMacModel::prepareStreamURL(QUrl baseURL, QString name) {
    std::optional<QString> failure;
    try {
        const HttpReply reply = co_await sendStreamProbe(baseURL, name);
        // 206 is the answer to a Range request; 200 comes from a TV that ignores the header, and
        // it can stream as well.
        if (reply.statusCode != 200 && reply.statusCode != 206) {
            failure = downloadErrorMessage(reply.statusCode);
            handleAuthFailure(reply.statusCode, *failure);
        }
    } catch (const RequestError& error) {
        failure = QStringLiteral("Could not reach stream endpoint: ") + error.text();
    }
    // A probe of a TV that is no longer selected reports nothing over the one
    // that is.
    if (!isSelectedEndpoint(baseURL))
        co_return std::nullopt;
    if (failure) {
        reportLocalPlaybackFailure(*failure);
        co_return std::nullopt;
    }
    std::optional<QUrl> url = streamURL(name, baseURL);
    if (!url) {
        localPlaybackErrorMessage.set(QStringLiteral("Could not build stream URL."));
        statusMessage.set(kFailurePrefix + QStringLiteral("could not build stream URL."));
    }
    co_return url;
}

// Only the status and headers decide: a TV that ignores the Range header
// answers with the whole file, which is never read.
QCoro::Task<HttpReply> DwexMacModel::sendStreamProbe(QUrl baseURL, QString name) {
    // Uses the same URL and header authorization as the built-in player will, so the probe tests
    // the access that playback needs.
    HttpRequest request(localStreamURL(baseURL, name));
    request.timeoutSeconds = kProbeTimeoutSeconds;
    // Byte ranges include both ends, so this asks for the first two bytes.
    request.setHeader("Range", "bytes=0-1");
    applyAuthHeaders(request, baseURL);
    HttpReply reply = co_await sharedSession_.sendForHead(std::move(request));
    // Runs before streamURL and localStreamHeaders gather their authorization, so both work from
    // what this reply left behind.
    captureAuthToken(reply, baseURL);
    co_return reply;
}

void DwexMacModel::reportLocalPlaybackFailure(const QString& message) {
    localPlaybackErrorMessage.set(message);
    statusMessage.set(kFailurePrefix + message);
}

// Puts the authorization into the query because a player that opens the address from a playlist
// does not get this model's headers. localStreamURL leaves it out and relies on
// localStreamHeaders.
std::optional<QUrl> DwexMacModel::streamURL(const QString& name, const QUrl& baseURL) {
    QList<QueryItem> items{{QStringLiteral("name"), name}};
    items.append(authQueryItems(baseURL));
    const QUrl url = ApiUrl::make(baseURL, kStreamPath, items);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QUrl DwexMacModel::localStreamURL(const QUrl& baseURL, const QString& name) const {
    return ApiUrl::make(baseURL, kStreamPath, {{QStringLiteral("name"), name}});
}

// The request is never sent. It is built only so that applyAuthHeaders can fill it, which keeps
// the player's headers the same as those of the model's own requests.
QList<LocalPlayer::Header> DwexMacModel::localStreamHeaders(const QUrl& baseURL) {
    HttpRequest request(baseURL);
    applyAuthHeaders(request, baseURL);
    QList<LocalPlayer::Header> headers;
    for (const QByteArray& name : request.network.rawHeaderList())
        headers.append({name, request.network.rawHeader(name)});
    return headers;
}

// Made on first use and then kept, also after closeLocalPlayback has cleared the visible
// localPlayer. If the factory is missing or gives null, the result is null and the next call tries
// again.
std::shared_ptr<LocalPlayer> DwexMacModel::localPlayerInstance() {
    if (!localPlayerInstance_ && services_.makeLocalPlayer)
        localPlayerInstance_ = services_.makeLocalPlayer();
    return localPlayerInstance_;
}

// The player may report from inside its own work; the model reacts in a task
// of its own, and not at all once it is gone.
void DwexMacModel::observeLocalPlayerItems(LocalPlayer& player) {
    // Only one connection is remembered. Observing again without stopObservingLocalPlayerItems
    // first would leave the old one active, and each report would be handled twice.
    localPlayerItemObservation_ =
        connect(&player, &LocalPlayer::itemStatusChanged, this, [this](LocalPlayerItemID item) {
            QTimer::singleShot(0, this, [this, item] { handleLocalPlayerItemStatus(item); });
        });
}

void DwexMacModel::stopObservingLocalPlayerItems() {
    disconnect(localPlayerItemObservation_);
    localPlayerItemObservation_ = {};
}

// The id maps are emptied together with the lists, so an id from the previous file is no longer
// accepted by the select methods.
void DwexMacModel::clearLocalMediaOptions() {
    localSubtitleOptions.set({});
    localAudioOptions.set({});
    selectedLocalSubtitleID.set(kOffID);
    selectedLocalAudioID.set({});
    localSubtitleOptionByID_.clear();
    localAudioOptionByID_.clear();
}

// Runs from the event loop, some time after the signal. By then the item may have been replaced or
// the player closed, so a report for any item but the current one is dropped. The status is read
// now and may be newer than the one that caused the signal.
void DwexMacModel::handleLocalPlayerItemStatus(LocalPlayerItemID item) {
    const std::shared_ptr<LocalPlayer> player = localPlayer();
    if (!player || player->currentItem() != item)
        return;
    switch (player->itemStatus()) {
    case LocalPlayerItemStatus::readyToPlay:
        handleLocalItemReady(*player);
        break;
    case LocalPlayerItemStatus::failed:
        handleLocalItemFailed(*player);
        break;
    case LocalPlayerItemStatus::unknown:
        break;
    }
}

void DwexMacModel::handleLocalItemReady(LocalPlayer& player) {
    localPlaybackErrorMessage.set(std::nullopt);
    externalPlayerPrompt.set(std::nullopt);
    loadLocalMediaOptions(player);
    // The position is cleared before the seek, so a second ready report for the same item does not
    // jump back to the start position. 1500 ms becomes 1.5 seconds.
    if (pendingLocalStartPositionMs_ && *pendingLocalStartPositionMs_ >= 1) {
        const qint64 positionMs = *pendingLocalStartPositionMs_;
        pendingLocalStartPositionMs_.reset();
        player.seekExact(double(positionMs) / 1000.0);
    }
}

// The player and the session stay, for VLC or "Play on TV".
void DwexMacModel::handleLocalItemFailed(const LocalPlayer& player) {
    const QString reason = text::trimmed(player.itemErrorText());
    // Recorded for the prompt only; openInVlc looks for the application again when the user
    // chooses it.
    const bool vlcAvailable = vlcApplicationURL().has_value();
    if (const auto& session = localPlaybackSession()) {
        externalPlayerPrompt.set(ExternalPlayerPrompt{session->streamURL, session->videoName,
                                                      session->displayTitle, vlcAvailable});
    }
    reportLocalPlaybackFailure(decodeFailureMessage(reason));
}

// Rebuilds lists, id maps and selections together, so that each listed id except "off" has an
// index. The indexes count within the player's group, so the "Off" entry at the front does not
// shift them: the first subtitle is second in the list but still index 0.
void DwexMacModel::loadLocalMediaOptions(LocalPlayer& player) {
    localSubtitleOptionByID_.clear();
    localAudioOptionByID_.clear();

    QList<LocalMediaOption> subtitles{offOption()};
    QString selectedSubtitle = kOffID;
    if (const auto legible = player.legibleGroup()) {
        const MediaOptions options =
            mediaOptions(QStringLiteral("subtitle"), *legible, localSubtitleOptionByID_);
        subtitles.append(options.entries);
        selectedSubtitle = options.selectedID.value_or(kOffID);
    }
    localSubtitleOptions.set(subtitles);
    selectedLocalSubtitleID.set(selectedSubtitle);

    MediaOptions audio;
    if (const auto audible = player.audibleGroup())
        audio = mediaOptions(QStringLiteral("audio"), *audible, localAudioOptionByID_);
    localAudioOptions.set(audio.entries);
    const QString firstAudio = audio.entries.isEmpty() ? QString() : audio.entries.first().id;
    // If the player names no selected track, the first one is shown as selected without telling
    // the player. With no tracks the id is empty.
    selectedLocalAudioID.set(audio.selectedID.value_or(firstAudio));
}

// Without a player, an item or a subtitle group the choice falls back to "Off". "Off" itself is
// passed to the player as no option. An unknown id changes nothing, so the shown choice keeps
// matching the player.
void DwexMacModel::selectLocalSubtitle(const QString& id) {
    const std::shared_ptr<LocalPlayer> player = localPlayer();
    if (!player || !player->currentItem() || !player->legibleGroup()) {
        selectedLocalSubtitleID.set(kOffID);
        return;
    }
    if (id == kOffID) {
        player->selectLegibleOption(std::nullopt);
        selectedLocalSubtitleID.set(kOffID);
        return;
    }
    const auto option = localSubtitleOptionByID_.constFind(id);
    if (option == localSubtitleOptionByID_.cend())
        return;
    player->selectLegibleOption(*option);
    selectedLocalSubtitleID.set(id);
}

// Unlike subtitles, audio has no "off", so without a usable group or a known id the shown choice
// simply stays.
void DwexMacModel::selectLocalAudio(const QString& id) {
    const std::shared_ptr<LocalPlayer> player = localPlayer();
    if (!player || !player->currentItem() || !player->audibleGroup())
        return;
    const auto option = localAudioOptionByID_.constFind(id);
    if (option == localAudioOptionByID_.cend())
        return;
    player->selectAudibleOption(*option);
    selectedLocalAudioID.set(id);
}

// With false, playback is paused and the option lists are emptied, but the player, its item and
// the session remain. With true those go as well, though the player object is kept in
// localPlayerInstance_ for the next start.
void DwexMacModel::closeLocalPlayback(bool clearSession) {
    stopObservingLocalPlayerItems();
    const std::shared_ptr<LocalPlayer> player = localPlayer();
    if (player)
        player->pause();
    clearLocalMediaOptions();
    externalPlayerPrompt.set(std::nullopt);
    if (clearSession) {
        if (player)
            player->removeItem();
        // A status report still waiting in the event loop finds no player after this and is
        // ignored.
        localPlayer.set(nullptr);
        localPlaybackSession.set(std::nullopt);
        localPlaybackErrorMessage.set(std::nullopt);
    }
}

QCoro::Task<> DwexMacModel::playLocalSessionOnTV() {
    if (!localPlaybackSession() || !selectedDevice())
        co_return;
    // Session and position are copied before the first wait, because either may change while the
    // commands are on their way to the TV.
    const LocalPlaybackSession session = *localPlaybackSession();
    const qint64 positionMs = currentLocalPlaybackPositionMs();
    // A switch to another TV closes the session; what follows the "play" is
    // then no longer this hand-over's, and the seek would reach the new TV.
    const QString deviceKey = selectedDevice()->id();

    const QString play = QStringLiteral("play");
    const std::optional<QString> name = session.videoName;
    const bool playing = co_await sendPlaybackCommand(play, name, std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, false);
    // If the TV did not accept the command, the local session stays open and the user can go on
    // watching here.
    if (!playing || !isSelectedDevice(deviceKey))
        co_return;
    // At position 0, which also stands for an unknown position, no seek is sent.
    if (positionMs >= 1) {
        const QString seekTo = QStringLiteral("seek_to");
        const std::optional<qint64> position = positionMs;
        co_await sendPlaybackCommand(seekTo, std::nullopt, std::nullopt, position, std::nullopt,
                                     std::nullopt, false);
        if (!isSelectedDevice(deviceKey))
            co_return;
    }
    // Comes last, so the local player is let go only after the TV has taken over.
    closeLocalPlayback(true);
    statusMessage.set(QStringLiteral("Playing on TV: ") + session.displayTitle);
}

// Gives 0 when there is no player or no usable time. 12.3456 seconds become 12345.6 and round to
// 12346 ms.
qint64 DwexMacModel::currentLocalPlaybackPositionMs() const {
    const std::shared_ptr<LocalPlayer> player = localPlayer();
    if (!player)
        return 0;
    const double seconds = player->currentTimeSeconds();
    if (!std::isfinite(seconds))
        return 0;
    // std::round takes halves away from zero. 2^63 itself is out of range;
    // -2^63 is in it.
    const double milliseconds = std::round(seconds * 1000.0);
    constexpr double kLimit = 9223372036854775808.0;
    // Converting a double outside the range of qint64 is undefined in C++, so it is ruled out
    // first. A huge but finite time can also turn infinite when multiplied by 1000, and this check
    // catches that too.
    if (!(milliseconds >= -kLimit && milliseconds < kLimit))
        return 0;
    return static_cast<qint64>(milliseconds);
}
