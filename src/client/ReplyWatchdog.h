#pragma once

#include "client/RequestError.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <optional>

// Aborts a reply once no bytes have moved, in either direction, for its idle
// limit, and remembers why any abort was asked for. Qt reports every abort as
// OperationCanceledError; the reason kept here is what the failure reads as, so
// that a time-out never reads as a cancel.
class ReplyWatchdog : public QObject {
public:
    ReplyWatchdog(QNetworkReply* reply, std::chrono::milliseconds idleLimit,
                  QObject* parent = nullptr);

    // The abort is queued: aborting finishes the reply at once, which would run
    // the reply's completion, and possibly delete this watchdog, from inside the
    // timer or signal that asked for the abort. The first reason stays.
    void abort(RequestError::Kind reason);

    std::optional<RequestError::Kind> abortReason() const { return abortReason_; }

private:
    QPointer<QNetworkReply> reply_;
    QTimer idleTimer_;
    std::optional<RequestError::Kind> abortReason_;
};
