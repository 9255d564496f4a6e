/*
 * Decodes an error body in which both fields may be absent or null.
 */
#include "client/ServerErrorPayload.h"

#include "client/JsonObjectReader.h"

ServerErrorPayload ServerErrorPayload::fromJson(const JsonObjectReader& json) {
    return {
        .ok = json.optionalBool(u"ok"),
        .error = json.optionalText(u"error"),
    };
}
