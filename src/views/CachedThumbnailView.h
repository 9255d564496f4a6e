#pragma once

#include <QUrl>
#include <QWidget>
#include <optional>

// The 120 x 68 picture of a video, fetched from the TV and kept in a cache that
// every row shares. It loads when its address changes and when it is shown, so
// that only rows on screen send requests.
class CachedThumbnailView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 68;

    explicit CachedThumbnailView(QWidget* parent = nullptr);

    void setURL(const std::optional<QUrl>& url);

private:
    std::optional<QUrl> url_;
};
