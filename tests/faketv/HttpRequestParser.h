#pragma once

#include "RecordedRequest.h"

#include <QByteArray>
#include <optional>

// An incremental parser of HTTP/1.x requests, one after another from the same byte stream.
// The caller appends bytes as they arrive and pulls events; bodies come out in pieces as they
// arrive, so a body is never held whole. Nothing the peer sends can make the parser hold more
// than the head limit plus what the caller appended.
class HttpRequestParser {
public:
    enum class Event {
        NeedMoreData,
        HeadComplete,    // head() and the framing queries are valid
        BodyData,        // bodyData() holds the next piece of the body
        MessageComplete, // call startNextMessage() before parsing on
        Failed,          // failureStatus() is the status to answer with; the stream is lost
    };

    static constexpr qsizetype defaultMaxHeadBytes = 64 * 1024;

    explicit HttpRequestParser(qsizetype maxHeadBytes = defaultMaxHeadBytes);

    void append(const QByteArray& data);
    Event next();
    void startNextMessage();

    const RecordedRequest& head() const { return head_; }
    bool keepAlive() const { return keepAlive_; }
    bool expectsContinue() const { return expectsContinue_; }
    const QByteArray& bodyData() const { return bodyData_; }
    int failureStatus() const { return failureStatus_; }

private:
    enum class State {
        RequestLine,
        HeaderLines,
        FixedBody,
        ChunkSizeLine,
        ChunkData,
        ChunkDataEnd,
        TrailerLines,
        Done,
        Failed,
    };
    enum class LineResult { Line, Incomplete, TooLong };

    std::optional<Event> step();
    std::optional<Event> readRequestLine();
    std::optional<Event> readHeaderLine();
    std::optional<Event> readBodyData();
    std::optional<Event> readChunkSizeLine();
    std::optional<Event> readChunkDataEnd();
    std::optional<Event> readTrailerLine();
    Event finishHead();
    Event fail(int status);

    LineResult takeLine(qsizetype maxLength, QByteArray& line);
    // A line of the head or the trailers, which share the head's size limit.
    std::optional<Event> takeHeadLine(QByteArray& line);

    const qsizetype maxHeadBytes_;
    QByteArray buffer_;
    qsizetype position_ = 0;
    State state_ = State::RequestLine;
    qsizetype headBytes_ = 0;
    RecordedRequest head_;
    QByteArray version_;
    bool keepAlive_ = false;
    bool expectsContinue_ = false;
    qint64 remainingBodyBytes_ = 0;
    QByteArray bodyData_;
    int failureStatus_ = 0;
};
