#pragma once

#include "client/PlaybackResponse.h"
#include "model/DwexMacModel.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class MacTVPlaybackDock;

// The foot of the library panel: the remote playback dock while the TV reports
// a current video, nothing otherwise. It computes the dock's inputs from the
// model and turns each of the dock's requests into one model operation, started
// as a task of its own that nothing waits for; the operation reports its own
// outcome in the status line.
class PlaybackDockSlot : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackDockSlot(std::shared_ptr<DwexMacModel> model, QWidget* parent = nullptr);

private:
    void render();
    void connectDock();

    void togglePlayPause();
    void playHere();
    void sendCommand(const QString& command, std::optional<qint64> offsetMs = std::nullopt,
                     std::optional<qint64> positionMs = std::nullopt,
                     std::optional<double> speed = std::nullopt,
                     std::optional<QString> trackId = std::nullopt);
    static QCoro::Task<> startPlayingHere(std::shared_ptr<DwexMacModel> model, QString videoName,
                                          qint64 startPositionMs);

    std::shared_ptr<DwexMacModel> model_;
    MacTVPlaybackDock* dock_ = nullptr;
    // The TV's report that the dock shows, which its requests refer to.
    std::optional<PlaybackResponse> shownPlayback_;
    QString shownVideoName_;
};
