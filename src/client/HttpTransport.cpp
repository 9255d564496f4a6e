#include "client/HttpTransport.h"

#include "client/RequestError.h"

#include <QNetworkProxy>
#include <QTimer>
#include <chrono>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace {

// Transport-level failures have Qt codes below 100; codes from 100 up (content,
// protocol, server) describe an HTTP reply that did arrive, except those below.
bool isTransportError(QNetworkReply::NetworkError error) {
    return error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

// Qt reports a reply that is not HTTP exactly like a connection closed before
// any reply (the connection ends without a status line): both are a TV that
// accepted the request and gave no HTTP answer.
RequestError::Kind transportErrorKind(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::TimeoutError:
        return RequestError::Kind::TimedOut;
    case QNetworkReply::OperationCanceledError:
        return RequestError::Kind::Cancelled;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return RequestError::Kind::BadServerResponse;
    default:
        return RequestError::Kind::NoConnection;
    }
}

std::chrono::milliseconds toMilliseconds(double seconds) {
    const double clamped = std::clamp(seconds, 0.001, 24.0 * 3600.0);
    return std::chrono::milliseconds(static_cast<qint64>(clamped * 1000.0));
}

// Watches one reply: restarts the inactivity timer whenever bytes move, keeps
// the body within its bound, and remembers why the reply was aborted so that a
// time-out never reads as a cancel.
class ReplyWatch : public QObject {
public:
    enum class AbortReason { None, TimedOut, Cancelled, TooLarge };

    ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds idleLimit, qint64 maxBodyBytes)
        : reply_(reply), maxBodyBytes_(maxBodyBytes) {
        idleTimer_.setSingleShot(true);
        idleTimer_.setInterval(idleLimit);
        connect(&idleTimer_, &QTimer::timeout, this, [this] { abort(AbortReason::TimedOut); });
        connect(reply, &QNetworkReply::readyRead, this, &ReplyWatch::readAvailable);
        connect(reply, &QNetworkReply::uploadProgress, this, [this] { idleTimer_.start(); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { idleTimer_.start(); });
        connect(reply, &QNetworkReply::finished, this, [this] {
            idleTimer_.stop();
            readAvailable();
        });
        idleTimer_.start();
    }

    // The abort is queued: aborting finishes the reply at once, which would
    // resume the awaiting coroutine, and so destroy this watch, from inside the
    // timer or signal that asked for the abort.
    void abort(AbortReason reason) {
        if (abortReason_ != AbortReason::None)
            return;
        abortReason_ = reason;
        QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    AbortReason abortReason() const { return abortReason_; }
    QByteArray takeBody() { return std::move(body_); }

private:
    void readAvailable() {
        idleTimer_.start();
        if (abortReason_ != AbortReason::None)
            return;
        const qint64 room = maxBodyBytes_ - body_.size();
        if (reply_->bytesAvailable() > room) {
            abort(AbortReason::TooLarge);
            return;
        }
        body_.append(reply_->readAll());
    }

    QNetworkReply* reply_;
    qint64 maxBodyBytes_;
    QTimer idleTimer_;
    QByteArray body_;
    AbortReason abortReason_ = AbortReason::None;
};

RequestError errorForAbort(ReplyWatch::AbortReason reason) {
    switch (reason) {
    case ReplyWatch::AbortReason::TimedOut:
        return RequestError(RequestError::Kind::TimedOut);
    case ReplyWatch::AbortReason::TooLarge:
        return RequestError(RequestError::Kind::ReplyTooLarge);
    case ReplyWatch::AbortReason::Cancelled:
    case ReplyWatch::AbortReason::None:
        break;
    }
    return RequestError(RequestError::Kind::Cancelled);
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

HttpRequest::HttpRequest(const QUrl& url) : network(url) {
    network.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    network.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    network.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    network.setRawHeader(name, value);
}

std::optional<QByteArray> HttpReply::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

HttpTransport::HttpTransport() {
    manager_.setProxy(QNetworkProxy::NoProxy);
    manager_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QCoro::Task<HttpReply> HttpTransport::send(HttpRequest request, CancellationToken cancel,
                                           qint64 maxBodyBytes) {
    if (cancel.isCancelled())
        throw RequestError(RequestError::Kind::Cancelled);
    if (!request.url().isValid() || request.url().host().isEmpty())
        throw RequestError(RequestError::Kind::BadURL);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        manager_.sendCustomRequest(request.network, request.method, request.body));
    ReplyWatch watch(reply.get(), toMilliseconds(request.timeoutSeconds), maxBodyBytes);
    const auto cancelConnection =
        cancel.onCancel(&watch, [&watch] { watch.abort(ReplyWatch::AbortReason::Cancelled); });

    co_await reply.get();
    QObject::disconnect(cancelConnection);

    if (watch.abortReason() != ReplyWatch::AbortReason::None)
        throw errorForAbort(watch.abortReason());

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    if (!status.isValid() || isTransportError(error))
        throw RequestError(status.isValid() ? RequestError::Kind::ConnectionLost
                                            : transportErrorKind(error));

    HttpReply result;
    result.statusCode = status.toInt();
    result.headers = reply->rawHeaderPairs();
    result.body = watch.takeBody();
    co_return result;
}
