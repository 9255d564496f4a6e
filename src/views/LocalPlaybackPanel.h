#pragma once

#include "playback/ExternalPlayerPrompt.h"
#include "playback/LocalMediaOption.h"
#include "playback/LocalPlaybackSession.h"
#include "playback/LocalPlayer.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class PlayerView;
class QComboBox;
class QLabel;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class QPushButton;

// What the local playback panel shows, taken from the model by its slot.
struct LocalPlaybackPanelInputs {
    LocalPlaybackSession session;
    std::shared_ptr<LocalPlayer> player;
    std::optional<QString> errorMessage;
    std::optional<ExternalPlayerPrompt> externalPrompt;
    QList<LocalMediaOption> subtitleOptions;
    QList<LocalMediaOption> audioOptions;
    QString selectedSubtitleID;
    QString selectedAudioID;

    bool operator==(const LocalPlaybackPanelInputs&) const = default;
};

// The TV file that plays on this computer: its title with "Play on TV" and
// "Close", the player with its controls, the offer of the external player when
// the built-in one cannot decode the stream, and the subtitle and audio
// choices. It shows what it is given and asks for everything else through its
// signals.
class LocalPlaybackPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPlayerMinimumHeight = 220;
    static constexpr int kPlayerMaximumHeight = 340;
    static constexpr int kPickerMinimumWidth = 220;
    static constexpr int kPickerMaximumWidth = 320;

    explicit LocalPlaybackPanel(QWidget* parent = nullptr);

    void setInputs(const LocalPlaybackPanelInputs& inputs);
    const LocalPlaybackPanelInputs& inputs() const { return inputs_; }

    PlayerView* playerView() const { return playerView_; }

signals:
    // The user chose an entry of a picker: its option id.
    void selectSubtitleRequested(const QString& id);
    void selectAudioRequested(const QString& id);
    void openInVlcRequested();
    void playOnTVRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLayout* makeHeader();
    QWidget* makePlayerArea();
    QWidget* makeOverlay();
    QLayout* makePickerRow();

    void renderOverlay();
    void setOverlaySlide(double slide);
    void showOverlay(bool shown);
    void placeOverlay();
    static void renderPicker(QComboBox* picker, const QList<LocalMediaOption>& options,
                             const QString& selectedID);

    LocalPlaybackPanelInputs inputs_;
    QLabel* title_ = nullptr;
    QWidget* playerArea_ = nullptr;
    PlayerView* playerView_ = nullptr;
    QWidget* overlay_ = nullptr;
    QLabel* overlayWarning_ = nullptr;
    QLabel* overlayMessage_ = nullptr;
    QPushButton* openInVlc_ = nullptr;
    QLabel* installVlc_ = nullptr;
    QVariantAnimation* overlayAnimation_ = nullptr;
    QGraphicsOpacityEffect* overlayOpacity_ = nullptr;
    // How far below its place the overlay is while it comes and goes: 0 in
    // place, 1 a whole overlay height lower.
    double overlaySlide_ = 0;
    bool overlayShown_ = false;
    QComboBox* subtitlePicker_ = nullptr;
    QComboBox* audioPicker_ = nullptr;
};
