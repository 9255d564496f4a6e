/*
 * Keeps a short, timed history of JSON reports about the latest upload, so that a question can be
 * answered as of some time ago. Each change edits the current state and then publishes a snapshot
 * of it; reportAt() only searches those snapshots. Changes carry the id that begin() gave out, and
 * one from an earlier upload is dropped.
 */
#include "TVUploadStatus.h"

#include <algorithm>

TVUploadStatus::UploadId TVUploadStatus::begin(const QString& fileName, qint64 totalBytes,
                                               qint64 nowMs) {
    // Ids start at 1, as 0 stands for no upload. Raising the id is what shuts out the previous
    // upload.
    ++lastId_;
    last_ = Upload{"RECEIVING", fileName, 0, totalBytes, "Receiving " + fileName};
    publish(nowMs);
    return lastId_;
}

void TVUploadStatus::receive(UploadId upload, qint64 receivedBytes, qint64 nowMs) {
    if (!isLast(upload))
        return;
    last_.receivedBytes = receivedBytes;
    publish(nowMs);
}

void TVUploadStatus::complete(UploadId upload, qint64 nowMs) {
    if (!isLast(upload))
        return;
    last_.state = "COMPLETED";
    last_.message = "Stored " + last_.fileName;
    publish(nowMs);
}

void TVUploadStatus::fail(UploadId upload, const QString& message, qint64 nowMs) {
    if (!isLast(upload))
        return;
    last_.state = "FAILED";
    last_.message = message;
    publish(nowMs);
}

QJsonValue TVUploadStatus::reportAt(qint64 nowMs) const {
    const auto shown =
        std::find_if(reports_.crbegin(), reports_.crend(), [this, nowMs](const Report& report) {
            // The search runs from the newest back. With a delay of 500 and reports at 1000 and
            // 1400, a question at 1600 gets the one from 1000.
            return report.atMs <= nowMs - delayMs_;
        });
    return shown == reports_.crend() ? QJsonValue(QJsonValue::Null) : QJsonValue(shown->json);
}

// Keeps the reports that a later question may still be answered with: those of the last delay,
// and the one before them. The clock does not go back.
void TVUploadStatus::publish(qint64 nowMs) {
    // Without a known total there is nothing to divide by, so progress stays 0 until completion
    // makes it 100.
    const double percent = last_.totalBytes > 0
                               ? 100.0 * double(last_.receivedBytes) / double(last_.totalBytes)
                           : last_.state == u"COMPLETED" ? 100.0
                                                         : 0.0;
    reports_.append({nowMs, QJsonObject{{"state", last_.state},
                                        {"fileName", last_.fileName},
                                        {"receivedBytes", last_.receivedBytes},
                                        {"totalBytes", last_.totalBytes},
                                        {"progressPercent", percent},
                                        {"message", last_.message},
                                        {"updatedAtMs", nowMs}}});
    // The first report goes only once the second is old enough to be the answer itself.
    while (reports_.size() > 1 && reports_[1].atMs <= nowMs - delayMs_)
        reports_.removeFirst();
}
