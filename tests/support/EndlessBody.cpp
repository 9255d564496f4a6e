/*
 * The generator handed to FakeReply notes its progress under a mutex on whichever thread serves
 * the body. The test's thread reads the same counter, first by polling with its events running,
 * then by sleeping on the condition variable. Shared ownership keeps the counter alive for a reply
 * that outlasts the EndlessBody.
 */
#include "support/EndlessBody.h"

#include <QTest>
#include <condition_variable>
#include <mutex>

namespace {
constexpr qint64 kEndlessBytes = qint64(8) << 30;
constexpr int kStartLimitMs = 10'000;
} // namespace

struct EndlessBody::Progress {
    void note(qint64 madeUpTo) {
        {
            const std::lock_guard lock(mutex);
            made = madeUpTo;
        }
        changed.notify_all();
    }
    qint64 madeSoFar() {
        const std::lock_guard lock(mutex);
        return made;
    }

    std::mutex mutex;
    std::condition_variable changed;
    qint64 made = 0;
};

EndlessBody::EndlessBody() : progress_(std::make_shared<Progress>()) {}

FakeReply EndlessBody::reply(int status) const {
    return FakeReply::streamed(
               kEndlessBytes,
               [progress = progress_](qint64 offset, qint64 length) {
                   progress->note(offset + length);
                   return FakeReply::generatedBytes(offset, length);
               },
               status)
        .chunked();
}

bool EndlessBody::blockWhileTheTVSends(qint64 bytes, std::chrono::milliseconds limit) {
    Progress& progress = *progress_;
    if (!QTest::qWaitFor([&progress] { return progress.madeSoFar() > 0; }, kStartLimitMs))
        return false;
    std::unique_lock lock(progress.mutex);
    // The goal counts from what is made by now: with 3 MiB made and 1 MiB asked, the wait ends at
    // 4 MiB. Reaching `limit` first also returns true.
    const qint64 target = progress.made + bytes;
    progress.changed.wait_for(lock, limit, [&progress, target] { return progress.made >= target; });
    return true;
}
