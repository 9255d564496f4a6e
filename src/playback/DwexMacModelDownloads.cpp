// Downloading a TV file to a place the user picks.
#include "model/DwexMacModel.h"

QString DwexMacModel::downloadErrorMessage(int statusCode) {
    switch (statusCode) {
    case 429:
        return QStringLiteral("Too many auth attempts. Wait before trying again.");
    case 401:
        return QStringLiteral("Pairing required: enter the 3-digit code shown on TV.");
    default:
        return QStringLiteral("Download failed (HTTP %1).").arg(statusCode);
    }
}
