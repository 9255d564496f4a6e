#pragma once

#include "playback/ExternalPlayerPlaylist.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <map>
#include <memory>

// Keeps every playlist handed to an external player for a while, then removes it. The player
// reads the playlist as it starts, which may be after the local panel has closed, another TV has
// been chosen or the window has gone, so the playlists belong to the process rather than to a
// model. What is left goes when the application is about to quit, and at the latest when the
// program ends. Main thread only, once the application object exists.
class ExternalPlayerPlaylistKeeper {
public:
    static ExternalPlayerPlaylistKeeper& instance();

    ExternalPlayerPlaylistKeeper(const ExternalPlayerPlaylistKeeper&) = delete;
    ExternalPlayerPlaylistKeeper& operator=(const ExternalPlayerPlaylistKeeper&) = delete;

    // Removes the playlist once the retention time has passed.
    void keep(std::unique_ptr<ExternalPlayerPlaylist> playlist);
    // How long the playlists handed over from now on are kept; tests shorten or lengthen it.
    void setRetention(std::chrono::milliseconds retention) { retention_ = retention; }

private:
    ExternalPlayerPlaylistKeeper() = default;
    // The parent of the removal timers: a child of the application, so that a timer still
    // pending at the end goes with the application's event loop instead of outliving it.
    QObject& timerOwner();
    void removeAll();

    std::map<quint64, std::unique_ptr<ExternalPlayerPlaylist>> kept_;
    quint64 lastID_ = 0;
    std::chrono::milliseconds retention_ = std::chrono::minutes(1);
    QPointer<QObject> timerOwner_;
};
