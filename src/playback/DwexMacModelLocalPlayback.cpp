// Playing a TV file on this computer.
#include "model/DwexMacModel.h"
#include "playback/LocalPlayer.h"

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
