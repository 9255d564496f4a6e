/*
 * Decodes the playback state and fills in defaults for the speed and the track lists.
 */
#include "client/PlaybackResponse.h"

#include "client/JsonObjectReader.h"

PlaybackResponse PlaybackResponse::fromJson(const JsonObjectReader& json) {
    // An absent or null speed becomes 1.0 and an absent track list an empty one, but one faulty
    // track still fails the whole reply.
    return {
        .currentVideoName = json.optionalText(u"currentVideoName"),
        .isPlaying = json.requiredBool(u"isPlaying"),
        .positionMs = json.requiredInt64(u"positionMs"),
        .durationMs = json.requiredInt64(u"durationMs"),
        .playbackSpeed = json.optionalDouble(u"playbackSpeed").value_or(1.0),
        .subtitleTracks =
            json.optionalList<PlaybackTrack>(u"subtitleTracks").value_or(QList<PlaybackTrack>()),
        .audioTracks =
            json.optionalList<PlaybackTrack>(u"audioTracks").value_or(QList<PlaybackTrack>()),
    };
}
