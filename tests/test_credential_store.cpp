#include "client/BoundedCredentialStore.h"
#include "client/CachedCredentialStore.h"
#include "client/MemoryCredentialStore.h"

#include <QElapsedTimer>
#include <QTest>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using Status = BlockingCredentialBackend::Status;

template <> char* QTest::toString(const std::optional<QString>& secret) {
    return secret ? QTest::toString(*secret) : qstrdup("(absent)");
}

namespace {

// A backend for the cache that counts how often each name is asked for and may lose every
// write, as a keyring that is not there does.
class CountingStore : public CredentialStore {
public:
    explicit CountingStore(bool keepsWrites) : keepsWrites_(keepsWrites) {}

    std::optional<QString> read(const QString& entryName) override {
        ++reads[entryName];
        return secrets.read(entryName);
    }
    void write(const QString& entryName, const QString& secret) override {
        if (keepsWrites_)
            secrets.write(entryName, secret);
    }
    void remove(const QString& entryName) override { secrets.remove(entryName); }

    MemoryCredentialStore secrets;
    QHash<QString, int> reads;

private:
    bool keepsWrites_;
};

// What a scripted backend does and what it was asked, shared between the test and the worker
// thread that owns the backend.
struct BackendScript {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::milliseconds callDuration{0}; // cut short by release()
    bool released = false;
    Status status = Status::Answered;
    QHash<QString, QString> secrets;
    QStringList calls;
    bool destroyed = false;

    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    bool waitUntilDestroyed() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [this] { return destroyed; });
    }

    QStringList recordedCalls() {
        const std::lock_guard lock(mutex);
        return calls;
    }
};

class ScriptedBackend : public BlockingCredentialBackend {
public:
    explicit ScriptedBackend(std::shared_ptr<BackendScript> script) : script_(std::move(script)) {}

    ~ScriptedBackend() override {
        const std::lock_guard lock(script_->mutex);
        script_->destroyed = true;
        script_->changed.notify_all();
    }

    Lookup read(const QString& entryName) override {
        auto lock = call(QStringLiteral("read ") + entryName);
        const auto found = script_->secrets.constFind(entryName);
        if (found == script_->secrets.constEnd())
            return {.status = script_->status};
        return {.status = script_->status, .secret = *found};
    }

    Status write(const QString& entryName, const QString& secret) override {
        auto lock = call(QStringLiteral("write ") + entryName);
        script_->secrets.insert(entryName, secret);
        return script_->status;
    }

    Status remove(const QString& entryName) override {
        auto lock = call(QStringLiteral("remove ") + entryName);
        script_->secrets.remove(entryName);
        return script_->status;
    }

private:
    std::unique_lock<std::mutex> call(const QString& description) {
        std::unique_lock lock(script_->mutex);
        script_->calls.append(description);
        script_->changed.wait_for(lock, script_->callDuration,
                                  [this] { return script_->released; });
        return lock;
    }

    std::shared_ptr<BackendScript> script_;
};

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

class CredentialStoreTest : public QObject {
    Q_OBJECT

private slots:
    void cacheAsksTheBackendOncePerName_data();
    void cacheAsksTheBackendOncePerName();
    void cacheShowsWritesAndRemovesAtOnce_data();
    void cacheShowsWritesAndRemovesAtOnce();

    void boundedAnswersFromAQuickBackend();
    void boundedKeepsTheOrderOfCallsWithoutAwaitingWrites();
    void boundedFinishesQueuedWritesWhenDestroyed();
    void boundedCountsAHungReadAsAbsentFromThenOn();
    void boundedStopsAfterTheServiceFails_data();
    void boundedStopsAfterTheServiceFails();
    void boundedDestructionAbandonsAStuckCall_data();
    void boundedDestructionAbandonsAStuckCall();
};

void CredentialStoreTest::cacheAsksTheBackendOncePerName_data() {
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::newRow("present") << std::optional<QString>(QStringLiteral("token-a"));
    QTest::newRow("absent") << std::optional<QString>();
}

void CredentialStoreTest::cacheAsksTheBackendOncePerName() {
    QFETCH(std::optional<QString>, stored);
    const QString name = QStringLiteral("dwex.authToken.v1.192.168.1.20:8080");
    const QString other = QStringLiteral("dwex.authToken.v1.192.168.1.21:8080");
    auto backend = std::make_unique<CountingStore>(true);
    if (stored)
        backend->secrets.write(name, *stored);
    CountingStore& counted = *backend;
    CachedCredentialStore cache(std::move(backend));

    QCOMPARE(cache.read(name), stored);
    QCOMPARE(cache.read(name), stored);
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
    QCOMPARE(cache.read(known), QStringLiteral("old"));

    cache.write(known, QStringLiteral("new"));
    cache.write(unknown, QStringLiteral("first"));
    QCOMPARE(cache.read(known), QStringLiteral("new"));
    QCOMPARE(cache.read(unknown), QStringLiteral("first"));
    QCOMPARE(counted.secrets.read(known), backendKeepsWrites ? u"new"_qs : u"old"_qs);
    QCOMPARE(counted.secrets.read(unknown).has_value(), backendKeepsWrites);

    cache.remove(known);
    cache.remove(unknown);
    QCOMPARE(cache.read(known), std::nullopt);
    QCOMPARE(cache.read(unknown), std::nullopt);
    QCOMPARE(counted.secrets.read(known), std::nullopt);

    QCOMPARE(counted.reads.value(known), 1);
    QCOMPARE(counted.reads.value(unknown), 0);
}

void CredentialStoreTest::boundedAnswersFromAQuickBackend() {
    auto script = std::make_shared<BackendScript>();
    script->secrets.insert(QStringLiteral("a"), QStringLiteral("token-a"));
    auto store = boundedOver(script, 5s);

    QCOMPARE(store->read(QStringLiteral("a")), QStringLiteral("token-a"));
    QCOMPARE(store->read(QStringLiteral("b")), std::nullopt);
    QCOMPARE(store->read(QStringLiteral("a")), QStringLiteral("token-a"));
    QCOMPARE(script->recordedCalls(), QStringList({"read a", "read b", "read a"}));
}

void CredentialStoreTest::boundedKeepsTheOrderOfCallsWithoutAwaitingWrites() {
    auto script = std::make_shared<BackendScript>();
    script->callDuration = hang;
    auto store = boundedOver(script, hang);

    store->write(QStringLiteral("a"), QStringLiteral("token-a"));
    store->remove(QStringLiteral("b"));
    {
        // Both calls came back while the backend still hangs in the write.
        const std::lock_guard lock(script->mutex);
        QVERIFY(!script->secrets.contains(QStringLiteral("a")));
    }
    script->release();

    QCOMPARE(store->read(QStringLiteral("a")), QStringLiteral("token-a"));
    store->remove(QStringLiteral("a"));
    QCOMPARE(store->read(QStringLiteral("a")), std::nullopt);
    QCOMPARE(script->recordedCalls(),
             QStringList({"write a", "remove b", "read a", "remove a", "read a"}));
}

void CredentialStoreTest::boundedFinishesQueuedWritesWhenDestroyed() {
    auto script = std::make_shared<BackendScript>();
    script->callDuration = 100ms;
    auto store = boundedOver(script, 5s);

    store->write(QStringLiteral("a"), QStringLiteral("token-a"));
    store->write(QStringLiteral("b"), QStringLiteral("token-b"));
    store.reset();

    QVERIFY(script->waitUntilDestroyed());
    QCOMPARE(script->secrets.value(QStringLiteral("a")), QStringLiteral("token-a"));
    QCOMPARE(script->secrets.value(QStringLiteral("b")), QStringLiteral("token-b"));
}

void CredentialStoreTest::boundedCountsAHungReadAsAbsentFromThenOn() {
    auto script = std::make_shared<BackendScript>();
    script->callDuration = hang;
    script->secrets.insert(QStringLiteral("a"), QStringLiteral("token-a"));
    auto store = boundedOver(script, 200ms);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(store->read(QStringLiteral("a")), std::nullopt);
    QCOMPARE_GE(timer.elapsed(), 200);
    QCOMPARE_LT(timer.elapsed(), 200 + slackMs);

    timer.restart();
    QCOMPARE(store->read(QStringLiteral("a")), std::nullopt);
    store->write(QStringLiteral("c"), QStringLiteral("token-c"));
    store->remove(QStringLiteral("a"));
    store.reset();
    QCOMPARE_LT(timer.elapsed(), slackMs);

    // The abandoned worker gets its answer late, then frees the backend without calling it again.
    script->release();
    QVERIFY(script->waitUntilDestroyed());
    QCOMPARE(script->calls, QStringList({"read a"}));
    QCOMPARE(script->secrets.value(QStringLiteral("a")), QStringLiteral("token-a"));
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
    script->status = Status::Unavailable;
    script->secrets.insert(QStringLiteral("a"), QStringLiteral("token-a"));
    auto store = boundedOver(script, 5s);

    if (failingCall == u"read")
        QCOMPARE(store->read(QStringLiteral("a")), std::nullopt);
    else if (failingCall == u"write")
        store->write(QStringLiteral("a"), QStringLiteral("token-a"));
    else
        store->remove(QStringLiteral("b"));
    QCOMPARE(store->read(QStringLiteral("a")), std::nullopt);
    store->write(QStringLiteral("c"), QStringLiteral("token-c"));
    store.reset();

    QVERIFY(script->waitUntilDestroyed());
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
    constexpr auto bound = 200ms;
    auto script = std::make_shared<BackendScript>();
    script->callDuration = hang;
    auto store = boundedOver(script, bound);
    if (stuckInRead)
        QCOMPARE(store->read(QStringLiteral("a")), std::nullopt);
    else
        store->write(QStringLiteral("a"), QStringLiteral("token-a"));

    QElapsedTimer destruction;
    destruction.start();
    store.reset();
    QCOMPARE_LT(destruction.elapsed(), bound.count() + slackMs);

    script->release();
    QVERIFY(script->waitUntilDestroyed());
}

QTEST_GUILESS_MAIN(CredentialStoreTest)

#include "test_credential_store.moc"
