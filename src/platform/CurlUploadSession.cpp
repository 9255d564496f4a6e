#include "platform/CurlUploadSession.h"

#include <curl/curl.h>
#include <mutex>

// libcurl's global setup is not thread-safe: it runs once, before the first
// transfer starts its thread, and stays for the life of the process.
CurlUploadSession::CurlUploadSession() {
    static std::once_flag initialized;
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlUpload* CurlUploadSession::put(const HttpRequest& request, std::unique_ptr<QFile> body,
                                   qint64 maxReplyBytes) {
    QList<QNetworkReply::RawHeaderPair> headers;
    for (const QByteArray& name : request.network.rawHeaderList())
        headers.append({name, request.network.rawHeader(name)});
    return new CurlUpload({request.url(), std::move(headers), request.idleLimit(), maxReplyBytes},
                          std::move(body), this);
}
