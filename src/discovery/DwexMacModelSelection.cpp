// Making one listed TV the one that every request goes to.
#include "model/DwexMacModel.h"

// Makes a TV the selected one and stores its id in the settings. Choosing the same id again takes
// over the endpoint and keeps the library; another id closes local playback and resets the move,
// pairing and library state.
void DwexMacModel::selectDevice(const TVEndpoint& device) {
    const bool same = selectedDevice() && selectedDevice()->id() == device.id();
    selectedDevice.set(device);
    defaults_.setString(kSelectedDeviceKeyName, device.id());
    if (same) {
        statusMessage.set(QStringLiteral("Connected to ") + device.name);
        return;
    }
    closeLocalPlayback(true);
    isMovingFile.set(false);
    moveProgress.set(0);
    moveSpeedBytesPerSecond.set(0);
    currentMoveFileName.set({});
    lastMoveStateKey_.clear();
    isControlPaired.set(false);
    requiresControlPairing.set(false);
    pairingCodeValidUntil.set(std::nullopt);
    pairingClientLabel.set(QStringLiteral("Yoxa Vodadereda"));
    isLibraryLoadInProgress.set(true);
    files.set({});
    videos.set({});
    // Otherwise an identical listing from the new TV would count as unchanged and leave the
    // emptied lists empty.
    lastLibraryListingDigest_.clear();
    groupedFiles.set({});
    statusMessage.set(QStringLiteral("Loading library from ") + device.name +
                      QStringLiteral("..."));
}
