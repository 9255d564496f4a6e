#pragma once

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
// hangs reaches it, and still well inside ctest's own time-out.
inline constexpr std::chrono::seconds kAwaitTaskLimit{60};

// Thrown once the awaited task has not finished within kAwaitTaskLimit, after the failure has
// been recorded; it ends the test function, which cannot go on without the task's result.
class AwaitedTaskHung : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
// What the task came to. The runner may outlive awaitTask() when the task hangs, so it shares
// this with it rather than pointing into its frame.
template <class T> struct Awaited {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <class T>
QCoro::Task<> runCapturing(QCoro::Task<T> task, std::shared_ptr<Awaited<T>> awaited) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            awaited->value.emplace();
        } else {
            T value = co_await task;
            awaited->value.emplace(std::move(value));
        }
    } catch (...) {
        awaited->failure = std::current_exception();
    }
    awaited->done = true;
    if (awaited->loop)
        awaited->loop->quit();
}
} // namespace detail

// Runs a task to its end in a nested event loop and returns its result or rethrows its exception
// (QCoro::waitFor never returns when the task throws). A task that has not finished within
// kAwaitTaskLimit fails the calling test with a message naming the caller.
template <class T>
T awaitTask(QCoro::Task<T> task, std::source_location caller = std::source_location::current()) {
    auto awaited = std::make_shared<detail::Awaited<T>>();
    QCoro::Task<> runner = detail::runCapturing(std::move(task), awaited);
    if (!awaited->done) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(kAwaitTaskLimit);
        awaited->loop = &loop;
        loop.exec();
        awaited->loop = nullptr;
    }
    if (!awaited->done) {
        const QByteArray message = QByteArray("the awaited task did not finish within ") +
                                   QByteArray::number(qint64(kAwaitTaskLimit.count())) +
                                   " s; it hangs";
        QTest::qFail(message.constData(), caller.file_name(), int(caller.line()));
        throw AwaitedTaskHung(message.toStdString());
    }
    if (awaited->failure)
        std::rethrow_exception(awaited->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*awaited->value);
}
