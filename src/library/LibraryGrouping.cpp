#include "library/LibraryGrouping.h"

#include "model/Text.h"

#include <algorithm>
#include <vector>

// A TV's listing runs to tens of thousands of files, and the library is
// grouped again on every poll. What keeps that fast: no text is lower-cased or
// composed as a whole to be compared (names decide only between entries of
// equal times, and most of them differ in ASCII), the hashes are keyed by views
// of the listing's own texts instead of copies, and the sorts move the entries
// in place without a merge buffer.
namespace library {
namespace {

bool isAscii(QChar c) {
    return c.unicode() < 0x80;
}

bool isAscii(QStringView value) {
    return std::all_of(value.begin(), value.end(), [](QChar c) { return isAscii(c); });
}

// The end of a text counts as ASCII: no accent follows there either.
bool isAsciiOrEndAt(QStringView value, qsizetype index) {
    return index == value.size() || isAscii(value[index]);
}

QChar asciiLowercased(QChar c) {
    return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
}

bool lowercaseEqual(QChar a, QChar b) {
    return a == b || (isAscii(a) && isAscii(b) && asciiLowercased(a) == asciiLowercased(b));
}

// text::compareScalars of the text::lowercased texts, without mapping and
// composing the whole texts, which costs a large sort more than all the rest.
// Case mapping goes one character at a time, so texts that agree character by
// character (ASCII in either case) lower-case alike that far. An ASCII character
// never composes with the one before it, so where both texts have one (or end),
// the composed texts split. So a first difference between ASCII characters that
// no accent follows decides as it stands; anything else goes to the text rules,
// from the last such split.
int compareLowercased(QStringView a, QStringView b) {
    const qsizetype at =
        std::mismatch(a.begin(), a.end(), b.begin(), b.end(), lowercaseEqual).first - a.begin();
    const auto decidesAsIs = [at](QStringView value) {
        return at == value.size() || (isAscii(value[at]) && isAsciiOrEndAt(value, at + 1));
    };
    if (decidesAsIs(a) && decidesAsIs(b)) {
        if (at == a.size() || at == b.size())
            return at == b.size() ? (at == a.size() ? 0 : 1) : -1;
        return asciiLowercased(a[at]) < asciiLowercased(b[at]) ? -1 : 1;
    }
    qsizetype split = at;
    while (split > 0 && !(isAsciiOrEndAt(a, split) && isAsciiOrEndAt(b, split)))
        --split;
    return text::compareScalars(text::lowercased(a.sliced(split).toString()),
                                text::lowercased(b.sliced(split).toString()));
}

// What every order of the library compares, in this order: the time (newest
// first), then rows with a video first, then the lower-cased text.
struct OrderFields {
    qint64 time = 0;
    bool hasVideo = false;
    QStringView text;
};

int compareFields(const OrderFields& a, const OrderFields& b) {
    if (a.time != b.time)
        return a.time > b.time ? -1 : 1;
    if (a.hasVideo != b.hasVideo)
        return a.hasVideo ? -1 : 1;
    return compareLowercased(a.text, b.text);
}

OrderFields orderFields(const RemoteFile& file) {
    return {file.lastModifiedMs.value_or(0), false, file.name};
}

OrderFields orderFields(const RemoteVideo& video) {
    return {video.lastModifiedMs.value_or(0), false, video.displayName};
}

OrderFields orderFields(const FileGroup& group) {
    return {group.latestModifiedMs(), group.video.has_value(), group.title};
}

OrderFields nameFields(const RemoteFile& file) {
    return {0, false, file.name};
}

template <class T> bool precedesByFields(const T& a, const T& b) {
    return compareFields(orderFields(a), orderFields(b)) < 0;
}

constexpr qsizetype kInsertionSortLimit = 16;

// Moves every element to its place: `order[i]` names the element that belongs
// at i. Each element moves once along its cycle of the permutation, and no
// second list of the whole size is made, whose fresh memory would cost more
// than the moves.
template <class T> void permute(QList<T>& items, std::vector<qsizetype>& order) {
    for (qsizetype start = 0; start < items.size(); ++start) {
        if (order[start] == start)
            continue;
        T held = std::move(items[start]);
        qsizetype target = start;
        while (order[target] != start) {
            const qsizetype source = order[target];
            items[target] = std::move(items[source]);
            order[target] = target;
            target = source;
        }
        items[target] = std::move(held);
        order[target] = target;
    }
}

// A stable sort. The few subtitles of a row sort in place. A large list takes
// each element's time and video flag once, sorts its places by them with the
// texts only for ties and the places breaking the rest (stable without the
// merge buffer of std::stable_sort), and then moves the elements in place.
template <class T, class FieldsOf> QList<T> sortedBy(QList<T> items, FieldsOf fieldsOf) {
    const auto precedes = [&](const T& a, const T& b) {
        return compareFields(fieldsOf(a), fieldsOf(b)) < 0;
    };
    if (items.size() <= kInsertionSortLimit) {
        for (auto it = items.begin(); it != items.end(); ++it)
            std::rotate(std::upper_bound(items.begin(), it, *it, precedes), it, it + 1);
        return items;
    }
    struct Entry {
        qint64 time;
        bool hasVideo;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(items.size());
    for (qsizetype index = 0; index < items.size(); ++index) {
        const OrderFields fields = fieldsOf(std::as_const(items)[index]);
        entries.push_back({fields.time, fields.hasVideo, index});
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.time != b.time)
            return a.time > b.time;
        if (a.hasVideo != b.hasVideo)
            return a.hasVideo;
        const int order = compareLowercased(fieldsOf(std::as_const(items)[a.index]).text,
                                            fieldsOf(std::as_const(items)[b.index]).text);
        return order != 0 ? order < 0 : a.index < b.index;
    });
    std::vector<qsizetype> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries)
        order.push_back(entry.index);
    permute(items, order);
    return items;
}

// -1 when absent. Qt's lastIndexOf takes several times longer for a short
// name, which matters for every file of a large listing.
qsizetype lastIndexOf(QStringView text, QChar c) {
    return text.rend() - std::find(text.rbegin(), text.rend(), c) - 1;
}

// Appends the stem of the name to `out`.
void appendStem(QStringView name, QString& out) {
    QStringView stem = name.sliced(lastIndexOf(name, u'/') + 1);
    const qsizetype dot = lastIndexOf(stem, u'.');
    if (dot >= 0)
        stem.truncate(dot);
    if (!isAscii(stem)) {
        const QString unmapped = QString::fromRawData(stem.data(), stem.size());
        out += text::lowercased(unmapped).normalized(QString::NormalizationForm_C);
        return;
    }
    const qsizetype start = out.size();
    out.resize(start + stem.size());
    std::transform(stem.begin(), stem.end(), out.begin() + start, asciiLowercased);
}

// Whether the kind, upper-cased, is `upperCased`. The kinds the TV sends are
// ASCII, which upper-cases by arithmetic without making a new text.
bool isKind(const QString& kind, QLatin1StringView upperCased) {
    if (!isAscii(kind))
        return text::uppercased(kind) == upperCased;
    return std::equal(kind.begin(), kind.end(), upperCased.begin(), upperCased.end(),
                      [](QChar c, char upper) { return lowercaseEqual(c, QLatin1Char(upper)); });
}

// A text with its hash. A hash lookup compares the hashes before the texts,
// so that it reads no other entry's text unless the hashes agree: in a large
// listing that read would mostly wait for memory.
struct HashedText {
    explicit HashedText(QStringView value) : text(value), hash(qHash(value)) {}

    QStringView text;
    size_t hash;

    friend bool operator==(const HashedText& a, const HashedText& b) {
        return a.hash == b.hash && a.text == b.text;
    }
    friend size_t qHash(const HashedText& key, size_t seed) noexcept { return key.hash ^ seed; }
};

// Enters `value` under `key` unless the key is there already, in one lookup.
// Gives the value now under the key and whether it was entered.
template <class Key, class Value>
std::pair<Value, bool> enterIfAbsent(QHash<Key, Value>& hash, const Key& key, Value value) {
    const qsizetype sizeBefore = hash.size();
    Value& slot = hash[key];
    const bool entered = hash.size() != sizeBefore;
    if (entered)
        slot = std::move(value);
    return {slot, entered};
}

// Where a stem lies in the collector's text of stems.
struct StemRange {
    qsizetype start = 0;
    qsizetype length = 0;
};

// A subtitle or other file on its way to a row.
struct PendingFile {
    const RemoteFile* file;
    StemRange stem;
};

// Collects the rows: every video file makes one, and the subtitles and other
// files join the row of the first video file of their stem or else share a
// row with the unmatched files of their kind and exact name. The stems are
// made when a file is added, while its name is at hand, into one text.
//
// The hashes hold views: of the listing's names, of the lone rows' ids and of
// the stems, all of which stay where they are until the rows are made.
class RowCollector {
public:
    RowCollector(const QList<RemoteVideo>& videos, qsizetype fileCount) {
        // The TV lists each video among the files too.
        byKey_.reserve(videos.size());
        builders_.reserve(videos.size());
        reportedSubtitleCounts_.reserve(videos.size());
        // Reserved room that stays unused costs no memory.
        subtitles_.reserve(fileCount);
        others_.reserve(fileCount);
        for (const RemoteVideo& video : videos)
            enterIfAbsent(byKey_, HashedText(video.name),
                          KeyEntry{video.displayName, std::max<qint64>(video.subtitleCount, 0)});
    }

    // The visible files, in their order.
    void add(const RemoteFile& file) {
        if (isKind(file.kind, QLatin1StringView("VIDEO")))
            addVideoFile(file);
        else if (isKind(file.kind, QLatin1StringView("SUBTITLE")))
            subtitles_.push_back({&file, stemOf(file.name)});
        else
            others_.push_back({&file, stemOf(file.name)});
    }

    QList<FileGroup> takeRows() && {
        enterVideoStems();
        joinRows(subtitles_, &GroupBuilder::subtitles, QLatin1StringView("subtitle:"));
        joinRows(others_, &GroupBuilder::others, QLatin1StringView("other:"));
        QList<FileGroup> rows;
        rows.reserve(qsizetype(builders_.size()));
        for (size_t index = 0; index < builders_.size(); ++index)
            rows.append(std::move(builders_[index]).build(reportedSubtitleCounts_[index]));
        return sortedBy(std::move(rows), [](const FileGroup& group) { return orderFields(group); });
    }

private:
    StemRange stemOf(QStringView name) {
        const qsizetype start = stems_.size();
        appendStem(name, stems_);
        return {start, stems_.size() - start};
    }

    QStringView stemText(StemRange range) const {
        return QStringView(stems_).sliced(range.start, range.length);
    }

    // A later video file of the same name takes over the row of the earlier;
    // the title and the count stay those of the name.
    void addVideoFile(const RemoteFile& file) {
        KeyEntry& entry = byKey_[HashedText(file.name)];
        if (entry.row) {
            builders_[*entry.row].video = file;
            return;
        }
        entry.row = qsizetype(builders_.size());
        // Only this row takes the title, whose text is no longer at hand.
        builders_.push_back(GroupBuilder{
            file.name, entry.subtitleCount ? std::move(entry.title) : file.name, file, {}, {}});
        reportedSubtitleCounts_.push_back(entry.subtitleCount);
        videoStems_.push_back(stemOf(file.name));
    }

    // The video rows come first among the builders, in the order of their
    // first file, which is the order that decides a shared stem.
    void enterVideoStems() {
        builderIndexByStem_.reserve(qsizetype(videoStems_.size()));
        for (size_t index = 0; index < videoStems_.size(); ++index)
            enterIfAbsent(builderIndexByStem_, HashedText(stemText(videoStems_[index])),
                          qsizetype(index));
    }

    // Puts the files into their rows, each row's list made once in its final
    // size.
    void joinRows(const std::vector<PendingFile>& pending, QList<RemoteFile> GroupBuilder::*members,
                  QLatin1StringView lonePrefix) {
        std::vector<qsizetype> rowOf;
        rowOf.reserve(pending.size());
        for (const PendingFile& file : pending)
            rowOf.push_back(rowJoinedBy(file, lonePrefix));
        std::vector<qsizetype> memberCounts(builders_.size());
        for (const qsizetype row : rowOf)
            ++memberCounts[row];
        for (size_t row = 0; row < builders_.size(); ++row)
            (builders_[row].*members).reserve(memberCounts[row]);
        for (size_t index = 0; index < pending.size(); ++index)
            (builders_[rowOf[index]].*members).append(*pending[index].file);
    }

    qsizetype rowJoinedBy(const PendingFile& pending, QLatin1StringView lonePrefix) {
        const auto video = builderIndexByStem_.constFind(HashedText(stemText(pending.stem)));
        if (video != builderIndexByStem_.cend())
            return *video;
        QString key = lonePrefix + pending.file->name;
        const auto found = byKey_.find(HashedText(key));
        if (found != byKey_.end() && found->row)
            return *found->row;
        const qsizetype index = qsizetype(builders_.size());
        builders_.push_back(GroupBuilder{std::move(key), pending.file->name, std::nullopt, {}, {}});
        reportedSubtitleCounts_.push_back(std::nullopt);
        // A name that only the videos list keeps its entry, whose key is that
        // name; a new key is the row's own id.
        if (found != byKey_.end())
            found->row = index;
        else
            byKey_.insert(HashedText(builders_.back().id), KeyEntry{.row = index});
        return index;
    }

    // What a row's key leads to: the row, once there is one, and for a name
    // in the videos what its first entry gives the row, copied while the
    // entry's texts were at hand.
    struct KeyEntry {
        QString title;
        std::optional<qint64> subtitleCount;
        std::optional<qsizetype> row;
    };
    // The video names and the lone rows' keys share one hash, as they share
    // one space of row ids.
    QHash<HashedText, KeyEntry> byKey_;
    std::vector<GroupBuilder> builders_;
    std::vector<std::optional<qint64>> reportedSubtitleCounts_; // one per builder
    std::vector<StemRange> videoStems_;                         // one per video row
    // The builder of the first video file of each stem.
    QHash<HashedText, qsizetype> builderIndexByStem_;
    std::vector<PendingFile> subtitles_;
    std::vector<PendingFile> others_;
    QString stems_;
};

} // namespace

bool isHiddenFileName(const QString& name) {
    // The same white space as text::trimmed. Only the ends are read: a name
    // rarely has white space there, so the trimmed view is mostly the name.
    QStringView trimmed(name);
    while (!trimmed.isEmpty() && trimmed.front().isSpace())
        trimmed = trimmed.sliced(1);
    while (!trimmed.isEmpty() && trimmed.back().isSpace())
        trimmed.chop(1);
    return trimmed.isEmpty() || trimmed.startsWith(u'.') || trimmed.endsWith(u".moving");
}

bool remoteFilePrecedes(const RemoteFile& a, const RemoteFile& b) {
    return precedesByFields(a, b);
}

bool remoteVideoPrecedes(const RemoteVideo& a, const RemoteVideo& b) {
    return precedesByFields(a, b);
}

bool fileGroupPrecedes(const FileGroup& a, const FileGroup& b) {
    return precedesByFields(a, b);
}

QString fileStem(const QString& name) {
    QString stem;
    appendStem(name, stem);
    return stem;
}

QList<RemoteFile> visibleFilesInOrder(QList<RemoteFile> files) {
    files.removeIf([](const RemoteFile& file) { return isHiddenFileName(file.name); });
    return sortedBy(std::move(files), [](const RemoteFile& file) { return orderFields(file); });
}

QList<RemoteVideo> videosInOrder(QList<RemoteVideo> videos) {
    return sortedBy(std::move(videos), [](const RemoteVideo& video) { return orderFields(video); });
}

FileGroup GroupBuilder::build(const QHash<QString, qint64>& subtitleCountByVideoName) && {
    std::optional<qint64> reportedSubtitleCount;
    if (video) {
        const auto count = subtitleCountByVideoName.constFind(video->name);
        if (count != subtitleCountByVideoName.cend())
            reportedSubtitleCount = *count;
    }
    return std::move(*this).build(reportedSubtitleCount);
}

FileGroup GroupBuilder::build(std::optional<qint64> reportedSubtitleCount) && {
    return {std::move(id),
            std::move(title),
            std::move(video),
            reportedSubtitleCount,
            sortedBy(std::move(subtitles), nameFields),
            sortedBy(std::move(others), nameFields)};
}

QList<FileGroup> groupFiles(const QList<RemoteFile>& files, const QList<RemoteVideo>& videos) {
    RowCollector collector(videos, files.size());
    for (const RemoteFile& file : files) {
        if (!isHiddenFileName(file.name))
            collector.add(file);
    }
    return std::move(collector).takeRows();
}

} // namespace library
