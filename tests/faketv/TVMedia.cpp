/*
 * Answers requests for the content of a library file, picked by the query item "name", as a stream
 * or as a download. Both go through contentReply: the library decides whether the file exists and
 * how large it is listed, while the bytes come from an upload, from a given media file or, failing
 * both, from a generator. The constructor enters the given media files into the shared library, so
 * that they can be found at all. A stream follows the range mode that is set; a download ignores
 * ranges and may be sent without its length or cut short, depending on the download mode.
 */
#include "TVMedia.h"

#include "TVReplies.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace {

// Parsing a mode and listing the modes both read this table, so a new mode needs an entry here as
// well as a case in download.
const QList<std::pair<QString, TVMedia::DownloadMode>> downloadModeNames = {
    {QStringLiteral("normal"), TVMedia::DownloadMode::Normal},
    {QStringLiteral("unknown-length"), TVMedia::DownloadMode::UnknownLength},
    {QStringLiteral("close-early"), TVMedia::DownloadMode::CloseEarly},
};

QString requestedName(const RecordedRequest& request) {
    return request.queryValue(QStringLiteral("name"));
}

FakeReply notFound(const QString& name) {
    return TVReplies::failure(404, "File not found: " + name);
}

// Percent-encoded, so that no name, whatever it holds, can break out of the header.
QByteArray attachmentDisposition(const QString& name) {
    return "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(name);
}

void addMissingToLibrary(TVLibrary& library, const QHash<QString, QString>& mediaFiles) {
    for (auto media = mediaFiles.cbegin(); media != mediaFiles.cend(); ++media) {
        // An entry the library already has wins and keeps its own size, time and video details;
        // add also requires a name that is new.
        if (library.file(media.key()))
            continue;
        const QFileInfo info(media.value());
        // The video details stay empty even for a video, because add fills them in.
        library.add(TVLibrary::File{media.key(), TVLibrary::kindOf(media.key()), info.size(),
                                    info.lastModified().toMSecsSinceEpoch(), std::nullopt});
    }
}

} // namespace

std::optional<TVMedia::DownloadMode> TVMedia::downloadModeFromText(const QString& text) {
    const auto found = std::find_if(downloadModeNames.cbegin(), downloadModeNames.cend(),
                                    [&text](const auto& entry) { return entry.first == text; });
    return found == downloadModeNames.cend() ? std::nullopt : std::optional(found->second);
}

QStringList TVMedia::downloadModeTexts() {
    QStringList texts;
    for (const auto& entry : downloadModeNames)
        texts.append(entry.first);
    return texts;
}

TVMedia::TVMedia(TVLibrary& library, const TVUploads& uploads, QHash<QString, QString> mediaFiles)
    : library_(library), uploads_(uploads), mediaFiles_(std::move(mediaFiles)) {
    addMissingToLibrary(library, mediaFiles_);
}

FakeReply TVMedia::stream(const RecordedRequest& request) const {
    return contentReply(request, streamRangeMode_).value_or(notFound(requestedName(request)));
}

FakeReply TVMedia::download(const RecordedRequest& request) const {
    const std::optional<FakeReply> content = contentReply(request, RangeReply::Mode::IgnoreRange);
    if (!content)
        return notFound(requestedName(request));
    // Only a 200 becomes an attachment; a reply with another status goes out as it is, neither
    // chunked nor cut, whatever the download mode.
    if (content->status() != 200)
        return *content;
    const FakeReply attachment =
        content->withHeader("Content-Disposition", attachmentDisposition(requestedName(request)));
    switch (downloadMode_) {
    case DownloadMode::Normal:
        return attachment;
    case DownloadMode::UnknownLength:
        return attachment.chunked();
    case DownloadMode::CloseEarly:
        return attachment.truncatedAfter(attachment.bodySize() / 2);
    }
    // Each mode returns above. A mode without a case would end up here, where the behaviour is
    // undefined.
    Q_UNREACHABLE();
}

std::optional<FakeReply> TVMedia::contentReply(const RecordedRequest& request,
                                               RangeReply::Mode mode) const {
    const std::optional<TVLibrary::File> file = library_.file(requestedName(request));
    // The library is asked first, so a name removed from it gives 404 even while an upload or a
    // media file still has bytes for it.
    if (!file)
        return std::nullopt;
    if (const std::optional<QString> path = pathOf(file->name))
        return RangeReply::forFile(request, *path, mode);
    return RangeReply::forBody(request, file->sizeBytes, &FakeReply::generatedBytes, mode);
}

std::optional<QString> TVMedia::pathOf(const QString& name) const {
    const QList<TVUploads::StoredFile>& stored = uploads_.storedFiles();
    const auto upload = std::find_if(stored.cbegin(), stored.cend(),
                                     [&name](const auto& file) { return file.name == name; });
    // Uploads come before the given media files, so an upload under the same name hides the media
    // file's content.
    if (upload != stored.cend())
        return upload->path;
    const auto media = mediaFiles_.constFind(name);
    return media == mediaFiles_.cend() ? std::nullopt : std::optional(*media);
}
