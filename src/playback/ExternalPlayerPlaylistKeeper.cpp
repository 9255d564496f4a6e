/*
 * Holds each playlist under a number of its own and starts a one-shot timer that erases the entry.
 * Erasing destroys the playlist object, and its destructor deletes the file. The timers share one
 * parent, made at first use, which also empties the map when the application is about to quit.
 */
#include "playback/ExternalPlayerPlaylistKeeper.h"

#include <QCoreApplication>
#include <QTimer>

// The playlists still kept when the program ends are removed as this object is destroyed.
ExternalPlayerPlaylistKeeper& ExternalPlayerPlaylistKeeper::instance() {
    static ExternalPlayerPlaylistKeeper keeper;
    return keeper;
}

void ExternalPlayerPlaylistKeeper::keep(std::unique_ptr<ExternalPlayerPlaylist> playlist) {
    const quint64 id = ++lastID_;
    kept_.emplace(id, std::move(playlist));
    auto* timer = new QTimer(&timerOwner());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer] {
        // Harmless after removeAll: erasing an absent number does nothing.
        kept_.erase(id);
        timer->deleteLater();
    });
    timer->start(retention_);
}

QObject& ExternalPlayerPlaylistKeeper::timerOwner() {
    if (!timerOwner_) {
        QCoreApplication* application = QCoreApplication::instance();
        Q_ASSERT(application);
        timerOwner_ = new QObject(application);
        QObject::connect(application, &QCoreApplication::aboutToQuit, timerOwner_,
                         [this] { removeAll(); });
    }
    return *timerOwner_;
}

void ExternalPlayerPlaylistKeeper::removeAll() {
    kept_.clear();
}
