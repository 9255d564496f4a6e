/*
 * Plans how the TV takes each upload-related request, and carries the plans out as the bodies
 * arrive. planUpload() checks the name, takes the next scripted fault, reserves a free name and
 * opens a file; the plan's callbacks then write the pieces and end in either store() or
 * breakOff(). Storing moves the file to its final name, adds it to the library and only then picks
 * the reply, which a fault may change. Preflights and sidecars are small enough to be held in
 * memory and handled in one go. The upload status is updated at every step, by the injected clock
 * once the body is coming in.
 */
#include "TVUploads.h"

#include "IncomingFile.h"
#include "TVReplies.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// Far above any thumbnail of 960 × 540; a body beyond it is refused and never held.
constexpr qsizetype maxThumbnailBytes = 8 * 1024 * 1024;

const QString nameKey = QStringLiteral("name");

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// A name that stays inside the storage directory as one file of its own.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains('/') &&
           !name.contains('\\') && std::none_of(name.cbegin(), name.cend(), isControl);
}

// The plan has an early reply and no callbacks, so nothing of a refused body reaches this class.
BodyPlan refusal(int status, const QString& error) {
    return BodyPlan{.earlyReply = TVReplies::failure(status, error)};
}

// Shared by the scripted refusals and by store(), when a real file cannot be finished.
QString refusalText(int status) {
    switch (status) {
    case 413:
        return QStringLiteral("File too large");
    case 507:
        return QStringLiteral("Not enough storage");
    default:
        return QStringLiteral("Upload refused");
    }
}

// The body's length as the request declares it; 0 for a chunked body, whose length nobody knows
// beforehand.
qint64 declaredLength(const RecordedRequest& head) {
    return head.header("Content-Length").toLongLong();
}

FakeReply storedReply(const QString& fileName) {
    return FakeReply::json(QJsonObject{{"ok", true}, {"fileName", fileName}});
}

// storedReply()'s JSON with a padding member that makes it `totalBytes` long (or as short as it
// can be), produced while it is sent.
FakeReply paddedStoredReply(const QString& fileName, qint64 totalBytes) {
    QByteArray head = QJsonDocument(QJsonObject{{"ok", true}, {"fileName", fileName}})
                          .toJson(QJsonDocument::Compact);
    // The closing brace comes off so that the padding member can follow; the tail puts it back.
    head.chop(1);
    head += R"(,"padding":")";
    const QByteArray tail = R"("})";
    const qint64 paddingStart = head.size();
    // With a head of 41 bytes, a tail of 2 and a total of 100, the tail starts at 98 and 57 bytes
    // of padding lie between. A total too small for head and tail leaves no padding.
    const qint64 tailStart = qMax(totalBytes - tail.size(), paddingStart);
    const auto reader = [head, tail, paddingStart, tailStart](qint64 offset, qint64 length) {
        const qint64 end = offset + length;
        QByteArray piece = head.mid(offset, qMax<qint64>(0, paddingStart - offset));
        // The part of the asked range that lies in the padding: bytes 30 to 70 against a padding
        // from 41 to 98 give 70 - 41 = 29. A range that misses the padding gives a negative
        // number, raised to 0.
        piece +=
            QByteArray(qMax<qint64>(0, qMin(end, tailStart) - qMax(offset, paddingStart)), 'x');
        // For bytes 90 to 100 with the tail at 98, the first argument is 0 and the second 2, which
        // is the whole tail.
        piece += tail.mid(qMax<qint64>(0, offset - tailStart),
                          qMax<qint64>(0, end - qMax(offset, tailStart)));
        return piece;
    };
    return FakeReply::streamed(tailStart + tail.size(), reader)
        .withHeader("Content-Type", "application/json");
}

} // namespace

// One upload under way, shared by the callbacks of its body plan. Its file is removed unless it
// was stored.
struct TVUploads::Receiving {
    Receiving(const QString& directory, QString storedAs, QString requested, QString id,
              bool thumbnailFromClient, std::optional<TVUploadFault> scripted)
        : storedName(std::move(storedAs)), requestedName(std::move(requested)),
          uploadId(std::move(id)), clientThumbnail(thumbnailFromClient), fault(std::move(scripted)),
          file(directory) {}

    // Differs from the requested name when that one was taken or a fault asked for another.
    const QString storedName;
    const QString requestedName;
    const QString uploadId;
    const bool clientThumbnail;
    const std::optional<TVUploadFault> fault;
    // Set right after construction, since the status is begun under the stored name. Until then 0
    // matches no upload.
    TVUploadStatus::UploadId statusId = 0;
    IncomingFile file;
};

TVUploads::TVUploads(TVLibrary& library, Clock clock, const QString& storageDir)
    : library_(library), clock_(std::move(clock)) {
    if (!storageDir.isEmpty()) {
        directory_ = storageDir;
        return;
    }
    // Made only when needed, because constructing a QTemporaryDir already creates a directory on
    // disk.
    ownDirectory_.emplace();
    if (ownDirectory_->isValid())
        directory_ = ownDirectory_->path();
}

void TVUploads::scriptFaults(const QList<TVUploadFault>& faults) {
    // A new script replaces what is left of the one before.
    faults_.clear();
    faults_.append(faults);
}

BodyPlan TVUploads::planPreflight(const RecordedRequest& head, qint64) {
    const QString name = head.queryValue(nameKey);
    if (name.isEmpty())
        return refusal(400, QStringLiteral("Missing file name"));
    // No size given and a bad size differ: the first is announced as none, the second is refused.
    std::optional<qint64> sizeBytes;
    if (head.hasQueryItem(QStringLiteral("sizeBytes"))) {
        bool isNumber = false;
        sizeBytes = head.queryValue(QStringLiteral("sizeBytes")).toLongLong(&isNumber);
        if (!isNumber || *sizeBytes < 0)
            return refusal(400, QStringLiteral("Invalid sizeBytes"));
    }
    // Copied out of the request, since the handler runs only after the body came. announce() fills
    // in the thumbnail.
    const Announcement announcement{name, sizeBytes, head.header("Content-Type"), {}};
    return smallBodyPlan([announcement](TVUploads& uploads, const QByteArray& thumbnail) {
        return uploads.announce(announcement, thumbnail);
    });
}

BodyPlan TVUploads::planSidecar(const RecordedRequest& head, qint64) {
    // The name is not checked until the body is in; takeSidecar() then answers 404 for an unknown
    // one.
    const QString name = head.queryValue(nameKey);
    return smallBodyPlan([name](TVUploads& uploads, const QByteArray& jpeg) {
        return uploads.takeSidecar(name, jpeg);
    });
}

// Keeps a small body whole, whatever the server's keep limit, for `handle` once it has come.
BodyPlan TVUploads::smallBodyPlan(SmallBodyHandler handle) {
    // None once the body has grown too large.
    const auto body = std::make_shared<std::optional<QByteArray>>(QByteArray());
    // The sink and the reply share one buffer through the shared pointer, as each holds its own
    // copy of it.
    return BodyPlan{
        .sink =
            [body](QByteArrayView piece) {
                // A body of exactly the limit still passes. Once dropped, the buffer stays
                // dropped, so a later small piece cannot revive it.
                if (*body && (*body)->size() + piece.size() <= maxThumbnailBytes)
                    (*body)->append(piece);
                else
                    body->reset();
            },
        .reply =
            [self = weak_from_this(), body, handle](const RecordedRequest&) {
                // The connection may finish after the TV's uploads are gone; then there is nobody
                // left to handle the body.
                const std::shared_ptr<TVUploads> uploads = self.lock();
                if (!uploads)
                    return FakeReply::empty(404);
                return *body ? handle(*uploads, **body)
                             : TVReplies::failure(413, QStringLiteral("Thumbnail too large"));
            },
    };
}

FakeReply TVUploads::announce(Announcement announcement, const QByteArray& thumbnail) {
    announcement.thumbnail = thumbnail;
    announcements_.append(announcement);
    // An empty body means that no thumbnail was sent, so it leaves an announcement but no
    // thumbnail entry.
    if (!thumbnail.isEmpty())
        thumbnails_.append({announcement.name, ThumbnailSource::Preflight, thumbnail});
    return TVReplies::success();
}

FakeReply TVUploads::takeSidecar(const QString& fileName, const QByteArray& jpeg) {
    // The file must be in the library already, so a sidecar has to follow its upload and use the
    // name it was stored under, such as "clip (1).mp4".
    if (!library_.file(fileName))
        return TVReplies::failure(404, "File not found: " + fileName);
    thumbnails_.append({fileName, ThumbnailSource::Sidecar, jpeg});
    return TVReplies::success();
}

BodyPlan TVUploads::planUpload(const RecordedRequest& head, qint64 nowMs) {
    const QString requestedName = head.queryValue(nameKey);
    if (!isPlainFileName(requestedName))
        return refusal(400, "Invalid file name: " + requestedName);
    // Taken after the name check, so a request with a bad name uses up no fault.
    const std::optional<TVUploadFault> fault = takeFault();
    const qint64 totalBytes = declaredLength(head);
    // Decided before any name is reserved or file opened, so a refused upload leaves nothing to
    // clean up.
    if (fault && fault->refusesEarly())
        return refuseEarly(*fault, requestedName, totalBytes, nowMs);
    const bool storesElsewhere = fault && fault->kind == TVUploadFault::Kind::StoreAs;
    const QString wantedName = storesElsewhere ? fault->name : requestedName;
    // The fault's name comes from the script and gets the same check, since it becomes part of a
    // path too. The fault is used up even when this refuses.
    if (!isPlainFileName(wantedName))
        return refusal(400, "Invalid file name: " + wantedName);

    const auto upload = std::make_shared<Receiving>(
        directory_, unusedName(wantedName), requestedName,
        head.queryValue(QStringLiteral("uploadId")),
        head.queryValue(QStringLiteral("thumbnailMode")) == u"client", fault);
    // Begun before the file is checked, so that a failure to open it shows up as a failed upload
    // in the status.
    upload->statusId = status_.begin(upload->storedName, totalBytes, nowMs);
    if (upload->file.hasFailed()) {
        status_.fail(upload->statusId, "Cannot store " + upload->storedName, nowMs);
        return refusal(500, "Cannot store " + upload->storedName);
    }
    // Reserves the name. From here on unusedName() gives a second upload of the same name another
    // one.
    inFlight_.append(upload);
    return receivingPlan(upload);
}

// Faults go out as upload requests are planned, not as they end, so overlapping uploads get them
// in the order of their requests.
std::optional<TVUploadFault> TVUploads::takeFault() {
    return faults_.isEmpty() ? std::nullopt : std::optional(faults_.dequeue());
}

BodyPlan TVUploads::refuseEarly(const TVUploadFault& fault, const QString& name, qint64 totalBytes,
                                qint64 nowMs) {
    const QString error = refusalText(fault.status);
    // Both reports carry the same time and the newer one is found first, so a status question sees
    // the failure and not "RECEIVING".
    status_.fail(status_.begin(name, totalBytes, nowMs), name + ": " + error, nowMs);
    BodyPlan plan = refusal(fault.status, error);
    // Byte 0 closes the connection before any of the body is taken.
    if (fault.kind == TVUploadFault::Kind::RefuseEarlyAndClose)
        plan.closeAtBodyByte = 0;
    return plan;
}

BodyPlan TVUploads::receivingPlan(const std::shared_ptr<Receiving>& upload) {
    // The callbacks hold this object weakly but the upload strongly, so the incoming file lives as
    // long as the plan does, whatever becomes of the TV.
    const std::weak_ptr<TVUploads> self = weak_from_this();
    const bool cuts = upload->fault && upload->fault->kind == TVUploadFault::Kind::CloseAtByte;
    return BodyPlan{
        .sink =
            [self, upload](QByteArrayView piece) {
                if (const std::shared_ptr<TVUploads> uploads = self.lock())
                    uploads->receive(*upload, piece);
            },
        .cutOff =
            [self, upload] {
                if (const std::shared_ptr<TVUploads> uploads = self.lock())
                    uploads->breakOff(*upload);
            },
        .reply =
            [self, upload](const RecordedRequest&) {
                const std::shared_ptr<TVUploads> uploads = self.lock();
                return uploads ? uploads->store(*upload) : FakeReply::empty(404);
            },
        .closeAtBodyByte = cuts ? std::optional(upload->fault->bytes) : std::nullopt,
    };
}

void TVUploads::receive(Receiving& upload, QByteArrayView piece) {
    upload.file.write(piece);
    // Reports the file's size after the write, so the piece has to be written first.
    status_.receive(upload.statusId, upload.file.size(), clock_());
}

// The partial file goes with the plan that holds it.
void TVUploads::breakOff(Receiving& upload) {
    // Frees the name for a retry. The library and the list of stored files were not touched yet.
    settle(upload);
    status_.fail(upload.statusId,
                 QStringLiteral("Upload of %1 broke off after %2 bytes")
                     .arg(upload.storedName, QString::number(upload.file.size())),
                 clock_());
}

FakeReply TVUploads::store(Receiving& upload) {
    // Ends the reservation whether storing works or not. After a success the library holds the
    // name instead.
    settle(upload);
    const qint64 nowMs = clock_();
    const QString path = pathOf(upload.storedName);
    // The file must have its final name before the library lists it, or the listing could offer a
    // file that is not there.
    if (!upload.file.finish(path)) {
        status_.fail(upload.statusId, "Not enough storage for " + upload.storedName, nowMs);
        return TVReplies::failure(507, refusalText(507));
    }
    library_.add(TVLibrary::File{upload.storedName, TVLibrary::kindOf(upload.storedName),
                                 upload.file.size(), nowMs, std::nullopt});
    storedFiles_.append(StoredFile{upload.storedName, upload.requestedName, upload.uploadId,
                                   upload.clientThumbnail, upload.file.size(), upload.file.sha256(),
                                   path});
    // Comes before the reply is chosen, so an upload that stalls or gets an error reply is still
    // reported as completed.
    status_.complete(upload.statusId, nowMs);
    return replyAfterStoring(upload);
}

void TVUploads::settle(const Receiving& upload) {
    // Compares by address, not by name, and also sweeps out entries whose upload ended without
    // coming here.
    inFlight_.removeIf([&upload](const std::weak_ptr<Receiving>& entry) {
        const std::shared_ptr<Receiving> other = entry.lock();
        return !other || other.get() == &upload;
    });
}

// The file is stored by now, so a fault changes only what the desktop is told.
FakeReply TVUploads::replyAfterStoring(const Receiving& upload) {
    const FakeReply stored = storedReply(upload.storedName);
    if (!upload.fault)
        return stored;
    switch (upload.fault->kind) {
    case TVUploadFault::Kind::CloseAfterBody:
        return FakeReply::closeWithoutReply();
    case TVUploadFault::Kind::ErrorAfterStoring:
        return TVReplies::failure(upload.fault->status, QStringLiteral("Internal server error"));
    case TVUploadFault::Kind::Stall:
        return FakeReply::stall();
    case TVUploadFault::Kind::SlowReply:
        return stored.withDelay(upload.fault->delayMs);
    case TVUploadFault::Kind::HugeReply:
        return paddedStoredReply(upload.storedName, upload.fault->bytes);
    case TVUploadFault::Kind::ReplyFileName:
        return storedReply(upload.fault->name);
    // StoreAs had its effect when the name was chosen, so the plain reply already reports it. The
    // refusing kinds leave planUpload() before there is an upload to store.
    case TVUploadFault::Kind::StoreAs:
    case TVUploadFault::Kind::CloseAtByte:
    case TVUploadFault::Kind::RefuseEarly:
    case TVUploadFault::Kind::RefuseEarlyAndClose:
        return stored;
    }
    // Each kind returns above. Without a default case, the compiler can warn when a new kind is
    // not handled.
    Q_UNREACHABLE();
}

FakeReply TVUploads::statusReply(qint64 nowMs) const {
    // Two different answers: 404 when the TV has no upload status at all, JSON null when it has
    // one but no report old enough.
    return statusOffered_ ? FakeReply::json(status_.reportAt(nowMs)) : FakeReply::empty(404);
}

void TVUploads::forget(const QString& name) {
    const auto stored = std::find_if(storedFiles_.cbegin(), storedFiles_.cend(),
                                     [&name](const StoredFile& file) { return file.name == name; });
    // A file that did not come by upload is not in this list, so its file on disk stays.
    if (stored == storedFiles_.cend())
        return;
    // The path is read from the entry, so the entry must go last.
    QFile::remove(stored->path);
    storedFiles_.erase(stored);
}

QString TVUploads::pathOf(const QString& name) const {
    return directory_ + '/' + name;
}

// The name itself when it is free, else "Name (1).ext", "Name (2).ext", ...
QString TVUploads::unusedName(const QString& name) const {
    const qsizetype dot = name.lastIndexOf('.');
    // Only the last dot counts, and not one at the start: "a.tar.gz" becomes "a.tar (1).gz", and
    // ".hidden" becomes ".hidden (1)".
    const QString stem = dot > 0 ? name.first(dot) : name;
    const QString extension = dot > 0 ? name.sliced(dot) : QString();
    QString candidate = name;
    // Each candidate is checked anew: with "clip.mp4" and "clip (1).mp4" taken, the result is
    // "clip (2).mp4".
    for (int copy = 1; isTaken(candidate); ++copy)
        candidate = QStringLiteral("%1 (%2)%3").arg(stem, QString::number(copy), extension);
    return candidate;
}

// By the library, by a file already in the storage directory that the TV did not put there, or
// by an upload under way.
bool TVUploads::isTaken(const QString& name) const {
    return library_.file(name) || QFileInfo::exists(pathOf(name)) ||
           std::any_of(inFlight_.cbegin(), inFlight_.cend(),
                       [&name](const std::weak_ptr<Receiving>& entry) {
                           // An upload under way has no file under its final name yet, so only
                           // this list knows the name. Entries whose upload is gone count as free.
                           const std::shared_ptr<Receiving> upload = entry.lock();
                           return upload && upload->storedName == name;
                       });
}
