#pragma once

#include <QEventLoop>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

// Runs a task to its end in a nested event loop and returns its result or
// rethrows its exception. (QCoro::waitFor never returns when the task throws.)
namespace detail {
template <class T>
QCoro::Task<> runCapturing(QCoro::Task<T>& task, std::optional<T>& result,
                           std::exception_ptr& failure, bool& done, QEventLoop& loop) {
    try {
        result.emplace(co_await task);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> runCapturing(QCoro::Task<>& task, std::exception_ptr& failure, bool& done,
                                  QEventLoop& loop) {
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

template <class T> T awaitTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::exception_ptr failure;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::runCapturing(task, failure, done, loop);
        if (!done)
            loop.exec();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        auto runner = detail::runCapturing(task, result, failure, done, loop);
        if (!done)
            loop.exec();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}
