/*
 * Turns optional storage figures into coloured chips: the texts are put together here, the colours
 * come from TVTileBadge.
 */
#include "views/StorageBadges.h"

#include "views/DisplayFormatting.h"

namespace {

// The cached figures stand in while the drive is not connected: a drive "D" with 3 videos gives "D
// 3 videos/", the formatted size and " unplugged".
TVTileBadge usbBadge(const RemoteUsbStorage& usb) {
    const QString prefix = usb.driveName + u' ';
    if (usb.isConnected)
        return TVTileBadge::green(prefix + formatByteCount(usb.freeBytes) +
                                  QStringLiteral(" free"));
    return TVTileBadge::amber(prefix + QString::number(usb.cachedVideoCount) +
                              QStringLiteral(" videos/") + formatByteCount(usb.cachedVideoBytes) +
                              QStringLiteral(" unplugged"));
}

} // namespace

QList<TVTileBadge> storageBadges(const std::optional<RemoteStorage>& storage,
                                 const std::optional<RemoteUsbStorage>& usbStorage) {
    QList<TVTileBadge> badges;
    if (storage)
        badges.append(TVTileBadge::green(QStringLiteral("Internal ") +
                                         formatByteCount(storage->freeBytes) +
                                         QStringLiteral(" free")));
    // Independent of the internal chip: without internal storage the USB chip is the first in the
    // list.
    if (usbStorage)
        badges.append(usbBadge(*usbStorage));
    return badges;
}
