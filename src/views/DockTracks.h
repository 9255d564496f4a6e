#pragma once

#include "client/PlaybackResponse.h"
#include "client/PlaybackTrack.h"

#include <QList>
#include <QString>
#include <optional>

// The tracks that the playback dock's pickers offer. The subtitle picker always
// has an entry: a lone selected "Off" (id "off") when the TV lists no subtitles.
QList<PlaybackTrack> dockSubtitleTracks(const std::optional<PlaybackResponse>& playback);
QList<PlaybackTrack> dockAudioTracks(const std::optional<PlaybackResponse>& playback);

// The id each picker shows as chosen: the first selected track of its list, else
// "off" for subtitles and the empty text for audio.
QString dockSelectedSubtitleTrackID(const std::optional<PlaybackResponse>& playback);
QString dockSelectedAudioTrackID(const std::optional<PlaybackResponse>& playback);
