#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QThreadPool;

// The positions, in seconds from the start, at which a thumbnail is tried in turn: a fraction of
// the way in, clear of the first 0.35 s and the last 0.25 s, then the very start. Videos of a
// second or less, and those of unknown length, are tried at the start only.
QList<double> thumbnailCandidateTimes(double durationSeconds);

// A JPEG of one frame of the local video file, upright, fitted into 960 x 540 without being
// enlarged; none when no candidate time yields a frame. Blocks while it decodes; touches no shared
// state, so any thread may call it.
std::optional<QByteArray> thumbnailJPEG(const QString& localPath);

// thumbnailJPEG on the thumbnail pool, awaited on the calling thread. A caller that stops waiting
// leaves the work to finish on its own.
QCoro::Task<std::optional<QByteArray>> makeThumbnailPayload(QString localPath);

// The pool thumbnails are made on. Its few threads bound the work and the memory that any number
// of queued videos can take at once.
QThreadPool& thumbnailThreadPool();
