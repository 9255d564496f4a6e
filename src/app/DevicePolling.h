#pragma once

#include "client/CancellationToken.h"
#include "model/DwexMacModel.h"

#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

// The window's main loop: one run per selected TV, which loads the TV's
// library, playback, move and pairing state, then refreshes it after every
// pause until the run is cancelled. A run that is cancelled sends nothing more
// once its current cycle is over, and a cancel during the pause ends it at once.
class DevicePolling {
public:
    static constexpr std::chrono::milliseconds kDefaultPause{2000};

    explicit DevicePolling(std::shared_ptr<DwexMacModel> model,
                           std::chrono::milliseconds pause = kDefaultPause);
    DevicePolling(const DevicePolling&) = delete;
    DevicePolling& operator=(const DevicePolling&) = delete;
    ~DevicePolling();

    // Cancels the running run and starts one for the TV selected now.
    void restart();
    void stop();

private:
    static QCoro::Task<> run(std::shared_ptr<DwexMacModel> model, CancellationToken cancel,
                             std::chrono::milliseconds pause);
    static QCoro::Task<> firstCycle(std::shared_ptr<DwexMacModel> model, CancellationToken cancel);
    static QCoro::Task<> laterCycle(std::shared_ptr<DwexMacModel> model, CancellationToken cancel);

    std::shared_ptr<DwexMacModel> model_;
    std::chrono::milliseconds pause_;
    CancellationToken running_;
};
