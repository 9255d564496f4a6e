#pragma once

#include "BodyPlan.h"
#include "FakeReply.h"
#include "RecordedRequest.h"
#include "TVLibrary.h"
#include "TVUploadFault.h"
#include "TVUploadStatus.h"

#include <QByteArray>
#include <QList>
#include <QQueue>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

// The TV's side of uploads: the preflight that announces a file, the upload that streams it to
// disk and into the library, the thumbnail sidecar, and the upload status; with failures on
// purpose where a test or a person asks for them. The endpoints reach it only for a paired
// desktop.
//
// The connections that run its body plans may outlive it; the plans hold it weakly, so it must
// be owned by a shared pointer.
class TVUploads : public std::enable_shared_from_this<TVUploads> {
public:
    // Milliseconds since 1970.
    using Clock = std::function<qint64()>;

    struct StoredFile {
        QString name;          // as stored and listed
        QString requestedName; // as the upload asked
        QString uploadId;
        bool clientThumbnail = false; // the upload said the desktop sends the thumbnail
        qint64 sizeBytes = 0;
        QByteArray sha256;
        QString path;
    };
    struct Announcement {
        QString name;
        std::optional<qint64> sizeBytes;
        QByteArray contentType;
        QByteArray thumbnail; // empty when none came
    };
    enum class ThumbnailSource { Preflight, Sidecar };
    struct Thumbnail {
        QString fileName;
        ThumbnailSource source = ThumbnailSource::Preflight;
        QByteArray jpeg;
    };

    // Uploads go to `storageDir`, which must exist, or, when that is empty, to a temporary
    // directory of its own, removed with it. The library must outlive this object.
    TVUploads(TVLibrary& library, Clock clock, const QString& storageDir);

    TVUploads(const TVUploads&) = delete;
    TVUploads& operator=(const TVUploads&) = delete;

    // Empty when no temporary directory could be made; every upload then fails.
    const QString& storageDirectory() const { return directory_; }

    // The next upload requests meet these faults, one each, in order; later ones go well.
    void scriptFaults(const QList<TVUploadFault>& faults);
    // The upload status lags this far behind, from its next change on.
    void setStatusDelayMs(qint64 delayMs) { status_.setDelayMs(delayMs); }
    // A TV without the upload status answers it 404.
    void setStatusOffered(bool offered) { statusOffered_ = offered; }

    // The uploaded files still on the TV, in the order they were stored.
    const QList<StoredFile>& storedFiles() const { return storedFiles_; }
    const QList<Announcement>& announcements() const { return announcements_; }
    // From the preflights that carried one and from the sidecars, in the order they came.
    const QList<Thumbnail>& thumbnails() const { return thumbnails_; }

    BodyPlan planPreflight(const RecordedRequest& head, qint64 nowMs);
    BodyPlan planUpload(const RecordedRequest& head, qint64 nowMs);
    BodyPlan planSidecar(const RecordedRequest& head, qint64 nowMs);
    FakeReply statusReply(qint64 nowMs) const;
    // The file left the library; when it was uploaded, it leaves the disk too.
    void forget(const QString& name);

private:
    struct Receiving;
    using SmallBodyHandler = std::function<FakeReply(TVUploads& uploads, const QByteArray& body)>;

    BodyPlan smallBodyPlan(SmallBodyHandler handle);
    FakeReply announce(Announcement announcement, const QByteArray& thumbnail);
    FakeReply takeSidecar(const QString& fileName, const QByteArray& jpeg);

    std::optional<TVUploadFault> takeFault();
    BodyPlan refuseEarly(const TVUploadFault& fault, const QString& name, qint64 totalBytes,
                         qint64 nowMs);
    BodyPlan receivingPlan(const std::shared_ptr<Receiving>& upload);
    void receive(Receiving& upload, QByteArrayView piece);
    void breakOff(Receiving& upload);
    FakeReply store(Receiving& upload);
    void settle(const Receiving& upload);
    static FakeReply replyAfterStoring(const Receiving& upload);

    QString pathOf(const QString& name) const;
    QString unusedName(const QString& name) const;
    bool isTaken(const QString& name) const;

    TVLibrary& library_;
    const Clock clock_;
    std::optional<QTemporaryDir> ownDirectory_;
    QString directory_;
    QQueue<TVUploadFault> faults_;
    TVUploadStatus status_;
    bool statusOffered_ = true;
    // The uploads under way, whose names are taken.
    QList<std::weak_ptr<Receiving>> inFlight_;
    QList<StoredFile> storedFiles_;
    QList<Announcement> announcements_;
    QList<Thumbnail> thumbnails_;
};
