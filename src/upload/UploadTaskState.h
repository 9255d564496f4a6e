#pragma once

#include "model/DwexMacModel.h"
#include "upload/UploadCompletion.h"

#include <QString>
#include <QUrl>
#include <optional>

// What the callbacks of one upload task share until its outcome is decided: the
// facts the recovery probe needs, the one-shot completion of the awaiting
// upload, and the progress seen so far, from which a re-sent body is told.
class DwexMacModel::UploadTaskState {
public:
    // What one progress report of the task means.
    enum class Progress {
        Forward,          // at or beyond every total reported before
        Restarted,        // below an earlier total: the body is being sent again
        RestartedNearEnd, // as Restarted, after the body had come close to its end
    };

    UploadTaskState(QString name, QString jobID, std::optional<qint64> fileSizeBytes,
                    qint64 startedAtMs, QUrl tvBaseURL, UploadCompletion continuation);

    // Takes the completion out: whoever comes second finds none, so the
    // awaiting upload ends exactly once.
    std::optional<UploadCompletion> takeContinuation();

    // Notes one report of `sent` of `expected` body bytes. RestartedNearEnd
    // comes only while no recovery probe of this task runs.
    Progress recordProgress(qint64 sent, qint64 expected);
    // Raises the highest total of sent bytes; it is never lowered.
    void recordSent(qint64 sent);

    // A restart is worth asking the TV about once the body had come within
    // 256 KiB of its end or past 98.5 % of it, whichever is later.
    static qint64 recoveryMark(qint64 expectedBytes);

    const QString remoteName;
    const QString uploadID;
    const std::optional<qint64> expectedSizeBytes;
    const qint64 uploadStartedAtMs; // ms since 1970
    const QUrl baseURL;

    qint64 lastTotalBytesSent = 0;
    qint64 restartCount = 0;
    qint64 lastKnownExpectedBytes = 0;
    bool completionRecoveryStarted = false;

private:
    std::optional<UploadCompletion> continuation_;
};
