#pragma once

#include <QString>
#include <QtGlobal>

class JsonObjectReader;

// The USB drive attached to the TV (or last attached, see isConnected).
struct RemoteUsbStorage {
    QString driveId;
    QString driveName;
    bool isConnected = false;
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
    qint64 cachedVideoCount = 0;
    qint64 cachedVideoBytes = 0;

    static RemoteUsbStorage fromJson(const JsonObjectReader& json);

    friend bool operator==(const RemoteUsbStorage&, const RemoteUsbStorage&) = default;
};
