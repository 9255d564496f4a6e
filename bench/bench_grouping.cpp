// Times what a library load does after decoding a large listing: the hidden
// filter, the file and video orders, and the grouping into sorted rows.
#include "library/LibraryGrouping.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

constexpr int kHiddenCount = 50;
constexpr int kRuns = 51;

struct Listing {
    QList<RemoteFile> files;
    QList<RemoteVideo> videos;
};

// Titles as a TV's library holds them: mostly ASCII, one in five with
// accents (composed or decomposed), CJK or characters beyond the BMP.
QString titleFor(int index) {
    static const QStringList words = {
        QStringLiteral("Holiday"),     QStringLiteral("Summer Trip"),
        QStringLiteral("Season 2"),    QStringLiteral("Family Reunion"),
        QStringLiteral("Birthday"),    QStringLiteral("Caf\u00e9 Society"),
        QStringLiteral("Concert"),     QStringLiteral("Documentary"),
        QStringLiteral("Graduation"),  QStringLiteral("Cafe\u0301 Night"),
        QStringLiteral("Road Movie"),  QStringLiteral("Wedding"),
        QStringLiteral("Ski Weekend"), QStringLiteral("\u6771\u4eac Diary"),
        QStringLiteral("Lecture"),     QStringLiteral("Garden"),
        QStringLiteral("Cartoon"),     QStringLiteral("\U0001F3AC Premiere"),
        QStringLiteral("Match Day"),   QStringLiteral("Interview"),
    };
    return words[index % words.size()] + QStringLiteral(" Part ") + QString::number(index);
}

// Whole seconds within a year: a few files share a time, so the name orders
// are exercised as well as the time order.
qint64 timeFor(QRandomGenerator& random) {
    return 1700000000000 + qint64(random.bounded(365 * 24 * 3600)) * 1000;
}

RemoteFile file(const QString& name, const QString& kind, QRandomGenerator& random) {
    return {name, kind, qint64(random.bounded(1 << 30)), timeFor(random)};
}

QString freshCopy(const QString& text) {
    return QString(text.constData(), text.size());
}

// The decoder shares one text among the entries of equal kinds.
RemoteFile freshCopy(const RemoteFile& entry) {
    return {freshCopy(entry.name), entry.kind, entry.sizeBytes, entry.lastModifiedMs};
}

RemoteVideo freshCopy(const RemoteVideo& entry) {
    return {freshCopy(entry.name), freshCopy(entry.displayName), entry.sizeBytes,
            entry.subtitleCount,   entry.storageLocation,        entry.lastModifiedMs};
}

// The entries in an order unrelated to names and times, each made afresh as
// the JSON reader makes them: the texts of neighbouring entries lie near each
// other in memory.
template <class T> QList<T> asDecoded(const QList<T>& entries, QRandomGenerator& random) {
    std::vector<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    QList<T> decoded;
    decoded.reserve(entries.size());
    for (const qsizetype index : order)
        decoded.append(freshCopy(entries[index]));
    return decoded;
}

// Every video has a subtitle of its own stem and one in capitals, and there
// are a few pictures of their own and the TV's write probes.
Listing syntheticListing(int videoCount, int otherCount) {
    QRandomGenerator random(20240501);
    // Texts of their own, as the decoder makes them, not literals that copy for free.
    const QString video = QString::fromLatin1("VIDEO");
    const QString subtitle = QString::fromLatin1("subtitle");
    const QString capitalSubtitle = QString::fromLatin1("SUBTITLE");
    const QString image = QString::fromLatin1("IMAGE");
    const QString other = QString::fromLatin1("OTHER");
    Listing made;
    for (int i = 0; i < videoCount; ++i) {
        const QString title = titleFor(i);
        const QString name = QStringLiteral("Movies/") + title + QStringLiteral(".mkv");
        made.files.append(file(name, video, random));
        made.files.append(file(title + QStringLiteral(".srt"), subtitle, random));
        made.files.append(file(title.toUpper() + QStringLiteral(".ASS"), capitalSubtitle, random));
        made.videos.append({name, title, 0, 2, std::nullopt, timeFor(random)});
    }
    for (int i = 0; i < otherCount; ++i)
        made.files.append(file(titleFor(i) + QStringLiteral(" poster.jpg"), image, random));
    for (int i = 0; i < kHiddenCount; ++i)
        made.files.append(
            file(QStringLiteral(".dwex_rw_probe_") + QString::number(i), other, random));
    return {asDecoded(made.files, random), asDecoded(made.videos, random)};
}

// Copies that own their elements and their texts, as a freshly decoded reply
// does: the load frees the texts of the listing it replaces, not just drops a
// reference to texts that someone else still holds.
template <class T> QList<T> decodedCopy(const QList<T>& entries) {
    QList<T> copy;
    copy.reserve(entries.size());
    for (const T& entry : entries)
        copy.append(freshCopy(entry));
    return copy;
}

struct Timings {
    std::vector<double> totalMs;
    std::vector<double> filesMs;
    std::vector<double> videosMs;
    std::vector<double> groupsMs;
    qsizetype rows = 0;
};

double elapsedMs(const QElapsedTimer& timer, qint64 sinceNs) {
    return double(timer.nsecsElapsed() - sinceNs) / 1e6;
}

// One load's work: the files and the videos as published, then the rows. All
// three are freed inside the timing, as the next load frees them.
void timeOneRun(const Listing& listing, Timings& timings) {
    QList<RemoteFile> decodedFiles = decodedCopy(listing.files);
    QList<RemoteVideo> decodedVideos = decodedCopy(listing.videos);
    QElapsedTimer timer;
    timer.start();
    {
        const QList<RemoteFile> files = library::visibleFilesInOrder(std::move(decodedFiles));
        const qint64 filesDone = timer.nsecsElapsed();
        const QList<RemoteVideo> videos = library::videosInOrder(std::move(decodedVideos));
        const qint64 videosDone = timer.nsecsElapsed();
        timings.rows = library::groupFiles(files, videos).size();
        timings.filesMs.push_back(double(filesDone) / 1e6);
        timings.videosMs.push_back(double(videosDone - filesDone) / 1e6);
        timings.groupsMs.push_back(elapsedMs(timer, videosDone));
    }
    timings.totalMs.push_back(elapsedMs(timer, 0));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

void benchListing(int videoCount, int otherCount) {
    const Listing listing = syntheticListing(videoCount, otherCount);
    Timings timings;
    for (int run = 0; run < kRuns; ++run)
        timeOneRun(listing, timings);
    std::printf("%lld files, %lld videos -> %lld rows, %d runs: median %.2f ms, worst %.2f ms "
                "(median: files %.2f, videos %.2f, rows made and freed %.2f)\n",
                static_cast<long long>(listing.files.size()),
                static_cast<long long>(listing.videos.size()), static_cast<long long>(timings.rows),
                kRuns, median(timings.totalMs), worst(timings.totalMs), median(timings.filesMs),
                median(timings.videosMs), median(timings.groupsMs));
}

} // namespace

int main() {
    // 20,000 files in all, and 10,000 videos with two subtitles each.
    benchListing(6500, 450);
    benchListing(10000, 500);
    return 0;
}
