#pragma once

#include "client/HttpTransport.h"
#include "client/ReplyWatchdog.h"
#include "client/RequestError.h"
#include "model/DwexMacModel.h"

#include <QIODevice>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

// One PUT on the upload session: the reply, with a bounded read buffer, the
// file whose bytes it streams, open for the whole transfer, and the watchdog
// that ends the transfer once no bytes have moved for the idle limit. It goes
// with the session, or earlier when its owner deletes it after the reply has
// finished.
class DwexMacModel::UploadTask : public QObject {
public:
    UploadTask(int id, QNetworkReply* reply, std::unique_ptr<QIODevice> body,
               std::chrono::milliseconds idleLimit, QObject* parent);
    ~UploadTask() override;

    int id() const { return id_; }
    QNetworkReply* reply() const { return reply_; }

    // Ends the transfer; its failure reads as cancelled unless it finished
    // first.
    void cancel() { watchdog_.abort(RequestError::Kind::Cancelled); }
    // Ends a transfer whose reply outgrew any answer to an upload, and which
    // might never end; its failure reads as that even when it finished first.
    void refuseOversizedReply() { watchdog_.abort(RequestError::Kind::ReplyTooLarge); }

    // How the finished reply ended: a failure short of a complete HTTP answer
    // (a time-out and a cancel each as itself), else the TV's answer when it
    // gave one. Neither: the reply was not HTTP.
    std::optional<RequestError> transportError() const;
    std::optional<HttpReply> httpReply() const;

private:
    const int id_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QIODevice> body_;
    ReplyWatchdog watchdog_;
};
