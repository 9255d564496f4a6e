/*
 * Builds media replies by turning a Range header into an offset and length over a reader of the
 * full body. forFile() wraps a file in such a reader and hands it to forBody(), which asks
 * parseRange() for a range and replies with either that slice or everything.
 */
#include "RangeReply.h"

#include <QFile>
#include <memory>
#include <optional>

namespace {

struct ByteRange {
    qint64 first = 0;
    qint64 last = 0;
};

// Checking the digits first refuses signs and blanks that toLongLong() would accept; after that,
// `ok` is false only on overflow.
std::optional<qint64> parseOffset(QByteArrayView text) {
    if (text.isEmpty())
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// One range of "bytes=first-last", "bytes=first-" or "bytes=-suffix" inside a body of `size`
// bytes; lists of ranges and anything unsatisfiable are none.
std::optional<ByteRange> parseRange(const QByteArray& header, qint64 size) {
    const QByteArray prefix = "bytes=";
    const QByteArray rangeSet = header.trimmed();
    if (!rangeSet.startsWith(prefix) || rangeSet.contains(','))
        return std::nullopt;
    const QByteArrayView range = QByteArrayView(rangeSet).sliced(prefix.size());
    const qsizetype dash = range.indexOf('-');
    if (dash < 0 || size == 0)
        return std::nullopt;
    const auto first = parseOffset(range.first(dash));
    const auto last = parseOffset(range.sliced(dash + 1));
    if (!first) {
        if (!last || *last == 0)
            return std::nullopt;
        // A suffix counts from the end: of 100 bytes, "-30" gives 70 to 99, and "-500" is held at
        // 0 to give the whole body.
        return ByteRange{std::max<qint64>(0, size - *last), size - 1};
    }
    if (*first >= size || (last && *last < *first))
        return std::nullopt;
    // `last` is inclusive and held inside the body: "90-200" of 100 bytes gives 90 to 99.
    return ByteRange{*first, last ? std::min(*last, size - 1) : size - 1};
}

} // namespace

FakeReply RangeReply::forBody(const RecordedRequest& request, qint64 size,
                              FakeReply::BodyReader reader, Mode mode) {
    const QByteArray rangeHeader = request.header("Range");
    const auto range = mode == Mode::HonourRange && !rangeHeader.isNull()
                           ? parseRange(rangeHeader, size)
                           : std::nullopt;
    if (!range) {
        return FakeReply::streamed(size, std::move(reader))
            .withHeader("Content-Type", "application/octet-stream")
            .withHeader("Accept-Ranges", mode == Mode::HonourRange ? "bytes" : "none");
    }
    // For 70 to 99 of 100 bytes, the length is 30 and the header reads "bytes 70-99/100". The
    // reply counts its offsets from zero, so the wrapped reader adds `first`.
    const qint64 first = range->first;
    const qint64 length = range->last - first + 1;
    const QByteArray contentRange = "bytes " + QByteArray::number(first) + "-" +
                                    QByteArray::number(range->last) + "/" +
                                    QByteArray::number(size);
    return FakeReply::streamed(
               length,
               [reader = std::move(reader), first](qint64 offset, qint64 count) {
                   return reader(first + offset, count);
               },
               206)
        .withHeader("Content-Type", "application/octet-stream")
        .withHeader("Accept-Ranges", "bytes")
        .withHeader("Content-Range", contentRange);
}

FakeReply RangeReply::forFile(const RecordedRequest& request, const QString& path, Mode mode) {
    // Shared because the reader outlives this call; the file stays open as long as a copy of the
    // reader exists.
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return FakeReply::empty(404);
    // Taken once, so bytes added to the file later do not change the promised length.
    const qint64 size = file->size();
    auto reader = [file](qint64 offset, qint64 length) {
        // Each call seeks for itself and does not depend on where the previous read ended. A
        // failed seek still returns `length` bytes, all zero.
        if (!file->seek(offset))
            return QByteArray(length, '\0');
        QByteArray bytes = file->read(length);
        // A file that shrank while it was sent still fills the promised length.
        bytes.resize(length, '\0');
        return bytes;
    };
    return forBody(request, size, std::move(reader), mode);
}
