#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

// Names one item of a player; a new item gets a new id, so a status change of
// an item that has been replaced can be told from one of the current item.
using LocalPlayerItemID = quint64;

enum class LocalPlayerItemStatus { unknown, readyToPlay, failed };

// The subtitle (legible) or audio (audible) choices of the current item, in
// the stream's order, and which of them plays.
struct LocalMediaGroup {
    QList<QString> optionNames;
    std::optional<qsizetype> selectedIndex;

    bool operator==(const LocalMediaGroup&) const = default;
};

// The player of a TV file that streams on this computer: at most one item at
// a time, which it reads from a URL with the given request headers.
class LocalPlayer : public QObject {
    Q_OBJECT
public:
    using Header = QPair<QByteArray, QByteArray>;

    ~LocalPlayer() override = default;

    // Replaces the current item (if any) with the stream at `url`, paused.
    virtual LocalPlayerItemID replaceItem(const QUrl& url, const QList<Header>& headers) = 0;
    // Drops the current item and stops reading its stream.
    virtual void removeItem() = 0;
    virtual std::optional<LocalPlayerItemID> currentItem() const = 0;
    virtual LocalPlayerItemStatus itemStatus() const = 0;
    // Why the current item failed, in words fit for the status line; empty
    // when it did not fail or nothing is known.
    virtual QString itemErrorText() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;

    // None while the item has no group of that kind (or is not ready).
    virtual std::optional<LocalMediaGroup> legibleGroup() const = 0;
    virtual std::optional<LocalMediaGroup> audibleGroup() const = 0;
    // None turns subtitles off.
    virtual void selectLegibleOption(std::optional<qsizetype> index) = 0;
    virtual void selectAudibleOption(qsizetype index) = 0;

    // Seconds from the start of the item; NaN when unknown.
    virtual double currentTimeSeconds() const = 0;
    // A seek with no tolerance either way.
    virtual void seekExact(double seconds) = 0;

    // What transport controls show. Seconds of the whole item; NaN when unknown.
    virtual bool isPaused() const = 0;
    virtual double durationSeconds() const = 0;
    // 0 to 100.
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;

signals:
    // The status of `item` may have changed. Emitted on the main thread.
    void itemStatusChanged(LocalPlayerItemID item);
    // The paused state, position, duration, volume or mute may have changed.
    // Emitted on the main thread.
    void playbackStateChanged();
};
