#pragma once

#include <QEventLoop>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <variant>

// Runs a task to its end in a nested event loop and returns its result or
// rethrows its exception. (QCoro::waitFor never returns when the task throws.)
namespace detail {
// Where the runner leaves how the task ended. The runner holds it too, so
// nothing that it writes to can go away while it waits.
template <class T> struct TaskEnd {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> result;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop loop;
};

template <class T>
QCoro::Task<> runCapturing(QCoro::Task<T> task, std::shared_ptr<TaskEnd<T>> end) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            end->result.emplace();
        } else {
            T value = co_await task;
            end->result.emplace(std::move(value));
        }
    } catch (...) {
        end->failure = std::current_exception();
    }
    end->done = true;
    end->loop.quit();
}
} // namespace detail

template <class T> T awaitTask(QCoro::Task<T> task) {
    const auto end = std::make_shared<detail::TaskEnd<T>>();
    auto runner = detail::runCapturing(std::move(task), end);
    while (!end->done)
        end->loop.exec();
    if (end->failure)
        std::rethrow_exception(end->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*end->result);
}
