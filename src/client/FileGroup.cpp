#include "client/FileGroup.h"

#include <algorithm>
#include <limits>

namespace {

// The one place that fixes the order of a group's files. Rows are sorted by their
// newest time, so the derived values walk the files without copying them.
template <class Visit> void visitFiles(const FileGroup& group, Visit visit) {
    if (group.video)
        visit(*group.video);
    for (const RemoteFile& subtitle : group.subtitles)
        visit(subtitle);
    for (const RemoteFile& other : group.others)
        visit(other);
}

} // namespace

QList<RemoteFile> FileGroup::allFiles() const {
    QList<RemoteFile> files;
    files.reserve((video ? 1 : 0) + subtitles.size() + others.size());
    visitFiles(*this, [&](const RemoteFile& file) { files.append(file); });
    return files;
}

qint64 FileGroup::totalSizeBytes() const {
    // A 128-bit sum cannot overflow for any number of 64-bit sizes a group can hold,
    // and clamping only at the end keeps mixed signs exact.
    __int128 total = 0;
    visitFiles(*this, [&](const RemoteFile& file) { total += file.sizeBytes; });
    const __int128 lowest = std::numeric_limits<qint64>::min();
    const __int128 highest = std::numeric_limits<qint64>::max();
    return static_cast<qint64>(std::clamp(total, lowest, highest));
}

qint64 FileGroup::latestModifiedMs() const {
    std::optional<qint64> latest;
    visitFiles(*this, [&](const RemoteFile& file) {
        if (file.lastModifiedMs)
            latest = std::max(latest.value_or(*file.lastModifiedMs), *file.lastModifiedMs);
    });
    return latest.value_or(0);
}
