/*
 * Decodes the TV's description of itself with every field optional, so even an empty object gives
 * a record. A field of the wrong type still throws, which fails the whole record rather than
 * leaving that one field empty.
 */
#include "client/RemoteDeviceInfo.h"

#include "client/JsonObjectReader.h"

RemoteDeviceInfo RemoteDeviceInfo::fromJson(const JsonObjectReader& json) {
    return {
        .name = json.optionalText(u"name"),
        .apiVersion = json.optionalInt64(u"apiVersion"),
        .storageRoot = json.optionalText(u"storageRoot"),
        .packageName = json.optionalText(u"packageName"),
        .versionName = json.optionalText(u"versionName"),
        .serverInstanceId = json.optionalText(u"serverInstanceId"),
        .installationId = json.optionalText(u"installationId"),
        .appInForeground = json.optionalBool(u"appInForeground"),
        .deviceBrand = json.optionalText(u"deviceBrand"),
        .deviceManufacturer = json.optionalText(u"deviceManufacturer"),
        .deviceModel = json.optionalText(u"deviceModel"),
    };
}
