/*
 * Works out, from the clock alone, how far a move between storages has got, and reports it as a
 * JSON status. Nothing ticks in the background: start records the move, finishIfDue marks it
 * finished, and takeStatus computes the rest on demand unless a script answers in its place. Since
 * only finishIfDue turns a move to COMPLETED, it has to be called before takeStatus for the same
 * time.
 */
#include "TVMoves.h"

namespace {

QString placeName(TVLibrary::Location location) {
    return location == TVLibrary::Location::Usb ? QStringLiteral("USB")
                                                : QStringLiteral("internal storage");
}

} // namespace

TVMoves::TVMoves(qint64 nowMs) : idleSinceMs_(nowMs) {}

void TVMoves::start(const QString& fileName, TVLibrary::Location target, qint64 totalBytes,
                    qint64 durationMs, qint64 nowMs) {
    // Replaces whatever move was there, running or finished. A negative duration counts as 0,
    // which makes the move due at once.
    move_ = Move{fileName, target, totalBytes, nowMs, qMax<qint64>(durationMs, 0), false};
}

std::optional<TVMoves::Finished> TVMoves::finishIfDue(qint64 nowMs) {
    // Due from exactly start plus duration on. Setting the flag ends isRunning, so each move is
    // handed out once and the library is changed once.
    if (!isRunning() || nowMs < move_->startedAtMs + move_->durationMs)
        return std::nullopt;
    move_->finished = true;
    return Finished{move_->fileName, move_->target};
}

QJsonObject TVMoves::takeStatus(qint64 nowMs) {
    // With statuses A and B scripted, the calls give A, B, B and so on.
    if (script_.size() > 1)
        return script_.takeFirst();
    if (!script_.isEmpty())
        return script_.first();
    return move_ ? statusOf(*move_, nowMs) : idleStatus();
}

// For example, 1000 bytes over 4000 ms, asked after 1000 ms, give a fraction of 0.25: 250 bytes
// moved, 25 percent, and a speed of 250 bytes per second. A clock from before the start counts as
// no progress.
QJsonObject TVMoves::statusOf(const Move& move, qint64 nowMs) {
    // A finished move keeps the time it ended, so that asking again gives the same status.
    const qint64 elapsedMs = move.finished
                                 ? move.durationMs
                                 : qBound<qint64>(0, nowMs - move.startedAtMs, move.durationMs);
    // Only a finished move can have taken no time.
    const double fraction = move.finished ? 1.0 : double(elapsedMs) / double(move.durationMs);
    QJsonObject status{
        {"state", move.finished ? "COMPLETED" : "MOVING"},
        {"fileName", move.fileName},
        {"movedBytes", qint64(double(move.totalBytes) * fraction)},
        {"totalBytes", move.totalBytes},
        {"progressPercent", 100.0 * fraction},
        {"message",
         (move.finished ? "Moved " : "Moving ") + move.fileName + " to " + placeName(move.target)},
        {"updatedAtMs", move.startedAtMs + elapsedMs},
    };
    // A move without duration has no speed to divide out, so the field is left out.
    if (move.durationMs > 0)
        status.insert("speedBytesPerSec", move.totalBytes * 1000 / move.durationMs);
    return status;
}

QJsonObject TVMoves::idleStatus() const {
    return QJsonObject{
        {"state", "IDLE"},
        {"fileName", ""},
        {"movedBytes", 0},
        {"totalBytes", 0},
        {"message", "No move in progress"},
        {"updatedAtMs", idleSinceMs_},
    };
}
