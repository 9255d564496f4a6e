#pragma once

#include <QString>
#include <coroutine>
#include <exception>
#include <memory>
#include <variant>

// Hands the outcome of one upload, the name the TV stored the file under or the
// error it failed with, from the reply's callbacks to the upload that awaits it.
// It is move-only and resuming uses it up, so a holder can resume it once; the
// awaiting side keeps its own Awaiter.
//
//     UploadCompletion completion;
//     auto outcome = completion.outcome();
//     ... hand `completion` to whoever settles the upload ...
//     const QString name = co_await outcome; // or rethrows the failure
class UploadCompletion {
    struct Channel {
        std::variant<std::monostate, QString, std::exception_ptr> outcome;
        std::coroutine_handle<> waiter;
    };

public:
    class Awaiter {
    public:
        bool await_ready() const noexcept { return channel_->outcome.index() != 0; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { channel_->waiter = waiter; }
        QString await_resume() const;

    private:
        friend class UploadCompletion;
        explicit Awaiter(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
        std::shared_ptr<Channel> channel_;
    };

    UploadCompletion();
    UploadCompletion(UploadCompletion&&) noexcept = default;
    UploadCompletion& operator=(UploadCompletion&&) noexcept = default;
    UploadCompletion(const UploadCompletion&) = delete;
    UploadCompletion& operator=(const UploadCompletion&) = delete;

    Awaiter outcome() const { return Awaiter(channel_); }

    // Resumes the awaiting upload at once, inside this call.
    void resume(QString storedName) &&;
    void resume(std::exception_ptr failure) &&;

private:
    void deliver(std::variant<std::monostate, QString, std::exception_ptr> outcome);

    std::shared_ptr<Channel> channel_;
};
