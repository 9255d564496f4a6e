#pragma once

#include "client/PlaybackTrack.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

class JsonObjectReader;

// The TV's playback state. Positions are milliseconds from the start of the video.
struct PlaybackResponse {
    std::optional<QString> currentVideoName; // none while nothing is loaded
    bool isPlaying = false;
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    double playbackSpeed = 1.0; // rate factor; 1.0 when the TV does not say
    QList<PlaybackTrack> subtitleTracks;
    QList<PlaybackTrack> audioTracks;

    static PlaybackResponse fromJson(const JsonObjectReader& json);

    friend bool operator==(const PlaybackResponse&, const PlaybackResponse&) = default;
};
