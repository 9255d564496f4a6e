// Announcing a video to the TV before its upload, with a thumbnail made here.
#include "model/DwexMacModel.h"
#include "upload/UploadNames.h"
#include "upload/VideoThumbnail.h"

#include <QFileInfo>

namespace {

// Applies to the preflight and the sidecar alike, since both are sent by putWithReplyHandling.
constexpr double kThumbnailRequestTimeoutSeconds = 120.0;

// The size the file system reports for a local file; none for anything else.
std::optional<qint64> localFileSize(const QUrl& url) {
    const QFileInfo info(url.toLocalFile());
    // A folder or a missing file gives none, while an empty file gives 0, which
    // sendUploadPreflight then leaves out.
    if (!url.isLocalFile() || !info.isFile())
        return std::nullopt;
    return info.size();
}

void logFailure(const char* what, const QString& remoteName, const RequestError& error) {
    qWarning("YoxaVodadereda %s failed for %s: %s", what, qUtf8Printable(remoteName),
             qUtf8Printable(error.text()));
}

} // namespace

// A failed request is logged and not thrown, so a preflight that goes wrong does not stop the
// upload. The result then still carries the thumbnail, which transferUploadJob can send after the
// file.
QCoro::Task<UploadPreflightResult> DwexMacModel::prepareUploadPreflight(UploadJob job,
                                                                        CancellationToken cancel) {
    if (!uploadnames::isVideoName(job.remoteName))
        co_return UploadPreflightResult{};
    const auto base = selectedBaseURL();
    if (!base)
        co_return UploadPreflightResult{};
    // Read together with the address, before the thumbnail is made: the selection may change
    // during that wait, and the result must name the TV that was really asked.
    const QString deviceKey = selectedDevice()->id();

    UploadPreflightResult result;
    result.deviceKey = deviceKey;
    // The thumbnail has to be ready first because it is the body of the preflight request.
    if (job.sourceURL.isLocalFile())
        result.thumbnailPayload = co_await makeThumbnailPayload(job.sourceURL.toLocalFile());
    try {
        co_await sendUploadPreflight(*base, job.remoteName, localFileSize(job.sourceURL),
                                     result.thumbnailPayload, cancel);
        // Reached only after a success reply, as putWithReplyHandling throws on any other.
        result.sent = true;
    } catch (const RequestError& error) {
        logFailure("upload preflight", job.remoteName, error);
    }
    co_return result;
}

QCoro::Task<> DwexMacModel::sendUploadPreflight(QUrl baseURL, QString remoteName,
                                                std::optional<qint64> sizeBytes,
                                                std::optional<QByteArray> thumbnail,
                                                CancellationToken cancel) {
    QList<QueryItem> items{{QStringLiteral("name"), remoteName}};
    if (sizeBytes && *sizeBytes >= 1)
        items.append({QStringLiteral("sizeBytes"), QString::number(*sizeBytes)});
    const QUrl url = ApiUrl::make(baseURL, QStringLiteral("api/files/upload-preflight"), items);
    // A missing and an empty thumbnail are treated alike: the request still goes out, with an
    // empty body, because the name and size in its query are the announcement.
    const bool withThumbnail = thumbnail && !thumbnail->isEmpty();
    // Arguments are built first: g++ 12 mishandles temporaries inside co_await.
    const QByteArray contentType = withThumbnail ? "image/jpeg" : "application/octet-stream";
    QByteArray body = withThumbnail ? *thumbnail : QByteArray();
    co_await putWithReplyHandling(url, baseURL, contentType, std::move(body), std::move(cancel));
}

// Swallows request failures after logging them. The video is already on the TV when
// transferUploadJob calls this, and an exception from here would make that upload count as failed.
QCoro::Task<> DwexMacModel::uploadThumbnailSidecar(QByteArray jpeg, QString remoteName) {
    const auto base = selectedBaseURL();
    if (!base)
        co_return;
    try {
        co_await sendThumbnailSidecar(*base, remoteName, std::move(jpeg));
    } catch (const RequestError& error) {
        logFailure("thumbnail sidecar upload", remoteName, error);
    }
}

QCoro::Task<> DwexMacModel::sendThumbnailSidecar(QUrl baseURL, QString remoteName,
                                                 QByteArray jpeg) {
    const QUrl url = ApiUrl::make(baseURL, QStringLiteral("api/files/thumbnail"),
                                  {{QStringLiteral("name"), remoteName}});
    co_await putWithReplyHandling(url, baseURL, "image/jpeg", std::move(jpeg), {});
}

// Returns normally only when the TV replied with success; callers therefore need no result to
// check, but must be ready for the exception.
QCoro::Task<> DwexMacModel::putWithReplyHandling(QUrl url, QUrl baseURL, QByteArray contentType,
                                                 QByteArray body, CancellationToken cancel) {
    HttpRequest request(url);
    request.method = "PUT";
    request.timeoutSeconds = kThumbnailRequestTimeoutSeconds;
    request.setHeader("Content-Type", contentType);
    request.body = std::move(body);
    const HttpReply reply = co_await sendAuthorized(std::move(request), baseURL, std::move(cancel));
    if (!reply.isSuccess())
        throw failureForReply(reply);
}
