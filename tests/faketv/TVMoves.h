#pragma once

#include "TVLibrary.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The TV's moves of videos between its storages, one at a time. A move runs by the clock over
// its duration; the status reports how far it has got, and after the end how it ended, until
// the next move starts. Times are milliseconds since 1970, given by the caller.
class TVMoves {
public:
    struct Finished {
        QString fileName;
        TVLibrary::Location target;
    };

    explicit TVMoves(qint64 nowMs);

    bool isRunning() const { return move_ && !move_->finished; }
    bool isMoving(const QString& fileName) const {
        return isRunning() && move_->fileName == fileName;
    }
    void start(const QString& fileName, TVLibrary::Location target, qint64 totalBytes,
               qint64 durationMs, qint64 nowMs);
    // Ends the running move once its time is up, for the library to follow.
    std::optional<Finished> finishIfDue(qint64 nowMs);

    // The scripted statuses come first, one per call, and the last of them stays; without a
    // script, the status of the running or the last move.
    QJsonObject takeStatus(qint64 nowMs);
    // Replaces the script; an empty one lets the moves speak for themselves again.
    void scriptStatuses(QList<QJsonObject> statuses) { script_ = std::move(statuses); }

private:
    struct Move {
        QString fileName;
        TVLibrary::Location target;
        qint64 totalBytes;
        qint64 startedAtMs;
        qint64 durationMs;
        bool finished;
    };

    static QJsonObject statusOf(const Move& move, qint64 nowMs);
    QJsonObject idleStatus() const;

    const qint64 idleSinceMs_;
    std::optional<Move> move_;
    QList<QJsonObject> script_;
};
