#include "client/FilesResponse.h"

#include "client/JsonObjectReader.h"

#include <QSet>

namespace {

// A listing repeats a handful of kinds and storage places in every entry.
// Equal texts share one copy: one allocation less per entry, and copying or
// freeing an entry touches that one text instead of a text of its own.
class SharedTexts {
public:
    void share(QString& text) {
        const auto found = texts_.constFind(text);
        if (found != texts_.cend())
            text = *found;
        else
            texts_.insert(text);
    }
    void share(std::optional<QString>& text) {
        if (text)
            share(*text);
    }

private:
    QSet<QString> texts_;
};

} // namespace

FilesResponse FilesResponse::fromJson(const JsonObjectReader& json) {
    FilesResponse response{
        .files = json.requiredList<RemoteFile>(u"files"),
        .videos = json.requiredList<RemoteVideo>(u"videos"),
        .storage = json.optionalRecord<RemoteStorage>(u"storage"),
        .internalStorage = json.optionalRecord<RemoteStorage>(u"internalStorage"),
        .usbStorage = json.optionalRecord<RemoteUsbStorage>(u"usbStorage"),
        .usbSetupHint = json.optionalText(u"usbSetupHint"),
        .preferredUploadTarget = json.optionalText(u"preferredUploadTarget"),
    };
    SharedTexts texts;
    for (RemoteFile& file : response.files)
        texts.share(file.kind);
    for (RemoteVideo& video : response.videos)
        texts.share(video.storageLocation);
    return response;
}
