/*
 * Decodes one video entry. Storage location and modification time may be missing, and a missing
 * location stays empty here rather than being replaced by a default.
 */
#include "client/RemoteVideo.h"

#include "client/JsonObjectReader.h"

RemoteVideo RemoteVideo::fromJson(const JsonObjectReader& json) {
    return {
        .name = json.requiredText(u"name"),
        .displayName = json.requiredText(u"displayName"),
        .sizeBytes = json.requiredInt64(u"sizeBytes"),
        .subtitleCount = json.requiredInt64(u"subtitleCount"),
        .storageLocation = json.optionalText(u"storageLocation"),
        .lastModifiedMs = json.optionalInt64(u"lastModifiedMs"),
    };
}
