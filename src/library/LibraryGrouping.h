#pragma once

#include "client/FileGroup.h"
#include "client/RemoteFile.h"
#include "client/RemoteVideo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// How the TV's listing becomes the library's rows: which files are shown, the
// orders of files, videos and rows, and which files share a row. Nothing here
// holds state; the model publishes what these functions return.
namespace library {

// The TV's housekeeping files: blank names, "." and "..", names beginning with
// a dot (its write probes among them) and files the TV is still moving. The
// name is judged trimmed; a shown file keeps its name exactly as sent.
bool isHiddenFileName(const QString& name);

// Newest first (an absent time counts as 0), then by lower-cased name.
bool remoteFilePrecedes(const RemoteFile& a, const RemoteFile& b);
// Newest first, then by lower-cased display name.
bool remoteVideoPrecedes(const RemoteVideo& a, const RemoteVideo& b);
// Newest file first, then rows with a video, then by lower-cased title.
bool fileGroupPrecedes(const FileGroup& a, const FileGroup& b);

// What a subtitle or other file must share with a video to join its row: the
// last path component without its last extension, lower-cased and composed, so
// that "Movie.srt" joins "movie.MKV" and a decomposed "Café" joins a composed one.
QString fileStem(const QString& name);

// The files the library shows, sorted by remoteFilePrecedes (stable).
QList<RemoteFile> visibleFilesInOrder(QList<RemoteFile> files);
// The videos sorted by remoteVideoPrecedes (stable); none is left out.
QList<RemoteVideo> videosInOrder(QList<RemoteVideo> videos);

// The working record of one row while the files are being grouped.
struct GroupBuilder {
    QString id;
    QString title;
    std::optional<RemoteFile> video;
    QList<RemoteFile> subtitles;
    QList<RemoteFile> others;

    // Turns the builder into its row, with the subtitle count the TV reports
    // for its video (when it reports one) and its subtitles and other files by
    // lower-cased name.
    FileGroup build(const QHash<QString, qint64>& subtitleCountByVideoName) &&;
    // The same with the count already looked up, for a caller that holds it
    // in another form.
    FileGroup build(std::optional<qint64> reportedSubtitleCount) &&;
};

// The library rows of the visible `files`, sorted by fileGroupPrecedes: one row
// per video file name, joined by the subtitles and other files of its stem, and
// one row per name of the subtitles and other files that join no video. When
// `videos` names a video more than once, its first entry gives the title and the
// subtitle count; of several video files with one name, the last one listed
// makes the row.
QList<FileGroup> groupFiles(const QList<RemoteFile>& files, const QList<RemoteVideo>& videos);

} // namespace library
