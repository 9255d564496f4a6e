#include "FakeConnection.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr qint64 readPieceBytes = 256 * 1024;
// Bounded, so that a client that keeps sending while its reply is pending is held back by TCP
// instead of filling memory.
constexpr qint64 socketReadBufferBytes = 1024 * 1024;
// A streamed body is produced only while less than this waits in the socket.
constexpr qint64 writeHighWaterBytes = 1024 * 1024;
constexpr qint64 writePieceBytes = 256 * 1024;

} // namespace

FakeConnection::FakeConnection(QTcpSocket* socket, RouteTable& routes, const qint64& bodyKeepLimit,
                               quint64 connectionId, QObject* parent)
    : QObject(parent), socket_(socket), routes_(routes), bodyKeepLimit_(bodyKeepLimit),
      connectionId_(connectionId) {
    socket_->setParent(this);
    socket_->setReadBufferSize(socketReadBufferBytes);
    connect(socket_, &QTcpSocket::readyRead, this, &FakeConnection::readRequests);
    connect(socket_, &QTcpSocket::bytesWritten, this, &FakeConnection::writeMore);
    connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
}

void FakeConnection::readRequests() {
    while (state_ == State::Reading) {
        const HttpRequestParser::Event event = parser_.next();
        if (event == HttpRequestParser::Event::NeedMoreData) {
            const QByteArray data = socket_->read(readPieceBytes);
            if (data.isEmpty())
                return;
            parser_.append(data);
            continue;
        }
        if (!handleParserEvent(event))
            return;
    }
}

// Returns false when an observer of the request deleted the connection.
bool FakeConnection::handleParserEvent(HttpRequestParser::Event event) {
    switch (event) {
    case HttpRequestParser::Event::HeadComplete:
        beginRequest();
        break;
    case HttpRequestParser::Event::BodyData:
        receiveBodyPiece();
        break;
    case HttpRequestParser::Event::MessageComplete:
        return completeRequest();
    case HttpRequestParser::Event::Failed:
        startWriting(FakeReply::empty(parser_.failureStatus()), false);
        break;
    case HttpRequestParser::Event::NeedMoreData:
        break;
    }
    return true;
}

void FakeConnection::beginRequest() {
    request_ = parser_.head();
    request_.connectionId = connectionId_;
    bodySink_ = routes_.bodySinkFor(request_);
    if (parser_.expectsContinue())
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
}

void FakeConnection::receiveBodyPiece() {
    const QByteArray& piece = parser_.bodyData();
    request_.bodyLength += piece.size();
    const qint64 room = bodyKeepLimit_ - request_.body.size();
    if (room > 0)
        request_.body.append(piece.left(room));
    if (bodySink_)
        bodySink_(piece);
}

bool FakeConnection::completeRequest() {
    state_ = State::Replying;
    bodySink_ = nullptr;
    const QPointer<FakeConnection> alive(this);
    emit requestCompleted(request_);
    if (!alive)
        return false;
    const FakeReply reply = routes_.replyFor(request_);
    if (reply.delayMs() > 0)
        QTimer::singleShot(reply.delayMs(), this, [this, reply] { perform(reply); });
    else
        perform(reply);
    return true;
}

void FakeConnection::perform(const FakeReply& reply) {
    switch (reply.kind()) {
    case FakeReply::Kind::Stall:
        state_ = State::Stalled;
        break;
    case FakeReply::Kind::CloseWithoutReply:
        close();
        break;
    case FakeReply::Kind::Http:
    case FakeReply::Kind::Raw:
        startWriting(reply, parser_.keepAlive());
        break;
    }
}

void FakeConnection::startWriting(const FakeReply& reply, bool requestKeepsAlive) {
    state_ = State::Replying;
    writer_.emplace(reply, requestKeepsAlive);
    writeMore();
}

void FakeConnection::writeMore() {
    if (!writer_)
        return;
    while (!writer_->atEnd() && socket_->bytesToWrite() < writeHighWaterBytes)
        socket_->write(writer_->next(writePieceBytes));
    if (writer_->atEnd())
        finishReply();
}

void FakeConnection::finishReply() {
    const bool closing = writer_->closesConnection();
    writer_.reset();
    if (closing) {
        close();
        return;
    }
    parser_.startNextMessage();
    state_ = State::Reading;
    // The next request may already wait in the buffers, and no readyRead() will announce it.
    QTimer::singleShot(0, this, &FakeConnection::readRequests);
}

void FakeConnection::close() {
    state_ = State::Closing;
    // Sends what is still queued, then closes; the socket's disconnected() deletes this object.
    socket_->disconnectFromHost();
}
