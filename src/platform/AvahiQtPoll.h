#pragma once

#include <QObject>
#include <avahi-common/watch.h>

// Runs Avahi's watches and timeouts on the Qt event loop of the thread that makes it: a watch
// becomes socket notifiers, a timeout a single-shot timer. Avahi may free a watch or a timeout
// from inside its own callback; the object then stays inert until the event loop deletes it.
// Whatever Avahi has not freed goes when the poll goes, so free every Avahi object that uses it
// first, and never destroy it from inside one of its callbacks.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &api_; }

private:
    AvahiPoll api_;
    // Parent of every watch and timeout still alive or waiting for deletion.
    QObject owner_;
};
