#pragma once

#include "model/DeferredRelease.h"

#include <QTimer>
#include <memory>
#include <qcoro/qcorotask.h>
#include <tuple>

namespace detail {
// Awaits the task and keeps `owner` alive until it ends. Operations report
// their own failures in the status line; nothing is left to rethrow here.
template <class Result>
QCoro::Task<> keepAliveUntilDone(std::shared_ptr<void> owner, QCoro::Task<Result> task) {
    try {
        co_await task;
    } catch (...) {
    }
    releaseLater(std::move(owner));
}

// Starts the operation on the object now and keeps the object alive until
// the operation's task ends.
template <class Object, class Operation, class Arguments>
void startHeld(const std::shared_ptr<Object>& object, Operation operation,
               const Arguments& arguments) {
    std::apply(
        [&](const auto&... values) {
            keepAliveUntilDone(object, (object.get()->*operation)(values...));
        },
        arguments);
}
} // namespace detail

// Starts `operation` on `object` on the main thread once the current step has
// returned, never inside it: whatever the caller writes next comes first. The
// task is never cancelled and keeps the object alive until it ends.
template <class Object, class Result, class... Params, class... Args>
void launchMainThreadTask(const std::shared_ptr<Object>& object,
                          QCoro::Task<Result> (Object::*operation)(Params...), Args... args) {
    QTimer::singleShot(0, [object, operation, arguments = std::make_tuple(std::move(args)...)] {
        detail::startHeld(object, operation, arguments);
    });
}

// As launchMainThreadTask, but the object is held weakly until the task
// starts: when it has gone by then, nothing starts.
template <class Object, class Result, class... Params, class... Args>
void launchMainThreadTaskIfAlive(const std::weak_ptr<Object>& object,
                                 QCoro::Task<Result> (Object::*operation)(Params...),
                                 Args... args) {
    QTimer::singleShot(0, [object, operation, arguments = std::make_tuple(std::move(args)...)] {
        if (const auto alive = object.lock())
            detail::startHeld(alive, operation, arguments);
    });
}
