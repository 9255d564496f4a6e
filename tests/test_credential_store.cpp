/*
 * Tests a cache that asks its backend once per name, and a store that runs a blocking backend on a
 * worker thread and limits how long a read waits for it. The cache runs over CountingStore, which
 * counts reads, and once over the bounded store to cover late answers. The bounded store runs over
 * ScriptedBackend, whose behaviour and call log sit in a BackendScript shared with the test
 * thread. A test fills the script before it builds the store, and reads the script without its
 * lock only after waitUntilDestroyed() has succeeded.
 */
#include "model/BoundedCredentialStore.h"
#include "model/CachedCredentialStore.h"
#include "model/MemoryCredentialStore.h"

#include <QElapsedTimer>
#include <QTest>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using Status = BlockingCredentialBackend::Status;
using LateAnswer = LateAnsweringCredentialStore::LateAnswer;

// Lets a failing QCOMPARE print an optional secret and tell an absent one from an empty one. Qt
// Test frees the result with delete[], hence qstrdup and not a plain literal. The specialization
// has to come before the first comparison that uses it.
template <> char* QTest::toString(const std::optional<QString>& secret) {
    return secret ? QTest::toString(*secret) : qstrdup("(absent)");
}

namespace {

// A backend for the cache that counts how often each name is asked for and may lose every
// write, as a keyring that is not there does.
class CountingStore : public LateAnsweringCredentialStore {
public:
    explicit CountingStore(bool keepsWrites) : keepsWrites_(keepsWrites) {}

    Lookup read(const QString& entryName) override {
        // Counted before the lookup, so asking for a name that has no secret counts as well.
        ++reads[entryName];
        return {.secret = secrets.read(entryName)};
    }
    // Reads here answer at once, so there is never anything to hand over later.
    QList<LateAnswer> takeLateAnswers() override { return {}; }
    // A lost write is silent and leaves the old secret in place, so a test can tell whether a
    // value came from the cache or from here.
    void write(const QString& entryName, const QString& secret) override {
        if (keepsWrites_)
            secrets.write(entryName, secret);
    }
    // Takes effect even when writes are lost, so a removed name is gone from the backend in both
    // rows of the test.
    void remove(const QString& entryName) override { secrets.remove(entryName); }

    // Open to the tests, which fill and inspect it directly without touching the read counts.
    MemoryCredentialStore secrets;
    QHash<QString, int> reads;

private:
    bool keepsWrites_;
};

// What a scripted backend does and what it was asked, shared between the test and the worker
// thread that owns the backend.
struct BackendScript {
    // Guards the fields below for as long as the worker thread may be using them.
    std::mutex mutex;
    // Signalled when a call starts, on release() and on destruction. The waits therefore test
    // their own condition and do not trust a wake-up alone.
    std::condition_variable changed;
    std::chrono::milliseconds callDuration{0}; // cut short by release()
    // Stays true once set, so release() ends the current wait and also lets later calls through
    // without any.
    bool released = false;
    int timeOuts = 0; // the first calls answer TimedOut, then each answers status
    Status status = Status::Answered;
    QHash<QString, QString> secrets;
    // Entries such as "read a", in the order the calls started. An entry is added before the call
    // waits, so a hanging call is already listed.
    QStringList calls;
    bool destroyed = false;

    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    // True once a call of this description has started (the given number of times), which is
    // after every earlier call ended.
    bool waitForCall(const QString& description, int times = 1) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return calls.count(description) >= times; });
    }

    // The limit is above the 5 seconds of waitForCall() but below the 60 seconds of a hang, so a
    // call that nobody released makes this return false.
    bool waitUntilDestroyed() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [this] { return destroyed; });
    }

    // Returns a copy made under the lock, for tests that look at the calls while the store is
    // still alive.
    QStringList recordedCalls() {
        const std::lock_guard lock(mutex);
        return calls;
    }
};

// Holds a share of the script, so the script stays valid even if the worker thread lets go of the
// backend after the test function has returned.
class ScriptedBackend : public BlockingCredentialBackend {
public:
    explicit ScriptedBackend(std::shared_ptr<BackendScript> script) : script_(std::move(script)) {}

    // Tells the test that the backend will make no more calls. Taking the mutex here also makes
    // the worker's last changes visible to a test that waited for the flag.
    ~ScriptedBackend() override {
        const std::lock_guard lock(script_->mutex);
        script_->destroyed = true;
        script_->changed.notify_all();
    }

    Lookup read(const QString& entryName) override {
        // The lock is kept until the function returns, so the choice of status and the lookup
        // happen in one step as seen by the test thread.
        auto lock = call(QStringLiteral("read ") + entryName);
        const Status status = nextStatus();
        const auto found = script_->secrets.constFind(entryName);
        if (found == script_->secrets.constEnd())
            return {.status = status};
        // The secret goes along whatever the status is, so the store has to judge by the status.
        // With Unavailable, for example, the tests expect "(absent)" although token-a is found
        // here.
        return {.status = status, .secret = *found};
    }

    // A call that timed out changes nothing.
    Status write(const QString& entryName, const QString& secret) override {
        auto lock = call(QStringLiteral("write ") + entryName);
        const Status status = nextStatus();
        if (status != Status::TimedOut)
            script_->secrets.insert(entryName, secret);
        return status;
    }

    Status remove(const QString& entryName) override {
        auto lock = call(QStringLiteral("remove ") + entryName);
        const Status status = nextStatus();
        if (status != Status::TimedOut)
            script_->secrets.remove(entryName);
        return status;
    }

private:
    // Logs the call and announces it first, then waits up to callDuration or until release(). The
    // wait frees the mutex, which lets the test thread inspect the script or release it meanwhile.
    // A duration of 0 or an earlier release() ends the wait at once. The lock comes back held, and
    // the caller must keep it while it uses the script.
    std::unique_lock<std::mutex> call(const QString& description) {
        std::unique_lock lock(script_->mutex);
        script_->calls.append(description);
        script_->changed.notify_all();
        script_->changed.wait_for(lock, script_->callDuration,
                                  [this] { return script_->released; });
        return lock;
    }

    // Must be called with the script's lock held, once per call, as it uses up a time-out. With
    // timeOuts at 1, the first call gets TimedOut and the second gets status.
    Status nextStatus() {
        if (script_->timeOuts == 0)
            return script_->status;
        --script_->timeOuts;
        return Status::TimedOut;
    }

    std::shared_ptr<BackendScript> script_;
};

QString describe(const LateAnsweringCredentialStore::Lookup& found) {
    // Checked first, since a read that timed out says nothing about whether the secret exists.
    if (found.timedOut)
        return QStringLiteral("timed out");
    return found.secret.value_or(QStringLiteral("(absent)"));
}

QStringList describe(const QList<LateAnswer>& answers) {
    QStringList described;
    for (const LateAnswer& late : answers)
        described.append(late.entryName + QStringLiteral(": ") +
                         late.secret.value_or(QStringLiteral("(absent)")));
    return described;
}

std::unique_ptr<BoundedCredentialStore> boundedOver(const std::shared_ptr<BackendScript>& script,
                                                    std::chrono::milliseconds bound) {
    return std::make_unique<BoundedCredentialStore>(std::make_unique<ScriptedBackend>(script),
                                                    bound);
}

// Room for a loaded machine or a sanitizer build; still far below any real hang.
constexpr qint64 slackMs = 5000;
// Long enough to tell a wait for a stuck call from the bound and its slack, short enough to end a
// broken run; release() cuts it short in every run that works.
constexpr auto hang = 60s;

} // namespace

// Qt Test runs a slot ending in _data first to fill a table, then runs the slot of the same name
// once per row. Each run builds its own script or backend, so no state passes between rows.
class CredentialStoreTest : public QObject {
    Q_OBJECT

private slots:
    void cacheAsksTheBackendOncePerName_data();
    void cacheAsksTheBackendOncePerName();
    void cacheShowsWritesAndRemovesAtOnce_data();
    void cacheShowsWritesAndRemovesAtOnce();
    void cacheTakesALateAnswerUnlessTheNameChangedMeanwhile_data();
    void cacheTakesALateAnswerUnlessTheNameChangedMeanwhile();

    void boundedAnswersFromAQuickBackend();
    void boundedKeepsTheOrderOfCallsWithoutAwaitingWrites();
    void boundedFinishesQueuedWritesWhenDestroyed();
    void boundedTimesOutOneReadAndHandsItsAnswerOverLate();
    void boundedMakesAgainACallTheServiceDidNotAnswerInTime_data();
    void boundedMakesAgainACallTheServiceDidNotAnswerInTime();
    void boundedDropsAnAgainThatANewerChangeMakesMoot_data();
    void boundedDropsAnAgainThatANewerChangeMakesMoot();
    void boundedStopsAfterTheServiceFails_data();
    void boundedStopsAfterTheServiceFails();
    void boundedDestructionAbandonsAStuckCall_data();
    void boundedDestructionAbandonsAStuckCall();
};

void CredentialStoreTest::cacheAsksTheBackendOncePerName_data() {
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::newRow("present") << std::optional<QString>(QStringLiteral("token-a"));
    // Covers the memory of a missing secret: the cache must not ask again just because the first
    // answer was empty.
    QTest::newRow("absent") << std::optional<QString>();
}

void CredentialStoreTest::cacheAsksTheBackendOncePerName() {
    QFETCH(std::optional<QString>, stored);
    const QString name = QStringLiteral("dwex.authToken.v1.192.168.1.20:8080");
    const QString other = QStringLiteral("dwex.authToken.v1.192.168.1.21:8080");
    auto backend = std::make_unique<CountingStore>(true);
    if (stored)
        backend->secrets.write(name, *stored);
    // Moving the unique_ptr does not move the object it owns, so this reference stays good while
    // the cache keeps its backend.
    CountingStore& counted = *backend;
    CachedCredentialStore cache(std::move(backend));

    QCOMPARE(cache.read(name), stored);
    QCOMPARE(cache.read(name), stored);
    // A different name in between shows that the cache remembers more than the last name it was
    // asked for.
    QCOMPARE(cache.read(other), std::nullopt);
    QCOMPARE(cache.read(name), stored);

    QCOMPARE(counted.reads.value(name), 1);
    QCOMPARE(counted.reads.value(other), 1);
}

void CredentialStoreTest::cacheShowsWritesAndRemovesAtOnce_data() {
    QTest::addColumn<bool>("backendKeepsWrites");
    QTest::newRow("backend keeps writes") << true;
    QTest::newRow("backend loses writes") << false;
}

void CredentialStoreTest::cacheShowsWritesAndRemovesAtOnce() {
    QFETCH(bool, backendKeepsWrites);
    const QString known = QStringLiteral("dwex.authToken.v1.tv.local:8080");
    const QString unknown = QStringLiteral("dwex.authToken.v1.10.0.0.5:80");
    auto backend = std::make_unique<CountingStore>(backendKeepsWrites);
    backend->secrets.write(known, QStringLiteral("old"));
    CountingStore& counted = *backend;
    CachedCredentialStore cache(std::move(backend));
    // Loads "old" into the cache first, so the write below has to replace a remembered value and
    // not just fill a gap.
    QCOMPARE(cache.read(known), QStringLiteral("old"));

    cache.write(known, QStringLiteral("new"));
    cache.write(unknown, QStringLiteral("first"));
    QCOMPARE(cache.read(known), QStringLiteral("new"));
    QCOMPARE(cache.read(unknown), QStringLiteral("first"));
    // When writes are lost, the backend still holds "old" while the cache already answers "new".
    // This shows that the cache does not depend on the backend for what was just written.
    QCOMPARE(counted.secrets.read(known), backendKeepsWrites ? u"new"_qs : u"old"_qs);
    QCOMPARE(counted.secrets.read(unknown).has_value(), backendKeepsWrites);

    cache.remove(known);
    cache.remove(unknown);
    QCOMPARE(cache.read(known), std::nullopt);
    QCOMPARE(cache.read(unknown), std::nullopt);
    QCOMPARE(counted.secrets.read(known), std::nullopt);

    // The known name was asked for once, before the write. The unknown one was written before its
    // first read, and its removal is remembered too, so the backend is never asked for it.
    QCOMPARE(counted.reads.value(known), 1);
    QCOMPARE(counted.reads.value(unknown), 0);
}

// The backend answers the overdue read with token-a in each row. Only the unchanged row may show
// it; after a write or a remove it is older than what the cache knows and must be dropped.
void CredentialStoreTest::cacheTakesALateAnswerUnlessTheNameChangedMeanwhile_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("unchanged") << QString() << std::optional<QString>(QStringLiteral("token-a"));
    QTest::newRow("written") << QStringLiteral("write")
                             << std::optional<QString>(QStringLiteral("newer"));
    QTest::newRow("removed") << QStringLiteral("remove") << std::optional<QString>();
}

void CredentialStoreTest::cacheTakesALateAnswerUnlessTheNameChangedMeanwhile() {
    QFETCH(QString, meanwhile);
    QFETCH(std::optional<QString>, expected);
    const QString name = QStringLiteral("a");
    auto script = std::make_shared<BackendScript>();
    // The call would last 60 seconds against a bound of 200 ms, so the first read is sure to time
    // out before release().
    script->callDuration = hang;
    script->secrets.insert(name, QStringLiteral("token-a"));
    CachedCredentialStore cache(boundedOver(script, 200ms));

    QCOMPARE(cache.read(name), std::nullopt);
    // Still awaited: answered from memory, not asked again.
    QCOMPARE(cache.read(name), std::nullopt);
    if (meanwhile == u"write")
        cache.write(name, QStringLiteral("newer"));
    else if (meanwhile == u"remove")
        cache.remove(name);
    script->release();
    // Queued last, so its start shows that the read has answered.
    cache.write(QStringLiteral("z"), QStringLiteral("token-z"));
    QVERIFY(script->waitForCall(QStringLiteral("write z")));

    // The first read after the release takes in the late answer, and the second shows that the
    // result stays.
    QCOMPARE(cache.read(name), expected);
    QCOMPARE(cache.read(name), expected);
    QCOMPARE(script->recordedCalls().count(QStringLiteral("read a")), 1);
}

void CredentialStoreTest::boundedAnswersFromAQuickBackend() {
    auto script = std::make_shared<BackendScript>();
    script->secrets.insert(QStringLiteral("a"), QStringLiteral("token-a"));
    auto store = boundedOver(script, 5s);

    QCOMPARE(describe(store->read(QStringLiteral("a"))), QStringLiteral("token-a"));
    QCOMPARE(describe(store->read(QStringLiteral("b"))), QStringLiteral("(absent)"));
    QCOMPARE(describe(store->read(QStringLiteral("a"))), QStringLiteral("token-a"));
    // The second "read a" shows that this store remembers no answers; that is left to the cache.
    QCOMPARE(script->recordedCalls(), QStringList({"read a", "read b", "read a"}));
}

void CredentialStoreTest::boundedKeepsTheOrderOfCallsWithoutAwaitingWrites() {
    auto script = std::make_shared<BackendScript>();
    script->callDuration = hang;
    // The bound is as long as the hang on purpose. With a short one, a write that wrongly waited
    // could give up early and still pass the check below.
    auto store = boundedOver(script, hang);

    store->write(QStringLiteral("a"), QStringLiteral("token-a"));
    store->remove(QStringLiteral("b"));
    {
        // Both calls came back while the backend still hangs in the write.
        const std::lock_guard lock(script->mutex);
        QVERIFY(!script->secrets.contains(QStringLiteral("a")));
    }
    script->release();

    // The read is queued behind the write and the remove, so its answer also shows that the write
    // has been carried out by then.
    QCOMPARE(describe(store->read(QStringLiteral("a"))), QStringLiteral("token-a"));
    store->remove(QStringLiteral("a"));
    QCOMPARE(describe(store->read(QStringLiteral("a"))), QStringLiteral("(absent)"));
    QCOMPARE(script->recordedCalls(),
             QStringList({"write a", "remove b", "read a", "remove a", "read a"}));
}

void CredentialStoreTest::boundedFinishesQueuedWritesWhenDestroyed() {
    auto script = std::make_shared<BackendScript>();
    // Makes the two writes take about 200 ms together, so the store is destroyed while work is
    // still outstanding, yet well within the bound of 5 seconds.
    script->callDuration = 100ms;
    auto store = boundedOver(script, 5s);

    store->write(QStringLiteral("a"), QStringLiteral("token-a"));
    store->write(QStringLiteral("b"), QStringLiteral("token-b"));
    store.reset();

    QVERIFY(script->waitUntilDestroyed());
    QCOMPARE(script->secrets.value(QStringLiteral("a")), QStringLiteral("token-a"));
    QCOMPARE(script->secrets.value(QStringLiteral("b")), QStringLiteral("token-b"));
}

void CredentialStoreTest::boundedTimesOutOneReadAndHandsItsAnswerOverLate() {
    auto script = std::make_shared<BackendScript>();
    script->callDuration = hang;
    script->secrets.insert(QStringLiteral("a"), QStringLiteral("token-a"));
    // Wide enough to tell the two reads apart: the first waits the full 2 seconds, while the
    // second must return in clearly less even on a slow machine.
    constexpr auto bound = 2s;
    auto store = boundedOver(script, bound);

    QCOMPARE(describe(store->read(QStringLiteral("a"))), QStringLiteral("timed out"));
    // Queued behind the overdue read, another one would only time out as well: it does not wait.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(describe(store->read(QStringLiteral("b"))), QStringLiteral("timed out"));
    QCOMPARE_LT(timer.elapsed(), std::chrono::milliseconds(bound).count());
    store->write(QStringLiteral("c"), QStringLiteral("token-c"));
    store->remove(QStringLiteral("a"));
    // The backend still hangs in the first read, so neither answer exists yet.
    QCOMPARE(describe(store->takeLateAnswers()), QStringList());

    script->release();
    // This remove was queued last, so once it starts both reads have answered. It also comes after
    // the read of the same name, which is why that read still finds token-a.
    QVERIFY(script->waitForCall(QStringLiteral("remove a")));
    QCOMPARE(describe(store->takeLateAnswers()), QStringList({"a: token-a", "b: (absent)"}));
    // Taking the late answers empties the list, so each one is handed over once.
    QCOMPARE(describe(store->takeLateAnswers()), QStringList());

    // A time-out gives nothing up: the service answers the calls queued behind it, and the next.
    QCOMPARE(describe(store->read(QStringLiteral("c"))), QStringLiteral("token-c"));
    store.reset();
    QVERIFY(script->waitUntilDestroyed());
    // The read of b is in the list although its caller got "timed out" at once: giving up the wait
    // does not take the call out of the queue.
    QCOMPARE(script->calls, QStringList({"read a", "read b", "write c", "remove a", "read c"}));
    QVERIFY(!script->secrets.contains(QStringLiteral("a")));
}

void CredentialStoreTest::boundedMakesAgainACallTheServiceDidNotAnswerInTime_data() {
    QTest::addColumn<QString>("call");
    QTest::newRow("read") << QStringLiteral("read");
    QTest::newRow("write") << QStringLiteral("write");
    QTest::newRow("remove") << QStringLiteral("remove");
}

void CredentialStoreTest::boundedMakesAgainACallTheServiceDidNotAnswerInTime() {
    QFETCH(QString, call);
    auto script = std::make_shared<BackendScript>();
    // The first call answers TimedOut and the second Answered, both without delay. This is the
    // service's own time-out and not the store's bound, so the read below still gets "old" from
    // the second attempt.
    script->timeOuts = 1;
    script->secrets.insert(QStringLiteral("a"), QStringLiteral("old"));
    auto store = boundedOver(script, 5s);

    if (call == u"read")
        QCOMPARE(describe(store->read(QStringLiteral("a"))), QStringLiteral("old"));
    else if (call == u"write")
        store->write(QStringLiteral("a"), QStringLiteral("new"));
    else
        store->remove(QStringLiteral("a"));
    // The write to z is queued only after the second attempt has begun, which fixes the expected
    // order of the three calls.
    QVERIFY(script->waitForCall(call + QStringLiteral(" a"), 2));
    store->write(QStringLiteral("z"), QStringLiteral("token-z"));
    store.reset();

    QVERIFY(script->waitUntilDestroyed());
    const QString made = call + QStringLiteral(" a");
    QCOMPARE(script->calls, QStringList({made, made, "write z"}));
    // The write leaves "new", the read leaves "old" untouched, and the remove leaves no entry, for
    // which value() gives an empty string.
    QCOMPARE(script->secrets.value(QStringLiteral("a")), call == u"write"  ? u"new"_qs
                                                         : call == u"read" ? u"old"_qs
                                                                           : QString());
    QCOMPARE(script->secrets.value(QStringLiteral("z")), QStringLiteral("token-z"));
}

void CredentialStoreTest::boundedDropsAnAgainThatANewerChangeMakesMoot_data() {
    QTest::addColumn<bool>("newerIsWrite");
    QTest::newRow("newer write") << true;
    QTest::newRow("newer remove") << false;
}

void CredentialStoreTest::boundedDropsAnAgainThatANewerChangeMakesMoot() {
    QFETCH(bool, newerIsWrite);
    auto script = std::make_shared<BackendScript>();
    // Holds the first write in the backend until the newer change is queued. Without this, the
    // repeat could run before there is anything to replace it.
    script->callDuration = hang;
    script->timeOuts = 1;
    auto store = boundedOver(script, 5s);

    store->write(QStringLiteral("a"), QStringLiteral("older"));
    QVERIFY(script->waitForCall(QStringLiteral("write a")));
    if (newerIsWrite)
        store->write(QStringLiteral("a"), QStringLiteral("newer"));
    else
        store->remove(QStringLiteral("a"));
    script->release();
    store.reset();

    QVERIFY(script->waitUntilDestroyed());
    // The older write, which timed out and stored nothing, and then the newer change. A third call
    // would mean that the older write was repeated, and a repeat made after the newer change would
    // bring "older" back.
    QCOMPARE(script->calls.size(), 2);
    QCOMPARE(script->secrets.value(QStringLiteral("a")), newerIsWrite ? u"newer"_qs : QString());
}

void CredentialStoreTest::boundedStopsAfterTheServiceFails_data() {
    QTest::addColumn<QString>("failingCall");
    QTest::newRow("read") << QStringLiteral("read");
    QTest::newRow("write") << QStringLiteral("write");
    QTest::newRow("remove") << QStringLiteral("remove");
}

void CredentialStoreTest::boundedStopsAfterTheServiceFails() {
    QFETCH(QString, failingCall);
    auto script = std::make_shared<BackendScript>();
    // Unlike a time-out, this status must not lead to a repeat: the store is expected to make no
    // further calls after the first such answer.
    script->status = Status::Unavailable;
    script->secrets.insert(QStringLiteral("a"), QStringLiteral("token-a"));
    auto store = boundedOver(script, 5s);

    // The remove is aimed at b, so token-a stays stored for a. The "(absent)" below then comes
    // from the failure and not from the removal.
    if (failingCall == u"read")
        QCOMPARE(describe(store->read(QStringLiteral("a"))), QStringLiteral("(absent)"));
    else if (failingCall == u"write")
        store->write(QStringLiteral("a"), QStringLiteral("token-a"));
    else
        store->remove(QStringLiteral("b"));
    QCOMPARE(describe(store->read(QStringLiteral("a"))), QStringLiteral("(absent)"));
    store->write(QStringLiteral("c"), QStringLiteral("token-c"));
    store.reset();

    QVERIFY(script->waitUntilDestroyed());
    // Neither the second read nor the write of c may reach the backend, so the log holds just the
    // call that failed.
    QCOMPARE(script->calls.size(), 1);
    QVERIFY(script->calls.first().startsWith(failingCall));
}

void CredentialStoreTest::boundedDestructionAbandonsAStuckCall_data() {
    QTest::addColumn<bool>("stuckInRead");
    QTest::newRow("stuck in a read that timed out") << true;
    QTest::newRow("stuck in a queued write") << false;
}

void CredentialStoreTest::boundedDestructionAbandonsAStuckCall() {
    QFETCH(bool, stuckInRead);
    // Makes the limit for the destruction 200 + 5000 = 5200 ms, far below the 60 seconds it would
    // take to wait for the stuck call to end.
    constexpr auto bound = 200ms;
    auto script = std::make_shared<BackendScript>();
    script->callDuration = hang;
    auto store = boundedOver(script, bound);
    if (stuckInRead)
        QCOMPARE(describe(store->read(QStringLiteral("a"))), QStringLiteral("timed out"));
    else
        store->write(QStringLiteral("a"), QStringLiteral("token-a"));

    QElapsedTimer destruction;
    destruction.start();
    store.reset();
    QCOMPARE_LT(destruction.elapsed(), bound.count() + slackMs);

    // The backend is still inside its call after the store is gone. Releasing it lets the worker
    // finish and destroy the backend, which the last check waits for.
    script->release();
    QVERIFY(script->waitUntilDestroyed());
}

QTEST_GUILESS_MAIN(CredentialStoreTest)

#include "test_credential_store.moc"
