/*
 * Decodes the upload's reply, in which the file name may be missing.
 */
#include "client/UploadSuccessPayload.h"

#include "client/JsonObjectReader.h"

UploadSuccessPayload UploadSuccessPayload::fromJson(const JsonObjectReader& json) {
    return {.fileName = json.optionalText(u"fileName")};
}
