#pragma once

#include "Pace.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

// What the fake TV does with one request: an HTTP reply, possibly broken on purpose, or a
// misbehaviour of the connection. Values are cheap to copy; the setters return a changed copy
// so that replies read as one expression: FakeReply::json(obj).withHeader(...).withDelay(50).
class FakeReply {
public:
    enum class Kind {
        Http,              // a status line, headers and a body
        Raw,               // the bytes as they are, then the connection closes
        Stall,             // no answer at all; the connection stays open
        CloseWithoutReply, // the connection closes before anything is sent
    };

    using Header = QPair<QByteArray, QByteArray>;
    // Returns `length` bytes of the body from `offset`; called only inside the body's size.
    using BodyReader = std::function<QByteArray(qint64 offset, qint64 length)>;

    FakeReply() = default;

    // The value's compact JSON text; a null value gives the literal null.
    static FakeReply json(const QJsonValue& value, int status = 200);
    // The bytes sent as a JSON reply whether or not they are valid JSON.
    static FakeReply json(const QByteArray& bytes, int status = 200);
    static FakeReply text(const QString& text, int status = 200);
    static FakeReply empty(int status = 200);
    // Qt's HTTP client sends a request again when its connection closes before a valid reply
    // began, so raw() and closeWithoutReply() usually see the request more than once: as
    // one-shot replies, the retry gets the next reply instead.
    static FakeReply raw(const QByteArray& bytes);
    static FakeReply stall();
    static FakeReply closeWithoutReply();
    // A body of `size` bytes of generatedBytes(), produced while it is sent and never held whole.
    static FakeReply generated(qint64 size, int status = 200);
    // A body of `size` bytes that `reader` produces piece by piece while it is sent.
    static FakeReply streamed(qint64 size, BodyReader reader, int status = 200);

    // The content of generated(): a fixed pattern, so that a receiver can check any range.
    static QByteArray generatedBytes(qint64 offset, qint64 length);

    [[nodiscard]] FakeReply withStatus(int status, const QByteArray& reasonPhrase = {}) const;
    // Appended in order; the same name twice sends two lines. A Content-Type given here replaces
    // the one that json() or text() chose. Content-Length and Transfer-Encoding are the server's.
    [[nodiscard]] FakeReply withHeader(const QByteArray& name, const QByteArray& value) const;
    [[nodiscard]] FakeReply withBody(const QByteArray& body) const;
    [[nodiscard]] FakeReply withDelay(int milliseconds) const;
    // Sends the reply, head and body, no faster than the pace.
    [[nodiscard]] FakeReply paced(Pace pace) const;
    [[nodiscard]] FakeReply chunked(qint64 chunkSize = 16 * 1024) const;
    // Sends the headers as for the whole body, then only the first `bodyBytes` bytes of the body,
    // then closes the connection.
    [[nodiscard]] FakeReply truncatedAfter(qint64 bodyBytes) const;
    // Sends the headers as for the whole body, then only the first `bodyBytes` bytes of the body,
    // then nothing more, with the connection left open: a transfer that stalls halfway.
    [[nodiscard]] FakeReply stalledAfter(qint64 bodyBytes) const;

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    QByteArray reasonPhrase() const;
    const QList<Header>& headers() const { return headers_; }
    const QByteArray& defaultContentType() const { return contentType_; }
    qint64 bodySize() const;
    QByteArray readBody(qint64 offset, qint64 length) const;
    const QByteArray& rawBytes() const { return body_; }
    int delayMs() const { return delayMs_; }
    const std::optional<Pace>& pace() const { return pace_; }
    bool isChunked() const { return chunkSize_ > 0; }
    qint64 chunkSize() const { return chunkSize_; }
    std::optional<qint64> truncation() const { return truncateAfter_; }
    // Whether the connection stays open and silent once the truncated body is out.
    bool stallsAfterTruncation() const { return stallsAfterTruncation_; }

private:
    Kind kind_ = Kind::Http;
    int status_ = 200;
    QByteArray reasonPhrase_;
    QList<Header> headers_;
    QByteArray contentType_;
    QByteArray body_;
    qint64 streamedSize_ = 0;
    BodyReader reader_;
    int delayMs_ = 0;
    std::optional<Pace> pace_;
    qint64 chunkSize_ = 0;
    std::optional<qint64> truncateAfter_;
    bool stallsAfterTruncation_ = false;
};

Q_DECLARE_METATYPE(FakeReply)
