#pragma once

#include "FakeReply.h"

#include <QString>

// The JSON bodies with which the stateful TV answers its control endpoints.
namespace TVReplies {

// {"ok":true}
FakeReply success();
// {"ok":false,"error":...} with the status.
FakeReply failure(int status, const QString& error);

} // namespace TVReplies
