// Asking the TV whether an upload that ended in doubt arrived anyway.
#include "client/FilesResponse.h"
#include "client/UploadStatusResponse.h"
#include "model/DwexMacModel.h"
#include "model/Text.h"
#include "upload/UploadNames.h"

#include <algorithm>

namespace {

constexpr double kUploadStatusTimeoutSeconds = 3.0;
constexpr double kListingTimeoutSeconds = 5.0;
// The TV's report may predate the upload by this much, for clocks that differ.
constexpr qint64 kClockAllowanceMs = 5000;

// Makes " Movie.MKV " and "movie.mkv" the same name.
QString key(const QString& name) {
    return text::lowercased(text::trimmed(name));
}

// An unknown, zero or negative size on either side proves nothing and never matches.
bool sizesMatch(qint64 reported, const std::optional<qint64>& expected) {
    if (!expected || *expected < 1 || reported < 1)
        return false;
    // A thousandth of the expected size, but at least 4096 bytes: 1,000,000 bytes allow 4096 of
    // difference, 2,000,000,000 bytes allow 2,000,000.
    const qint64 tolerance = std::max<qint64>(4096, *expected / 1000);
    // Both are at least 1, so the difference cannot overflow.
    const qint64 difference = reported > *expected ? reported - *expected : *expected - reported;
    return difference <= tolerance;
}

bool confirmsUpload(const UploadStatusResponse& status, const QString& remoteKey,
                    const std::optional<qint64>& expectedSizeBytes, qint64 uploadStartedAtMs) {
    if (text::uppercased(text::trimmed(status.state)) != QStringLiteral("COMPLETED"))
        return false;
    // An older report belongs to an earlier upload. With a start at 100000, a report from 95000
    // still counts and one from 94999 does not.
    if (status.updatedAtMs < uploadStartedAtMs - kClockAllowanceMs)
        return false;
    const qint64 reportedSize = status.totalBytes > 0 ? status.totalBytes : status.receivedBytes;
    // Either the name or the size is enough here, so a file the TV stored under another name can
    // still be recognized.
    return uploadnames::namesMatch(remoteKey, key(status.fileName)) ||
           sizesMatch(reportedSize, expectedSizeBytes);
}

bool listingHasFile(const FilesResponse& listing, const QString& remoteKey,
                    const std::optional<qint64>& expectedSizeBytes) {
    const auto match =
        std::find_if(listing.files.begin(), listing.files.end(), [&](const RemoteFile& file) {
            return uploadnames::namesMatch(key(file.name), remoteKey);
        });
    if (match == listing.files.end())
        return false;
    // Without an expected size, a file of the right name counts as soon as it is not empty. With
    // one, the size must agree as well, since a listing does not tell whether the file is
    // complete.
    if (!expectedSizeBytes || *expectedSizeBytes < 1)
        return match->sizeBytes > 0;
    return sizesMatch(match->sizeBytes, expectedSizeBytes);
}

} // namespace

// Tries the status report first and the file listing second; a failed request or an unconvincing
// report only leads on to the listing. False means that the arrival could not be confirmed, not
// that the file is known to be absent.
QCoro::Task<bool> DwexMacModel::runUploadRecoveryProbe(QString remoteName,
                                                       std::optional<qint64> expectedSizeBytes,
                                                       qint64 uploadStartedAtMs, QUrl baseURL) {
    const QString remoteKey = key(remoteName);
    if (remoteKey.isEmpty())
        co_return false;
    const QUrl statusURL = ApiUrl::make(baseURL, QStringLiteral("api/upload-status"));
    try {
        const auto status = co_await fetchJSON<std::optional<UploadStatusResponse>>(
            statusURL, kUploadStatusTimeoutSeconds);
        if (status && confirmsUpload(*status, remoteKey, expectedSizeBytes, uploadStartedAtMs))
            co_return true;
    } catch (const RequestError&) {
    }
    const QUrl listingURL = ApiUrl::make(baseURL, QStringLiteral("api/files"));
    try {
        const auto listing =
            co_await fetchJSON<std::optional<FilesResponse>>(listingURL, kListingTimeoutSeconds);
        co_return listing&& listingHasFile(*listing, remoteKey, expectedSizeBytes);
    } catch (const RequestError&) {
        co_return false;
    }
}
