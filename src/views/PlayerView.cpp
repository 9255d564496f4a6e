#include "views/PlayerView.h"

#include "platform/VideoOutput.h"
#include "views/DisplayFormatting.h"
#include "views/Icons.h"
#include "views/TextStyle.h"
#include "views/VideoFrameWidget.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

namespace {

constexpr int kSymbolSize = 16;
constexpr int kVolumeWidth = 90;
constexpr int kRefreshIntervalMs = 100;
// Slider positions are whole milliseconds in an int.
constexpr double kLongestSliderMs = double(INT_MAX);

int sliderMs(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return int(std::min(seconds * 1000.0, kLongestSliderMs));
}

// Its symbol and label come with the first render.
QToolButton* makeControlButton(const QString& objectName) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kSymbolSize, kSymbolSize));
    // Space belongs to the picture, not to whichever button was pressed last.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The label stands for the symbol: a button that already shows it is left
// alone rather than repainted.
void setButton(QToolButton* button, icons::Symbol symbol, const QString& label) {
    if (button->accessibleName() == label)
        return;
    button->setIcon(icons::symbol(symbol));
    button->setToolTip(label);
    button->setAccessibleName(label);
}

QLabel* makeTimeLabel(const QString& objectName) {
    auto* label = new QLabel(formatPlaybackTime(0));
    label->setObjectName(objectName);
    applyTextStyle(label, TextStyle::Caption);
    reserveWidthFor(label, QStringLiteral("00:00:00"));
    return label;
}

} // namespace

PlayerView::PlayerView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    replaceSurface();
    column->addWidget(makeControls());

    // The player reports its position with every frame; the controls follow
    // ten times a second, more often than the time or the slider visibly move.
    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshIntervalMs);
    connect(&refresh_, &QTimer::timeout, this, &PlayerView::render);

    render();
}

PlayerView::~PlayerView() {
    leaveFullScreen();
}

QWidget* PlayerView::makeControls() {
    auto* controls = new QWidget;
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);

    playPause_ = makeControlButton(QStringLiteral("playPauseButton"));
    connect(playPause_, &QToolButton::clicked, this, &PlayerView::togglePlayPause);
    elapsed_ = makeTimeLabel(QStringLiteral("elapsedTime"));
    position_ = new QSlider(Qt::Horizontal);
    position_->setObjectName(QStringLiteral("positionSlider"));
    position_->setAccessibleName(QStringLiteral("Position"));
    position_->setFocusPolicy(Qt::NoFocus);
    connect(position_, &QSlider::sliderMoved, this,
            [this](int ms) { elapsed_->setText(formatPlaybackTime(ms)); });
    connect(position_, &QSlider::sliderReleased, this, &PlayerView::seekToSlider);
    // A click on the groove moves the slider without a drag.
    connect(position_, &QSlider::valueChanged, this, [this] {
        if (!rendering_ && !position_->isSliderDown())
            seekToSlider();
    });
    total_ = makeTimeLabel(QStringLiteral("totalTime"));

    mute_ = makeControlButton(QStringLiteral("muteButton"));
    connect(mute_, &QToolButton::clicked, this, [this] {
        if (player_)
            player_->setMuted(!player_->isMuted());
    });
    volume_ = new QSlider(Qt::Horizontal);
    volume_->setObjectName(QStringLiteral("volumeSlider"));
    volume_->setAccessibleName(QStringLiteral("Volume"));
    volume_->setFocusPolicy(Qt::NoFocus);
    volume_->setRange(0, 100);
    volume_->setFixedWidth(kVolumeWidth);
    connect(volume_, &QSlider::valueChanged, this, [this](int level) {
        if (!rendering_ && player_)
            player_->setVolume(level);
    });
    fullScreenButton_ = makeControlButton(QStringLiteral("fullScreenButton"));
    connect(fullScreenButton_, &QToolButton::clicked, this,
            [this] { setFullScreen(!isFullScreen()); });

    row->addWidget(playPause_);
    row->addWidget(elapsed_);
    row->addWidget(position_, 1);
    row->addWidget(total_);
    row->addWidget(mute_);
    row->addWidget(volume_);
    row->addWidget(fullScreenButton_);
    return controls;
}

void PlayerView::setPlayer(std::shared_ptr<LocalPlayer> player) {
    if (player == player_)
        return;
    disconnect(playerConnection_);
    player_ = std::move(player);
    if (player_)
        playerConnection_ =
            connect(player_.get(), &LocalPlayer::playbackStateChanged, this, [this] {
                // Started anew by every report, the timer would never run out while a video plays.
                if (!refresh_.isActive())
                    refresh_.start();
            });
    replaceSurface();
    render();
}

// The picture of an mpv player that draws; black for one that does not.
void PlayerView::replaceSurface() {
    QWidget* surface = nullptr;
    videoFrame_ = nullptr;
    const std::optional<VideoOutput> output = VideoOutput::of(player_);
    if (output && output->renderHost()) {
        videoFrame_ = new VideoFrameWidget(*output);
        surface = videoFrame_;
    } else {
        surface = new QWidget;
        surface->setAutoFillBackground(true);
        QPalette palette = surface->palette();
        palette.setColor(QPalette::Window, Qt::black);
        surface->setPalette(palette);
    }
    surface->setObjectName(QStringLiteral("videoSurface"));
    surface->setFocusPolicy(Qt::StrongFocus);
    surface->setAccessibleName(QStringLiteral("Video"));
    surface->installEventFilter(this);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (surface_) {
        // The layout hands back the item it held the old surface in.
        delete column->replaceWidget(surface_, surface);
        delete surface_;
    } else {
        column->addWidget(surface, 1);
    }
    surface_ = surface;
}

QRect PlayerView::pictureRect() const {
    return surface_->geometry();
}

// In full screen the picture is the one widget that takes the focus, so its
// keys are the view's.
bool PlayerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == surface_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space) {
            togglePlayPause();
            return true;
        }
        if (key == Qt::Key_Escape && isFullScreen()) {
            setFullScreen(false);
            return true;
        }
    }
    if (watched == surface_ && event->type() == QEvent::MouseButtonDblClick) {
        setFullScreen(!isFullScreen());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A view that goes away, such as with the session it shows, must not leave
// the window full screen with everything else hidden.
void PlayerView::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        setFullScreen(false);
    QWidget::hideEvent(event);
}

void PlayerView::render() {
    const bool paused = !player_ || player_->isPaused();
    setButton(playPause_, paused ? icons::Symbol::PlayFill : icons::Symbol::PauseFill,
              paused ? QStringLiteral("Play") : QStringLiteral("Pause"));
    const bool muted = player_ && player_->isMuted();
    setButton(mute_, muted ? icons::Symbol::SpeakerSlash : icons::Symbol::SpeakerWave,
              muted ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    setButton(fullScreenButton_,
              isFullScreen() ? icons::Symbol::ExitFullScreen : icons::Symbol::EnterFullScreen,
              isFullScreen() ? QStringLiteral("Exit Full Screen") : QStringLiteral("Full Screen"));
    for (QWidget* control : {static_cast<QWidget*>(playPause_), static_cast<QWidget*>(position_),
                             static_cast<QWidget*>(mute_), static_cast<QWidget*>(volume_)})
        control->setEnabled(player_ != nullptr);
    rendering_ = true;
    volume_->setValue(player_ ? int(std::lround(player_->volume())) : 100);
    renderPosition();
    rendering_ = false;
}

// While the user drags, the slider and the elapsed time show where the drag is.
void PlayerView::renderPosition() {
    const int durationMs = player_ ? sliderMs(player_->durationSeconds()) : 0;
    total_->setText(formatPlaybackTime(durationMs));
    position_->setRange(0, durationMs);
    if (position_->isSliderDown())
        return;
    const int positionMs =
        player_ ? std::min(sliderMs(player_->currentTimeSeconds()), durationMs) : 0;
    position_->setValue(positionMs);
    elapsed_->setText(formatPlaybackTime(positionMs));
}

void PlayerView::togglePlayPause() {
    if (!player_)
        return;
    if (player_->isPaused())
        player_->play();
    else
        player_->pause();
}

void PlayerView::seekToSlider() {
    if (player_)
        player_->seekExact(position_->sliderPosition() / 1000.0);
}

void PlayerView::setFullScreen(bool on) {
    if (on == isFullScreen())
        return;
    if (on)
        enterFullScreen();
    else
        leaveFullScreen();
    render();
}

// Everything between this view and its window that is not on the way to it
// hides, every layout on the way loses its margins and every height limit
// goes; the window itself shows full screen.
void PlayerView::enterFullScreen() {
    QWidget* window = this->window();
    fullScreen_ = {true, window, window->windowState(), {}, {}, {}};
    for (QWidget* widget = this; widget != window; widget = widget->parentWidget()) {
        fullScreen_.maximumHeights.append({widget, widget->maximumHeight()});
        widget->setMaximumHeight(QWIDGETSIZE_MAX);
        QWidget* parent = widget->parentWidget();
        if (QLayout* layout = parent->layout()) {
            fullScreen_.margins.append({parent, layout->contentsMargins()});
            layout->setContentsMargins(0, 0, 0, 0);
        }
        for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (sibling != widget && !sibling->isWindow() && sibling->isVisible()) {
                fullScreen_.hidden.append(sibling);
                sibling->hide();
            }
        }
    }
    window->showFullScreen();
    surface_->setFocus();
}

void PlayerView::leaveFullScreen() {
    if (!fullScreen_.active)
        return;
    FullScreenState state = std::move(fullScreen_);
    fullScreen_ = {};
    for (const auto& widget : state.hidden) {
        if (widget)
            widget->show();
    }
    for (const auto& [widget, margins] : state.margins) {
        if (widget && widget->layout())
            widget->layout()->setContentsMargins(margins);
    }
    for (const auto& [widget, height] : state.maximumHeights) {
        if (widget)
            widget->setMaximumHeight(height);
    }
    if (state.window)
        state.window->setWindowState(state.windowStates);
}
