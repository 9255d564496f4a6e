#pragma once

#include "client/RemoteStorage.h"
#include "client/RemoteUsbStorage.h"
#include "views/TVTileBadge.h"

#include <QList>
#include <optional>

// The selected TV's storage as chips, internal storage first, then the USB drive:
// free space in green, a drive that is unplugged (with what it holds) in amber.
// Without figures there is no chip.
QList<TVTileBadge> storageBadges(const std::optional<RemoteStorage>& storage,
                                 const std::optional<RemoteUsbStorage>& usbStorage);
