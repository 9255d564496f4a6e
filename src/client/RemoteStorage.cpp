/*
 * Decodes the storage figures, all of them required whole numbers, and takes them as sent.
 */
#include "client/RemoteStorage.h"

#include "client/JsonObjectReader.h"

RemoteStorage RemoteStorage::fromJson(const JsonObjectReader& json) {
    return {
        .usedBytes = json.requiredInt64(u"usedBytes"),
        .totalBytes = json.requiredInt64(u"totalBytes"),
        .freeBytes = json.requiredInt64(u"freeBytes"),
    };
}
