#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// What the TV reports of its last upload, with times by the TV's clock. A TV that reports late
// answers with the report as it stood a while ago, so the recent reports are kept.
class TVUploadStatus {
public:
    // Tells one upload's changes from those of another, so that an upload that is no longer the
    // last one changes nothing.
    using UploadId = quint64;

    // The new upload is the last one from now on; `totalBytes` is 0 when it is not known.
    UploadId begin(const QString& fileName, qint64 totalBytes, qint64 nowMs);
    void receive(UploadId upload, qint64 receivedBytes, qint64 nowMs);
    void complete(UploadId upload, qint64 nowMs);
    void fail(UploadId upload, const QString& message, qint64 nowMs);

    // The report lags this far behind what happens, from the next change on.
    void setDelayMs(qint64 delayMs) { delayMs_ = qMax<qint64>(delayMs, 0); }
    // The report as it stood the delay ago; JSON null before that there was any upload.
    QJsonValue reportAt(qint64 nowMs) const;

private:
    struct Upload {
        QString state;
        QString fileName;
        qint64 receivedBytes = 0;
        qint64 totalBytes = 0;
        QString message;
    };
    struct Report {
        qint64 atMs;
        QJsonObject json;
    };

    bool isLast(UploadId upload) const { return upload == lastId_ && lastId_ != 0; }
    void publish(qint64 nowMs);

    UploadId lastId_ = 0;
    Upload last_;
    QList<Report> reports_;
    qint64 delayMs_ = 0;
};
