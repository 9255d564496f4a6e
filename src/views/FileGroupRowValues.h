#pragma once

#include "client/FileGroup.h"
#include "client/PlaybackResponse.h"
#include "client/RemoteFile.h"
#include "views/FileGroupRowInputs.h"
#include "views/Icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

// What a library row shows, each a plain function of the row's inputs.

// The TV plays or has paused the group's video: the names are equal as they are,
// letter case and blanks included. A group without a video is never current.
bool isCurrentVideo(const FileGroup& group, const std::optional<PlaybackResponse>& playback);

// "Playing" or "Paused" for the current video; none for any other group.
std::optional<QString> playbackStatusText(const FileGroupRowInputs& inputs);

// The TV names the video's storage "USB" in any letter case.
bool isOnUsb(const std::optional<QString>& storageLocation);

// "Move to Internal" for a video on the USB drive, else "Move to USB".
QString moveButtonTitle(const std::optional<QString>& storageLocation);

// "USB" or "Internal", drawn on storageBadgeColor().
QString storageBadgeText(const std::optional<QString>& storageLocation);
QColor storageBadgeColor(const std::optional<QString>& storageLocation);

// A move needs no other move running, and a USB drive to move to unless the
// video is on it already.
bool isMoveEnabled(const FileGroupRowInputs& inputs);

// Files can be downloaded unless one of them still uploads, and there must be one.
bool isDownloadMenuEnabled(const FileGroupRowInputs& inputs);

// The most subtitles that anything knows of: the listing, the TV's own count, and
// for the current video the TV's tracks other than "off".
qint64 subtitleCount(const FileGroupRowInputs& inputs);
// "No subtitles", "1 subtitle", "2 subtitles".
QString subtitleSummary(const FileGroupRowInputs& inputs);

// Every file of the group by name, ignoring letter case in the user's language;
// equal names keep the group's order.
QList<RemoteFile> downloadList(const FileGroup& group);

// The symbol of a file by its kind, whatever its letter case: film, captions or a
// document for any other kind.
icons::Symbol fileSymbol(const RemoteFile& file);

// A fraction as a progress bar shows it: held to 0...1, none and NaN as 0.
double shownFraction(std::optional<double> fraction);
