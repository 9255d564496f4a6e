#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class JsonObjectReader;

// What the TV app tells about itself and its TV; it may leave out any of it.
struct RemoteDeviceInfo {
    std::optional<QString> name;
    std::optional<qint64> apiVersion;
    std::optional<QString> storageRoot;
    std::optional<QString> packageName;
    std::optional<QString> versionName;
    std::optional<QString> serverInstanceId;
    std::optional<QString> installationId;
    std::optional<bool> appInForeground;
    std::optional<QString> deviceBrand;
    std::optional<QString> deviceManufacturer;
    std::optional<QString> deviceModel;

    static RemoteDeviceInfo fromJson(const JsonObjectReader& json);

    friend bool operator==(const RemoteDeviceInfo&, const RemoteDeviceInfo&) = default;
};
