/*
 * Turns a JSON listing into a list of files, some with video details, and turns that list back
 * into JSON on request. Reading first collects the files, then attaches the listed videos to them,
 * then describes the videos nobody listed; a problem on the way is thrown as a ListingError, which
 * fromJson() changes into a message and an empty result. The file name is the key for every lookup
 * and change. Storage fields are carried through as raw JSON, and subtitle counts that the listing
 * did not give are worked out anew for each toJson().
 */
#include "TVLibrary.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cmath>

namespace {

// Big Buck Bunny's subtitles are counted, Sintel's count is given; Tears of Steel has no
// modification time.
constexpr QByteArrayView demoListingJson = R"({
  "files": [
    {"name": "Big Buck Bunny.mp4", "kind": "VIDEO", "sizeBytes": 276134947, "lastModifiedMs": 1700000000000},
    {"name": "Big Buck Bunny.en.srt", "kind": "SUBTITLE", "sizeBytes": 48213, "lastModifiedMs": 1700000060000},
    {"name": "Big Buck Bunny.de.srt", "kind": "SUBTITLE", "sizeBytes": 51022, "lastModifiedMs": 1700000070000},
    {"name": "Sintel (2010).mkv", "kind": "VIDEO", "sizeBytes": 1254967296, "lastModifiedMs": 1700500000000},
    {"name": "Sintel (2010).srt", "kind": "SUBTITLE", "sizeBytes": 39870, "lastModifiedMs": 1700500010000},
    {"name": "Tears of Steel.mp4", "kind": "VIDEO", "sizeBytes": 734003200},
    {"name": "Holiday.jpg", "kind": "IMAGE", "sizeBytes": 2481152, "lastModifiedMs": 1699000000000},
    {"name": ".dwex_rw_probe_x", "kind": "OTHER", "sizeBytes": 0, "lastModifiedMs": 1700600000000},
    {"name": "Cosmos Laundromat.mp4.moving", "kind": "OTHER", "sizeBytes": 104857600, "lastModifiedMs": 1700600000000}
  ],
  "videos": [
    {"name": "Big Buck Bunny.mp4", "displayName": "Big Buck Bunny", "storageLocation": "INTERNAL"},
    {"name": "Sintel (2010).mkv", "displayName": "Sintel", "subtitleCount": 1, "storageLocation": "USB"}
  ],
  "storage": {"usedBytes": 8589934592, "totalBytes": 17179869184, "freeBytes": 8589934592},
  "usbStorage": {"driveId": "usb-0001", "driveName": "USB Drive", "isConnected": true,
                 "freeBytes": 30000000000, "totalBytes": 32000000000,
                 "cachedVideoCount": 1, "cachedVideoBytes": 1254967296},
  "preferredUploadTarget": "INTERNAL"
})";

// Top-level fields that fromJson() copies unchecked and toJson() gives back. Any other extra field
// of a listing is dropped.
const QStringList storageKeys = {"storage", "internalStorage", "usbStorage", "usbSetupHint",
                                 "preferredUploadTarget"};

// Thrown while reading a listing; only fromJson() sees it.
struct ListingError {
    QString message;
};

// Being noreturn, it lets callers go on as if the check had passed: requiredText() may dereference
// its optional right after it.
[[noreturn]] void fail(const QString& message) {
    throw ListingError{message};
}

// QJsonObject::value() gives undefined for a missing key, so a missing field and an explicit null
// count as the same.
bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// An absent field gives an empty optional, but one of the wrong type is an error: null for
// "displayName" is accepted, 5 is not. The text in `where` names the entry for the message, such
// as videos[0].
std::optional<QString> optionalText(const QJsonObject& object, const QString& key,
                                    const QString& where) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        fail(where + ": \"" + key + "\" must be a text");
    return value.toString();
}

QString requiredText(const QJsonObject& object, const QString& key, const QString& where) {
    const std::optional<QString> text = optionalText(object, key, where);
    if (!text)
        fail(where + ": \"" + key + "\" is missing");
    return *text;
}

std::optional<qint64> optionalWhole(const QJsonObject& object, const QString& key,
                                    const QString& where) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    const double number = value.toDouble();
    if (!value.isDouble() || number != std::trunc(number))
        fail(where + ": \"" + key + "\" must be a whole number");
    // Taken from the JSON value and not from `number`, because a double cannot hold every whole
    // number above 2^53.
    return value.toInteger();
}

qint64 requiredWhole(const QJsonObject& object, const QString& key, const QString& where) {
    // Tests for presence and not for the value, so a size of 0 is accepted.
    const std::optional<qint64> number = optionalWhole(object, key, where);
    if (!number)
        fail(where + ": \"" + key + "\" is missing");
    return *number;
}

// The entries of an optional list, each checked to be an object.
QList<QJsonObject> objectsOf(const QJsonObject& listing, const QString& key) {
    const QJsonValue list = listing.value(key);
    if (isAbsent(list))
        return {};
    if (!list.isArray())
        fail("\"" + key + "\" must be a list");
    QList<QJsonObject> objects;
    for (const QJsonValue& entry : list.toArray()) {
        // Every earlier entry has been appended, so the size of the result is the index of this
        // one: a faulty third entry is reported as files[2].
        if (!entry.isObject())
            fail(QStringLiteral("%1[%2] must be an object").arg(key).arg(objects.size()));
        objects.append(entry.toObject());
    }
    return objects;
}

QString entryName(const QString& key, qsizetype index) {
    return QStringLiteral("%1[%2]").arg(key).arg(index);
}

// Kinds are compared without regard to case but stored as listed, so "video" counts as a video and
// toJson() still writes "video".
bool isVideoKind(const QString& kind) {
    return kind.toUpper() == u"VIDEO";
}

bool isSubtitleKind(const QString& kind) {
    return kind.toUpper() == u"SUBTITLE";
}

// The name without its last extension.
QString stemOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf('.');
    // No dot gives -1 and a leading dot gives 0, and both keep the whole name. Only one extension
    // goes: "Film.en.srt" becomes "Film.en".
    return dot > 0 ? name.first(dot) : name;
}

// More lenient than the other readers: a missing or unknown location means internal storage, and
// USB is recognised in any case.
TVLibrary::Location locationFromListing(const std::optional<QString>& text) {
    return text && text->toUpper() == u"USB" ? TVLibrary::Location::Usb
                                             : TVLibrary::Location::Internal;
}

QList<TVLibrary::File> readFiles(const QJsonObject& listing) {
    // objectsOf() takes an absent list as empty, which suits "videos", but a listing without
    // "files" has to be refused.
    if (!listing.value("files").isArray())
        fail("\"files\" must be a list");
    QList<TVLibrary::File> files;
    const QList<QJsonObject> entries = objectsOf(listing, "files");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString where = entryName("files", i);
        // Braced initialisers are evaluated from left to right, so of several missing fields the
        // first in this order is reported. The video part stays empty for attachListedVideos() to
        // fill.
        TVLibrary::File file{requiredText(entries[i], "name", where),
                             requiredText(entries[i], "kind", where),
                             requiredWhole(entries[i], "sizeBytes", where),
                             optionalWhole(entries[i], "lastModifiedMs", where), std::nullopt};
        // Every request names its file by name alone, so a name must pick exactly one file.
        if (std::any_of(files.cbegin(), files.cend(),
                        [&file](const TVLibrary::File& other) { return other.name == file.name; }))
            fail(where + ": \"" + file.name + "\" is listed twice");
        files.append(file);
    }
    return files;
}

// Fills in the video part of files that readFiles() has already collected. An entry must name a
// file of a video kind, so one that names a subtitle is an error.
void attachListedVideos(QList<TVLibrary::File>& files, const QJsonObject& listing) {
    const QList<QJsonObject> entries = objectsOf(listing, "videos");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString where = entryName("videos", i);
        const QString name = requiredText(entries[i], "name", where);
        const auto file = std::find_if(files.begin(), files.end(), [&name](const auto& f) {
            return f.name == name && isVideoKind(f.kind);
        });
        if (file == files.end())
            fail(where + ": \"" + name + "\" is not a listed video file");
        // A filled video part marks a file that an earlier entry has claimed. This holds only
        // while describeIfUnlistedVideo() has not run yet.
        if (file->video)
            fail(where + ": \"" + name + "\" is listed twice");
        const std::optional<qint64> subtitleCount =
            optionalWhole(entries[i], "subtitleCount", where);
        // A missing display name falls back to the name without its extension. A missing subtitle
        // count stays empty, which tells toJson() to count for itself.
        file->video = TVLibrary::Video{
            optionalText(entries[i], "displayName", where).value_or(stemOf(name)),
            subtitleCount ? std::optional<int>(int(*subtitleCount)) : std::nullopt,
            locationFromListing(optionalText(entries[i], "storageLocation", where))};
    }
}

// Makes sure that each file of a video kind has a video part, without touching one that is there.
// In the demo listing "Tears of Steel.mp4" has no entry under "videos", so it becomes "Tears of
// Steel" on internal storage.
void describeIfUnlistedVideo(TVLibrary::File& file) {
    if (isVideoKind(file.kind) && !file.video)
        file.video =
            TVLibrary::Video{stemOf(file.name), std::nullopt, TVLibrary::Location::Internal};
}

// The extension after the last dot, lower-cased; a name that only begins with a dot has none.
QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.sliced(dot + 1).toLower() : QString();
}

// Written in lower case because extensionOf() lower-cases what is looked up here.
const QStringList videoExtensions = {"mp4",  "mkv", "avi",  "mov", "m4v",
                                     "webm", "ts",  "m2ts", "flv", "wmv"};
const QStringList subtitleExtensions = {"srt", "sub", "vtt", "ass", "ssa", "ttml", "xml", "txt"};

} // namespace

TVLibrary TVLibrary::demo() {
    QString error;
    // The built-in text takes the same path as a listing from disk. Text that did not parse would
    // give an empty object, which readFiles() refuses for lacking "files".
    std::optional<TVLibrary> library =
        fromJson(QJsonDocument::fromJson(demoListingJson.toByteArray()).object(), error);
    Q_ASSERT_X(library, "TVLibrary::demo", qPrintable(error));
    return *std::move(library);
}

// `error` is written only on failure, together with an empty result; on success it keeps what the
// caller had in it.
std::optional<TVLibrary> TVLibrary::fromJson(const QJsonObject& listing, QString& error) {
    TVLibrary library;
    try {
        library.files_ = readFiles(listing);
        attachListedVideos(library.files_, listing);
    } catch (const ListingError& e) {
        error = e.message;
        return std::nullopt;
    }
    // Has to follow attachListedVideos(): run before it, this would fill every video part, and
    // each listed video would then be refused as listed twice.
    std::for_each(library.files_.begin(), library.files_.end(), describeIfUnlistedVideo);
    for (const QString& key : storageKeys) {
        // contains() keeps an explicit null as null and leaves a missing field missing, so the
        // listing comes back as it was given.
        if (listing.contains(key))
            library.storageFields_.insert(key, listing.value(key));
    }
    return library;
}

std::optional<TVLibrary> TVLibrary::fromFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Catches both text that does not parse and valid JSON of another shape, such as an array. In
    // the second case there is no parse error, so the message ends without brackets.
    if (!document.isObject()) {
        error =
            path + ": not a JSON object" +
            (parseError.error == QJsonParseError::NoError ? QString()
                                                          : " (" + parseError.errorString() + ")");
        return std::nullopt;
    }
    std::optional<TVLibrary> library = fromJson(document.object(), error);
    // Puts the file in front of the reader's message, as in: tv.json: files[0]: "name" is missing.
    if (!library)
        error = path + ": " + error;
    return library;
}

QJsonObject TVLibrary::toJson() const {
    QJsonArray files;
    QJsonArray videos;
    for (const File& file : files_) {
        QJsonObject fileEntry{
            {"name", file.name}, {"kind", file.kind}, {"sizeBytes", file.sizeBytes}};
        // An unknown time is left out and not written as 0, which would read as a date in 1970.
        if (file.lastModifiedMs)
            fileEntry.insert("lastModifiedMs", *file.lastModifiedMs);
        files.append(fileEntry);
        if (!file.video)
            continue;
        // Videos appear in both lists. A count given by the listing is fixed, while the others
        // follow the library: Big Buck Bunny has 2 in the demo and 1 once one of its subtitles is
        // deleted, but Sintel keeps its given 1 even without its subtitle.
        QJsonObject videoEntry{
            {"name", file.name},
            {"displayName", file.video->displayName},
            {"sizeBytes", file.sizeBytes},
            {"subtitleCount", file.video->subtitleCount.value_or(countedSubtitles(file.name))},
            {"storageLocation", locationName(file.video->location)}};
        if (file.lastModifiedMs)
            videoEntry.insert("lastModifiedMs", *file.lastModifiedMs);
        videos.append(videoEntry);
    }
    // storageKeys contains neither "files" nor "videos", so the two inserts below overwrite
    // nothing.
    QJsonObject listing = storageFields_;
    listing.insert("files", files);
    listing.insert("videos", videos);
    return listing;
}

// Returns a copy, so changing it does not change the library. Names are matched exactly, including
// case.
std::optional<TVLibrary::File> TVLibrary::file(const QString& name) const {
    const auto found = std::find_if(files_.cbegin(), files_.cend(),
                                    [&name](const File& file) { return file.name == name; });
    return found == files_.cend() ? std::nullopt : std::optional<File>(*found);
}

// Judges by the last extension alone: "Film.MKV" is a video, "Film.en.srt" a subtitle, and
// "Film.mkv.moving" is neither.
QString TVLibrary::kindOf(const QString& name) {
    const QString extension = extensionOf(name);
    if (videoExtensions.contains(extension))
        return QStringLiteral("VIDEO");
    if (subtitleExtensions.contains(extension))
        return QStringLiteral("SUBTITLE");
    return QStringLiteral("OTHER");
}

// Expects a name that is not listed yet, since lookups by name return the first match. A file of a
// video kind without details gets the default ones.
void TVLibrary::add(File file) {
    describeIfUnlistedVideo(file);
    files_.append(file);
}

// Returns false when the name was not listed. Subtitles of a removed video stay.
bool TVLibrary::remove(const QString& name) {
    return files_.removeIf([&name](const File& file) { return file.name == name; }) > 0;
}

void TVLibrary::setLocation(const QString& videoName, Location location) {
    for (File& file : files_) {
        // An unknown name or a file without a video part changes nothing.
        if (file.name == videoName && file.video)
            file.video->location = location;
    }
}

bool TVLibrary::hasConnectedUsbDrive() const {
    // Each step turns a missing or wrongly typed value into an empty one, so a listing without
    // "usbStorage" simply has no drive.
    return storageFields_.value("usbStorage").toObject().value("isConnected").toBool();
}

QString TVLibrary::locationName(Location location) {
    return location == Location::Usb ? QStringLiteral("USB") : QStringLiteral("INTERNAL");
}

// Subtitles are named after their video, with a language or nothing between: "Film.en.srt" and
// "Film.srt" both belong to "Film.mkv".
int TVLibrary::countedSubtitles(const QString& videoName) const {
    // The dot ends the match at the full stem: for "Film.mkv" the prefix is "Film.", which takes
    // "film.EN.srt" but not "Film 2.srt".
    const QString prefix = stemOf(videoName) + '.';
    return int(std::count_if(files_.cbegin(), files_.cend(), [&prefix](const File& file) {
        return isSubtitleKind(file.kind) && file.name.startsWith(prefix, Qt::CaseInsensitive);
    }));
}
