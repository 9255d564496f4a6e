#pragma once

#include "client/HttpTransport.h"
#include "client/RequestError.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

// One PUT of a local file, sent by libcurl on a worker thread of its own. The
// worker reads the file with pread(2) as the socket takes it, so the body never
// sits in memory whole, and hands what happens to this object's thread through
// queued calls, in the order it happened: body progress (about ten a second,
// and at once when the count goes back because the body is sent again), reply
// body pieces, then `finished`. The reply's status and headers come with the
// outcome, read once `finished` was emitted. Nothing of the worker outlives
// this object: deleting it ends the transfer and waits for the worker.
class CurlUpload : public QObject {
    Q_OBJECT
public:
    struct Request {
        QUrl url;
        QList<QNetworkReply::RawHeaderPair> headers;
        // The longest time without a byte moving either way.
        std::chrono::milliseconds idleLimit;
        // Past this many reply body bytes the transfer ends as ReplyTooLarge.
        qint64 maxReplyBytes;
    };

    // Starts at once; the calls reach this object only from its thread's
    // event loop, so connections made right after construction see them all.
    CurlUpload(Request request, std::unique_ptr<QFile> body, QObject* parent = nullptr);
    ~CurlUpload() override;

    // Ends the transfer soon; its failure then reads as `reason`, unless it
    // finished first. The first reason stays. Safe at any time, also once
    // the transfer ended.
    void abort(RequestError::Kind reason);
    std::optional<RequestError::Kind> abortReason() const { return abortReason_; }

    // After `finished`: how the transfer failed short of an answer (a refusal
    // that came while the body still went out is an answer), and the answer.
    std::optional<RequestError> transportError() const;
    std::optional<HttpReply> httpReply() const;

signals:
    void bodyProgress(qint64 sent, qint64 expected);
    void replyData(const QByteArray& data);
    void finished();

private:
    class Worker;

    void finish(int code, long status, QList<QNetworkReply::RawHeaderPair> headers,
                std::optional<RequestError> ownFailure);

    std::unique_ptr<Worker> worker_;
    std::thread thread_;
    std::optional<RequestError::Kind> abortReason_;

    int code_ = -1; // CURLcode once finished
    long status_ = 0;
    QList<QNetworkReply::RawHeaderPair> headers_;
    std::optional<RequestError> ownFailure_;
};
