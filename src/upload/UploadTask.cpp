#include "upload/UploadTask.h"

DwexMacModel::UploadTask::UploadTask(int id, QNetworkReply* reply, std::unique_ptr<QIODevice> body,
                                     std::chrono::milliseconds idleLimit, QObject* parent)
    : QObject(parent), id_(id), reply_(reply), body_(std::move(body)), watchdog_(reply, idleLimit) {
    HttpTransport::limitReadBuffer(*reply);
}

// The reply goes before the file it reads from.
DwexMacModel::UploadTask::~UploadTask() {
    delete reply_.data();
}

std::optional<RequestError> DwexMacModel::UploadTask::transportError() const {
    const std::optional<RequestError::Kind> abortReason = watchdog_.abortReason();
    if (abortReason == RequestError::Kind::ReplyTooLarge)
        return RequestError(*abortReason);
    if (reply_->error() == QNetworkReply::NoError)
        return std::nullopt;
    if (reply_->error() == QNetworkReply::OperationCanceledError && abortReason)
        return RequestError(*abortReason);
    return HttpTransport::transportFailure(*reply_);
}

std::optional<HttpReply> DwexMacModel::UploadTask::httpReply() const {
    if (!reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return std::nullopt;
    return HttpTransport::httpReplyHead(*reply_);
}
