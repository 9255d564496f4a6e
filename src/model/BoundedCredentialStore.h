#pragma once

#include "model/BlockingCredentialBackend.h"
#include "model/LateAnsweringCredentialStore.h"

#include <chrono>
#include <memory>
#include <thread>

// Puts a bound on a credential service that may answer slowly or never, such as a keyring that
// waits for its unlock prompt or is still starting. Its calls run one after another, in the order
// they were made, on a worker thread of its own.
// - A read waits at most the bound. One that did not answer in time times out for that call only:
//   it keeps running, and its answer is handed over by takeLateAnswers() when it comes. While such
//   a read is overdue, later reads time out at once instead of waiting behind it.
// - Writes and removes are queued and not awaited. One that the service did not answer in time
//   is made again after the calls queued meanwhile, unless one of them changes the same entry.
// - Only a service that says it cannot answer is given up: every later call answers absent at
//   once and reaches the service no more.
class BoundedCredentialStore : public LateAnsweringCredentialStore {
public:
    static constexpr std::chrono::milliseconds defaultBound{1500};

    explicit BoundedCredentialStore(std::unique_ptr<BlockingCredentialBackend> backend,
                                    std::chrono::milliseconds bound = defaultBound);
    // Gives the queue up to the bound to finish, so that a token stored just before quitting is
    // not lost; a worker still stuck after that is abandoned, never waited for.
    ~BoundedCredentialStore() override;

    BoundedCredentialStore(const BoundedCredentialStore&) = delete;
    BoundedCredentialStore& operator=(const BoundedCredentialStore&) = delete;

    Lookup read(const QString& entryName) override;
    QList<LateAnswer> takeLateAnswers() override;
    void write(const QString& entryName, const QString& secret) override;
    void remove(const QString& entryName) override;

private:
    class Worker;

    std::shared_ptr<Worker> worker_;
    std::chrono::milliseconds bound_;
    std::thread thread_;
};
