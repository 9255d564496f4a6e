#include "platform/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <avahi-common/timeval.h>
#include <chrono>
#include <climits>
#include <poll.h>

namespace {

constexpr int readiness = AVAHI_WATCH_IN | AVAHI_WATCH_OUT;
constexpr int trouble = AVAHI_WATCH_ERR | AVAHI_WATCH_HUP;

QObject* ownerOf(const AvahiPoll* api) {
    return static_cast<QObject*>(api->userdata);
}

// Time left until an absolute time of day, rounded up so that the timer never fires before it.
std::chrono::milliseconds untilTimeOfDay(const timeval& when) {
    const AvahiUsec leftUs = -avahi_age(&when);
    if (leftUs <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::min<AvahiUsec>((leftUs + 999) / 1000, INT_MAX));
}

} // namespace

// Qt reports readiness per notifier type and folds hang-ups and errors into it; the events Avahi
// asked about are read back with a poll() that does not wait. Hang-ups and errors are always
// reported, as poll() reports them, but only along with watched input or output: Qt's GLib event
// dispatcher cannot wait for them alone.
struct AvahiWatch : QObject {
    AvahiWatch(QObject* owner, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
               void* userdata)
        : QObject(owner), fd_(fd), callback_(callback), userdata_(userdata) {
        for (QSocketNotifier* notifier : {&input_, &output_})
            connect(notifier, &QSocketNotifier::activated, this, &AvahiWatch::dispatch);
        watchFor(events);
    }

    void watchFor(AvahiWatchEvent events) {
        wanted_ = events;
        input_.setEnabled(events & AVAHI_WATCH_IN);
        output_.setEnabled(events & AVAHI_WATCH_OUT);
    }

    AvahiWatchEvent happened() const { return AvahiWatchEvent(happened_); }

    void release() {
        watchFor(AvahiWatchEvent(0));
        callback_ = nullptr;
        deleteLater();
    }

private:
    void dispatch() {
        if (!callback_)
            return;
        pollfd probe{fd_, short(wanted_ & readiness), 0};
        if (::poll(&probe, 1, 0) <= 0)
            return;
        happened_ = probe.revents & (wanted_ | trouble);
        if (happened_)
            callback_(this, fd_, AvahiWatchEvent(happened_), userdata_);
        happened_ = 0;
    }

    const int fd_;
    AvahiWatchCallback callback_;
    void* const userdata_;
    int wanted_ = 0;
    int happened_ = 0;
    QSocketNotifier input_{fd_, QSocketNotifier::Read};
    QSocketNotifier output_{fd_, QSocketNotifier::Write};
};

// A disabled timeout stays until freed; an expired one is disabled until set again.
struct AvahiTimeout : QObject {
    AvahiTimeout(QObject* owner, const timeval* when, AvahiTimeoutCallback callback, void* userdata)
        : QObject(owner), callback_(callback), userdata_(userdata) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (callback_)
                callback_(this, userdata_);
        });
        expireAt(when);
    }

    void expireAt(const timeval* when) {
        if (when)
            timer_.start(untilTimeOfDay(*when));
        else
            timer_.stop();
    }

    void release() {
        timer_.stop();
        callback_ = nullptr;
        deleteLater();
    }

private:
    AvahiTimeoutCallback callback_;
    void* const userdata_;
    QTimer timer_;
};

AvahiQtPoll::AvahiQtPoll()
    : api_{
          .userdata = &owner_,
          .watch_new = [](const AvahiPoll* api, int fd, AvahiWatchEvent events,
                          AvahiWatchCallback callback, void* userdata) -> AvahiWatch* {
              return new AvahiWatch(ownerOf(api), fd, events, callback, userdata);
          },
          .watch_update = [](AvahiWatch* watch,
                             AvahiWatchEvent events) { watch->watchFor(events); },
          .watch_get_events = [](AvahiWatch* watch) { return watch->happened(); },
          .watch_free = [](AvahiWatch* watch) { watch->release(); },
          .timeout_new = [](const AvahiPoll* api, const timeval* when,
                            AvahiTimeoutCallback callback, void* userdata) -> AvahiTimeout* {
              return new AvahiTimeout(ownerOf(api), when, callback, userdata);
          },
          .timeout_update = [](AvahiTimeout* timeout,
                               const timeval* when) { timeout->expireAt(when); },
          .timeout_free = [](AvahiTimeout* timeout) { timeout->release(); },
      } {}
