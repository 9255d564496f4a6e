#include "library/LibraryGrouping.h"

#include "model/Text.h"

#include <QVarLengthArray>
#include <algorithm>
#include <numeric>
#include <string_view>
#include <vector>

namespace library {
namespace {

bool isAscii(QStringView value) {
    return std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char32_t asciiLowercased(QChar c) {
    const char32_t unit = c.unicode();
    return unit >= U'A' && unit <= U'Z' ? unit + (U'a' - U'A') : unit;
}

qsizetype firstIndexWhere(QStringView value, qsizetype from, bool ascii) {
    const auto found = std::find_if(value.begin() + from, value.end(),
                                    [ascii](QChar c) { return (c.unicode() < 0x80) == ascii; });
    return found - value.begin();
}

QString composedLowercase(QStringView value) {
    return text::lowercased(value.toString()).normalized(QString::NormalizationForm_C);
}

// Appends the text lower-cased and composed, as Unicode scalars: comparing two
// such texts is text::compareScalars of the lower-cased texts, without
// composing again in each comparison of a large sort.
//
// text::lowercased walks Qt's case tables one character at a time, which for
// whole names would cost more than all the rest of grouping a large listing.
// ASCII lower-cases the same way by arithmetic, so only the non-ASCII runs go
// through it. Case mapping looks at one character at a time, and composing
// never joins anything to a following ASCII character, so each run is
// composed on its own, together with the ASCII character before it, which an
// accent in the run may join.
template <class Scalars> void appendSortText(QStringView value, Scalars& out) {
    qsizetype done = 0;
    while (done < value.size()) {
        const qsizetype nonAscii = firstIndexWhere(value, done, false);
        const qsizetype runStart =
            nonAscii > done && nonAscii < value.size() ? nonAscii - 1 : nonAscii;
        for (const QChar c : value.sliced(done, runStart - done))
            out.push_back(asciiLowercased(c));
        if (runStart == value.size())
            return;
        done = firstIndexWhere(value, nonAscii, true);
        for (const char32_t scalar :
             composedLowercase(value.sliced(runStart, done - runStart)).toStdU32String())
            out.push_back(scalar);
    }
}

// What every order of the library compares, in this order: the time (newest
// first), then rows with a video first, then the sort text.
struct OrderFields {
    qint64 time = 0;
    bool hasVideo = false;
    QStringView text;
};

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

struct SortKey {
    qint64 time = 0;
    bool hasVideo = false;
    std::u32string_view text;
};

bool keyPrecedes(const SortKey& a, const SortKey& b) {
    if (a.time != b.time)
        return a.time > b.time;
    if (a.hasVideo != b.hasVideo)
        return a.hasVideo;
    return a.text < b.text;
}

template <class T> bool precedesByFields(const T& a, const T& b) {
    const OrderFields fieldsA = orderFields(a);
    const OrderFields fieldsB = orderFields(b);
    QVarLengthArray<char32_t, 256> textA;
    QVarLengthArray<char32_t, 256> textB;
    appendSortText(fieldsA.text, textA);
    appendSortText(fieldsB.text, textB);
    return keyPrecedes({fieldsA.time, fieldsA.hasVideo, {textA.data(), size_t(textA.size())}},
                       {fieldsB.time, fieldsB.hasVideo, {textB.data(), size_t(textB.size())}});
}

// Moves every element to its place, in place: order[i] names the element that
// belongs at i. Each element moves once along its cycle of the permutation.
template <class T, class Order> void permute(QList<T>& items, Order& order) {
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

constexpr qsizetype kInsertionSortLimit = 16;

// A stable sort that makes each element's sort text once. The texts of all
// elements share one buffer and the elements move in place, so that sorting
// the few subtitles of a row allocates nothing and a large list allocates a
// few times, not once per element.
template <class T, class FieldsOf> QList<T> sortedBy(QList<T> items, FieldsOf fieldsOf) {
    if (items.size() < 2)
        return items;
    struct Entry {
        qint64 time;
        bool hasVideo;
        qsizetype textStart;
        qsizetype textLength;
    };
    QVarLengthArray<char32_t, 512> texts;
    QVarLengthArray<Entry, kInsertionSortLimit> entries;
    entries.reserve(items.size());
    for (const T& item : std::as_const(items)) {
        const OrderFields fields = fieldsOf(item);
        const qsizetype start = texts.size();
        appendSortText(fields.text, texts);
        entries.push_back({fields.time, fields.hasVideo, start, texts.size() - start});
    }
    const auto precedesAt = [&](qsizetype a, qsizetype b) {
        const auto keyAt = [&](qsizetype index) {
            const Entry& entry = entries[index];
            return SortKey{entry.time,
                           entry.hasVideo,
                           {texts.constData() + entry.textStart, size_t(entry.textLength)}};
        };
        return keyPrecedes(keyAt(a), keyAt(b));
    };
    QVarLengthArray<qsizetype, kInsertionSortLimit> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    // Most rows hold one or two subtitles: an insertion sort, stable like the
    // merge sort, spares them the merge sort's buffer.
    if (order.size() <= kInsertionSortLimit) {
        for (auto it = order.begin(); it != order.end(); ++it)
            std::rotate(std::upper_bound(order.begin(), it, *it, precedesAt), it, it + 1);
    } else {
        std::stable_sort(order.begin(), order.end(), precedesAt);
    }
    permute(items, order);
    return items;
}

// Writes the stem of the name into `out`, in the storage `out` already has
// unless that storage is shared.
void writeStem(QStringView name, QString& out) {
    QStringView stem = name.sliced(name.lastIndexOf(u'/') + 1);
    const qsizetype dot = stem.lastIndexOf(u'.');
    if (dot >= 0)
        stem.truncate(dot);
    if (!isAscii(stem)) {
        out = composedLowercase(stem);
        return;
    }
    out.resize(stem.size());
    std::transform(stem.begin(), stem.end(), out.begin(),
                   [](QChar c) { return QChar(char16_t(asciiLowercased(c))); });
}

// Whether the kind, upper-cased, is `upperCased`. The kinds the TV sends are
// ASCII, which upper-cases by arithmetic without making a new text.
bool isKind(const QString& kind, QLatin1StringView upperCased) {
    if (!isAscii(kind))
        return text::uppercased(kind) == upperCased;
    return std::equal(kind.begin(), kind.end(), upperCased.begin(), upperCased.end(),
                      [](QChar c, char upper) {
                          return asciiLowercased(c) == asciiLowercased(QLatin1Char(upper));
                      });
}

// Enters `value` under `key` unless the key is there already, in one lookup.
// Gives the value now under the key and whether it was entered.
template <class Value>
std::pair<Value, bool> enterIfAbsent(QHash<QString, Value>& hash, const QString& key, Value value) {
    const qsizetype sizeBefore = hash.size();
    Value& slot = hash[key];
    const bool entered = hash.size() != sizeBefore;
    if (entered)
        slot = std::move(value);
    return {slot, entered};
}

struct SplitFiles {
    std::vector<const RemoteFile*> videos;
    std::vector<const RemoteFile*> subtitles;
    std::vector<const RemoteFile*> others;
};

SplitFiles splitByKind(const QList<RemoteFile>& files) {
    SplitFiles split;
    for (const RemoteFile& file : files) {
        if (isHiddenFileName(file.name))
            continue;
        if (isKind(file.kind, QLatin1StringView("VIDEO")))
            split.videos.push_back(&file);
        else if (isKind(file.kind, QLatin1StringView("SUBTITLE")))
            split.subtitles.push_back(&file);
        else
            split.others.push_back(&file);
    }
    return split;
}

// Collects the rows: first every video file, then the subtitles and other
// files, which join the row of the first video file of their stem or else
// share a row with the unmatched files of their kind and exact name.
class RowCollector {
public:
    RowCollector(const QList<RemoteVideo>& videos, qsizetype videoFileCount) {
        displayNameByVideoName_.reserve(videos.size());
        subtitleCountByVideoName_.reserve(videos.size());
        builders_.reserve(videoFileCount);
        builderIndexByKey_.reserve(videoFileCount);
        builderIndexByStem_.reserve(videoFileCount);
        for (const RemoteVideo& video : videos) {
            const qint64 subtitleCount = std::max<qint64>(video.subtitleCount, 0);
            if (enterIfAbsent(subtitleCountByVideoName_, video.name, subtitleCount).second)
                displayNameByVideoName_.insert(video.name, video.displayName);
        }
    }

    void addVideoFile(const RemoteFile& file) {
        GroupBuilder builder{
            file.name, displayNameByVideoName_.value(file.name, file.name), file, {}, {}};
        const auto [index, isNewName] =
            enterIfAbsent(builderIndexByKey_, file.name, qsizetype(builders_.size()));
        if (!isNewName) {
            builders_[index] = std::move(builder);
            return;
        }
        builders_.push_back(std::move(builder));
        enterIfAbsent(builderIndexByStem_, stemOf(file.name), index);
    }

    void addSubtitle(const RemoteFile& file) {
        builderJoinedBy(file, QStringLiteral("subtitle:")).subtitles.append(file);
    }

    void addOther(const RemoteFile& file) {
        builderJoinedBy(file, QStringLiteral("other:")).others.append(file);
    }

    QList<FileGroup> takeRows() {
        QList<FileGroup> rows;
        rows.reserve(qsizetype(builders_.size()));
        for (GroupBuilder& builder : builders_)
            rows.append(std::move(builder).build(subtitleCountByVideoName_));
        builders_.clear();
        return sortedBy(std::move(rows), [](const FileGroup& group) { return orderFields(group); });
    }

private:
    // The stem in a buffer that lookups reuse; a stem entered in the hash
    // keeps its text, and the next one gets new storage.
    const QString& stemOf(const QString& name) {
        writeStem(name, stemBuffer_);
        return stemBuffer_;
    }

    GroupBuilder& builderJoinedBy(const RemoteFile& file, const QString& lonePrefix) {
        const auto video = builderIndexByStem_.constFind(stemOf(file.name));
        if (video != builderIndexByStem_.cend())
            return builders_[*video];
        const QString key = lonePrefix + file.name;
        const auto [index, isNewRow] =
            enterIfAbsent(builderIndexByKey_, key, qsizetype(builders_.size()));
        if (isNewRow)
            builders_.push_back(GroupBuilder{key, file.name, std::nullopt, {}, {}});
        return builders_[index];
    }

    QHash<QString, QString> displayNameByVideoName_;
    QHash<QString, qint64> subtitleCountByVideoName_;
    std::vector<GroupBuilder> builders_;
    QHash<QString, qsizetype> builderIndexByKey_;
    // The builder of the first video file of each stem.
    QHash<QString, qsizetype> builderIndexByStem_;
    QString stemBuffer_;
};

} // namespace

bool isHiddenFileName(const QString& name) {
    // The same white space as text::trimmed, without copying the name.
    const QStringView trimmed = QStringView(name).trimmed();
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
    writeStem(name, stem);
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
    return {std::move(id),
            std::move(title),
            std::move(video),
            reportedSubtitleCount,
            sortedBy(std::move(subtitles), nameFields),
            sortedBy(std::move(others), nameFields)};
}

QList<FileGroup> groupFiles(const QList<RemoteFile>& files, const QList<RemoteVideo>& videos) {
    const SplitFiles split = splitByKind(files);
    RowCollector collector(videos, qsizetype(split.videos.size()));
    for (const RemoteFile* video : split.videos)
        collector.addVideoFile(*video);
    for (const RemoteFile* subtitle : split.subtitles)
        collector.addSubtitle(*subtitle);
    for (const RemoteFile* other : split.others)
        collector.addOther(*other);
    return collector.takeRows();
}

} // namespace library
