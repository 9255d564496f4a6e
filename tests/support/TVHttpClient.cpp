/*
 * Sends one HTTP request and waits for its end in a nested event loop, so that a server on the
 * same thread can answer meanwhile. pair() builds on send(): it takes the token from the reply's
 * header and returns it with the client id as a Desktop, which later calls to send() turn into
 * request headers.
 */
#include "TVHttpClient.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QUrlQuery>
#include <memory>

QByteArray TVHttpClient::Reply::header(QByteArrayView name) const {
    for (const QNetworkReply::RawHeaderPair& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QJsonObject TVHttpClient::Reply::json() const {
    return QJsonDocument::fromJson(body).object();
}

TVHttpClient::TVHttpClient() {
    network_.setProxy(QNetworkProxy::NoProxy);
}

TVHttpClient::Reply TVHttpClient::send(const QByteArray& method, const QString& path,
                                       const Query& query, const Desktop& desktop,
                                       const Headers& headers, const QByteArray& body) {
    QUrl url = baseUrl_;
    url.setPath(path);
    QUrlQuery urlQuery;
    urlQuery.setQueryItems(query);
    url.setQuery(urlQuery);
    QNetworkRequest request(url);
    if (!desktop.clientId.isEmpty())
        request.setRawHeader("X-Yoxa-Client-Id", desktop.clientId);
    if (!desktop.token.isEmpty())
        request.setRawHeader("X-Yoxa-Auth-Token", desktop.token);
    // Set last, so a header given here replaces the id or token of the same name.
    for (const QNetworkReply::RawHeaderPair& header : headers)
        request.setRawHeader(header.first, header.second);
    const std::unique_ptr<QNetworkReply> reply(network_.sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // Running out of time gives an empty Reply; an HTTP error such as 404 still finishes and
    // returns its status and body.
    if (!finished.wait(waitMs))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
            reply->readAll(), reply->rawHeaderPairs()};
}

TVHttpClient::Desktop TVHttpClient::pair(const QByteArray& clientId, const QString& code) {
    Desktop desktop{clientId, {}};
    // If the reply lacks the header, the token stays empty and send() then leaves it out.
    desktop.token =
        send("POST", "/api/mac/auth/verify", {{"code", code}}, desktop).header("X-Yoxa-Auth-Token");
    return desktop;
}
