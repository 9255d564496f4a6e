#pragma once

#include <QImage>
#include <QUrl>
#include <QtGlobal>
#include <optional>

// The thumbnails loaded so far, shared by every view of the process and kept under the whole
// address, query included, so that a picture loaded once shows at once in every later row.
// It is bounded by the pictures' bytes: a renewed token gives every thumbnail a new address,
// and the entries under the old ones then make way, the least recently used first.
// Main thread only.
class ThumbnailCache {
public:
    static constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;

    static std::optional<QImage> find(const QUrl& url);
    // A picture larger than the whole cache is not kept.
    static void insert(const QUrl& url, const QImage& image);
};
