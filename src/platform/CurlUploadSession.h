#pragma once

#include "client/HttpTransport.h"
#include "platform/CurlUpload.h"

#include <QFile>
#include <QObject>
#include <memory>

// The model's upload session: it sends each upload through libcurl, plain HTTP
// only, with no proxy and no redirect followed, and owns the transfers it
// started until their owner deletes them.
class CurlUploadSession : public QObject {
public:
    CurlUploadSession();

    // Starts a PUT of `body`, open for reading, to the request's URL with its
    // headers, ending it once no byte moved for the request's limit.
    CurlUpload* put(const HttpRequest& request, std::unique_ptr<QFile> body, qint64 maxReplyBytes);
};
