/*
 * Builds cancellation from one shared flag and one Qt signal: the first cancel sets the flag and
 * fires the actions connected so far, and later calls do nothing.
 */
#include "client/CancellationToken.h"

class CancellationToken::State : public QObject {
    Q_OBJECT
public:
    bool cancelled = false;

signals:
    void didCancel();
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    if (state_->cancelled)
        return;
    // Set before the signal, so an action that asks isCancelled sees true and one that cancels
    // again returns at once.
    state_->cancelled = true;
    emit state_->didCancel();
}

bool CancellationToken::isCancelled() const {
    return state_->cancelled;
}

QMetaObject::Connection CancellationToken::onCancel(QObject* context,
                                                    std::function<void()> action) const {
    // An action connected after the cancel never runs, so a caller checks isCancelled first.
    return QObject::connect(state_.get(), &State::didCancel, context, std::move(action),
                            Qt::SingleShotConnection);
}

#include "CancellationToken.moc"
