/*
 * Decodes the upload report. The percentage alone may be missing; a reply without one of the other
 * fields fails, so a zero count in a decoded report came from the TV.
 */
#include "client/UploadStatusResponse.h"

#include "client/JsonObjectReader.h"

UploadStatusResponse UploadStatusResponse::fromJson(const JsonObjectReader& json) {
    return {
        .state = json.requiredText(u"state"),
        .fileName = json.requiredText(u"fileName"),
        .receivedBytes = json.requiredInt64(u"receivedBytes"),
        .totalBytes = json.requiredInt64(u"totalBytes"),
        .progressPercent = json.optionalDouble(u"progressPercent"),
        .message = json.requiredText(u"message"),
        .updatedAtMs = json.requiredInt64(u"updatedAtMs"),
    };
}
