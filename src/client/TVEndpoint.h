#pragma once

#include <QString>
#include <optional>

// One TV found on the network. Its identity, the device key, is id(); two values
// are equal only when every field is, so a TV whose reported details change is a
// different value with the same id.
struct TVEndpoint {
    QString name;
    QString host; // as discovery gave it
    int port = 0;
    std::optional<QString> installationId;
    std::optional<QString> packageName;
    std::optional<QString> versionName;
    std::optional<QString> serverInstanceId;
    std::optional<bool> appInForeground;
    std::optional<QString> deviceBrand;
    std::optional<QString> deviceManufacturer;
    std::optional<QString> deviceModel;

    // host + ":" + port; the host keeps its letter case (unlike the token store's key).
    QString id() const;

    // One line describing the TV's hardware, such as "Acme X55"; none when the TV
    // reports neither a model nor a brand.
    std::optional<QString> deviceModelSummary() const;

    friend bool operator==(const TVEndpoint&, const TVEndpoint&) = default;
};

size_t qHash(const TVEndpoint& endpoint, size_t seed = 0) noexcept;
