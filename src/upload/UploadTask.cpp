/*
 * Ties a transfer's lifetime to its task by making it a child, and reports a refused oversized
 * reply ahead of other endings.
 */
#include "upload/UploadTask.h"

DwexMacModel::UploadTask::UploadTask(int id, CurlUpload* transfer, QObject* parent)
    : QObject(parent), id_(id), transfer_(transfer) {
    transfer_->setParent(this);
}

std::optional<RequestError> DwexMacModel::UploadTask::transportError() const {
    if (transfer_->abortReason() == RequestError::Kind::ReplyTooLarge)
        return RequestError(RequestError::Kind::ReplyTooLarge);
    return transfer_->transportError();
}
