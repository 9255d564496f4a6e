#include "client/HttpTransport.h"

#include "client/ReplyWatchdog.h"
#include "client/RequestError.h"

#include <QNetworkProxy>
#include <chrono>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace {

// Qt stops reading from the socket while this much of a reply waits to be
// read, so memory stays flat however large the body is.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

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

// Keeps the body of one reply within its bound while the watchdog keeps the
// reply moving.
class ReplyWatch : public QObject {
public:
    ReplyWatch(QNetworkReply* reply, std::chrono::milliseconds idleLimit, qint64 maxBodyBytes)
        : reply_(reply), maxBodyBytes_(maxBodyBytes), watchdog_(reply, idleLimit) {
        connect(reply, &QNetworkReply::readyRead, this, &ReplyWatch::readAvailable);
        connect(reply, &QNetworkReply::finished, this, &ReplyWatch::readAvailable);
    }

    void abort(RequestError::Kind reason) { watchdog_.abort(reason); }
    std::optional<RequestError::Kind> abortReason() const { return watchdog_.abortReason(); }
    QByteArray takeBody() { return std::move(body_); }

private:
    void readAvailable() {
        if (abortReason())
            return;
        const qint64 room = maxBodyBytes_ - body_.size();
        if (reply_->bytesAvailable() > room) {
            abort(RequestError::Kind::ReplyTooLarge);
            return;
        }
        body_.append(reply_->readAll());
    }

    QNetworkReply* reply_;
    qint64 maxBodyBytes_;
    ReplyWatchdog watchdog_;
    QByteArray body_;
};

// Takes the status and headers of a reply as they arrive and then aborts it;
// whatever body arrives before the abort is thrown away unread.
class HeadWatch : public QObject {
public:
    HeadWatch(QNetworkReply* reply, std::chrono::milliseconds idleLimit)
        : reply_(reply), watchdog_(reply, idleLimit) {
        connect(reply, &QNetworkReply::metaDataChanged, this, &HeadWatch::takeHead);
        connect(reply, &QNetworkReply::readyRead, this,
                [reply] { reply->skip(reply->bytesAvailable()); });
    }

    void abort(RequestError::Kind reason) { watchdog_.abort(reason); }
    std::optional<RequestError::Kind> abortReason() const { return watchdog_.abortReason(); }
    const std::optional<HttpReply>& head() const { return head_; }

private:
    void takeHead() {
        if (head_ || abortReason() ||
            !reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        head_ = HttpTransport::httpReplyHead(*reply_);
        abort(RequestError::Kind::Cancelled);
    }

    QNetworkReply* reply_;
    ReplyWatchdog watchdog_;
    std::optional<HttpReply> head_;
};

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, ReplyDeleter>;

ReplyPointer openReply(QNetworkAccessManager& manager, const HttpRequest& request,
                       const CancellationToken& cancel) {
    if (cancel.isCancelled())
        throw RequestError(RequestError::Kind::Cancelled);
    if (!request.url().isValid() || request.url().host().isEmpty())
        throw RequestError(RequestError::Kind::BadURL);
    ReplyPointer reply(manager.sendCustomRequest(request.network, request.method, request.body));
    HttpTransport::limitReadBuffer(*reply);
    return reply;
}

// A finished reply that is not a whole HTTP answer becomes the error it reads as.
template <class Watch> void throwIfFailed(const Watch& watch, const QNetworkReply& reply) {
    if (const auto reason = watch.abortReason())
        throw RequestError(*reason);
    if (const auto failure = HttpTransport::transportFailure(reply))
        throw *failure;
}

} // namespace

HttpRequest::HttpRequest(const QUrl& url) : network(url) {
    network.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    network.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    network.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
}

std::chrono::milliseconds HttpRequest::idleLimit() const {
    const double clamped = std::clamp(timeoutSeconds, 0.001, 24.0 * 3600.0);
    return std::chrono::milliseconds(static_cast<qint64>(clamped * 1000.0));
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
    const ReplyPointer reply = openReply(manager_, request, cancel);
    ReplyWatch watch(reply.get(), request.idleLimit(), maxBodyBytes);
    const auto cancelConnection =
        cancel.onCancel(&watch, [&watch] { watch.abort(RequestError::Kind::Cancelled); });

    co_await reply.get();
    QObject::disconnect(cancelConnection);
    throwIfFailed(watch, *reply);

    HttpReply result = httpReplyHead(*reply);
    result.body = watch.takeBody();
    co_return result;
}

QCoro::Task<HttpReply> HttpTransport::sendForHead(HttpRequest request, CancellationToken cancel) {
    const ReplyPointer reply = openReply(manager_, request, cancel);
    HeadWatch watch(reply.get(), request.idleLimit());
    const auto cancelConnection =
        cancel.onCancel(&watch, [&watch] { watch.abort(RequestError::Kind::Cancelled); });

    co_await reply.get();
    QObject::disconnect(cancelConnection);
    if (watch.head())
        co_return *watch.head();
    throwIfFailed(watch, *reply);
    co_return httpReplyHead(*reply);
}

std::optional<RequestError> HttpTransport::transportFailure(const QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply.error();
    if (status.isValid() && !isTransportError(error))
        return std::nullopt;
    return RequestError(status.isValid() ? RequestError::Kind::ConnectionLost
                                         : transportErrorKind(error));
}

// Qt passes the bound on to its network thread only once the request has
// started, and a request made with a body device starts only on the event
// loop's next turn: a bound set before then is lost. Every request of the
// shared session has such a device, empty or not, and an upload has its file.
// The second setting comes after the start.
void HttpTransport::limitReadBuffer(QNetworkReply& reply) {
    reply.setReadBufferSize(kReadBufferBytes);
    QMetaObject::invokeMethod(
        &reply, [&reply] { reply.setReadBufferSize(kReadBufferBytes); }, Qt::QueuedConnection);
}

HttpReply HttpTransport::httpReplyHead(const QNetworkReply& reply) {
    HttpReply head;
    head.statusCode = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    head.headers = reply.rawHeaderPairs();
    return head;
}
