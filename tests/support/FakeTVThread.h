#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

class FakeTV;

// A fake TV serving from a thread of its own, so that it goes on sending while the test's thread
// is busy, as a real TV does. It listens on the loopback address from the start.
class FakeTVThread {
public:
    FakeTVThread();
    ~FakeTVThread();
    FakeTVThread(const FakeTVThread&) = delete;
    FakeTVThread& operator=(const FakeTVThread&) = delete;

    // Runs `work` with the TV on the TV's thread, and returns once it has run.
    void run(const std::function<void(FakeTV& tv)>& work);
    // For its address alone, which stays as it is once the TV listens.
    const FakeTV& tv() const { return *tv_; }

private:
    QThread thread_;
    // Lives on the TV's thread, for running work there.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    FakeTV* tv_ = nullptr;
};
