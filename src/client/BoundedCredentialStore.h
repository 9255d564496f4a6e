#pragma once

#include "client/BlockingCredentialBackend.h"
#include "client/CredentialStore.h"

#include <chrono>
#include <memory>
#include <thread>

// Puts a bound on a credential service that may answer slowly or never. Its calls run one after
// another, in the order they were made, on a worker thread of its own. A read waits at most the
// bound; a read that did not answer in time, or any call the service could not answer, makes the
// service unavailable for the rest of the run: every later call answers absent at once and
// reaches the service no more. Writes and removes are queued and not awaited.
class BoundedCredentialStore : public CredentialStore {
public:
    static constexpr std::chrono::milliseconds defaultBound{1500};

    explicit BoundedCredentialStore(std::unique_ptr<BlockingCredentialBackend> backend,
                                    std::chrono::milliseconds bound = defaultBound);
    // Gives the queue up to the bound to finish, so that a token stored just before quitting is
    // not lost; a worker still stuck after that is abandoned, never waited for.
    ~BoundedCredentialStore() override;

    BoundedCredentialStore(const BoundedCredentialStore&) = delete;
    BoundedCredentialStore& operator=(const BoundedCredentialStore&) = delete;

    std::optional<QString> read(const QString& entryName) override;
    void write(const QString& entryName, const QString& secret) override;
    void remove(const QString& entryName) override;

private:
    class Worker;

    std::shared_ptr<Worker> worker_;
    std::chrono::milliseconds bound_;
    std::thread thread_;
};
