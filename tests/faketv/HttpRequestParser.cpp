/*
 * Splits a buffered byte stream into request heads, body pieces and message ends by running a
 * state machine. append() adds bytes and next() repeats step() until a reader yields an event;
 * each reader serves its own state_ and chooses the following one. A line is consumed only once
 * its newline is buffered, so after NeedMoreData the same state tries again with more bytes.
 * finishHead() picks the body framing from the collected headers. MessageComplete repeats until
 * startNextMessage() resets the per-message fields, which leaves buffered bytes of a following
 * request in place.
 */
#include "HttpRequestParser.h"

#include <algorithm>
#include <cctype>

namespace {

// Covers the whole line, extensions and line ending included; a longer one fails with 400.
constexpr qsizetype maxChunkSizeLineBytes = 1024;
// Fifteen hex digits stay inside qint64 whatever they are.
constexpr qsizetype maxChunkSizeDigits = 15;
// Eighteen decimal digits stay inside qint64 whatever they are.
constexpr qsizetype maxContentLengthDigits = 18;

bool isTokenChar(char c) {
    static constexpr QByteArrayView punctuation = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           punctuation.contains(c);
}

// The empty check matters because all_of holds for no characters: without it, ": value" would
// count as a header with a name.
bool isToken(QByteArrayView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// The cast keeps bytes from 0x80 up out of the control range: where char is signed, 0xC3 would be
// negative and so below 0x20.
bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Tab is the one control character allowed. A carriage return inside a value is refused here,
// since takeLine() strips just the one before the newline.
bool isFieldValue(QByteArrayView value) {
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return c != '\t' && isControl(c); });
}

// Accepts the path form only, so a "*" or an absolute URL as target ends in 400.
bool isRequestTarget(QByteArrayView target) {
    return target.startsWith('/') && std::none_of(target.begin(), target.end(), isControl);
}

bool isOptionalWhiteSpace(char c) {
    return c == ' ' || c == '\t';
}

QByteArray trimmedOws(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isOptionalWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isOptionalWhiteSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

// The position of the colon after a field name, or -1 when the line has no valid name. A name
// must be a token, so folded lines and blanks before the colon are refused too.
qsizetype headerNameEnd(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    return colon >= 0 && isToken(QByteArrayView(line).first(colon)) ? colon : -1;
}

// With a limit chosen to fit qint64, callers can convert the text without checking for overflow.
// Leading zeros count towards the limit.
bool isDigits(QByteArrayView text, qsizetype maxDigits) {
    return !text.isEmpty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Turns null into an empty string, so that a query item with an empty value differs from the null
// queryValue() returns for an absent key.
QString decodedText(const QByteArray& percentEncoded) {
    const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(percentEncoded));
    return text.isNull() ? QStringLiteral("") : text;
}

// Items split at "&" and at the first "="; only percent escapes are decoded, so a "+" stays a
// "+": the desktop percent-encodes and never form-encodes.
QList<RecordedRequest::QueryItem> decodedQueryItems(const QByteArray& rawQuery) {
    QList<RecordedRequest::QueryItem> items;
    // Splitting comes before decoding, so an escaped "&" or "=" stays data: "a=1%262&b" gives
    // ("a", "1&2") and ("b", "").
    for (const QByteArray& piece : rawQuery.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype equals = piece.indexOf('=');
        const QByteArray key = equals < 0 ? piece : piece.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : piece.mid(equals + 1);
        items.append({decodedText(key), decodedText(value)});
    }
    return items;
}

// The comma-separated elements of every instance of a header, trimmed and lower-cased.
QList<QByteArray> listElements(const QList<QByteArray>& values) {
    // An empty header value still yields one empty element, because split() returns at least one
    // piece; contentLength() relies on that when it reads elements[0].
    QList<QByteArray> elements;
    for (const QByteArray& value : values) {
        for (const QByteArray& element : value.split(','))
            elements.append(trimmedOws(element).toLower());
    }
    return elements;
}

// Repeated lengths must match as text: "5, 5" gives 5, while "5, 05" is refused. `values` must not
// be empty.
std::optional<qint64> contentLength(const QList<QByteArray>& values) {
    const QList<QByteArray> elements = listElements(values);
    const bool allSame = std::all_of(elements.begin(), elements.end(),
                                     [&elements](const QByteArray& e) { return e == elements[0]; });
    if (!allSame || !isDigits(elements[0], maxContentLengthDigits))
        return std::nullopt;
    return elements[0].toLongLong();
}

// Whatever follows the first ";" is ignored, so "1A;x=1" gives 26. The digit check also refuses a
// sign or a "0x" prefix, which toLongLong() would accept.
std::optional<qint64> chunkSize(QByteArrayView line) {
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = trimmedOws(extension < 0 ? line : line.first(extension));
    const bool onlyHexDigits = std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (digits.isEmpty() || digits.size() > maxChunkSizeDigits || !onlyHexDigits)
        return std::nullopt;
    return digits.toLongLong(nullptr, 16);
}

} // namespace

HttpRequestParser::HttpRequestParser(qsizetype maxHeadBytes) : maxHeadBytes_(maxHeadBytes) {}

// Consumed bytes go first, so the buffer does not grow with the length of the stream. position_
// must return to zero with them, or unread bytes would be skipped.
void HttpRequestParser::append(const QByteArray& data) {
    buffer_.remove(0, position_);
    position_ = 0;
    buffer_.append(data);
}

// An empty result from step() means the state moved on with nothing to report. The loop ends
// because such a step either consumes a line or leads to a state that must consume one or return
// an event.
HttpRequestParser::Event HttpRequestParser::next() {
    for (;;) {
        if (const std::optional<Event> event = step())
            return *event;
    }
}

// buffer_ and position_ stay as they are: the next request may have arrived together with the end
// of this one. Clearing headBytes_ gives it the full head limit again.
void HttpRequestParser::startNextMessage() {
    state_ = State::RequestLine;
    headBytes_ = 0;
    head_ = RecordedRequest();
    version_.clear();
    keepAlive_ = false;
    expectsContinue_ = false;
    remainingBodyBytes_ = 0;
    bodyData_.clear();
}

std::optional<HttpRequestParser::Event> HttpRequestParser::step() {
    switch (state_) {
    case State::RequestLine:
        return readRequestLine();
    case State::HeaderLines:
        return readHeaderLine();
    case State::FixedBody:
    case State::ChunkData:
        return readBodyData();
    case State::ChunkSizeLine:
        return readChunkSizeLine();
    case State::ChunkDataEnd:
        return readChunkDataEnd();
    case State::TrailerLines:
        return readTrailerLine();
    case State::Done:
        return Event::MessageComplete;
    case State::Failed:
        return Event::Failed;
    }
    return Event::Failed;
}

// Skipped blank lines count towards the head limit too, so an endless run of them ends in 431.
std::optional<HttpRequestParser::Event> HttpRequestParser::readRequestLine() {
    QByteArray line;
    if (const std::optional<Event> event = takeHeadLine(line))
        return event;
    // Blank lines before a request are tolerated, as some clients send one after a body.
    if (line.isEmpty())
        return std::nullopt;
    // Splitting at single spaces refuses doubled ones, which produce an extra empty part.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !isRequestTarget(parts[1]))
        return fail(400);
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")
        return fail(400);
    const QByteArray& target = parts[1];
    // The query is cut off before the path is decoded, so an escaped "?" stays in the path:
    // "/a%3Fb?c=1" gives "/a?b" and "c=1".
    const qsizetype question = target.indexOf('?');
    head_.method = parts[0];
    head_.path = decodedText(question < 0 ? target : target.left(question));
    head_.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    head_.queryItems = decodedQueryItems(head_.rawQuery);
    version_ = parts[2];
    state_ = State::HeaderLines;
    return std::nullopt;
}

std::optional<HttpRequestParser::Event> HttpRequestParser::readHeaderLine() {
    QByteArray line;
    if (const std::optional<Event> event = takeHeadLine(line))
        return event;
    if (line.isEmpty())
        return finishHead();
    const qsizetype colon = headerNameEnd(line);
    if (colon < 0)
        return fail(400);
    const QByteArray value = trimmedOws(QByteArrayView(line).sliced(colon + 1));
    if (!isFieldValue(value))
        return fail(400);
    // Repeated names stay separate entries, which lets finishHead() see conflicting instances.
    head_.headers.append({line.left(colon), value});
    return std::nullopt;
}

// Sets state_ for what follows before reporting the head, so a request without a body yields
// HeadComplete now and MessageComplete on the following next().
HttpRequestParser::Event HttpRequestParser::finishHead() {
    const QList<QByteArray> transferEncodings = head_.headerValues("Transfer-Encoding");
    const QList<QByteArray> contentLengths = head_.headerValues("Content-Length");
    if (!transferEncodings.isEmpty()) {
        // Both framings at once is how requests are smuggled; only plain chunked is decoded.
        if (!contentLengths.isEmpty() ||
            listElements(transferEncodings) != QList<QByteArray>{"chunked"})
            return fail(400);
        state_ = State::ChunkSizeLine;
    } else if (!contentLengths.isEmpty()) {
        const std::optional<qint64> length = contentLength(contentLengths);
        if (!length)
            return fail(400);
        remainingBodyBytes_ = *length;
        state_ = *length > 0 ? State::FixedBody : State::Done;
    } else {
        state_ = State::Done;
    }
    const QList<QByteArray> connection = listElements(head_.headerValues("Connection"));
    // HTTP/1.1 connections persist unless the peer says "close"; HTTP/1.0 ones end unless it says
    // "keep-alive".
    keepAlive_ =
        version_ == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    // Depends on the state_ chosen above: with no body to come, there is nothing for the client to
    // hold back.
    expectsContinue_ = version_ == "HTTP/1.1" && state_ != State::Done &&
                       head_.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0;
    return Event::HeadComplete;
}

std::optional<HttpRequestParser::Event> HttpRequestParser::readBodyData() {
    // Tested before the buffer is, so that a finished body is reported at once instead of waiting
    // for bytes that may never come.
    if (remainingBodyBytes_ == 0) {
        if (state_ == State::FixedBody) {
            state_ = State::Done;
            return Event::MessageComplete;
        }
        state_ = State::ChunkDataEnd;
        return std::nullopt;
    }
    const qint64 available = buffer_.size() - position_;
    if (available == 0)
        return Event::NeedMoreData;
    // With 10 body bytes left and 25 buffered, 10 are taken and 15 stay for whatever follows the
    // body or chunk.
    const qint64 length = qMin(available, remainingBodyBytes_);
    bodyData_ = buffer_.mid(position_, length);
    position_ += length;
    remainingBodyBytes_ -= length;
    return Event::BodyData;
}

std::optional<HttpRequestParser::Event> HttpRequestParser::readChunkSizeLine() {
    QByteArray line;
    switch (takeLine(maxChunkSizeLineBytes, line)) {
    case LineResult::Incomplete:
        return Event::NeedMoreData;
    case LineResult::TooLong:
        return fail(400);
    case LineResult::Line:
        break;
    }
    const std::optional<qint64> size = chunkSize(line);
    if (!size)
        return fail(400);
    // The counter is shared with fixed-length bodies, as readBodyData() serves both. A size of
    // zero ends the body and leads to the trailers.
    remainingBodyBytes_ = *size;
    state_ = *size > 0 ? State::ChunkData : State::TrailerLines;
    return std::nullopt;
}

std::optional<HttpRequestParser::Event> HttpRequestParser::readChunkDataEnd() {
    QByteArray line;
    // Two bytes are room for "\r\n" or a lone "\n". Data running past the announced chunk size is
    // caught here.
    switch (takeLine(2, line)) {
    case LineResult::Incomplete:
        return Event::NeedMoreData;
    case LineResult::TooLong:
        return fail(400);
    case LineResult::Line:
        break;
    }
    if (!line.isEmpty())
        return fail(400);
    state_ = State::ChunkSizeLine;
    return std::nullopt;
}

// Trailer names are checked, but nothing is added to head_.
std::optional<HttpRequestParser::Event> HttpRequestParser::readTrailerLine() {
    QByteArray line;
    if (const std::optional<Event> event = takeHeadLine(line))
        return event;
    if (line.isEmpty()) {
        state_ = State::Done;
        return Event::MessageComplete;
    }
    if (headerNameEnd(line) < 0)
        return fail(400);
    return std::nullopt;
}

HttpRequestParser::Event HttpRequestParser::fail(int status) {
    state_ = State::Failed;
    failureStatus_ = status;
    return Event::Failed;
}

// maxLength includes the line ending: with a limit of 2, a lone "\r" is Incomplete and "ab" is
// TooLong. In both cases position_ and `line` stay untouched.
HttpRequestParser::LineResult HttpRequestParser::takeLine(qsizetype maxLength, QByteArray& line) {
    // Looks no further than a line may reach: what lies beyond is not this line's business.
    const QByteArrayView window =
        QByteArrayView(buffer_).sliced(position_, qMin(buffer_.size() - position_, maxLength));
    const qsizetype newline = window.indexOf('\n');
    if (newline < 0)
        return window.size() < maxLength ? LineResult::Incomplete : LineResult::TooLong;
    line = window.first(newline).toByteArray();
    if (line.endsWith('\r'))
        line.chop(1);
    position_ += newline + 1;
    return LineResult::Line;
}

// Each line gets what earlier ones left of the limit. Once that is zero the window is empty, so
// even a blank line is TooLong.
std::optional<HttpRequestParser::Event> HttpRequestParser::takeHeadLine(QByteArray& line) {
    const qsizetype before = position_;
    switch (takeLine(maxHeadBytes_ - headBytes_, line)) {
    case LineResult::Incomplete:
        return Event::NeedMoreData;
    case LineResult::TooLong:
        return fail(431);
    case LineResult::Line:
        break;
    }
    // Measured by position_ rather than line.size(), so that the stripped line ending counts as
    // well.
    headBytes_ += position_ - before;
    return std::nullopt;
}
