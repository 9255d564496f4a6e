#include "app/DevicePolling.h"

#include "model/DeferredRelease.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

// Waits for `duration`, or until `cancel` fires, whichever comes first.
QCoro::Task<> pauseUnlessCancelled(std::chrono::milliseconds duration, CancellationToken cancel) {
    QTimer timer;
    timer.setSingleShot(true);
    cancel.onCancel(&timer, [&timer] { timer.start(0); });
    timer.start(duration);
    co_await timer;
}

} // namespace

DevicePolling::DevicePolling(std::shared_ptr<DwexMacModel> model, std::chrono::milliseconds pause)
    : model_(std::move(model)), pause_(pause) {
    running_.cancel();
}

DevicePolling::~DevicePolling() {
    stop();
}

void DevicePolling::restart() {
    stop();
    running_ = CancellationToken();
    run(model_, running_, pause_);
}

void DevicePolling::stop() {
    running_.cancel();
}

QCoro::Task<> DevicePolling::run(std::shared_ptr<DwexMacModel> model, CancellationToken cancel,
                                 std::chrono::milliseconds pause) {
    if (!model->selectedDevice())
        co_return;
    co_await firstCycle(model, cancel);
    while (!cancel.isCancelled()) {
        co_await pauseUnlessCancelled(pause, cancel);
        if (cancel.isCancelled())
            break;
        co_await laterCycle(model, cancel);
    }
    // The run may hold the window's model last, and ends inside a reply's signal.
    releaseLater(std::move(model));
}

QCoro::Task<> DevicePolling::firstCycle(std::shared_ptr<DwexMacModel> model,
                                        CancellationToken cancel) {
    co_await model->loadLibrary(false, false, true, cancel);
    co_await model->refreshPlayback(true, cancel);
    co_await model->refreshMoveStatus(true, cancel);
    co_await model->refreshPairingStatus(true, true, cancel);
}

// While the TV demands pairing it is asked for nothing else, so the last
// listing stays on screen.
QCoro::Task<> DevicePolling::laterCycle(std::shared_ptr<DwexMacModel> model,
                                        CancellationToken cancel) {
    if (model->requiresControlPairing()) {
        co_await model->refreshPairingStatus(false, true, cancel);
        co_return;
    }
    co_await model->refreshPlayback(true, cancel);
    co_await model->refreshMoveStatus(true, cancel);
    co_await model->loadLibrary(true, true, false, cancel);
    co_await model->refreshPairingStatus(false, true, cancel);
}
