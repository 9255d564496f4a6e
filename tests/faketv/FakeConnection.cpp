#include "FakeConnection.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <limits>
#include <utility>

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
    connect(socket_, &QTcpSocket::disconnected, this, &FakeConnection::dropConnection);
}

FakeConnection::~FakeConnection() {
    cutOffBody();
}

void FakeConnection::readRequests() {
    while (state_ == State::Reading) {
        const HttpRequestParser::Event event = parser_.next();
        if (event == HttpRequestParser::Event::NeedMoreData) {
            const std::optional<Pace> pace = bodyComing_ ? plan_.readPace : std::nullopt;
            const qint64 piece =
                pacedPiece(pace, readBudget_, readPieceBytes, &FakeConnection::readRequests);
            const QByteArray data = piece > 0 ? socket_->read(piece) : QByteArray();
            if (data.isEmpty())
                return;
            spend(pace, readBudget_, data.size());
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
        cutOffBody();
        // Behind an early reply the stream is given up without a word: a second reply would
        // only confuse a client that has one.
        if (repliedEarly_)
            close();
        else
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
    plan_ = routes_.bodyPlanFor(request_);
    bodyComing_ = true;
    repliedEarly_ = false;
    readBudget_ = {plan_.readPace ? plan_.readPace->bytes : 0, false};
    if (plan_.earlyReply)
        replyEarly();
    else if (parser_.expectsContinue())
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    cutIfPlanned();
}

// The connection closes after an early reply, whatever the request asked: a client that stopped
// sending its body on seeing the reply and one that did not leave streams that cannot be told
// apart.
void FakeConnection::replyEarly() {
    repliedEarly_ = true;
    makeWriter(*plan_.earlyReply, false);
    writeMore();
}

void FakeConnection::receiveBodyPiece() {
    const QByteArray& data = parser_.bodyData();
    const QByteArrayView piece =
        QByteArrayView(data).first(qMin<qint64>(data.size(), bodyBytesBeforeCut()));
    request_.bodyLength += piece.size();
    const qint64 room = bodyKeepLimit_ - request_.body.size();
    if (room > 0)
        request_.body.append(piece.first(qMin<qint64>(room, piece.size())));
    if (plan_.sink && !repliedEarly_)
        plan_.sink(piece);
    cutIfPlanned();
}

qint64 FakeConnection::bodyBytesBeforeCut() const {
    return plan_.closeAtBodyByte ? *plan_.closeAtBodyByte - request_.bodyLength
                                 : std::numeric_limits<qint64>::max();
}

void FakeConnection::cutIfPlanned() {
    if (!bodyComing_ || bodyBytesBeforeCut() > 0)
        return;
    cutOffBody();
    close();
}

void FakeConnection::cutOffBody() {
    if (!std::exchange(bodyComing_, false))
        return;
    const std::function<void()> cutOff = std::exchange(plan_, BodyPlan()).cutOff;
    if (cutOff)
        cutOff();
}

bool FakeConnection::completeRequest() {
    state_ = State::Replying;
    bodyComing_ = false;
    const BodyPlan plan = std::exchange(plan_, BodyPlan());
    const QPointer<FakeConnection> alive(this);
    emit requestCompleted(request_);
    if (!alive)
        return false;
    if (repliedEarly_) {
        close();
        return true;
    }
    const FakeReply reply = routes_.replyFor(request_, plan.reply);
    if (reply.delayMs() > 0)
        // Never early: a coarse timer, Qt's choice for delays of 2 s and more, may fire 5 % early.
        QTimer::singleShot(reply.delayMs(), Qt::PreciseTimer, this,
                           [this, reply] { perform(reply); });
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
    makeWriter(reply, requestKeepsAlive);
    writeMore();
}

void FakeConnection::makeWriter(const FakeReply& reply, bool requestKeepsAlive) {
    writer_.emplace(reply, requestKeepsAlive);
    writePace_ = reply.pace();
    writeBudget_ = {writePace_ ? writePace_->bytes : 0, false};
}

void FakeConnection::writeMore() {
    if (!writer_)
        return;
    while (!writer_->atEnd() && socket_->bytesToWrite() < writeHighWaterBytes) {
        const qint64 piece =
            pacedPiece(writePace_, writeBudget_, writePieceBytes, &FakeConnection::writeMore);
        if (piece == 0)
            return;
        const QByteArray bytes = writer_->next(piece);
        spend(writePace_, writeBudget_, bytes.size());
        socket_->write(bytes);
    }
    if (writer_->atEnd())
        finishReply();
}

qint64 FakeConnection::pacedPiece(const std::optional<Pace>& pace, PaceBudget& budget,
                                  qint64 wanted, void (FakeConnection::*resume)()) {
    if (!pace)
        return wanted;
    if (budget.left > 0)
        return qMin(wanted, budget.left);
    if (!budget.refilling) {
        budget.refilling = true;
        QTimer::singleShot(pace->interval, Qt::PreciseTimer, this,
                           [this, &budget, bytes = pace->bytes, resume] {
                               budget = {bytes, false};
                               (this->*resume)();
                           });
    }
    return 0;
}

void FakeConnection::spend(const std::optional<Pace>& pace, PaceBudget& budget, qint64 bytes) {
    if (pace)
        budget.left = qMax<qint64>(budget.left - bytes, 0);
}

void FakeConnection::finishReply() {
    const bool closing = writer_->closesConnection() || state_ == State::Closing;
    const bool stalls = writer_->stallsAtEnd();
    writer_.reset();
    if (stalls) {
        state_ = State::Stalled;
        return;
    }
    // An early reply is out while its request's body still comes: that is read to its end first.
    if (bodyComing_ && state_ == State::Reading)
        return;
    if (closing) {
        close();
        return;
    }
    parser_.startNextMessage();
    state_ = State::Reading;
    // The next request may already wait in the buffers, and no readyRead() will announce it.
    QTimer::singleShot(0, this, &FakeConnection::readRequests);
}

void FakeConnection::dropConnection() {
    cutOffBody();
    deleteLater();
}

void FakeConnection::close() {
    state_ = State::Closing;
    // A reply still being written goes out whole first; finishReply() comes back here. Then what
    // is still queued is sent and the socket closes; its disconnected() deletes this object.
    if (!writer_)
        socket_->disconnectFromHost();
}
