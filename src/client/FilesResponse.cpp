#include "client/FilesResponse.h"

#include "client/JsonObjectReader.h"

FilesResponse FilesResponse::fromJson(const JsonObjectReader& json) {
    return {
        .files = json.requiredList<RemoteFile>(u"files"),
        .videos = json.requiredList<RemoteVideo>(u"videos"),
        .storage = json.optionalRecord<RemoteStorage>(u"storage"),
        .internalStorage = json.optionalRecord<RemoteStorage>(u"internalStorage"),
        .usbStorage = json.optionalRecord<RemoteUsbStorage>(u"usbStorage"),
        .usbSetupHint = json.optionalText(u"usbSetupHint"),
        .preferredUploadTarget = json.optionalText(u"preferredUploadTarget"),
    };
}
