/*
 * Keeps decoded pictures in one process-wide QCache, keyed by encoded address and charged by their
 * size in bytes.
 */
#include "views/ThumbnailCache.h"

#include <QCache>
#include <QString>

namespace {

QCache<QString, QImage>& pictures() {
    static QCache<QString, QImage> cache(ThumbnailCache::kMaxBytes);
    return cache;
}

QString keyOf(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

std::optional<QImage> ThumbnailCache::find(const QUrl& url) {
    // Copied out, because a later insert may evict and delete the cached object.
    if (const QImage* picture = pictures().object(keyOf(url)))
        return *picture;
    return std::nullopt;
}

void ThumbnailCache::insert(const QUrl& url, const QImage& image) {
    pictures().insert(keyOf(url), new QImage(image), image.sizeInBytes());
}
