#include "views/DialogFinished.h"

#include <QCoreApplication>
#include <coroutine>
#include <memory>

namespace {

// How the wait for one dialog ends. The receiver of the dialog's signals lives
// here, in the frame of dialogFinished(), for as long as it waits.
struct DialogEndState {
    QObject receiver;
    std::coroutine_handle<> waiter;
    std::optional<int> result;
    bool ended = false;

    void end(std::optional<int> dialogResult) {
        if (ended)
            return;
        ended = true;
        result = dialogResult;
        // Resumed from the application object, not from the receiver: the resumed
        // coroutine ends and takes the receiver with its frame.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [resumed = waiter] { resumed.resume(); },
            Qt::QueuedConnection);
    }
};

class DialogEnd {
public:
    explicit DialogEnd(QDialog* dialog) : state_(std::make_shared<DialogEndState>()) {
        DialogEndState* state = state_.get();
        QObject::connect(dialog, &QDialog::finished, &state->receiver,
                         [state](int result) { state->end(result); });
        QObject::connect(dialog, &QObject::destroyed, &state->receiver,
                         [state] { state->end(std::nullopt); });
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state_->waiter = waiter; }
    std::optional<int> await_resume() const noexcept { return state_->result; }

private:
    std::shared_ptr<DialogEndState> state_;
};

} // namespace

QCoro::Task<std::optional<int>> dialogFinished(QPointer<QDialog> dialog) {
    if (!dialog)
        co_return std::nullopt;
    DialogEnd end(dialog.data());
    const std::optional<int> result = co_await end;
    co_return result;
}
