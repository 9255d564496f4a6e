/*
 * Builds the TV's plain success and error answers as JSON, with "ok" telling them apart.
 */
#include "TVReplies.h"

#include <QJsonObject>

namespace TVReplies {

FakeReply success() {
    return FakeReply::json(QJsonObject{{"ok", true}});
}

FakeReply failure(int status, const QString& error) {
    return FakeReply::json(QJsonObject{{"ok", false}, {"error", error}}, status);
}

} // namespace TVReplies
