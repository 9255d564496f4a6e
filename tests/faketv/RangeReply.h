#pragma once

#include "FakeReply.h"
#include "RecordedRequest.h"

#include <QString>

// Replies to GET requests for media, the way a TV's stream endpoint answers them: a satisfiable
// "Range: bytes=first-last" (or "first-", or "-suffix") gets 206 with Content-Range and only
// those bytes, anything else the whole body with 200. Bodies are read piece by piece while they
// are sent, never held whole.
namespace RangeReply {

enum class Mode {
    HonourRange,
    IgnoreRange, // every request gets the whole body with 200, as some servers do
};

FakeReply forBody(const RecordedRequest& request, qint64 size, FakeReply::BodyReader reader,
                  Mode mode = Mode::HonourRange);
// The file's bytes as they are on disk when the request comes; 404 when it cannot be read.
FakeReply forFile(const RecordedRequest& request, const QString& path,
                  Mode mode = Mode::HonourRange);

} // namespace RangeReply
