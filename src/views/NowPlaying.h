#pragma once

#include "client/FileGroup.h"
#include "client/PlaybackResponse.h"

#include <QList>
#include <QString>
#include <optional>

// The name of the video that the TV reports as current, trimmed; none when it
// reports none or only white space.
std::optional<QString> nowPlayingVideoName(const std::optional<PlaybackResponse>& playback);

// The playback dock's title: the library row's title of the current video, else
// the video's file name without its last extension, else "Now Playing".
// `groupedFiles` is the whole library, not what a search shows.
QString nowPlayingTitle(const std::optional<PlaybackResponse>& playback,
                        const QList<FileGroup>& groupedFiles);
