#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <source_location>
#include <stdexcept>
#include <type_traits>
#include <variant>

// How long awaitTask() waits: far beyond any load or sanitizer build, so that only a task that
// hangs reaches it, and well inside ctest's own time-out.
inline constexpr std::chrono::seconds kAwaitTaskLimit{60};

// Thrown once the awaited task has not ended within kAwaitTaskLimit, after the failure has been
// recorded: the test function cannot go on without the task's result.
class AwaitedTaskHung : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a task to its end in a nested event loop and returns its result or
// rethrows its exception. (QCoro::waitFor never returns when the task throws.)
namespace detail {
// Where the runner leaves how the task ended. The runner holds it too, so
// nothing that it writes to can go away while it waits, even after a task that
// hung has been given up.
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

// A task that has not ended within kAwaitTaskLimit fails the calling test with a message that
// names the caller's line, instead of hanging until ctest kills the whole program.
template <class T>
T awaitTask(QCoro::Task<T> task, std::source_location caller = std::source_location::current()) {
    const auto end = std::make_shared<detail::TaskEnd<T>>();
    auto runner = detail::runCapturing(std::move(task), end);
    QTimer limit;
    limit.setSingleShot(true);
    bool hung = false;
    QObject::connect(&limit, &QTimer::timeout, &end->loop, [&hung, &end] {
        hung = true;
        end->loop.quit();
    });
    limit.start(kAwaitTaskLimit);
    while (!end->done && !hung)
        end->loop.exec();
    if (!end->done) {
        const QByteArray message = "the awaited task did not end within " +
                                   QByteArray::number(qint64(kAwaitTaskLimit.count())) + " s";
        QTest::qFail(message.constData(), caller.file_name(), int(caller.line()));
        throw AwaitedTaskHung(message.toStdString());
    }
    if (end->failure)
        std::rethrow_exception(end->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*end->result);
}
