/*
 * Builds the model from its services and holds the small helpers its other operations share. Two
 * of them tell whether a reply still concerns the selected TV, and the session getters create
 * their object on the first call and return the same one afterwards.
 */
#include "model/DwexMacModel.h"

#include <QNetworkProxy>

std::shared_ptr<DwexMacModel> DwexMacModel::create(ModelServices services) {
    return std::make_shared<DwexMacModel>(std::move(services));
}

// Creating the model only sets initial values: no discovery, no request, no
// timer and no read of the user defaults happen until something asks.
DwexMacModel::DwexMacModel(ModelServices services) : services_(std::move(services)) {
    // The factory may be empty, and browser_ then stays null.
    if (services_.makeServiceBrowser)
        browser_ = services_.makeServiceBrowser();
    connectServiceBrowser();
}

DwexMacModel::~DwexMacModel() = default;

std::optional<QUrl> DwexMacModel::selectedBaseURL() const {
    if (!selectedDevice())
        return std::nullopt;
    return ApiUrl::base(*selectedDevice());
}

bool DwexMacModel::isSelectedDevice(const QString& deviceKey) const {
    // Compares ids only, so a selected record whose other fields changed still matches.
    return selectedDevice() && selectedDevice()->id() == deviceKey;
}

bool DwexMacModel::isReplyStillWanted(const QString& deviceKey,
                                      const CancellationToken& cancel) const {
    return !cancel.isCancelled() && isSelectedDevice(deviceKey);
}

std::unique_ptr<QNetworkAccessManager> DwexMacModel::makeDelegateSession() {
    auto session = std::make_unique<QNetworkAccessManager>();
    // Connects straight to the host, whatever proxy the application is set to use.
    session->setProxy(QNetworkProxy::NoProxy);
    // A redirect arrives as the reply itself and is not followed to another address.
    session->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return session;
}

CurlUploadSession& DwexMacModel::uploadSession() {
    if (!uploadSession_)
        uploadSession_ = std::make_unique<CurlUploadSession>();
    return *uploadSession_;
}

QNetworkAccessManager& DwexMacModel::downloadSession() {
    if (!downloadSession_)
        downloadSession_ = makeDelegateSession();
    return *downloadSession_;
}
