#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ThumbnailFetch;

// Fetches the picture of one thumbnail view: from the process's cache when it holds the
// address, else from the TV, and while the TV does not deliver it (a fresh upload has no
// thumbnail yet) again after growing waits, up to kMaxRetries times per address. Once those
// are used up, each later load of the same address makes one attempt more. A new address
// starts over.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRetries = 45;

    struct Timings {
        // Starts the wait before a retry and returns it: `elapsed` runs once when the wait is
        // over, unless the wait has been destroyed before. A QTimer unless a test turns the
        // clock itself.
        using WaitStarter = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds delay,
                                                                   std::function<void()> elapsed)>;

        // A request that moves no bytes for this long fails.
        std::chrono::milliseconds transferTimeout{20000};
        WaitStarter startWait;
    };

    // The wait before retry number `retry` (from 1): 0.9 s, growing by 0.3 s up to 3 s.
    static std::chrono::milliseconds retryDelay(int retry);

    // `cover` is the smallest size a picture is decoded to.
    explicit ThumbnailLoader(QSize cover, QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    void setTimings(Timings timings);

    // Shows the picture of `url`, or none for none. For the address it already has, it does
    // nothing while it shows a picture or fetches one.
    void load(const std::optional<QUrl>& url);

    const std::optional<QImage>& image() const { return image_; }
    int retryAttemptCount() const { return retryAttemptCount_; }
    bool isFetching() const { return !fetch_.isNull(); }
    bool isRetryPending() const { return retryWait_ != nullptr; }

signals:
    void imageChanged();

private:
    void switchTo(const std::optional<QUrl>& url);
    void show(const QImage& picture);
    void startFetch(const QUrl& url);
    void scheduleRetry(const QUrl& url);
    void retryWhenStillWanted(const QUrl& url);
    void forgetRetry();

    QSize cover_;
    Timings timings_;
    std::optional<QImage> image_;
    std::optional<QUrl> currentURL_;
    QPointer<ThumbnailFetch> fetch_;
    std::unique_ptr<QObject> retryWait_;
    int retryAttemptCount_ = 0;
};
