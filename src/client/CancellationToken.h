#pragma once

#include <QObject>
#include <functional>
#include <memory>

// Shared by everything one owner (such as a polling run) starts. Cancelling
// aborts the request in flight and makes every later request under the same
// token fail at once, without being sent. Copies share one state.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;

    // Runs `action` once when the token is cancelled, for as long as `context`
    // lives. Disconnect the returned connection when the action is no longer
    // wanted.
    QMetaObject::Connection onCancel(QObject* context, std::function<void()> action) const;

private:
    class State;
    std::shared_ptr<State> state_;
};
