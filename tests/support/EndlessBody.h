#pragma once

#include "faketv/FakeReply.h"

#include <chrono>
#include <memory>

// A chunked reply body of no end in practice (8 GiB), made piece by piece while the TV sends it,
// that lets the test see how far the TV got. Any thread may serve it.
class EndlessBody {
public:
    EndlessBody();

    FakeReply reply(int status = 200) const;

    // Runs this thread's event loop until the TV has begun the body, then blocks this thread
    // until the TV has made `bytes` more of it, or for `limit` at most. While this thread is
    // blocked, only the client's bound on what it reads ahead holds a TV on another thread back.
    // False when the body never began.
    bool blockWhileTheTVSends(qint64 bytes, std::chrono::milliseconds limit);

private:
    struct Progress;
    std::shared_ptr<Progress> progress_;
};
