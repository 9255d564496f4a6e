#pragma once

#include "playback/LocalPlayer.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_event;

// Where mpv sends pictures and sound.
struct MpvOutputs {
    // Empty: mpv picks the output itself.
    QByteArray video;
    QByteArray audio;

    // Pictures through the render API (the widget makes the render context),
    // sound to whatever output mpv finds.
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

    // The handle a render context attaches to; views reach it through VideoOutput.
    mpv_handle* handle() const { return handle_; }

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

    mpv_handle* handle_;
    LocalPlayerItemID lastItem_ = 0;
    std::optional<LocalPlayerItemID> currentItem_;
    // mpv's playlist entry of the current item, and the entry that mpv last
    // started: events of any other entry belong to a replaced item.
    std::optional<qint64> currentEntry_;
    std::optional<qint64> startedEntry_;
    LocalPlayerItemStatus status_ = LocalPlayerItemStatus::unknown;
    QString errorText_;
};
