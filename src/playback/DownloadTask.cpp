#include "playback/DownloadTask.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A refusal's body says nothing the status does not; past this much of it the
// transfer ends and the status decides.
constexpr qint64 kMaxDroppedBodyBytes = 1024 * 1024;

const QString kIncompleteBody =
    QStringLiteral("The TV ended the transfer before the whole file arrived.");
const QString kFolderNotCreated =
    QStringLiteral("The folder for the download could not be created.");
const QString kNoPermission =
    QStringLiteral("There is no permission to write in the chosen folder.");
const QString kFileNotCreated =
    QStringLiteral("The file could not be created in the chosen folder.");

QString fileFailureText(DurableFileWriter::Failure failure) {
    switch (failure) {
    case DurableFileWriter::Failure::NoSpace:
        return QStringLiteral("There is not enough space on the disk.");
    case DurableFileWriter::Failure::RenameFailed:
        return QStringLiteral("The downloaded file could not be put in place.");
    case DurableFileWriter::Failure::WriteFailed:
        break;
    }
    return QStringLiteral("The file could not be written.");
}

} // namespace

DownloadTask::DownloadTask(int id, QNetworkAccessManager& session, const HttpRequest& request,
                           QString destinationPath, QObject* parent)
    : QObject(parent), id_(id), destinationPath_(std::move(destinationPath)),
      reply_(session.get(request.network)), watchdog_(reply_, request.idleLimit()) {
    HttpTransport::limitReadBuffer(*reply_);
    connect(reply_, &QNetworkReply::readyRead, this, &DownloadTask::readAvailable);
    connect(reply_, &QNetworkReply::finished, this, &DownloadTask::finish);
}

DownloadTask::~DownloadTask() {
    delete reply_.data();
}

std::optional<RequestError> DownloadTask::transportError() const {
    if (stoppedReading_)
        return std::nullopt;
    if (reply_->error() == QNetworkReply::OperationCanceledError && watchdog_.abortReason())
        return RequestError(*watchdog_.abortReason());
    if (isSuccessStatus() && isShortOfAnnouncedLength())
        return RequestError(RequestError::Kind::ConnectionLost, kIncompleteBody);
    return HttpTransport::transportFailure(*reply_);
}

std::optional<HttpReply> DownloadTask::httpReply() const {
    if (!reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return std::nullopt;
    return HttpTransport::httpReplyHead(*reply_);
}

bool DownloadTask::isSuccessStatus() const {
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

bool DownloadTask::isShortOfAnnouncedLength() const {
    const qint64 announced = announcedLength();
    return announced >= 0 && received_ < announced;
}

qint64 DownloadTask::announcedLength() const {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

// While the disk lags, what the TV sends waits in the reply's bounded buffer.
// At the end it is read whole: the buffer holds little, and no more comes.
void DownloadTask::readAvailable() {
    if (stoppedReading_ || (file_ && !file_->hasRoom() && !reply_->isFinished()))
        return;
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty())
        return;
    if (isSuccessStatus())
        writeBody(chunk);
    else
        dropBody(chunk.size());
}

void DownloadTask::writeBody(const QByteArray& chunk) {
    if (!file_ && !openDestination()) {
        stopReading();
        return;
    }
    file_->write(chunk);
    received_ += chunk.size();
}

void DownloadTask::onWritten(qint64 bytesOnDisk) {
    emit progressed(bytesOnDisk, announcedLength());
    if (reply_->bytesAvailable() > 0)
        readAvailable();
}

// A failure after the commit was asked for comes with the commit's outcome.
void DownloadTask::onWriteFailed(DurableFileWriter::Failure failure) {
    if (!file_ || commitAsked_)
        return;
    failLocally(fileFailureText(failure));
    stopReading();
}

void DownloadTask::dropBody(qint64 size) {
    dropped_ += size;
    if (dropped_ > kMaxDroppedBodyBytes)
        stopReading();
}

// The folder is made only for a body that will be written, never for a
// refusal.
bool DownloadTask::openDestination() {
    const QString folder = QFileInfo(destinationPath_).absolutePath();
    if (!QDir().mkpath(folder)) {
        failLocally(kFolderNotCreated);
        return false;
    }
    file_ = DurableFileWriter::create(destinationPath_);
    if (!file_) {
        failLocally(QFileInfo(folder).isWritable() ? kFileNotCreated : kNoPermission);
        return false;
    }
    connect(file_.get(), &DurableFileWriter::written, this, &DownloadTask::onWritten);
    connect(file_.get(), &DurableFileWriter::failed, this, &DownloadTask::onWriteFailed);
    connect(file_.get(), &DurableFileWriter::committed, this, &DownloadTask::onCommitted);
    return true;
}

// A whole 2xx body is finished once it is on disk under its name.
void DownloadTask::finish() {
    if (reply_->isOpen())
        readAvailable();
    if (!stoppedReading_ && isSuccessStatus() && !transportError()) {
        commit();
        return;
    }
    // A file that was not committed takes its temporary file with it.
    file_.reset();
    emit finished();
}

void DownloadTask::commit() {
    // An empty body never opened the file.
    if (!file_ && !openDestination()) {
        emit finished();
        return;
    }
    commitAsked_ = true;
    file_->commit();
}

void DownloadTask::onCommitted(std::optional<DurableFileWriter::Failure> failure) {
    if (failure)
        failLocally(fileFailureText(*failure));
    file_.reset();
    emit finished();
}

void DownloadTask::failLocally(const QString& text) {
    fileError_ = UploadFailure(text, 0);
    file_.reset();
}

void DownloadTask::stopReading() {
    stoppedReading_ = true;
    QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}
