// Handing a stream that the built-in player cannot decode to VLC.
#include "model/DwexMacModel.h"
#include "platform/DesktopApplications.h"

namespace {
// The desktop entries that VLC's own packages and its Flatpak install, and its program.
const QStringList kVlcDesktopEntries{QStringLiteral("vlc.desktop"),
                                     QStringLiteral("org.videolan.VLC.desktop")};
const QString kVlcProgram = QStringLiteral("vlc");
} // namespace

std::optional<QUrl> DwexMacModel::vlcApplicationURL() const {
    const std::optional<QString> path = desktopApplications::find(kVlcDesktopEntries, kVlcProgram);
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}
