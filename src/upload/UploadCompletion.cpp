/*
 * Passes one result across a shared channel: deliver() stores it and wakes the coroutine waiting
 * there, and await_resume() then returns the name or rethrows the failure.
 */
#include "upload/UploadCompletion.h"

QString UploadCompletion::Awaiter::await_resume() const {
    if (const auto* failure = std::get_if<std::exception_ptr>(&channel_->outcome))
        std::rethrow_exception(*failure);
    return std::get<QString>(channel_->outcome);
}

UploadCompletion::UploadCompletion() : channel_(std::make_shared<Channel>()) {}

void UploadCompletion::resume(QString storedName) && {
    deliver(std::move(storedName));
}

void UploadCompletion::resume(std::exception_ptr failure) && {
    deliver(std::move(failure));
}

void UploadCompletion::deliver(std::variant<std::monostate, QString, std::exception_ptr> outcome) {
    // Resuming uses the completion up: it is empty afterwards.
    const std::shared_ptr<Channel> channel = std::move(channel_);
    // Stored before the waiter is looked at, so an awaiter that comes later finds it and does not
    // suspend.
    channel->outcome = std::move(outcome);
    if (const std::coroutine_handle<> waiter = std::exchange(channel->waiter, {}))
        waiter.resume();
}
