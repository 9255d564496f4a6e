/*
 * Decodes the drive's record. Every field is required even when `isConnected` is false, so a reply
 * that leaves out the sizes of an absent drive fails to decode.
 */
#include "client/RemoteUsbStorage.h"

#include "client/JsonObjectReader.h"

RemoteUsbStorage RemoteUsbStorage::fromJson(const JsonObjectReader& json) {
    return {
        .driveId = json.requiredText(u"driveId"),
        .driveName = json.requiredText(u"driveName"),
        .isConnected = json.requiredBool(u"isConnected"),
        .freeBytes = json.requiredInt64(u"freeBytes"),
        .totalBytes = json.requiredInt64(u"totalBytes"),
        .cachedVideoCount = json.requiredInt64(u"cachedVideoCount"),
        .cachedVideoBytes = json.requiredInt64(u"cachedVideoBytes"),
    };
}
