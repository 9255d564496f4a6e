#include "model/BoundedCredentialStore.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

// Everything the worker thread touches lives here, shared by the store and the thread, so that
// an abandoned thread outlives the store safely and frees it all when its stuck call returns.
class BoundedCredentialStore::Worker {
    // Shared by a read's caller and the thread, under the mutex.
    struct PendingRead {
        bool answered = false;
        bool overdue = false; // the caller stopped waiting: the answer goes to lateAnswers_
        std::optional<QString> secret;
    };

    struct Call {
        enum class Kind { Read, Write, Remove };
        Kind kind = Kind::Read;
        QString entryName;
        QString secret;                    // Write only
        std::shared_ptr<PendingRead> read; // Read only
    };

    using Status = BlockingCredentialBackend::Status;

public:
    explicit Worker(std::unique_ptr<BlockingCredentialBackend> backend)
        : backend_(std::move(backend)) {}

    bool isUnavailable() const { return unavailable_.load(); }

    // Waits up to the bound, or not at all while an earlier read is overdue: that one holds the
    // thread, so this one could only time out behind it.
    Lookup read(const QString& entryName, std::chrono::milliseconds bound) {
        auto pending = std::make_shared<PendingRead>();
        std::unique_lock lock(mutex_);
        if (isUnavailable())
            return {};
        calls_.push_back({.kind = Call::Kind::Read, .entryName = entryName, .read = pending});
        changed_.notify_all();
        if (overdueReads_ == 0)
            changed_.wait_for(lock, bound, [&pending] { return pending->answered; });
        if (pending->answered)
            return {.secret = pending->secret};
        pending->overdue = true;
        ++overdueReads_;
        return {.timedOut = true};
    }

    QList<LateAnswer> takeLateAnswers() {
        const std::lock_guard lock(mutex_);
        return std::exchange(lateAnswers_, {});
    }

    void write(const QString& entryName, const QString& secret) {
        post({.kind = Call::Kind::Write, .entryName = entryName, .secret = secret});
    }

    void remove(const QString& entryName) {
        post({.kind = Call::Kind::Remove, .entryName = entryName});
    }

    // The thread's body: runs the queue until asked to finish and nothing is left.
    void run() {
        while (std::optional<Call> call = next())
            perform(std::move(*call));
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    // True when the thread ended within the grace period.
    bool finish(std::chrono::milliseconds grace) {
        std::unique_lock lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
        return changed_.wait_for(lock, grace, [this] { return ended_; });
    }

private:
    void post(Call call) {
        {
            const std::lock_guard lock(mutex_);
            if (isUnavailable())
                return;
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
    }

    std::optional<Call> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return finishing_ || !calls_.empty(); });
        if (calls_.empty())
            return std::nullopt;
        Call call = std::move(calls_.front());
        calls_.pop_front();
        return call;
    }

    // Calls queued before the service became unavailable no longer reach it.
    void perform(Call call) {
        const auto outcome = isUnavailable() ? BlockingCredentialBackend::Lookup{} : ask(call);
        if (outcome.status == Status::Unavailable)
            markUnavailable();
        if (outcome.status == Status::TimedOut && queueAgainUnlessMoot(call))
            return;
        if (call.read)
            answer(*call.read, call.entryName,
                   outcome.status == Status::Answered ? outcome.secret : std::nullopt);
    }

    BlockingCredentialBackend::Lookup ask(const Call& call) {
        switch (call.kind) {
        case Call::Kind::Write:
            return {.status = backend_->write(call.entryName, call.secret)};
        case Call::Kind::Remove:
            return {.status = backend_->remove(call.entryName)};
        case Call::Kind::Read:
            break;
        }
        return backend_->read(call.entryName);
    }

    // A call that the service did not answer in time goes to the back of the queue, unless a
    // write or remove of the same entry queued meanwhile makes it moot, or the store is going away.
    bool queueAgainUnlessMoot(Call& call) {
        const std::lock_guard lock(mutex_);
        const bool moot =
            finishing_ || std::any_of(calls_.begin(), calls_.end(), [&](const Call& queued) {
                return queued.kind != Call::Kind::Read && queued.entryName == call.entryName;
            });
        if (!moot)
            calls_.push_back(std::move(call));
        return !moot;
    }

    void answer(PendingRead& read, const QString& entryName, std::optional<QString> secret) {
        {
            const std::lock_guard lock(mutex_);
            read.answered = true;
            read.secret = secret;
            if (read.overdue) {
                --overdueReads_;
                lateAnswers_.append({entryName, std::move(secret)});
            }
        }
        changed_.notify_all();
    }

    void markUnavailable() {
        if (!unavailable_.exchange(true))
            qWarning("The credential service is unavailable; access tokens are kept in memory for "
                     "this run only.");
    }

    std::unique_ptr<BlockingCredentialBackend> backend_;
    std::atomic<bool> unavailable_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Call> calls_;
    int overdueReads_ = 0;
    QList<LateAnswer> lateAnswers_;
    bool finishing_ = false;
    bool ended_ = false;
};

BoundedCredentialStore::BoundedCredentialStore(std::unique_ptr<BlockingCredentialBackend> backend,
                                               std::chrono::milliseconds bound)
    : worker_(std::make_shared<Worker>(std::move(backend))), bound_(bound),
      thread_([worker = worker_] { worker->run(); }) {}

BoundedCredentialStore::~BoundedCredentialStore() {
    // Once the service is unavailable the queue holds nothing that would still reach it.
    const auto grace = worker_->isUnavailable() ? std::chrono::milliseconds(0) : bound_;
    if (worker_->finish(grace))
        thread_.join();
    else
        thread_.detach();
}

LateAnsweringCredentialStore::Lookup BoundedCredentialStore::read(const QString& entryName) {
    return worker_->read(entryName, bound_);
}

QList<LateAnsweringCredentialStore::LateAnswer> BoundedCredentialStore::takeLateAnswers() {
    return worker_->takeLateAnswers();
}

void BoundedCredentialStore::write(const QString& entryName, const QString& secret) {
    worker_->write(entryName, secret);
}

void BoundedCredentialStore::remove(const QString& entryName) {
    worker_->remove(entryName);
}
