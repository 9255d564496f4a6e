/*
 * Derives the texts, colours, enabled states, counts and file order of a library row from its
 * inputs. Nothing is kept between calls, so they can be made in any order. Two tests are shared:
 * isCurrentVideo() gates the status text and the counting of playback tracks, and isOnUsb()
 * settles the move title, the badge and whether a move can do without canMoveToUsb.
 */
#include "views/FileGroupRowValues.h"

#include <QCollator>
#include <algorithm>
#include <cmath>

namespace {

const QColor kUsbBadgeFill = QColor::fromRgbF(0.71f, 0.93f, 0.8f);
const QColor kInternalBadgeFill = QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.2f);

// The early return also guards the dereference below: a current video implies that playback holds
// a value.
qint64 playingSubtitleCount(const FileGroupRowInputs& inputs) {
    if (!isCurrentVideo(inputs.group, inputs.playback))
        return 0;
    return std::count_if(inputs.playback->subtitleTracks.cbegin(),
                         inputs.playback->subtitleTracks.cend(), [](const PlaybackTrack& track) {
                             // Blanks and letter case are dropped first, so " Off " is left out of
                             // the count too.
                             return track.id.trimmed().toLower() != QLatin1StringView("off");
                         });
}

} // namespace

bool isCurrentVideo(const FileGroup& group, const std::optional<PlaybackResponse>& playback) {
    return group.video && playback && playback->currentVideoName == group.video->name;
}

std::optional<QString> playbackStatusText(const FileGroupRowInputs& inputs) {
    if (!isCurrentVideo(inputs.group, inputs.playback))
        return std::nullopt;
    return inputs.playback->isPlaying ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

bool isOnUsb(const std::optional<QString>& storageLocation) {
    // An absent location counts as not on USB, so such a row reads "Internal" and "Move to USB".
    return storageLocation && storageLocation->toUpper() == QLatin1StringView("USB");
}

QString moveButtonTitle(const std::optional<QString>& storageLocation) {
    return isOnUsb(storageLocation) ? QStringLiteral("Move to Internal")
                                    : QStringLiteral("Move to USB");
}

QString storageBadgeText(const std::optional<QString>& storageLocation) {
    return isOnUsb(storageLocation) ? QStringLiteral("USB") : QStringLiteral("Internal");
}

QColor storageBadgeColor(const std::optional<QString>& storageLocation) {
    return isOnUsb(storageLocation) ? kUsbBadgeFill : kInternalBadgeFill;
}

bool isMoveEnabled(const FileGroupRowInputs& inputs) {
    return !inputs.isAnyMoveInProgress && (inputs.canMoveToUsb || isOnUsb(inputs.storageLocation));
}

bool isDownloadMenuEnabled(const FileGroupRowInputs& inputs) {
    return !inputs.isUploadInProgressForGroup && !inputs.group.allFiles().isEmpty();
}

qint64 subtitleCount(const FileGroupRowInputs& inputs) {
    const qint64 listed = inputs.group.subtitles.size();
    // Without a reported count the listed one stands in; a negative report becomes 0. With 2
    // listed, -1 reported and 3 playing tracks of which one is "off", the result is max(2, 0, 2) =
    // 2.
    const qint64 reported =
        std::max<qint64>(inputs.group.reportedSubtitleCount.value_or(listed), 0);
    return std::max({listed, reported, playingSubtitleCount(inputs)});
}

QString subtitleSummary(const FileGroupRowInputs& inputs) {
    const qint64 count = subtitleCount(inputs);
    if (count == 0)
        return QStringLiteral("No subtitles");
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" subtitle") : QStringLiteral(" subtitles"));
}

QList<RemoteFile> downloadList(const FileGroup& group) {
    QList<RemoteFile> files = group.allFiles();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare one by one, not as numbers: "Part 10" comes before "Part 2".
    collator.setNumericMode(false);
    std::stable_sort(files.begin(), files.end(),
                     [&collator](const RemoteFile& a, const RemoteFile& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return files;
}

icons::Symbol fileSymbol(const RemoteFile& file) {
    const QString kind = file.kind.toUpper();
    if (kind == QLatin1StringView("VIDEO"))
        return icons::Symbol::Film;
    if (kind == QLatin1StringView("SUBTITLE"))
        return icons::Symbol::CaptionsBubble;
    return icons::Symbol::Doc;
}

double shownFraction(std::optional<double> fraction) {
    const double value = fraction.value_or(0);
    // NaN is tested first because its comparisons are all false and clamp would hand it back. 1.2
    // gives 1, -0.5 gives 0.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}
