#include "views/CachedThumbnailView.h"

CachedThumbnailView::CachedThumbnailView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
}

void CachedThumbnailView::setURL(const std::optional<QUrl>& url) {
    url_ = url;
}
