#pragma once

#include "playback/LocalPlayer.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class QLabel;
class QSlider;
class QToolButton;
class VideoFrameWidget;

// The local player's picture with its own transport controls: play/pause, the
// position with the elapsed and the whole time, volume with mute, and full
// screen. Full screen shows the window full screen with everything but this
// view hidden, so no widget changes its parent; Escape or the same button
// leaves it. Space toggles play/pause while the picture has the focus.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(QWidget* parent = nullptr);
    ~PlayerView() override;

    // Shows `player`; the same player again changes nothing, so a redraw does
    // not disturb what plays.
    void setPlayer(std::shared_ptr<LocalPlayer> player);
    const std::shared_ptr<LocalPlayer>& player() const { return player_; }

    bool isFullScreen() const { return fullScreen_.active; }
    void setFullScreen(bool on);

    // Where the picture is, in this view's coordinates.
    QRect pictureRect() const;

    // The picture of an mpv player, none for any other player (a test's fake).
    VideoFrameWidget* videoFrame() const { return videoFrame_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeControls();
    void replaceSurface();
    void render();
    void renderPosition();
    void togglePlayPause();
    void seekToSlider();
    void enterFullScreen();
    void leaveFullScreen();

    std::shared_ptr<LocalPlayer> player_;
    QMetaObject::Connection playerConnection_;
    QTimer refresh_;

    QWidget* surface_ = nullptr;
    VideoFrameWidget* videoFrame_ = nullptr;
    QToolButton* playPause_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QSlider* position_ = nullptr;
    QLabel* total_ = nullptr;
    QToolButton* mute_ = nullptr;
    QSlider* volume_ = nullptr;
    QToolButton* fullScreenButton_ = nullptr;
    // Set while render() moves the sliders, whose signals then mean nothing.
    bool rendering_ = false;

    // What full screen changed, to put back as it was.
    struct FullScreenState {
        bool active = false;
        QPointer<QWidget> window;
        Qt::WindowStates windowStates;
        QList<QPointer<QWidget>> hidden;
        QList<QPair<QPointer<QWidget>, QMargins>> margins;
        QList<QPair<QPointer<QWidget>, int>> maximumHeights;
    } fullScreen_;
};
