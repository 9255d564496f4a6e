#include "client/BoundedCredentialStore.h"

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

// Everything the worker thread touches lives here, shared by the store and the thread, so that
// an abandoned thread outlives the store safely and frees it all when its stuck call returns.
class BoundedCredentialStore::Worker {
public:
    using Job = std::function<void(Worker&)>;

    explicit Worker(std::unique_ptr<BlockingCredentialBackend> backend)
        : backend_(std::move(backend)) {}

    bool isUnavailable() const { return unavailable_.load(); }

    void markUnavailable(const char* reason) {
        if (!unavailable_.exchange(true))
            qWarning("The credential service is unavailable (%s); access tokens are kept in "
                     "memory for this run only.",
                     reason);
    }

    // False, and nothing queued, once the service is unavailable.
    bool post(Job job) {
        if (isUnavailable())
            return false;
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
        return true;
    }

    // The thread's body: runs the queue until asked to finish and nothing is left.
    void run() {
        while (Job job = next())
            job(*this);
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

    // Calls queued before the service became unavailable no longer reach it.
    std::optional<QString> lookup(const QString& entryName) {
        if (isUnavailable())
            return std::nullopt;
        auto found = backend_->read(entryName);
        if (!answered(found.status))
            return std::nullopt;
        return found.secret;
    }

    void store(const QString& entryName, const QString& secret) {
        if (!isUnavailable())
            answered(backend_->write(entryName, secret));
    }

    void erase(const QString& entryName) {
        if (!isUnavailable())
            answered(backend_->remove(entryName));
    }

private:
    Job next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
        if (jobs_.empty())
            return {};
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }

    bool answered(BlockingCredentialBackend::Status status) {
        if (status == BlockingCredentialBackend::Status::Answered)
            return true;
        markUnavailable("it could not answer a call");
        return false;
    }

    std::unique_ptr<BlockingCredentialBackend> backend_;
    std::atomic<bool> unavailable_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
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

std::optional<QString> BoundedCredentialStore::read(const QString& entryName) {
    // Shared with the job, so a late answer lands in a promise that is still alive.
    auto answer = std::make_shared<std::promise<std::optional<QString>>>();
    auto future = answer->get_future();
    const bool queued = worker_->post(
        [answer, entryName](Worker& worker) { answer->set_value(worker.lookup(entryName)); });
    if (!queued)
        return std::nullopt;
    if (future.wait_for(bound_) == std::future_status::ready)
        return future.get();
    worker_->markUnavailable("it did not answer in time");
    return std::nullopt;
}

void BoundedCredentialStore::write(const QString& entryName, const QString& secret) {
    worker_->post([entryName, secret](Worker& worker) { worker.store(entryName, secret); });
}

void BoundedCredentialStore::remove(const QString& entryName) {
    worker_->post([entryName](Worker& worker) { worker.erase(entryName); });
}
