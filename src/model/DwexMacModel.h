#pragma once

#include "client/ApiUrl.h"
#include "client/CancellationToken.h"
#include "client/FileGroup.h"
#include "client/HttpTransport.h"
#include "client/JsonObjectReader.h"
#include "client/MoveStatusResponse.h"
#include "client/PlaybackResponse.h"
#include "client/RemoteFile.h"
#include "client/RemoteStorage.h"
#include "client/RemoteUsbStorage.h"
#include "client/RemoteVideo.h"
#include "client/RequestError.h"
#include "client/TVEndpoint.h"
#include "discovery/ServiceBrowser.h"
#include "model/ModelServices.h"
#include "model/ObservableObject.h"
#include "model/UserDefaults.h"
#include "platform/CurlUploadSession.h"
#include "playback/DownloadTask.h"
#include "playback/ExternalPlayerPrompt.h"
#include "playback/LocalMediaOption.h"
#include "playback/LocalPlaybackSession.h"
#include "playback/LocalPlayer.h"
#include "upload/UploadJob.h"
#include "upload/UploadListItem.h"
#include "upload/UploadPreflightResult.h"

#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

struct LibraryListing;

// The one object that owns all mutable state of a main window. Views read its
// published properties and call its operations; every operation runs on the
// main thread. Tasks that the model starts keep it alive through shared
// ownership, so it is always made by create().
class DwexMacModel : public ObservableObject, public std::enable_shared_from_this<DwexMacModel> {
    Q_OBJECT
public:
    static std::shared_ptr<DwexMacModel> create(ModelServices services);
    explicit DwexMacModel(ModelServices services);
    ~DwexMacModel() override;

    // Published state, in declaration order.
    Published<QList<TVEndpoint>> discoveredDevices{this, {}};
    Published<std::optional<TVEndpoint>> selectedDevice{this, std::nullopt};
    Published<QList<RemoteFile>> files{this, {}};
    Published<QList<RemoteVideo>> videos{this, {}};
    Published<QList<FileGroup>> groupedFiles{this, {}};
    Published<std::optional<PlaybackResponse>> playback{this, std::nullopt};
    Published<std::optional<RemoteStorage>> storage{this, std::nullopt};
    Published<std::optional<RemoteUsbStorage>> usbStorage{this, std::nullopt};
    Published<std::optional<QString>> usbSetupHint{this, std::nullopt};
    Published<QString> preferredUploadTarget{this, QStringLiteral("INTERNAL")};
    Published<QString> statusMessage{this, QStringLiteral("Searching for TVs on local network...")};
    Published<bool> isControlPaired{this, false};
    Published<bool> requiresControlPairing{this, false};
    Published<std::optional<QDateTime>> pairingCodeValidUntil{this, std::nullopt};
    Published<QString> pairingClientLabel{this, QStringLiteral("Yoxa Vodadereda")};
    Published<bool> isUploading{this, false};
    Published<double> uploadProgress{this, 0};
    Published<double> uploadSpeedBytesPerSecond{this, 0};
    Published<QString> currentUploadFileName{this, {}};
    Published<qint64> uploadQueueCount{this, 0};
    Published<bool> isDownloading{this, false};
    Published<double> currentDownloadProgress{this, 0};
    Published<QString> currentDownloadFileName{this, {}};
    Published<bool> isMovingFile{this, false};
    Published<double> moveProgress{this, 0};
    Published<double> moveSpeedBytesPerSecond{this, 0};
    Published<QString> currentMoveFileName{this, {}};
    Published<QList<UploadListItem>> uploadListItems{this, {}};
    Published<bool> isLibraryLoadInProgress{this, false};
    Published<std::optional<LocalPlaybackSession>> localPlaybackSession{this, std::nullopt};
    Published<std::shared_ptr<LocalPlayer>> localPlayer{this, nullptr};
    Published<std::optional<QString>> localPlaybackErrorMessage{this, std::nullopt};
    Published<std::optional<ExternalPlayerPrompt>> externalPlayerPrompt{this, std::nullopt};
    Published<QList<LocalMediaOption>> localSubtitleOptions{this, {}};
    Published<QList<LocalMediaOption>> localAudioOptions{this, {}};
    Published<QString> selectedLocalSubtitleID{this, QStringLiteral("off")};
    Published<QString> selectedLocalAudioID{this, {}};

    // The one property that views assign themselves.
    void setStatusMessage(const QString& text) { statusMessage.set(text); }
    // Milliseconds since 1970 by the window's one clock, which views that show
    // running times read too.
    qint64 currentTimeMs() const { return services_.currentTimeMs(); }

    // --- Pairing ---------------------------------------------------------

    QCoro::Task<> refreshPairingStatus(bool interactive, bool silentErrors,
                                       CancellationToken cancel = {});
    std::optional<QString> pairingCodeValidUntilText() const;
    QCoro::Task<> verifyPairingCode(QString code);
    QCoro::Task<> cancelPairing();

    // --- Discovery and selection -----------------------------------------

    void startDiscovery();
    void selectDevice(const TVEndpoint& device);

    // --- Library, delete and move ----------------------------------------

    QCoro::Task<> loadLibrary(bool silent, bool suppressErrors, bool trackLoading,
                              CancellationToken cancel = {});
    std::optional<QUrl> thumbnailURL(const QString& videoName);
    QCoro::Task<> deleteGroup(FileGroup group);
    QCoro::Task<> moveGroup(QString videoName, QString target);
    QCoro::Task<> refreshMoveStatus(bool silent, CancellationToken cancel = {});

    // --- Uploads ---------------------------------------------------------

    void queueUploadsFromPicker(const QList<QUrl>& urls);
    void queueSubtitleUpload(const QUrl& fileURL, const QString& remoteName);
    void cancelUpload(const QUuid& id);
    bool isUploadInProgress(const FileGroup& group) const;

    // --- Remote playback -------------------------------------------------

    QCoro::Task<> refreshPlayback(bool silent, CancellationToken cancel = {});
    // True only when the TV answered 2xx.
    QCoro::Task<bool> sendPlaybackCommand(QString command, std::optional<QString> name,
                                          std::optional<qint64> offsetMs,
                                          std::optional<qint64> positionMs,
                                          std::optional<double> speed,
                                          std::optional<QString> trackId, bool announce);
    QCoro::Task<> togglePlayPause(QString name);
    QCoro::Task<> primaryAction(QString videoName, QString displayTitle);

    // --- Local playback and the external player --------------------------

    QCoro::Task<> startLocalPlayback(QString videoName, std::optional<QString> displayTitle,
                                     std::optional<qint64> startPositionMs);
    void selectLocalSubtitle(const QString& id);
    void selectLocalAudio(const QString& id);
    void closeLocalPlayback(bool clearSession);
    QCoro::Task<> playLocalSessionOnTV();
    void openInVlc();

    // --- Downloads -------------------------------------------------------

    QCoro::Task<> downloadFile(QString name);
    void cancelDownload();
    bool isDownloadInProgress(const FileGroup& group) const;

    static constexpr double kDefaultRequestTimeoutSeconds = 60.0;
    // The status-only texts of a refused pairing, the same on every path.
    static inline const QString kPairingRequiredText =
        QStringLiteral("Pairing required: enter the 3-digit code shown on TV.");
    static inline const QString kTooManyAuthAttemptsText =
        QStringLiteral("Too many auth attempts. Wait before trying again.");
    // The user defaults key of the saved selection.
    static inline const QString kSelectedDeviceKeyName = QStringLiteral("dwex.selectedDeviceKey");

private:
    friend class ModelTestAccess; // tests reach the routine's steps directly

    // --- Request and reply routine ---------------------------------------

    // The selected TV's base URL, or none without a TV or a usable URL.
    std::optional<QUrl> selectedBaseURL() const;

    // Authenticated GET of one JSON record. `Record` may be std::optional<T>,
    // in which case a body that is the JSON literal null gives none.
    template <class Record> QCoro::Task<Record> fetchJSON(QUrl url, CancellationToken cancel = {}) {
        return fetchJSON<Record>(std::move(url), kDefaultRequestTimeoutSeconds, std::move(cancel));
    }
    template <class Record>
    QCoro::Task<Record> fetchJSON(QUrl url, double timeoutSeconds, CancellationToken cancel = {}) {
        const QByteArray body = co_await fetchSuccessBody(std::move(url), timeoutSeconds, cancel);
        co_return ReplyBody<Record>::decode(body);
    }

    void applyAuthHeaders(HttpRequest& request, const QUrl& baseURL);
    void captureAuthToken(const HttpReply& reply, const QUrl& baseURL);
    static QString apiErrorMessage(int statusCode, const std::optional<QByteArray>& body);
    void handleAuthFailure(int statusCode, const QString& message);

    // Sends the request with both authentication headers and captures the
    // reply's token, whatever its status. Transport failures are thrown.
    QCoro::Task<HttpReply> sendAuthorized(HttpRequest request, QUrl baseURL,
                                          CancellationToken cancel = {});
    // The failure of a reply outside 2xx: its message, after the 401/429
    // reaction of the pairing state.
    UploadFailure failureForReply(const HttpReply& reply);

    // --- Client identity and token store ---------------------------------

    QString controlClientId();
    static QString endpointKey(const QUrl& url);
    std::optional<QString> storedAuthToken(const QUrl& baseURL);
    qint64 storedAuthTokenExpiryMs(const QUrl& baseURL);
    void storeAuthToken(const std::optional<QString>& token,
                        const std::optional<qint64>& expiresInSec, const QUrl& baseURL);
    bool isStoredAuthTokenExpiringSoon(const QUrl& baseURL);
    void updatePairingCodeValidUntil(const std::optional<qint64>& expiresInSec);
    QList<QueryItem> authQueryItems(const QUrl& baseURL);

    // --- Pairing ---------------------------------------------------------

    QCoro::Task<bool> ensureControlAuthorized(QString purpose);

    // --- Discovery and the TV list ---------------------------------------

    void handleFoundService(const DiscoveredService& service);
    void handleResolvedService(const DiscoveredService& service, const ResolvedService& resolved);
    void handleServiceNotResolved(const DiscoveredService& service);
    QCoro::Task<> registerResolvedEndpoint(TVEndpoint endpoint);
    QCoro::Task<TVEndpoint> fetchDeviceInfo(TVEndpoint endpoint);
    void upsertDiscoveredDevice(const TVEndpoint& endpoint);
    static bool tvEndpointPrecedes(const TVEndpoint& a, const TVEndpoint& b);
    void restoreSelectedDevice();
    static std::optional<QString> ipv4Address(const std::optional<QList<QHostAddress>>& addresses);

    // --- Library, delete and move ----------------------------------------

    // Publishes the listing of the `load`-th load, the TV's answer of `digest`.
    void publishLibraryListing(quint64 load, const QByteArray& digest, LibraryListing listing);
    // Publishes `value`, and frees the value it replaces off the main thread.
    template <class T> void replacePublished(Published<T>& property, T value);

    QCoro::Task<> deleteRemoteFile(QString name, QUrl baseURL);
    void applyMoveStatus(const MoveStatusResponse& status);
    QCoro::Task<> refreshLibraryAfterMove();

    // --- Uploads ---------------------------------------------------------

    qint64 enqueueUploadJobs(const QList<UploadJob>& jobs);
    QList<UploadJob> filteredDuplicateUploadJobs(const QList<UploadJob>& jobs) const;
    void clearSingleCancelMarks(const QList<QUuid>& ids);
    void startUploadPreflights(const QList<UploadJob>& jobs);
    void setUploadListItemState(const QUuid& id, UploadListItemState state);
    void reorderUploadListItems();
    void updateUploadListItemProgress(const QUuid& id, double progress, double speed);

    void resumeUploadQueueIfNeeded(const QString& trigger);
    QCoro::Task<> processUploadQueue();

    QCoro::Task<UploadPreflightResult> prepareUploadPreflight(UploadJob job,
                                                              CancellationToken cancel = {});
    QCoro::Task<> sendUploadPreflight(QUrl baseURL, QString remoteName,
                                      std::optional<qint64> sizeBytes,
                                      std::optional<QByteArray> thumbnail,
                                      CancellationToken cancel = {});
    QCoro::Task<> uploadThumbnailSidecar(QByteArray jpeg, QString remoteName);
    QCoro::Task<> sendThumbnailSidecar(QUrl baseURL, QString remoteName, QByteArray jpeg);

    // Sends one file in one PUT and returns the name the TV stored it under.
    QCoro::Task<QString> uploadSingle(QUrl fileURL, QString remoteName, bool expectsClientThumbnail,
                                      QString uploadID);
    void updateUploadProgress(qint64 sent, qint64 expected);
    static QString uploadedRemoteName(const std::optional<QByteArray>& body,
                                      const QString& fallback);
    // Whether the TV has the file after an upload that ended in doubt.
    QCoro::Task<bool> runUploadRecoveryProbe(QString remoteName,
                                             std::optional<qint64> expectedSizeBytes,
                                             qint64 uploadStartedAtMs, QUrl baseURL);

    // --- Local playback --------------------------------------------------

    // Probes the stream; none after the failure has been reported, or when the
    // probed TV is no longer selected.
    QCoro::Task<std::optional<QUrl>> prepareStreamURL(QUrl baseURL, QString name);
    // The stream with the client id and token as query items, for a player
    // that cannot send headers.
    std::optional<QUrl> streamURL(const QString& name, const QUrl& baseURL);
    void handleLocalPlayerItemStatus(LocalPlayerItemID item);
    void loadLocalMediaOptions(LocalPlayer& player);
    qint64 currentLocalPlaybackPositionMs() const;

    // --- External player -------------------------------------------------

    // Where VLC is installed (its desktop entry or program), or none.
    std::optional<QUrl> vlcApplicationURL() const;
    void openInExternalPlayer(const ExternalPlayerPrompt& prompt, const QUrl& appURL,
                              const QString& appName);
    void handleExternalPlayerOpenResult(const std::optional<QString>& error, const QString& appName,
                                        const QString& displayTitle);

    // --- Downloads -------------------------------------------------------

    struct DownloadTaskResult {
        HttpReply response;
    };
    QCoro::Task<DownloadTaskResult> downloadSingle(HttpRequest request, QUrl destinationURL);
    void updateDownloadProgress(qint64 written, qint64 expected);
    void resetDownloadState();
    // The message of a failed download or stream probe, by status alone.
    static QString downloadErrorMessage(int statusCode);

    // --- Sessions --------------------------------------------------------

    // The upload and download sessions, made on first use and kept.
    CurlUploadSession& uploadSession();
    QNetworkAccessManager& downloadSession();

    template <class Record> struct ReplyBody {
        static Record decode(const QByteArray& body) { return decodeJsonRecord<Record>(body); }
    };
    template <class Record> struct ReplyBody<std::optional<Record>> {
        static std::optional<Record> decode(const QByteArray& body) {
            return decodeOptionalJsonRecord<Record>(body);
        }
    };

    QCoro::Task<QByteArray> fetchSuccessBody(QUrl url, double timeoutSeconds,
                                             CancellationToken cancel);
    bool isSelectedEndpoint(const QUrl& baseURL) const;
    bool isSelectedDevice(const QString& deviceKey) const;
    // A reply is applied only while its TV is still selected and the run that
    // asked for it has not ended.
    bool isReplyStillWanted(const QString& deviceKey, const CancellationToken& cancel) const;
    void assignPairingFields(bool authorized, const std::optional<qint64>& expiresInSec,
                             const std::optional<QString>& clientLabel);
    static std::unique_ptr<QNetworkAccessManager> makeDelegateSession();

    // Upload queue internals.
    enum class UploadOutcome { uploaded, cancelled, failed };
    struct PreflightTask {
        CancellationToken cancel;
        std::shared_ptr<QCoro::Task<UploadPreflightResult>> result;
    };
    QCoro::Task<> queueUploadsFromPickerTask(QList<UploadJob> jobs, qint64 skipped);
    QCoro::Task<> queueSubtitleUploadTask(QUrl fileURL, QString remoteName);
    QCoro::Task<> refreshLibraryAfterUploadQueue();
    QCoro::Task<UploadPreflightResult> takeUploadPreflight(UploadJob job);
    void dropUploadPreflight(const QUuid& id);
    void removeUploadListItems(const QUuid& id);
    // Changes the first row with the id in place; false when there is none.
    bool editUploadListItem(const QUuid& id, const std::function<void(UploadListItem&)>& edit);
    void beginUploadJob(const UploadJob& job);
    QCoro::Task<UploadOutcome> transferUploadJob(UploadJob job);
    void finishUploadQueue(qint64 uploaded, qint64 failed);
    QCoro::Task<> putWithReplyHandling(QUrl url, QUrl baseURL, QByteArray contentType,
                                       QByteArray body, CancellationToken cancel);
    QHash<QUuid, PreflightTask> uploadPreflightTasks_;

    // Upload transfer internals.
    // Stops the running transfer as the user's cancel.
    void cancelCurrentUploadTransfer();
    class UploadTask;
    class UploadTaskState;
    friend class UploadTransferTestAccess; // tests feed the callbacks synthetic progress
    void startUploadTask(const HttpRequest& request, std::unique_ptr<QFile> body,
                         std::shared_ptr<UploadTaskState> state);
    void handleUploadBodyProgress(int taskID, qint64 sent, qint64 expected);
    QCoro::Task<> recoverRestartedUpload(int taskID, std::shared_ptr<UploadTaskState> state,
                                         qint64 sent, qint64 expected);
    void readUploadResponse(UploadTask& task, const QByteArray& data);
    // Keeps the data with the reply body so far; false when the body outgrew
    // what it may hold.
    bool appendUploadResponseData(int taskID, const QByteArray& data);
    void finishUploadTask(UploadTask& task);
    QCoro::Task<> handleUploadTaskCompletion(int taskID, std::optional<RequestError> transportError,
                                             std::optional<HttpReply> reply);
    QCoro::Task<QString> settleUploadTask(std::shared_ptr<UploadTaskState> state,
                                          std::optional<RequestError> transportError,
                                          std::optional<HttpReply> reply,
                                          std::optional<QByteArray> body);
    QCoro::Task<bool> probeUploadTask(std::shared_ptr<UploadTaskState> state);
    void resetUploadSpeedReference();
    QString uploadProgressStatusText(qint64 sent, qint64 expected) const;
    QHash<int, std::shared_ptr<UploadTaskState>> uploadTaskStates_;
    QHash<int, QByteArray> uploadTaskResponseData_;
    QPointer<UploadTask> currentUploadTask_;
    int lastUploadTaskID_ = 0;
    // How long an upload may go without bytes moving either way.
    double uploadInactivityLimitSeconds_ = 3600.0;

    // Discovery internals.
    void connectServiceBrowser();

    // Local playback internals.
    // The model's one player, made on first use and kept; none when the
    // services make none.
    std::shared_ptr<LocalPlayer> localPlayerInstance();
    QCoro::Task<HttpReply> sendStreamProbe(QUrl baseURL, QString name);
    void reportLocalPlaybackFailure(const QString& message);
    // The URL and headers the player reads the stream with: the client id and
    // token go in headers, never in the URL.
    QUrl localStreamURL(const QUrl& baseURL, const QString& name) const;
    QList<LocalPlayer::Header> localStreamHeaders(const QUrl& baseURL);
    void observeLocalPlayerItems(LocalPlayer& player);
    void stopObservingLocalPlayerItems();
    void clearLocalMediaOptions();
    void handleLocalItemReady(LocalPlayer& player);
    void handleLocalItemFailed(const LocalPlayer& player);
    std::shared_ptr<LocalPlayer> localPlayerInstance_;
    QMetaObject::Connection localPlayerItemObservation_;
    // Option ids to their index in the player's legible and audible groups.
    QHash<QString, qsizetype> localSubtitleOptionByID_;
    QHash<QString, qsizetype> localAudioOptionByID_;

    // External player internals.
    // Writes the stream's playlist and starts the application on it; the reason when that failed.
    std::optional<QString> handOverToExternalPlayer(const ExternalPlayerPrompt& prompt,
                                                    const QUrl& appURL);

    // Download internals.
    friend class DownloadTestAccess; // tests shorten the inactivity limit
    // The save dialog's answer: where the download goes, or none.
    QCoro::Task<std::optional<QUrl>> chooseDownloadDestination(QString name);
    // The name the save dialog proposes: the last path component of the TV's
    // name, so that the TV cannot steer where the file lands, without the
    // characters that would make it read as another name.
    static QString suggestedDownloadName(const QString& name);
    // Fetches the file into place and checks the TV's answer; throws otherwise.
    QCoro::Task<> fetchDownload(QString name, QUrl baseURL, QUrl destinationURL);
    DownloadTask* startDownloadTask(const HttpRequest& request, const QUrl& destinationURL);
    void handleDownloadProgress(int taskID, qint64 written, qint64 expected);
    void recordDownloadMoveOutcome(const DownloadTask& task);
    DownloadTaskResult settleDownloadTask(const DownloadTask& task);
    QPointer<DownloadTask> currentDownloadTask_;
    std::optional<int> currentDownloadTaskID_;
    // How putting the finished file in place went, kept from the task's end
    // until the download reads it.
    std::optional<UploadFailure> currentDownloadMoveError_;
    int lastDownloadTaskID_ = 0;
    // How long a download may go without bytes arriving.
    double downloadInactivityLimitSeconds_ = 3600.0;

    ModelServices services_;
    HttpTransport sharedSession_;

    // Private fields, in declaration order.
    std::unique_ptr<ServiceBrowser> browser_;
    QSet<DiscoveredService> resolvingServices_;
    UserDefaults defaults_;
    std::optional<QString> cachedControlClientId_;
    QList<UploadJob> pendingUploadJobs_;
    bool processingUploadQueue_ = false;
    QSet<QUuid> singleCanceledUploadJobIDs_;
    std::optional<QUuid> currentUploadJobID_;
    std::optional<qint64> pendingLocalStartPositionMs_;
    std::optional<qint64> uploadSpeedLastSampleAtMs_;
    qint64 uploadSpeedLastSentBytes_ = 0;
    QString lastMoveStateKey_;
    // The digest of the library answer last published.
    QByteArray lastLibraryListingDigest_;
    // Loads in the order they started, and the last of them whose listing is shown.
    quint64 libraryLoadsStarted_ = 0;
    quint64 newestShownLibraryLoad_ = 0;
    std::unique_ptr<CurlUploadSession> uploadSession_;
    std::unique_ptr<QNetworkAccessManager> downloadSession_;
};
