#pragma once

#include "client/CancellationToken.h"
#include "client/RequestError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// One request to a TV: a GET with a 60-second inactivity limit unless the
// caller replaces the method or the limit.
struct HttpRequest {
    explicit HttpRequest(const QUrl& url);

    QUrl url() const { return network.url(); }
    void setHeader(const QByteArray& name, const QByteArray& value);
    // timeoutSeconds as the limit of a time without bytes moving.
    std::chrono::milliseconds idleLimit() const;

    QNetworkRequest network;
    QByteArray method = "GET";
    double timeoutSeconds = 60.0;
    QByteArray body;
};

// What the TV answered: an HTTP status with its headers and (a bounded part of)
// its body. Transport failures never become an HttpReply.
struct HttpReply {
    int statusCode = 0;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    // The first value of the header, matched without regard to case.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// The shared session for single requests. It sends and awaits one request at a
// time per call, on the main thread, and maps every failure that is not an
// HTTP reply to a RequestError with a fixed text.
class HttpTransport {
public:
    // Replies larger than this are refused rather than held in memory.
    static constexpr qint64 kDefaultMaxBodyBytes = 32 * 1024 * 1024;

    HttpTransport();

    QCoro::Task<HttpReply> send(HttpRequest request, CancellationToken cancel = {},
                                qint64 maxBodyBytes = kDefaultMaxBodyBytes);
    // Resolves as soon as the status and headers are in, then drops the
    // connection: the body, however large, is never read. For probes of
    // endpoints that may ignore a Range header and send a whole file.
    QCoro::Task<HttpReply> sendForHead(HttpRequest request, CancellationToken cancel = {});

    // How a finished reply failed short of a complete HTTP answer (no status,
    // or a status and then a broken connection): none for an answer, whatever
    // its status. Aborts are the caller's to tell apart.
    static std::optional<RequestError> transportFailure(const QNetworkReply& reply);
    // The status and headers of a reply that has an HTTP status; no body.
    static HttpReply httpReplyHead(const QNetworkReply& reply);
    // Bounds what Qt's network thread reads of a new reply ahead of its reader. Without a bound
    // it reads on as fast as the TV sends, however large the body, until an abort asked for on
    // the main thread lands there. Every reply gets it at once after it is made.
    static void limitReadBuffer(QNetworkReply& reply);

private:
    QNetworkAccessManager manager_;
};
