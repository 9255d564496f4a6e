// Handing a stream that the built-in player cannot decode to VLC.
#include "model/DwexMacModel.h"
#include "platform/DesktopApplications.h"
#include "playback/ExternalPlayerPlaylistKeeper.h"

#include <QTimer>

namespace {
// The desktop entries that VLC's own packages and its Flatpak install, and its program.
const QStringList kVlcDesktopEntries{QStringLiteral("vlc.desktop"),
                                     QStringLiteral("org.videolan.VLC.desktop")};
const QString kVlcProgram = QStringLiteral("vlc");
const QString kVlcName = QStringLiteral("VLC");
} // namespace

std::optional<QUrl> DwexMacModel::vlcApplicationURL() const {
    const std::optional<QString> path = desktopApplications::find(kVlcDesktopEntries, kVlcProgram);
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

void DwexMacModel::openInVlc() {
    if (!externalPlayerPrompt())
        return;
    const std::optional<QUrl> appURL = vlcApplicationURL();
    if (!appURL) {
        statusMessage.set(QStringLiteral("VLC is not installed."));
        return;
    }
    const ExternalPlayerPrompt prompt = *externalPlayerPrompt();
    openInExternalPlayer(prompt, *appURL, kVlcName);
}

void DwexMacModel::openInExternalPlayer(const ExternalPlayerPrompt& prompt, const QUrl& appURL,
                                        const QString& appName) {
    const std::optional<QString> error = handOverToExternalPlayer(prompt, appURL);
    // The outcome reaches the status line after this step, as a report from the desktop would;
    // a window closed meanwhile has no status line left to write to.
    QTimer::singleShot(
        0, [model = weak_from_this(), error, appName, displayTitle = prompt.displayTitle] {
            if (const std::shared_ptr<DwexMacModel> alive = model.lock())
                alive->handleExternalPlayerOpenResult(error, appName, displayTitle);
        });
}

void DwexMacModel::handleExternalPlayerOpenResult(const std::optional<QString>& error,
                                                  const QString& appName,
                                                  const QString& displayTitle) {
    if (error)
        statusMessage.set(QStringLiteral("Could not open ") + appName + QStringLiteral(": ") +
                          *error);
    else
        statusMessage.set(QStringLiteral("Opened in ") + appName + QStringLiteral(": ") +
                          displayTitle);
}

// The playlist outlives the hand-over: VLC reads it as it starts, whatever this window does
// meanwhile.
std::optional<QString> DwexMacModel::handOverToExternalPlayer(const ExternalPlayerPrompt& prompt,
                                                              const QUrl& appURL) {
    ExternalPlayerPlaylist::Written written =
        ExternalPlayerPlaylist::write(prompt.streamURL, prompt.displayTitle);
    if (!written.playlist)
        return written.error;
    if (auto error = desktopApplications::launch(appURL.toLocalFile(), written.playlist->path()))
        return error;
    ExternalPlayerPlaylistKeeper::instance().keep(std::move(written.playlist));
    return std::nullopt;
}
