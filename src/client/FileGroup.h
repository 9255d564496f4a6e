#pragma once

#include "client/RemoteFile.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// One row of the TV's library: a video with its subtitles and other files, or a
// lone subtitle or other file. Its identity is `id`.
struct FileGroup {
    QString id;
    QString title;
    std::optional<RemoteFile> video;
    std::optional<qint64> reportedSubtitleCount; // as the TV counts the video's subtitles
    QList<RemoteFile> subtitles;
    QList<RemoteFile> others;

    // The video first, then the subtitles, then the other files, each in order.
    QList<RemoteFile> allFiles() const;

    // Sum of the sizes, held at the qint64 limits: the sizes come from the TV and
    // must not overflow.
    qint64 totalSizeBytes() const;

    // The newest modification time of the files that have one; 0 when none has.
    qint64 latestModifiedMs() const;

    friend bool operator==(const FileGroup&, const FileGroup&) = default;
};
