#pragma once

#include "playback/LocalPlayer.h"

#include <limits>

// A player that plays nothing: it records what the model asks of it, and the
// test decides each item's status, its groups and its position.
class FakeLocalPlayer : public LocalPlayer {
    Q_OBJECT
public:
    struct Item {
        LocalPlayerItemID id = 0;
        QUrl url;
        QList<Header> headers;
    };

    LocalPlayerItemID replaceItem(const QUrl& url, const QList<Header>& headers) override;
    void removeItem() override;
    std::optional<LocalPlayerItemID> currentItem() const override { return current_; }
    LocalPlayerItemStatus itemStatus() const override { return status_; }
    QString itemErrorText() const override { return errorText_; }

    void play() override;
    void pause() override;

    std::optional<LocalMediaGroup> legibleGroup() const override { return legible; }
    std::optional<LocalMediaGroup> audibleGroup() const override { return audible; }
    void selectLegibleOption(std::optional<qsizetype> index) override;
    void selectAudibleOption(qsizetype index) override;

    double currentTimeSeconds() const override { return timeSeconds; }
    void seekExact(double seconds) override;

    bool isPaused() const override { return !playing; }
    double durationSeconds() const override { return duration; }
    double volume() const override { return volumeLevel; }
    void setVolume(double volume) override;
    bool isMuted() const override { return muted; }
    void setMuted(bool muted) override;

    // Tells the views that the transport state the test set has changed.
    void reportPlaybackState() { emit playbackStateChanged(); }

    // Sets the current item's status without a word.
    void setStatus(LocalPlayerItemStatus status, const QString& errorText = {});
    // Reports a status change of an item, current or not.
    void report(LocalPlayerItemID item) { emit itemStatusChanged(item); }
    // Sets the current item's status and reports it, as the player would.
    void reportStatus(LocalPlayerItemStatus status, const QString& errorText = {});

    QList<Item> items;
    int removals = 0;
    bool playing = false;
    std::optional<LocalMediaGroup> legible;
    std::optional<LocalMediaGroup> audible;
    // Every selection asked for; none turns subtitles off.
    QList<std::optional<qsizetype>> legibleSelections;
    QList<qsizetype> audibleSelections;
    double timeSeconds = std::numeric_limits<double>::quiet_NaN();
    QList<double> seeks;
    double duration = std::numeric_limits<double>::quiet_NaN();
    double volumeLevel = 100;
    bool muted = false;

private:
    std::optional<LocalPlayerItemID> current_;
    LocalPlayerItemStatus status_ = LocalPlayerItemStatus::unknown;
    QString errorText_;
};
