/*
 * Builds the record from one JSON object. Only the percentage and the speed may be absent or null;
 * a fault in another field makes the reader throw, so no partly filled record results.
 */
#include "client/MoveStatusResponse.h"

#include "client/JsonObjectReader.h"

MoveStatusResponse MoveStatusResponse::fromJson(const JsonObjectReader& json) {
    return {
        .state = json.requiredText(u"state"),
        .fileName = json.requiredText(u"fileName"),
        .movedBytes = json.requiredInt64(u"movedBytes"),
        .totalBytes = json.requiredInt64(u"totalBytes"),
        .progressPercent = json.optionalDouble(u"progressPercent"),
        .speedBytesPerSec = json.optionalInt64(u"speedBytesPerSec"),
        .message = json.requiredText(u"message"),
        .updatedAtMs = json.requiredInt64(u"updatedAtMs"),
    };
}
