#include "views/CachedThumbnailView.h"

#include "views/Icons.h"
#include "views/TextStyle.h"
#include "views/ThumbnailLoader.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Pictures are decoded to cover the view at twice its size, for screens that scale by two.
constexpr int kDecodedScale = 2;
constexpr int kSymbolSize = 20;

QPainterPath roundedFrame(QSizeF size) {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(QPointF(), size), CachedThumbnailView::kCornerRadius,
                         CachedThumbnailView::kCornerRadius);
    return frame;
}

// The middle part of the picture that has the frame's shape: scaled to fill, the overflow cut.
QRectF filledPart(QSizeF picture, QSizeF frame) {
    const qreal scale =
        std::max(frame.width() / picture.width(), frame.height() / picture.height());
    const QSizeF part = frame / scale;
    return QRectF(
        QPointF((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 2),
        part);
}

QColor placeholderFill() {
    QColor gray(Qt::gray);
    gray.setAlphaF(0.2f);
    return gray;
}

} // namespace

CachedThumbnailView::CachedThumbnailView(QWidget* parent)
    : QWidget(parent), loader_(new ThumbnailLoader(QSize(kWidth, kHeight) * kDecodedScale, this)) {
    setFixedSize(kWidth, kHeight);
    connect(loader_, &ThumbnailLoader::imageChanged, this, qOverload<>(&QWidget::update));
}

void CachedThumbnailView::setURL(const std::optional<QUrl>& url) {
    if (url == url_)
        return;
    url_ = url;
    if (isVisible())
        loader_->load(url_);
}

void CachedThumbnailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loader_->load(url_);
}

// The view's face is drawn once into an image of its own and painted from
// there: its round frame is an antialiased path and a picture is masked into
// it, which together cost a row more than all its other drawing.
void CachedThumbnailView::paintEvent(QPaintEvent*) {
    const std::optional<QImage>& picture = loader_->image();
    const FaceKey key{picture ? picture->cacheKey() : 0, size(), devicePixelRatioF(),
                      secondaryColor(palette()).rgba()};
    if (key != faceKey_) {
        face_ = drawnFace(picture);
        faceKey_ = key;
    }
    QPainter(this).drawImage(QPointF(), face_);
}

QImage CachedThumbnailView::drawnFace(const std::optional<QImage>& picture) const {
    const qreal ratio = devicePixelRatioF();
    QImage face(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (picture)
        paintPicture(painter, *picture);
    else
        paintPlaceholder(painter);
    return face;
}

// Drawn through a mask rather than a clip, which Qt would leave with jagged corners.
void CachedThumbnailView::paintPicture(QPainter& painter, const QImage& picture) const {
    painter.fillPath(roundedFrame(size()), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(QRectF(rect()), picture, filledPart(picture.size(), size()));
}

void CachedThumbnailView::paintPlaceholder(QPainter& painter) const {
    painter.fillPath(roundedFrame(size()), placeholderFill());
    QRect symbolArea(0, 0, kSymbolSize, kSymbolSize);
    symbolArea.moveCenter(rect().center());
    icons::tinted(icons::symbol(icons::Symbol::FilmFill), secondaryColor(palette()))
        .paint(&painter, symbolArea);
}
