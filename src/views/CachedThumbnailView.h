#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>
#include <optional>

class ThumbnailLoader;

// The 120 x 68 picture of a video, fetched from the TV and kept in a cache that
// every row shares. It loads when its address changes and when it is shown, so
// that only rows on screen send requests. Setting the address it already has
// changes nothing: a retry that is due stays due.
class CachedThumbnailView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 68;
    static constexpr qreal kCornerRadius = 8;

    explicit CachedThumbnailView(QWidget* parent = nullptr);

    void setURL(const std::optional<QUrl>& url);

    ThumbnailLoader& loader() const { return *loader_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the face was drawn from.
    struct FaceKey {
        qint64 picture = 0; // its cache key; 0 for the placeholder
        QSize size;
        qreal ratio = 0;
        QRgb symbolColour = 0;

        friend bool operator==(const FaceKey&, const FaceKey&) = default;
    };

    QImage drawnFace(const std::optional<QImage>& picture) const;
    void paintPicture(QPainter& painter, const QImage& picture) const;
    void paintPlaceholder(QPainter& painter) const;

    std::optional<QUrl> url_;
    ThumbnailLoader* loader_;
    QImage face_;
    std::optional<FaceKey> faceKey_;
};
