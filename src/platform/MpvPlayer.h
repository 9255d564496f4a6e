#pragma once

#include "playback/LocalPlayer.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

class MpvRenderHost;
struct mpv_handle;
struct mpv_event;

// Where mpv sends pictures and sound.
struct MpvOutputs {
    // Empty: mpv picks the output itself.
    QByteArray video;
    QByteArray audio;

    // Pictures through the render API into the player's render host, sound to
    // whatever output mpv finds.
    static MpvOutputs forRenderWidget() { return {"libmpv", {}}; }
    // Decodes everything and shows and plays nothing: for tests and benchmarks.
    static MpvOutputs none() { return {"null", "null"}; }
};

// The local player on libmpv: one mpv handle, one item at a time. mpv reads
// no configuration, scripts or key bindings of the user's and never hands a
// URL to a downloader; it follows no redirect and opens nothing that the
// stream refers to, so the item's headers reach only the item's host; its
// demuxer cache is capped. Its events are drained on the thread that made
// the player, which must run a Qt event loop.
class MpvPlayer : public LocalPlayer {
    Q_OBJECT
public:
    // None when mpv cannot be set up.
    static std::shared_ptr<MpvPlayer> create(const MpvOutputs& outputs);
    ~MpvPlayer() override;

    LocalPlayerItemID replaceItem(const QUrl& url, const QList<Header>& headers) override;
    void removeItem() override;
    std::optional<LocalPlayerItemID> currentItem() const override { return currentItem_; }
    LocalPlayerItemStatus itemStatus() const override { return status_; }
    QString itemErrorText() const override { return errorText_; }

    void play() override;
    void pause() override;

    std::optional<LocalMediaGroup> legibleGroup() const override;
    std::optional<LocalMediaGroup> audibleGroup() const override;
    void selectLegibleOption(std::optional<qsizetype> index) override;
    void selectAudibleOption(qsizetype index) override;

    double currentTimeSeconds() const override;
    void seekExact(double seconds) override;

    bool isPaused() const override { return paused_; }
    double durationSeconds() const override { return duration_; }
    double volume() const override { return volume_; }
    void setVolume(double volume) override;
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override;

    mpv_handle* handle() const { return handle_; }
    // Where the pictures are drawn; none when the player shows none (the null
    // output) or OpenGL could not be set up. Views reach it through VideoOutput.
    MpvRenderHost* renderHost() const { return renderHost_.get(); }

private:
    // One track of a kind, as mpv numbers it.
    struct Track {
        qint64 id = 0;
        QString displayName;
        bool selected = false;
    };

    explicit MpvPlayer(mpv_handle* handle);
    static void wakeUp(void* player);
    void drainEvents();
    void handleEvent(const mpv_event& event);
    void setItemStatus(LocalPlayerItemStatus status, QString errorText = {});
    QList<Track> tracks(const char* type) const;
    std::optional<LocalMediaGroup> group(const char* type) const;
    void selectTrack(const char* property, const char* type, std::optional<qsizetype> index);
    void setHeaders(const QList<Header>& headers);
    void setPaused(bool paused);
    void observeTransport();
    void handlePropertyChange(const mpv_event& event);

    mpv_handle* handle_;
    std::unique_ptr<MpvRenderHost> renderHost_;
    LocalPlayerItemID lastItem_ = 0;
    std::optional<LocalPlayerItemID> currentItem_;
    // mpv's playlist entry of the current item, and the entry that mpv last
    // started: events of any other entry belong to a replaced item.
    std::optional<qint64> currentEntry_;
    std::optional<qint64> startedEntry_;
    LocalPlayerItemStatus status_ = LocalPlayerItemStatus::unknown;
    QString errorText_;
    // As mpv last reported them.
    bool paused_ = true;
    double duration_;
    double volume_ = 100;
    bool muted_ = false;
};
