// The TV's own player: its state as the model last saw it, and its commands.
#include "client/RequestError.h"
#include "model/DwexMacModel.h"
#include "model/MainThreadTask.h"
#include "model/Text.h"

namespace {

const QString kPlaybackPath = QStringLiteral("api/playback");

// The command's query items in the order the TV reads them; an empty text is
// still a given value and is sent.
QList<QueryItem> playbackQueryItems(const QString& command, const std::optional<QString>& name,
                                    std::optional<qint64> offsetMs,
                                    std::optional<qint64> positionMs, std::optional<double> speed,
                                    const std::optional<QString>& trackId) {
    // A command with no other values goes out as command=pause alone; a command to play a named
    // video adds name and nothing more.
    QList<QueryItem> items{{QStringLiteral("command"), command}};
    if (name)
        items.append({QStringLiteral("name"), *name});
    if (offsetMs)
        items.append({QStringLiteral("offsetMs"), QString::number(*offsetMs)});
    if (positionMs)
        items.append({QStringLiteral("positionMs"), QString::number(*positionMs)});
    // Without a locale: always a point and two decimals (0.5 goes as 0.50).
    if (speed)
        items.append({QStringLiteral("speed"), QString::number(*speed, 'f', 2)});
    if (trackId)
        items.append({QStringLiteral("trackId"), *trackId});
    return items;
}

} // namespace

// Asks the TV for its player state and stores the reply. The address and the device id are both
// read before the first suspension, so the id later tells whether the reply still concerns the
// selected TV. A silent call keeps failures off the status line; a successful reply updates the
// state either way.
QCoro::Task<> DwexMacModel::refreshPlayback(bool silent, CancellationToken cancel) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    const QString deviceKey = selectedDevice()->id();
    const QUrl url = ApiUrl::make(*base, kPlaybackPath);
    try {
        auto state = co_await fetchJSON<PlaybackResponse>(url, cancel);
        // Another TV's player is not the selected TV's.
        if (isReplyStillWanted(deviceKey, cancel))
            playback.set(std::move(state));
    } catch (const RequestError& error) {
        // A failure of a TV that is no longer selected, or of a cancelled request, would otherwise
        // overwrite a status line that now speaks of something else.
        if (silent || !isReplyStillWanted(deviceKey, cancel))
            co_return;
        statusMessage.set(QStringLiteral("Failed to fetch playback: ") + error.text());
    }
}

// Returns true once the TV has answered with success, and false without a TV, without
// authorization or after a failure. The texts are taken by value because the coroutine uses them
// after it has suspended for authorization.
QCoro::Task<bool> DwexMacModel::sendPlaybackCommand(QString command, std::optional<QString> name,
                                                    std::optional<qint64> offsetMs,
                                                    std::optional<qint64> positionMs,
                                                    std::optional<double> speed,
                                                    std::optional<QString> trackId, bool announce) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return false;
    // Fixed before the wait for authorization: the command goes to the TV chosen at the call, even
    // if the user switches meanwhile, and the id is then compared with the selection.
    const QString deviceKey = selectedDevice()->id();
    const bool authorized = co_await ensureControlAuthorized(QStringLiteral("playback"));
    if (!authorized)
        co_return false;

    HttpRequest request(
        ApiUrl::make(*base, kPlaybackPath,
                     playbackQueryItems(command, name, offsetMs, positionMs, speed, trackId)));
    request.method = "POST";
    try {
        const HttpReply reply = co_await sendAuthorized(std::move(request), *base);
        // An error status from the TV is thrown like a failed connection, so that one handler
        // reports both.
        if (!reply.isSuccess())
            throw failureForReply(reply);
    } catch (const RequestError& error) {
        if (isSelectedDevice(deviceKey))
            statusMessage.set(QStringLiteral("Playback command failed: ") + error.text());
        co_return false;
    }
    // The command reached a TV that is no longer selected: the selected TV's
    // player and status line have nothing to show for it.
    if (!isSelectedDevice(deviceKey))
        co_return true;
    // Started on its own, so the caller gets the command's result without waiting for the new
    // state. It is silent so that a failed refresh does not replace the message set below.
    launchMainThreadTaskIfAlive(weak_from_this(), &DwexMacModel::refreshPlayback, true,
                                CancellationToken{});
    if (announce)
        statusMessage.set(QStringLiteral("Sent playback command: ") + command);
    co_return true;
}

QCoro::Task<> DwexMacModel::togglePlayPause(QString name) {
    // The state is read only before a co_await: while the command is under way a refresh may store
    // a new one.
    const auto& state = playback();
    // Without a known state nothing counts as current, so the video is played by name. Pause and
    // resume carry no name, as they act on what the TV already has open.
    const bool isCurrent = state && state->currentVideoName == name;
    if (isCurrent) {
        const QString command =
            state->isPlaying ? QStringLiteral("pause") : QStringLiteral("resume");
        auto sent = sendPlaybackCommand(command, {}, {}, {}, {}, {}, true);
        co_await sent;
    } else {
        auto sent = sendPlaybackCommand(QStringLiteral("play"), name, {}, {}, {}, {}, true);
        co_await sent;
    }
}

QCoro::Task<> DwexMacModel::primaryAction(QString videoName, QString displayTitle) {
    const auto& state = playback();
    std::optional<qint64> startPositionMs;
    if (state && state->currentVideoName == videoName)
        startPositionMs = state->positionMs;
    // A name of nothing but white space counts as no video. If the TV has a.mkv open and b.mkv is
    // asked for, the toggle sends play for b.mkv to the TV; with nothing open there, b.mkv starts
    // on this computer.
    const bool tvHasCurrentVideo =
        state && state->currentVideoName && !text::trimmed(*state->currentVideoName).isEmpty();
    if (tvHasCurrentVideo) {
        auto toggled = togglePlayPause(videoName);
        co_await toggled;
    } else {
        const std::optional<QString> title = displayTitle;
        auto started = startLocalPlayback(videoName, title, startPositionMs);
        co_await started;
    }
}
