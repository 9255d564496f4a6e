#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

// One file to upload; immutable once queued.
struct UploadJob {
    QUuid id;
    QUrl sourceURL;
    QString remoteName;
};
