/*
 * Turns the TV's playback report into a title by trying sources in order: the matching library
 * group, the file name, then a fixed text. Nothing is stored, so each call depends only on its
 * arguments.
 */
#include "views/NowPlaying.h"

#include "model/Text.h"

#include <algorithm>

namespace {

// The last component of a name read as a path, without its last extension. A
// leading dot starts a hidden name, not an extension.
QString fileTitle(const QString& path) {
    // "/films/Blue.Sky.mkv" gives "Blue.Sky", "films/" gives "films", and ".hidden" stays whole
    // because its dot is at index 0. A lone "/" survives the loop and gives an empty title.
    QStringView name(path);
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    name = name.sliced(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return name.toString();
}

} // namespace

std::optional<QString> nowPlayingVideoName(const std::optional<PlaybackResponse>& playback) {
    if (!playback || !playback->currentVideoName)
        return std::nullopt;
    const QString name = text::trimmed(*playback->currentVideoName);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString nowPlayingTitle(const std::optional<PlaybackResponse>& playback,
                        const QList<FileGroup>& groupedFiles) {
    const std::optional<QString> name = nowPlayingVideoName(playback);
    if (!name)
        return QStringLiteral("Now Playing");
    // The match is exact and case-sensitive, against the trimmed name; groups without a video are
    // passed over, and the first match wins.
    const auto group =
        std::find_if(groupedFiles.begin(), groupedFiles.end(), [&](const FileGroup& candidate) {
            return candidate.video && candidate.video->name == *name;
        });
    if (group != groupedFiles.end())
        return group->title;
    // A name such as "/" leaves no file title, so the whole name is shown instead.
    const QString title = text::trimmed(fileTitle(*name));
    return title.isEmpty() ? *name : title;
}
