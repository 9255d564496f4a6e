#pragma once

#include "client/PlaybackTrack.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// Everything the remote playback dock shows of the TV's player, computed by the
// library panel from the model. The dock is redrawn only when these differ from
// what it shows.
struct MacTVPlaybackDockInputs {
    QString title;
    bool isPlaying = false;
    qint64 positionMs = 0; // never negative
    qint64 durationMs = 0; // never negative; 0 when the TV knows no duration
    QList<PlaybackTrack> subtitleTracks;
    QList<PlaybackTrack> audioTracks; // may be empty
    QString selectedSubtitleTrackID;
    QString selectedAudioTrackID; // empty when no audio track is selected
    double selectedSpeedValue = 1.0;

    friend bool operator==(const MacTVPlaybackDockInputs&,
                           const MacTVPlaybackDockInputs&) = default;
};
