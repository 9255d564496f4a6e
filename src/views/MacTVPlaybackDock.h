#pragma once

#include "views/MacTVPlaybackDockInputs.h"
#include "views/PlaybackScrubber.h"

#include <QWidget>
#include <functional>
#include <optional>

class ElidedLabel;
class PlaybackIconButton;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

// The card at the foot of the library panel that controls the video the TV
// plays: its title and state, play or pause, stop, the hand-over to this
// computer, a timeline with 10-second jumps, and the subtitle, audio and speed
// pickers. It shows its inputs and reports what the user asks for; it sends
// nothing itself.
//
// The pickers keep no choice of their own: they show the selection of the TV's
// last report, also right after a pick, until a report brings the new one. They
// report only a user's pick, never a refresh of their entries.
//
// The timeline runs on between the TV's reports (PlaybackScrubber), redrawn four
// times a second while the dock is shown. Each time the dock comes on screen
// its timeline starts afresh from the reported position.
class MacTVPlaybackDock : public QWidget {
    Q_OBJECT
public:
    // Milliseconds since 1970.
    using Clock = std::function<qint64()>;

    static constexpr int kTickIntervalMs = 250;
    // The slider's resolution over the whole duration.
    static constexpr int kScrubberSteps = 10000;
    static constexpr int kTrackPickerWidth = 190;
    static constexpr int kSpeedPickerWidth = 120;

    explicit MacTVPlaybackDock(Clock clock, QWidget* parent = nullptr);

    void setInputs(const MacTVPlaybackDockInputs& inputs);
    const MacTVPlaybackDockInputs& inputs() const { return inputs_; }

signals:
    void togglePlayPauseRequested();
    void stopRequested();
    void seekBackRequested();
    void seekForwardRequested();
    void seekToRequested(qint64 positionMs);
    void playbackSpeedRequested(double speed);
    // None turns subtitles off.
    void subtitleTrackRequested(const std::optional<QString>& trackID);
    void audioTrackRequested(const QString& trackID);
    void playHereRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLayout* makeHeader();
    QLayout* makeScrubberLine();
    QLayout* makePickersLine();
    PlaybackIconButton* makeIconButton(const QString& label, const QString& objectName,
                                       void (MacTVPlaybackDock::*requested)());

    void render();
    void renderPlayState();
    void renderTimeline();
    void renderPickers();
    PlaybackScrubber::Report report() const;

    void beginDrag();
    void dragTo(int steps);
    void endDrag();
    void seekByAction(int action);
    void pickSubtitle(int index);
    void pickAudio(int index);
    void pickSpeed(int index);

    Clock clock_;
    MacTVPlaybackDockInputs inputs_;
    PlaybackScrubber scrubber_;
    QTimer* tick_ = nullptr;

    ElidedLabel* title_ = nullptr;
    QLabel* playState_ = nullptr;
    PlaybackIconButton* playPause_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* duration_ = nullptr;
    QComboBox* subtitlePicker_ = nullptr;
    QComboBox* audioPicker_ = nullptr;
    QLabel* audioUnavailable_ = nullptr;
    QComboBox* speedPicker_ = nullptr;
};
