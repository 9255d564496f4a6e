#pragma once

#include "client/HttpTransport.h"
#include "client/ReplyWatchdog.h"
#include "client/RequestError.h"
#include "platform/DurableFileWriter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

// One GET on the download session whose body goes to disk as it arrives,
// never whole into memory. The body is written beside the destination, by a
// worker thread, and put in its place only once all of it arrived and is on
// disk, so a failed or cancelled download leaves whatever was at the
// destination untouched. While the disk lags, the reply is not read, and Qt's
// bounded read buffer holds the TV back. Only a 2xx body is written; any other
// body is read and dropped. It goes with the session, or earlier when its
// owner deletes it after it finished.
class DownloadTask : public QObject {
    Q_OBJECT
public:
    DownloadTask(int id, QNetworkAccessManager& session, const HttpRequest& request,
                 QString destinationPath, QObject* parent);
    ~DownloadTask() override;

    int id() const { return id_; }

    // Ends the transfer; its failure reads as cancelled unless it finished
    // first.
    void cancel() { watchdog_.abort(RequestError::Kind::Cancelled); }

    // How the finished transfer ended, in three parts: a failure short of the
    // whole HTTP answer (a time-out and a cancel each as itself, a body
    // shorter than announced), a failure of the local file, and the TV's
    // answer when it gave one. A refusal's status is the answer, not a
    // failure.
    std::optional<RequestError> transportError() const;
    std::optional<UploadFailure> fileError() const { return fileError_; }
    std::optional<HttpReply> httpReply() const;

signals:
    // Bytes on disk so far, and the announced length or -1 when unknown.
    void progressed(qint64 written, qint64 expected);
    void finished();

private:
    bool isSuccessStatus() const;
    bool isShortOfAnnouncedLength() const;
    // The Content-Length, or -1 when the TV gave none.
    qint64 announcedLength() const;
    void readAvailable();
    void writeBody(const QByteArray& chunk);
    void dropBody(qint64 size);
    bool openDestination();
    void finish();
    void commit();
    void onWritten(qint64 bytesOnDisk);
    void onWriteFailed(DurableFileWriter::Failure failure);
    void onCommitted(std::optional<DurableFileWriter::Failure> failure);
    void failLocally(const QString& text);
    // Ends the transfer without it reading as a network failure.
    void stopReading();

    const int id_;
    const QString destinationPath_;
    QPointer<QNetworkReply> reply_;
    ReplyWatchdog watchdog_;
    std::unique_ptr<DurableFileWriter> file_;
    std::optional<UploadFailure> fileError_;
    qint64 received_ = 0;
    qint64 dropped_ = 0;
    bool stoppedReading_ = false;
    bool commitAsked_ = false;
};
