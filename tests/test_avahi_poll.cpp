/*
 * Checks the Qt event loop's version of Avahi's poll interface through the same function table
 * that Avahi calls. Watch tests make one end of a socket pair ready by acting on the other;
 * timeout tests give absolute deadlines. The callbacks write to a log and may then run a reaction
 * that updates or frees the watch or timeout from inside the call. Reports come only while the
 * event loop runs, so tests set everything up first, wait for the expected count, and often wait a
 * little longer to show that nothing more comes.
 */
#include "platform/AvahiQtPoll.h"

#include <QTest>
#include <avahi-common/timeval.h>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a local stream socket pair; `near` is watched, `far` plays the peer.
struct SocketPair {
    // When no pair can be made, both descriptors stay -1 and the destructor closes nothing.
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            near = fds[0];
            far = fds[1];
        }
    }
    ~SocketPair() {
        closeFar();
        if (near >= 0)
            ::close(near);
    }
    // No test reads this byte, so the near end stays readable from then on and an input watch left
    // on would report again and again.
    void sendFromFar() const { QCOMPARE(::write(far, "x", 1), 1); }
    void closeFar() {
        if (far >= 0)
            ::close(far);
        // Keeps the destructor from closing the same descriptor a second time after a test has
        // hung up.
        far = -1;
    }

    int near = -1;
    int far = -1;
};

// Records every callback of one watch, with what watch_get_events said inside it, and runs an
// optional reaction there.
struct WatchLog {
    QList<int> events;
    QList<int> eventsSeenInside;
    std::function<void(AvahiWatch*)> react;
    // Must be set before the first callback, which asks it for the watch's events; the watch()
    // helper does so.
    const AvahiPoll* api = nullptr;

    static void callback(AvahiWatch* watch, int, AvahiWatchEvent event, void* userdata) {
        auto* log = static_cast<WatchLog*>(userdata);
        log->events.append(event);
        log->eventsSeenInside.append(log->api->watch_get_events(watch));
        // Runs last, because the reaction may free the watch and nothing may use it afterwards.
        if (log->react)
            log->react(watch);
    }
};

struct TimeoutLog {
    int fired = 0;
    // How far past its deadline each call came, in microseconds.
    QList<AvahiUsec> lateness;
    // Must hold the same time the timeout was armed with, since lateness is measured from it.
    timeval deadline{};
    std::function<void(AvahiTimeout*)> react;

    static void callback(AvahiTimeout* timeout, void* userdata) {
        auto* log = static_cast<TimeoutLog*>(userdata);
        ++log->fired;
        // The age is now minus the deadline, so it is negative for a call that came early: 2 ms
        // too soon gives about -2000.
        log->lateness.append(avahi_age(&log->deadline));
        if (log->react)
            log->react(timeout);
    }
};

// Starts from the present time without jitter, then adds signed microseconds. The offset is added
// separately because avahi_elapse_time takes an unsigned one, while timeOfDayIn(-5000) has to go
// back 5,000,000 microseconds.
timeval timeOfDayIn(int ms) {
    timeval when{};
    avahi_elapse_time(&when, 0, 0);
    avahi_timeval_add(&when, AvahiUsec(ms) * 1000);
    return when;
}

// Lets the event loop run for a while, for checks that something does not happen.
void runEventLoopFor(int ms) {
    QTest::qWait(ms);
}

// Longer than the deadlines that must not fire, so that a wrong call would fall within the wait.
const int quietMs = 100;

} // namespace

class AvahiPollTest : public QObject {
    Q_OBJECT

private slots:
    void watchReportsWhatHappened_data();
    void watchReportsWhatHappened();
    void watchWithoutEventsStaysQuietUntilUpdated();
    void watchMayBeUpdatedInsideItsCallback();
    void watchMayFreeItselfInsideItsCallback();
    void callbackMayFreeAnotherPendingWatch();
    void eventsAreNoneOutsideACallback();

    void timeoutFiresOnceNotBeforeItsDeadline_data();
    void timeoutFiresOnceNotBeforeItsDeadline();
    void nullDeadlineWaitsUntilSet();
    void updateToNullDisarms();
    void timeoutMayRearmItselfInsideItsCallback();
    void timeoutMayFreeItselfInsideItsCallback();
    void freedTimeoutNeverFires();

private:
    // The log's address is the callback's userdata, so the log must outlive the watch.
    AvahiWatch* watch(int fd, int events, WatchLog& log) {
        log.api = poll_.api();
        return poll_.api()->watch_new(poll_.api(), fd, AvahiWatchEvent(events), &WatchLog::callback,
                                      &log);
    }
    // A null time makes a timeout that is not armed; the test then has to fill in log.deadline
    // itself before arming it.
    AvahiTimeout* timeout(const timeval* when, TimeoutLog& log) {
        if (when)
            log.deadline = *when;
        return poll_.api()->timeout_new(poll_.api(), when, &TimeoutLog::callback, &log);
    }

    AvahiQtPoll poll_;
};

void AvahiPollTest::watchReportsWhatHappened_data() {
    QTest::addColumn<int>("requested");
    QTest::addColumn<bool>("send");
    QTest::addColumn<bool>("hangUp");
    QTest::addColumn<int>("expected");

    QTest::newRow("input arrives") << int(AVAHI_WATCH_IN) << true << false << int(AVAHI_WATCH_IN);
    QTest::newRow("room for output")
        << int(AVAHI_WATCH_OUT) << false << false << int(AVAHI_WATCH_OUT);
    QTest::newRow("input and output, only output possible")
        << int(AVAHI_WATCH_IN | AVAHI_WATCH_OUT) << false << false << int(AVAHI_WATCH_OUT);
    // Closing the far end makes the near end readable, as end of file, so input is reported
    // together with the hang-up.
    QTest::newRow("peer hangs up while input is watched")
        << int(AVAHI_WATCH_IN) << false << true << int(AVAHI_WATCH_IN | AVAHI_WATCH_HUP);
    // The byte sent here stays unread, yet input is missing from the expected events because only
    // output was asked about; the hang-up is reported unasked.
    QTest::newRow("peer hangs up while output is watched")
        << int(AVAHI_WATCH_OUT) << true << true << int(AVAHI_WATCH_OUT | AVAHI_WATCH_HUP);
}

// The first report carries exactly the events asked about that happened, plus hang-ups, and
// watch_get_events says the same inside the callback.
void AvahiPollTest::watchReportsWhatHappened() {
    QFETCH(int, requested);
    QFETCH(bool, send);
    QFETCH(bool, hangUp);
    QFETCH(int, expected);

    SocketPair sockets;
    QVERIFY(sockets.near >= 0);
    WatchLog log;
    // Frees the watch at the first report, since a socket that stays ready would bring more and
    // spoil the count of one.
    log.react = [&](AvahiWatch* w) { poll_.api()->watch_free(w); };
    watch(sockets.near, requested, log);
    if (send)
        sockets.sendFromFar();
    if (hangUp)
        sockets.closeFar();
    // The event loop has not run yet, so a report here would mean that watch_new called back
    // directly.
    QVERIFY(log.events.isEmpty());

    QTRY_COMPARE(log.events.size(), 1);
    QCOMPARE(log.events.first(), expected);
    QCOMPARE(log.eventsSeenInside.first(), expected);
}

void AvahiPollTest::watchWithoutEventsStaysQuietUntilUpdated() {
    SocketPair sockets;
    WatchLog log;
    // Turns the watch off after its first report; the unread byte would otherwise keep it
    // reporting.
    log.react = [&](AvahiWatch* w) { poll_.api()->watch_update(w, AvahiWatchEvent(0)); };
    AvahiWatch* w = watch(sockets.near, 0, log);
    sockets.sendFromFar();
    runEventLoopFor(quietMs);
    QVERIFY(log.events.isEmpty());

    // The byte arrived while nothing was watched, so the update must notice input that is already
    // waiting, not just new input.
    poll_.api()->watch_update(w, AVAHI_WATCH_IN);
    QTRY_COMPARE(log.events.size(), 1);
    QCOMPARE(log.events.first(), int(AVAHI_WATCH_IN));
    poll_.api()->watch_free(w);
}

// Unread input keeps a socket readable; the callback switching to output must end the input
// reports and bring one output report, not a loop of input reports.
void AvahiPollTest::watchMayBeUpdatedInsideItsCallback() {
    SocketPair sockets;
    WatchLog log;
    log.react = [&](AvahiWatch* w) {
        // The log has already counted the current call: at size 1 the watch switches to output, at
        // size 2 it asks for nothing, which ends the reports of an always writable socket.
        const bool firstCall = log.events.size() == 1;
        poll_.api()->watch_update(w, firstCall ? AVAHI_WATCH_OUT : AvahiWatchEvent(0));
    };
    AvahiWatch* w = watch(sockets.near, AVAHI_WATCH_IN, log);
    sockets.sendFromFar();

    QTRY_COMPARE(log.events.size(), 2);
    runEventLoopFor(quietMs);
    QCOMPARE(log.events, QList<int>({AVAHI_WATCH_IN, AVAHI_WATCH_OUT}));
    poll_.api()->watch_free(w);
}

void AvahiPollTest::watchMayFreeItselfInsideItsCallback() {
    SocketPair sockets;
    WatchLog log;
    log.react = [&](AvahiWatch* w) { poll_.api()->watch_free(w); };
    // Input and output are both ready at once, so a second report for the same socket may be due
    // when the first one frees the watch.
    watch(sockets.near, AVAHI_WATCH_IN | AVAHI_WATCH_OUT, log);
    sockets.sendFromFar();

    QTRY_COMPARE(log.events.size(), 1);
    runEventLoopFor(quietMs);
    QCOMPARE(log.events.size(), 1);
}

// Both sockets are ready in the same pass of the event loop; whichever is reported first frees
// the other, whose report must then never come.
void AvahiPollTest::callbackMayFreeAnotherPendingWatch() {
    SocketPair first;
    SocketPair second;
    WatchLog firstLog;
    WatchLog secondLog;
    // Captured by reference while still null; both are assigned before the event loop runs, so
    // each reaction sees the other's watch.
    AvahiWatch* firstWatch = nullptr;
    AvahiWatch* secondWatch = nullptr;
    firstLog.react = [&](AvahiWatch* w) {
        poll_.api()->watch_free(w);
        poll_.api()->watch_free(secondWatch);
    };
    secondLog.react = [&](AvahiWatch* w) {
        poll_.api()->watch_free(w);
        poll_.api()->watch_free(firstWatch);
    };
    firstWatch = watch(first.near, AVAHI_WATCH_IN, firstLog);
    secondWatch = watch(second.near, AVAHI_WATCH_IN, secondLog);
    first.sendFromFar();
    second.sendFromFar();

    // The sum is compared because either socket may be reported first.
    QTRY_COMPARE(firstLog.events.size() + secondLog.events.size(), 1);
    runEventLoopFor(quietMs);
    QCOMPARE(firstLog.events.size() + secondLog.events.size(), 1);
}

void AvahiPollTest::eventsAreNoneOutsideACallback() {
    SocketPair sockets;
    WatchLog log;
    // An idle socket is always writable, so the watch is turned off after one report, and the
    // check after it sees a watch that is still allocated.
    log.react = [&](AvahiWatch* w) { poll_.api()->watch_update(w, AvahiWatchEvent(0)); };
    AvahiWatch* w = watch(sockets.near, AVAHI_WATCH_OUT, log);
    QCOMPARE(poll_.api()->watch_get_events(w), AvahiWatchEvent(0));
    QTRY_COMPARE(log.events.size(), 1);
    QCOMPARE(poll_.api()->watch_get_events(w), AvahiWatchEvent(0));
    poll_.api()->watch_free(w);
}

void AvahiPollTest::timeoutFiresOnceNotBeforeItsDeadline_data() {
    QTest::addColumn<int>("inMs");
    QTest::newRow("long past") << -5000;
    QTest::newRow("now") << 0;
    QTest::newRow("soon") << 60;
}

// Avahi gives an absolute time of day; the call comes after it, never from inside timeout_new,
// and only once.
void AvahiPollTest::timeoutFiresOnceNotBeforeItsDeadline() {
    QFETCH(int, inMs);

    TimeoutLog log;
    const timeval when = timeOfDayIn(inMs);
    AvahiTimeout* t = timeout(&when, log);
    // Matters most for the deadlines that are past or due now, where a direct call from
    // timeout_new would be tempting.
    QCOMPARE(log.fired, 0);

    QTRY_COMPARE(log.fired, 1);
    // A millisecond of slack for the event loop's clock and the time of day drifting apart.
    QVERIFY2(log.lateness.first() >= -1000,
             qPrintable(QStringLiteral("fired %1 us early").arg(-log.lateness.first())));
    runEventLoopFor(quietMs);
    QCOMPARE(log.fired, 1);
    poll_.api()->timeout_free(t);
}

void AvahiPollTest::nullDeadlineWaitsUntilSet() {
    TimeoutLog log;
    AvahiTimeout* t = timeout(nullptr, log);
    runEventLoopFor(quietMs);
    QCOMPARE(log.fired, 0);

    // The deadline goes into the log first and is armed from there, so the callback measures
    // against the right time.
    log.deadline = timeOfDayIn(10);
    poll_.api()->timeout_update(t, &log.deadline);
    QTRY_COMPARE(log.fired, 1);
    poll_.api()->timeout_free(t);
}

void AvahiPollTest::updateToNullDisarms() {
    TimeoutLog log;
    // Due well within the quiet wait below, so a timeout that was still armed would show.
    const timeval when = timeOfDayIn(20);
    AvahiTimeout* t = timeout(&when, log);
    poll_.api()->timeout_update(t, nullptr);
    runEventLoopFor(quietMs);
    QCOMPARE(log.fired, 0);
    poll_.api()->timeout_free(t);
}

void AvahiPollTest::timeoutMayRearmItselfInsideItsCallback() {
    TimeoutLog log;
    log.react = [&](AvahiTimeout* t) {
        // Calls 1 and 2 arm the timeout again for the present moment and call 3 does not, which
        // makes three in all.
        if (log.fired < 3) {
            log.deadline = timeOfDayIn(0);
            poll_.api()->timeout_update(t, &log.deadline);
        }
    };
    const timeval when = timeOfDayIn(0);
    AvahiTimeout* t = timeout(&when, log);

    QTRY_COMPARE(log.fired, 3);
    runEventLoopFor(quietMs);
    QCOMPARE(log.fired, 3);
    poll_.api()->timeout_free(t);
}

// The timeout stays in memory until the event loop deletes it, and must not run again meanwhile.
void AvahiPollTest::timeoutMayFreeItselfInsideItsCallback() {
    TimeoutLog log;
    log.react = [&](AvahiTimeout* t) { poll_.api()->timeout_free(t); };
    const timeval when = timeOfDayIn(0);
    timeout(&when, log);

    QTRY_COMPARE(log.fired, 1);
    runEventLoopFor(quietMs);
    QCOMPARE(log.fired, 1);
}

void AvahiPollTest::freedTimeoutNeverFires() {
    TimeoutLog log;
    const timeval when = timeOfDayIn(0);
    // Already due when it is freed, but the event loop has had no chance to run it.
    poll_.api()->timeout_free(timeout(&when, log));
    runEventLoopFor(quietMs);
    QCOMPARE(log.fired, 0);
}

// Runs with a core application only: the event loop is needed, a display is not.
QTEST_GUILESS_MAIN(AvahiPollTest)
#include "test_avahi_poll.moc"
