#pragma once

#include "client/HttpTransport.h"
#include "client/RequestError.h"
#include "model/DwexMacModel.h"
#include "platform/CurlUpload.h"

#include <QObject>
#include <optional>

// One PUT on the upload session, and the reason, if any, it was ended early.
// It goes with the session, or earlier when its owner deletes it after the
// transfer has finished; the transfer goes with it.
class DwexMacModel::UploadTask : public QObject {
public:
    UploadTask(int id, CurlUpload* transfer, QObject* parent);

    int id() const { return id_; }
    CurlUpload& transfer() const { return *transfer_; }

    // Ends the transfer; its failure reads as cancelled unless it finished
    // first.
    void cancel() { transfer_->abort(RequestError::Kind::Cancelled); }
    // Ends a transfer whose reply outgrew any answer to an upload, and which
    // might never end; its failure reads as that even when it finished first.
    void refuseOversizedReply() { transfer_->abort(RequestError::Kind::ReplyTooLarge); }

    // How the finished transfer ended: a failure short of a complete HTTP
    // answer (a time-out and a cancel each as itself), else the TV's answer
    // when it gave one. Neither: the reply was not HTTP.
    std::optional<RequestError> transportError() const;
    std::optional<HttpReply> httpReply() const { return transfer_->httpReply(); }

private:
    const int id_;
    CurlUpload* const transfer_;
};
