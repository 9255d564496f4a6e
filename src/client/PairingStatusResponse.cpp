/*
 * Decodes the pairing answer, in which `authorized` alone is required. The other fields stay empty
 * when absent or null, but a wrong type in one still throws.
 */
#include "client/PairingStatusResponse.h"

#include "client/JsonObjectReader.h"

PairingStatusResponse PairingStatusResponse::fromJson(const JsonObjectReader& json) {
    return {
        .authorized = json.requiredBool(u"authorized"),
        .requiresPairing = json.optionalBool(u"requiresPairing"),
        .client = json.optionalText(u"client"),
        .clientLabel = json.optionalText(u"clientLabel"),
        .expiresInSec = json.optionalInt64(u"expiresInSec"),
        .message = json.optionalText(u"message"),
    };
}
