/*
 * Drives one thumbnail from address to picture: load() tries the cache, then starts a fetch, whose
 * end leads to show() or scheduleRetry(). A retry's wait ends in load() again, so the cache is
 * asked before each new request. A fetch or a wait belongs to the current address, and switchTo()
 * drops both before it takes the next one.
 */
#include "views/ThumbnailLoader.h"

#include "views/ThumbnailCache.h"
#include "views/ThumbnailFetch.h"

#include <QTimer>
#include <algorithm>

namespace {

std::unique_ptr<QObject> startTimedWait(std::chrono::milliseconds delay,
                                        std::function<void()> elapsed) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, std::move(elapsed));
    timer->start(delay);
    return timer;
}

} // namespace

// Retry 1 waits 600 + 300 = 900 ms, retry 2 waits 1200 ms, and from retry 8 on it stays at 3000
// ms.
std::chrono::milliseconds ThumbnailLoader::retryDelay(int retry) {
    return std::chrono::milliseconds(600 + 300 * std::clamp(retry, 1, 8));
}

ThumbnailLoader::ThumbnailLoader(QSize cover, QObject* parent)
    : QObject(parent), cover_(cover), timings_{.startWait = startTimedWait} {}

ThumbnailLoader::~ThumbnailLoader() = default;

void ThumbnailLoader::setTimings(Timings timings) {
    timings_ = std::move(timings);
}

void ThumbnailLoader::load(const std::optional<QUrl>& url) {
    if (url != currentURL_)
        switchTo(url);
    else if (image_ || fetch_)
        return;
    if (!url)
        return;
    if (const std::optional<QImage> cached = ThumbnailCache::find(*url)) {
        show(*cached);
        return;
    }
    // A pending retry stays: should this attempt fail too, it is counted as usual.
    startFetch(*url);
}

void ThumbnailLoader::switchTo(const std::optional<QUrl>& url) {
    // An abandoned fetch emits nothing, so its handlers will not clear fetch_; it has to be done
    // here.
    if (fetch_) {
        fetch_->abandon();
        fetch_ = nullptr;
    }
    retryWait_.reset();
    retryAttemptCount_ = 0;
    currentURL_ = url;
    if (image_) {
        image_.reset();
        emit imageChanged();
    }
}

void ThumbnailLoader::show(const QImage& picture) {
    retryWait_.reset();
    retryAttemptCount_ = 0;
    image_ = picture;
    emit imageChanged();
}

void ThumbnailLoader::startFetch(const QUrl& url) {
    auto* fetch = new ThumbnailFetch(url, cover_, timings_.transferTimeout, this);
    connect(fetch, &ThumbnailFetch::loaded, this, [this](const QImage& picture) {
        fetch_ = nullptr;
        show(picture);
    });
    connect(fetch, &ThumbnailFetch::failed, this, [this, url] {
        fetch_ = nullptr;
        scheduleRetry(url);
    });
    fetch_ = fetch;
}

void ThumbnailLoader::scheduleRetry(const QUrl& url) {
    // The first attempt is not counted, so an address that keeps failing gets 1 + 45 attempts
    // before the waits stop.
    if (currentURL_ != url || image_ || retryAttemptCount_ >= kMaxRetries)
        return;
    ++retryAttemptCount_;
    // The assignment destroys a wait still pending from an earlier failure, so one at most
    // remains.
    retryWait_ = timings_.startWait(retryDelay(retryAttemptCount_),
                                    [this, url] { retryWhenStillWanted(url); });
}

void ThumbnailLoader::retryWhenStillWanted(const QUrl& url) {
    // Must come before load(): a cached picture leads to show(), whose reset would delete the
    // timer while it is still emitting. If another load() has begun a fetch meanwhile, this one
    // returns early.
    forgetRetry();
    if (currentURL_ == url && !image_)
        load(url);
}

// Runs inside the wait's own signal, which is why the wait goes later.
void ThumbnailLoader::forgetRetry() {
    if (retryWait_)
        retryWait_.release()->deleteLater();
}
