#include "upload/VideoThumbnail.h"

#include "platform/FfmpegFrameGrabber.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFuture>
#include <QImageWriter>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

constexpr QSize kThumbnailBox{960, 540};
constexpr int kJpegQuality = 82;
constexpr int kThumbnailWorkers = 2;

constexpr double kEarliestCandidate = 0.35;
constexpr double kKeepClearOfEnd = 0.25;

// A time before the start, or no time at all, means the start.
double requestableTime(double seconds) {
    return std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
}

QImage fittedIntoThumbnailBox(const QImage& frame) {
    if (frame.width() <= kThumbnailBox.width() && frame.height() <= kThumbnailBox.height())
        return frame;
    // A sliver of a frame must not round down to nothing.
    const QSize fitted =
        frame.size().scaled(kThumbnailBox, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return frame.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray jpegOf(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    return writer.write(image) ? jpeg : QByteArray();
}

// Queued thumbnails are dropped when the application ends, and running ones are waited for,
// while the libraries they use still exist.
void stopThumbnailWork() {
    thumbnailThreadPool().clear();
    thumbnailThreadPool().waitForDone();
}

QFuture<std::optional<QByteArray>> startThumbnail(QString localPath) {
    // Shared because the pool copies its jobs, and a promise cannot be copied.
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    QFuture<std::optional<QByteArray>> future = promise->future();
    thumbnailThreadPool().start([promise, localPath = std::move(localPath)] {
        promise->start();
        promise->addResult(thumbnailJPEG(localPath));
        promise->finish();
    });
    return future;
}

} // namespace

QList<double> thumbnailCandidateTimes(double durationSeconds) {
    if (!std::isfinite(durationSeconds) || durationSeconds <= 1.0)
        return {0.0};
    const double latest = std::max(durationSeconds - kKeepClearOfEnd, kEarliestCandidate);
    const auto at = [&](double fraction) {
        return std::min(std::max(fraction * durationSeconds, kEarliestCandidate), latest);
    };
    return {at(0.12), at(0.42), 0.0};
}

std::optional<QByteArray> thumbnailJPEG(const QString& localPath) {
    FfmpegFrameGrabber grabber(localPath);
    for (const double time : thumbnailCandidateTimes(grabber.durationSeconds())) {
        const QImage frame = grabber.frameNear(requestableTime(time));
        if (frame.isNull())
            continue;
        QByteArray jpeg = jpegOf(fittedIntoThumbnailBox(frame));
        if (!jpeg.isEmpty())
            return jpeg;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> makeThumbnailPayload(QString localPath) {
    QFuture<std::optional<QByteArray>> thumbnail = startThumbnail(std::move(localPath));
    std::optional<QByteArray> jpeg = co_await thumbnail;
    co_return jpeg;
}

QThreadPool& thumbnailThreadPool() {
    // Never destroyed: a pool torn down among the static objects would run what is queued after
    // the image and codec libraries are gone.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(kThumbnailWorkers);
        created->setThreadPriority(QThread::LowPriority);
        qAddPostRoutine(stopThumbnailWork);
        return created;
    }();
    return *pool;
}
