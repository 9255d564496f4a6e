#include "views/PlaybackDockSlot.h"

#include "model/MainThreadTask.h"
#include "views/CoalescedRefresh.h"
#include "views/DockTracks.h"
#include "views/MacTVPlaybackDock.h"
#include "views/NowPlaying.h"
#include "views/PlaybackDockChoices.h"

#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr qint64 kSeekStepMs = 10000;

MacTVPlaybackDockInputs dockInputs(const PlaybackResponse& playback,
                                   const QList<FileGroup>& groupedFiles) {
    const std::optional<PlaybackResponse> state = playback;
    return {nowPlayingTitle(state, groupedFiles),
            playback.isPlaying,
            std::max<qint64>(playback.positionMs, 0),
            std::max<qint64>(playback.durationMs, 0),
            dockSubtitleTracks(state),
            dockAudioTracks(state),
            dockSelectedSubtitleTrackID(state),
            dockSelectedAudioTrackID(state),
            playback.playbackSpeed};
}

} // namespace

PlaybackDockSlot::PlaybackDockSlot(std::shared_ptr<DwexMacModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* margins = new QVBoxLayout(this);
    margins->setContentsMargins(14, 0, 14, 10);
    margins->setSpacing(0);
    // The model's clock, so that the running position agrees with the rest of
    // the window (and tests move one clock).
    dock_ = new MacTVPlaybackDock([model = std::weak_ptr<DwexMacModel>(model_)] {
        const auto alive = model.lock();
        return alive ? alive->currentTimeMs() : 0;
    });
    dock_->setObjectName(QStringLiteral("playbackDock"));
    margins->addWidget(dock_);
    connectDock();

    // A child of the slot, which it follows on every change of the model.
    new CoalescedRefresh(model_.get(), this, [this] { render(); });
    render();
}

void PlaybackDockSlot::render() {
    const std::optional<PlaybackResponse>& playback = model_->playback();
    const std::optional<QString> videoName = nowPlayingVideoName(playback);
    const bool shown = playback && videoName;
    if (shown) {
        shownPlayback_ = playback;
        shownVideoName_ = *videoName;
        dock_->setInputs(dockInputs(*playback, model_->groupedFiles()));
    }
    setVisible(shown);
}

void PlaybackDockSlot::connectDock() {
    connect(dock_, &MacTVPlaybackDock::togglePlayPauseRequested, this,
            &PlaybackDockSlot::togglePlayPause);
    connect(dock_, &MacTVPlaybackDock::stopRequested, this,
            [this] { sendCommand(QStringLiteral("stop")); });
    connect(dock_, &MacTVPlaybackDock::seekBackRequested, this,
            [this] { sendCommand(QStringLiteral("seek_by"), -kSeekStepMs); });
    connect(dock_, &MacTVPlaybackDock::seekForwardRequested, this,
            [this] { sendCommand(QStringLiteral("seek_by"), kSeekStepMs); });
    connect(dock_, &MacTVPlaybackDock::seekToRequested, this, [this](qint64 positionMs) {
        sendCommand(QStringLiteral("seek_to"), std::nullopt, std::max<qint64>(positionMs, 0));
    });
    connect(dock_, &MacTVPlaybackDock::playbackSpeedRequested, this, [this](double speed) {
        sendCommand(QStringLiteral("set_speed"), std::nullopt, std::nullopt, playableSpeed(speed));
    });
    connect(dock_, &MacTVPlaybackDock::subtitleTrackRequested, this,
            [this](const std::optional<QString>& trackID) {
                sendCommand(QStringLiteral("set_subtitle"), std::nullopt, std::nullopt,
                            std::nullopt, trackID);
            });
    connect(dock_, &MacTVPlaybackDock::audioTrackRequested, this, [this](const QString& trackID) {
        sendCommand(QStringLiteral("set_audio"), std::nullopt, std::nullopt, std::nullopt, trackID);
    });
    connect(dock_, &MacTVPlaybackDock::playHereRequested, this, &PlaybackDockSlot::playHere);
}

// The name goes as the TV reported it, blanks and all: the model pauses or
// resumes only a name equal to the TV's, and would otherwise restart the video.
void PlaybackDockSlot::togglePlayPause() {
    if (!shownPlayback_ || !shownPlayback_->currentVideoName)
        return;
    launchMainThreadTask(model_, &DwexMacModel::togglePlayPause, *shownPlayback_->currentVideoName);
}

// From where the TV last reported, not from the running position the dock
// shows: that is an estimate.
void PlaybackDockSlot::playHere() {
    if (!shownPlayback_)
        return;
    const qint64 startPositionMs = std::max<qint64>(shownPlayback_->positionMs, 0);
    QTimer::singleShot(0, [model = model_, videoName = shownVideoName_, startPositionMs] {
        startPlayingHere(model, videoName, startPositionMs);
    });
}

void PlaybackDockSlot::sendCommand(const QString& command, std::optional<qint64> offsetMs,
                                   std::optional<qint64> positionMs, std::optional<double> speed,
                                   std::optional<QString> trackId) {
    launchMainThreadTask(model_, &DwexMacModel::sendPlaybackCommand, command,
                         std::optional<QString>(), offsetMs, positionMs, speed, trackId, true);
}

// The title is the one of the moment the hand-over starts, which a library
// loaded in the meantime may have given the video.
QCoro::Task<> PlaybackDockSlot::startPlayingHere(std::shared_ptr<DwexMacModel> model,
                                                 QString videoName, qint64 startPositionMs) {
    const QString title = nowPlayingTitle(model->playback(), model->groupedFiles());
    auto started = model->startLocalPlayback(videoName, title, startPositionMs);
    co_await started;
}
