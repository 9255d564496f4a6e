/*
 * Derives the pickers' lists and chosen ids from an optional playback response. The id functions
 * search the same lists that the track functions return, so an id comes from the offered list or
 * is the fallback.
 */
#include "views/DockTracks.h"

#include <algorithm>

namespace {

QString firstSelectedID(const QList<PlaybackTrack>& tracks, const QString& fallback) {
    const auto selected = std::find_if(tracks.begin(), tracks.end(),
                                       [](const PlaybackTrack& track) { return track.selected; });
    return selected == tracks.end() ? fallback : selected->id;
}

} // namespace

QList<PlaybackTrack> dockSubtitleTracks(const std::optional<PlaybackResponse>& playback) {
    if (playback && !playback->subtitleTracks.isEmpty())
        return playback->subtitleTracks;
    return {PlaybackTrack{QStringLiteral("off"), QStringLiteral("Off"), std::nullopt, true}};
}

QList<PlaybackTrack> dockAudioTracks(const std::optional<PlaybackResponse>& playback) {
    return playback ? playback->audioTracks : QList<PlaybackTrack>();
}

QString dockSelectedSubtitleTrackID(const std::optional<PlaybackResponse>& playback) {
    // Without subtitles the search finds the placeholder, which is itself selected; the fallback
    // serves a list in which no track is.
    return firstSelectedID(dockSubtitleTracks(playback), QStringLiteral("off"));
}

QString dockSelectedAudioTrackID(const std::optional<PlaybackResponse>& playback) {
    return firstSelectedID(dockAudioTracks(playback), QString());
}
