// Playing a TV file on this computer.
#include "model/DwexMacModel.h"
#include "playback/LocalPlayer.h"

namespace {
const QString kStreamPath = QStringLiteral("api/files/stream");
} // namespace

std::optional<QUrl> DwexMacModel::streamURL(const QString& name, const QUrl& baseURL) {
    QList<QueryItem> items{{QStringLiteral("name"), name}};
    items.append(authQueryItems(baseURL));
    const QUrl url = ApiUrl::make(baseURL, kStreamPath, items);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void DwexMacModel::closeLocalPlayback(bool clearSession) {
    if (localPlayer())
        localPlayer()->pause();
    localSubtitleOptions.set({});
    localAudioOptions.set({});
    selectedLocalSubtitleID.set(QStringLiteral("off"));
    selectedLocalAudioID.set({});
    externalPlayerPrompt.set(std::nullopt);
    if (clearSession) {
        localPlayer.set(nullptr);
        localPlaybackSession.set(std::nullopt);
        localPlaybackErrorMessage.set(std::nullopt);
    }
}
