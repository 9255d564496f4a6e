/*
 * Tells a body that is still growing from one being sent again by comparing each reported total
 * with the highest one seen. recordProgress() and recordSent() share that highest total, which
 * never falls, so after a restart every report still below it counts as one more restart.
 */
#include "upload/UploadTaskState.h"

#include <algorithm>

namespace {
constexpr qint64 kRecoveryTailBytes = 256 * 1024;
constexpr double kRecoveryFraction = 0.985;
} // namespace

DwexMacModel::UploadTaskState::UploadTaskState(QString name, QString jobID,
                                               std::optional<qint64> fileSizeBytes,
                                               qint64 startedAtMs, QUrl tvBaseURL,
                                               UploadCompletion continuation)
    : remoteName(std::move(name)), uploadID(std::move(jobID)), expectedSizeBytes(fileSizeBytes),
      uploadStartedAtMs(startedAtMs), baseURL(std::move(tvBaseURL)),
      continuation_(std::move(continuation)) {}

std::optional<UploadCompletion> DwexMacModel::UploadTaskState::takeContinuation() {
    return std::exchange(continuation_, std::nullopt);
}

DwexMacModel::UploadTaskState::Progress
DwexMacModel::UploadTaskState::recordProgress(qint64 sent, qint64 expected) {
    lastKnownExpectedBytes = std::max(lastKnownExpectedBytes, expected);
    if (sent >= lastTotalBytesSent) {
        lastTotalBytesSent = sent;
        return Progress::Forward;
    }
    ++restartCount;
    // The test for at least 1 keeps an unknown length, for which the mark would mean nothing, from
    // counting as near the end.
    const bool nearEnd =
        lastKnownExpectedBytes >= 1 && lastTotalBytesSent >= recoveryMark(lastKnownExpectedBytes);
    return nearEnd && !completionRecoveryStarted ? Progress::RestartedNearEnd : Progress::Restarted;
}

void DwexMacModel::UploadTaskState::recordSent(qint64 sent) {
    lastTotalBytesSent = std::max(lastTotalBytesSent, sent);
}

qint64 DwexMacModel::UploadTaskState::recoveryMark(qint64 expectedBytes) {
    const auto fractionMark =
        static_cast<qint64>(static_cast<double>(expectedBytes) * kRecoveryFraction);
    // For 1,000,000 bytes the marks are 737,856 and about 985,000, so the fraction decides; for
    // 100,000,000 the tail does, with 99,737,856 against 98,500,000.
    return std::max(expectedBytes - kRecoveryTailBytes, fractionMark);
}
