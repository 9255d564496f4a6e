/*
 * Builds the reply values that a connection later plays out. The factories start from a default
 * HTTP reply and set what differs, and the setters copy the reply and change the copy, so one
 * value can serve as the base of several. A body is either held bytes or a reader with a declared
 * size, and a set reader wins in bodySize() and readBody(). Nothing is sent here: delay, pace,
 * chunking and truncation are only recorded for the code that writes the reply.
 */
#include "FakeReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstring>
#include <utility>

namespace {

const QByteArray jsonContentType = "application/json";
const QByteArray textContentType = "text/plain; charset=utf-8";

// A prime period, so that a range read from a wrong offset rarely matches by chance.
constexpr int generatedPatternPeriod = 251;

QByteArray compactJson(const QJsonValue& value) {
    // QJsonDocument holds only objects and arrays; wrapping lets scalars and null through too.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strips the array's brackets: 5 is written as [5], 3 bytes, and mid(1, 1) leaves 5; null is
    // written as [null], and mid(1, 4) leaves null.
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray standardReasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 507:
        return "Insufficient Storage";
    default:
        // A status outside the table, such as 299, still gets a phrase that is not empty.
        return "Status";
    }
}

} // namespace

FakeReply FakeReply::json(const QJsonValue& value, int status) {
    return json(compactJson(value), status);
}

FakeReply FakeReply::json(const QByteArray& bytes, int status) {
    FakeReply reply = empty(status).withBody(bytes);
    // Kept apart from headers_, so that a Content-Type added through withHeader() can take its
    // place instead of being a second one.
    reply.contentType_ = jsonContentType;
    return reply;
}

FakeReply FakeReply::text(const QString& text, int status) {
    FakeReply reply = empty(status).withBody(text.toUtf8());
    reply.contentType_ = textContentType;
    return reply;
}

FakeReply FakeReply::empty(int status) {
    FakeReply reply;
    reply.status_ = status;
    return reply;
}

FakeReply FakeReply::raw(const QByteArray& bytes) {
    FakeReply reply;
    reply.kind_ = Kind::Raw;
    // Shares the field of an ordinary body; rawBytes() reads it back, and the kind tells the two
    // uses apart.
    reply.body_ = bytes;
    return reply;
}

FakeReply FakeReply::stall() {
    FakeReply reply;
    reply.kind_ = Kind::Stall;
    return reply;
}

FakeReply FakeReply::closeWithoutReply() {
    FakeReply reply;
    reply.kind_ = Kind::CloseWithoutReply;
    return reply;
}

FakeReply FakeReply::generated(qint64 size, int status) {
    return streamed(size, &FakeReply::generatedBytes, status);
}

// The reader is kept in the reply and in each copy of it, so whatever it captures must live as
// long as any of them. An empty reader counts as no reader, which leaves a body of 0 bytes.
FakeReply FakeReply::streamed(qint64 size, BodyReader reader, int status) {
    FakeReply reply = empty(status);
    reply.streamedSize_ = size;
    reply.reader_ = std::move(reader);
    return reply;
}

// Byte n of the body is n modulo 251, whatever piece it is read in. With offset 250 and length 4,
// phase is 250, the first run copies 1 byte (250), and the next starts at phase 0 and copies 0, 1,
// 2. The offset must not be negative, since the remainder would then point before the pattern.
QByteArray FakeReply::generatedBytes(qint64 offset, qint64 length) {
    static const QByteArray period = [] {
        QByteArray bytes(generatedPatternPeriod, Qt::Uninitialized);
        for (int i = 0; i < generatedPatternPeriod; ++i)
            bytes[i] = static_cast<char>(i);
        return bytes;
    }();
    QByteArray bytes(length, Qt::Uninitialized);
    char* out = bytes.data();
    qint64 written = 0;
    qint64 phase = offset % generatedPatternPeriod;
    while (written < length) {
        const qint64 run = qMin(generatedPatternPeriod - phase, length - written);
        std::memcpy(out + written, period.constData() + phase, run);
        written += run;
        phase = 0;
    }
    return bytes;
}

FakeReply FakeReply::withStatus(int status, const QByteArray& reasonPhrase) const {
    FakeReply reply = *this;
    reply.status_ = status;
    reply.reasonPhrase_ = reasonPhrase;
    return reply;
}

FakeReply FakeReply::withHeader(const QByteArray& name, const QByteArray& value) const {
    FakeReply reply = *this;
    reply.headers_.append({name, value});
    return reply;
}

FakeReply FakeReply::withBody(const QByteArray& body) const {
    FakeReply reply = *this;
    reply.body_ = body;
    // Without this a reply made by streamed() would go on using its reader and ignore the new
    // body.
    reply.reader_ = nullptr;
    reply.streamedSize_ = 0;
    return reply;
}

FakeReply FakeReply::withDelay(int milliseconds) const {
    FakeReply reply = *this;
    reply.delayMs_ = milliseconds;
    return reply;
}

FakeReply FakeReply::paced(Pace pace) const {
    FakeReply reply = *this;
    reply.pace_ = pace;
    return reply;
}

FakeReply FakeReply::chunked(qint64 chunkSize) const {
    FakeReply reply = *this;
    // At least 1, because a chunk size of 0 means not chunked: chunked(0) sends chunks of one
    // byte.
    reply.chunkSize_ = qMax<qint64>(chunkSize, 1);
    return reply;
}

FakeReply FakeReply::truncatedAfter(qint64 bodyBytes) const {
    FakeReply reply = *this;
    // A negative count becomes 0, which sends the head and no body; an unset value, by contrast,
    // means no truncation.
    reply.truncateAfter_ = qMax<qint64>(bodyBytes, 0);
    return reply;
}

FakeReply FakeReply::stalledAfter(qint64 bodyBytes) const {
    FakeReply reply = truncatedAfter(bodyBytes);
    reply.stallsAfterTruncation_ = true;
    return reply;
}

QByteArray FakeReply::reasonPhrase() const {
    // Tests for null, not for empty: withStatus(200) falls back to the table, while a phrase
    // passed as "" is kept and stays empty.
    return reasonPhrase_.isNull() ? standardReasonPhrase(status_) : reasonPhrase_;
}

qint64 FakeReply::bodySize() const {
    return reader_ ? streamedSize_ : body_.size();
}

// Held bytes are clipped to what exists by mid(); a reader gets the range unchecked, so callers
// stay within bodySize().
QByteArray FakeReply::readBody(qint64 offset, qint64 length) const {
    return reader_ ? reader_(offset, length) : body_.mid(offset, length);
}
