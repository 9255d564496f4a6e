/*
 * Runs a single-shot timer that signs of traffic restart and that aborts the reply when it runs
 * out. The timer and outside callers share one abort path.
 */
#include "client/ReplyWatchdog.h"

ReplyWatchdog::ReplyWatchdog(QNetworkReply* reply, std::chrono::milliseconds idleLimit,
                             QObject* parent)
    : QObject(parent), reply_(reply) {
    idleTimer_.setSingleShot(true);
    idleTimer_.setInterval(idleLimit);
    connect(&idleTimer_, &QTimer::timeout, this, [this] { abort(RequestError::Kind::TimedOut); });
    // Starting a running QTimer restarts it, so each signal grants the full idle limit again.
    const auto bytesMoved = [this] { idleTimer_.start(); };
    connect(reply, &QNetworkReply::uploadProgress, this, bytesMoved);
    connect(reply, &QNetworkReply::readyRead, this, bytesMoved);
    connect(reply, &QNetworkReply::metaDataChanged, this, bytesMoved);
    connect(reply, &QNetworkReply::finished, &idleTimer_, &QTimer::stop);
    // The first wait counts too, so a TV that never answers also times out.
    idleTimer_.start();
}

void ReplyWatchdog::abort(RequestError::Kind reason) {
    if (abortReason_)
        return;
    abortReason_ = reason;
    // The QPointer is null once the reply is deleted; the reason is recorded even then.
    if (reply_)
        QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}
