/*
 * Turns a scripted reply into the bytes to send, one piece per call of next(). stage_ leads from
 * the head through the body to an optional last chunk, while bodyOffset_ and chunkRemaining_
 * remember where the body stopped. A truncated reply still announces its full size but stops at
 * sendableBodyBytes_; closesConnection() tells the caller when the connection cannot be used
 * again.
 */
#include "ReplyWriter.h"

#include <algorithm>

namespace {

// Headers named here are left out of the scripted ones, because head() writes the framing that
// matches how the body is really sent.
bool isServerFramingHeader(QByteArrayView name) {
    return name.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
           name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0;
}

QByteArray headerLine(QByteArrayView name, QByteArrayView value) {
    return name.toByteArray() + ": " + value.toByteArray() + "\r\n";
}

} // namespace

ReplyWriter::ReplyWriter(const FakeReply& reply, bool requestKeepsAlive)
    : reply_(reply), requestKeepsAlive_(requestKeepsAlive),
      sendableBodyBytes_(qMin(reply.bodySize(), reply.truncation().value_or(reply.bodySize()))) {}

// maxBodyBytes limits body bytes only: the head and chunk framing come on top, and a raw reply
// comes out whole. It must be above zero for the body to advance. After the last stage the result
// is empty.
QByteArray ReplyWriter::next(qint64 maxBodyBytes) {
    switch (stage_) {
    case Stage::Head:
        if (reply_.kind() == FakeReply::Kind::Raw) {
            stage_ = Stage::Done;
            return reply_.rawBytes();
        }
        // An empty body must skip Stage::Body: a chunk of size zero there would already end a
        // chunked body.
        stage_ = sendableBodyBytes_ > 0 ? Stage::Body : stageAfterBody();
        return head();
    case Stage::Body:
        return reply_.isChunked() ? nextChunkPiece(maxBodyBytes) : nextBodyPiece(maxBodyBytes);
    case Stage::LastChunk:
        stage_ = Stage::Done;
        return "0\r\n\r\n";
    case Stage::Done:
        break;
    }
    return {};
}

// Raw bytes have no framing known here, and a truncated reply leaves the peer waiting for more, so
// both end the connection even if the request would keep it.
bool ReplyWriter::closesConnection() const {
    const FakeReply::Header* connection = findHeader("Connection");
    const bool replySaysClose = connection && connection->second.toLower().contains("close");
    return reply_.kind() == FakeReply::Kind::Raw || !requestKeepsAlive_ ||
           reply_.truncation().has_value() || replySaysClose;
}

QByteArray ReplyWriter::head() const {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply_.status()) + ' ' + reply_.reasonPhrase() + "\r\n";
    for (const FakeReply::Header& header : reply_.headers()) {
        if (!isServerFramingHeader(header.first))
            head += headerLine(header.first, header.second);
    }
    if (!reply_.defaultContentType().isEmpty() && !findHeader("Content-Type"))
        head += headerLine("Content-Type", reply_.defaultContentType());
    // Announces the full body size, not sendableBodyBytes_, so that the peer can notice a
    // truncated reply.
    head += reply_.isChunked()
                ? headerLine("Transfer-Encoding", "chunked")
                : headerLine("Content-Length", QByteArray::number(reply_.bodySize()));
    if (!requestKeepsAlive_ && !findHeader("Connection"))
        head += headerLine("Connection", "close");
    return head + "\r\n";
}

QByteArray ReplyWriter::nextBodyPiece(qint64 maxBodyBytes) {
    const qint64 length = qMin(maxBodyBytes, sendableBodyBytes_ - bodyOffset_);
    QByteArray piece = reply_.readBody(bodyOffset_, length);
    bodyOffset_ += length;
    if (bodyOffset_ >= sendableBodyBytes_)
        stage_ = stageAfterBody();
    return piece;
}

// A chunk is announced at its full size even when the reply is cut short inside it, so that a
// truncated chunked reply ends in the middle of a chunk as a dying server's would.
QByteArray ReplyWriter::nextChunkPiece(qint64 maxBodyBytes) {
    QByteArray piece;
    // Zero means the previous chunk is complete, so a new size line is due. A chunk of 10 sent
    // with maxBodyBytes 4 goes out as 4, 4 and 2 bytes, with the size line before the first piece
    // only.
    if (chunkRemaining_ == 0) {
        chunkRemaining_ = qMin(reply_.chunkSize(), reply_.bodySize() - bodyOffset_);
        piece = QByteArray::number(chunkRemaining_, 16) + "\r\n";
    }
    const qint64 length =
        qMin(qMin(maxBodyBytes, chunkRemaining_), sendableBodyBytes_ - bodyOffset_);
    piece += reply_.readBody(bodyOffset_, length);
    bodyOffset_ += length;
    chunkRemaining_ -= length;
    // With chunks of 10, a body of 25 and a cut at 14, the second chunk announces "a", sends 4
    // bytes and stops with 6 remaining, so no line ending follows.
    if (chunkRemaining_ == 0)
        piece += "\r\n";
    if (bodyOffset_ >= sendableBodyBytes_)
        stage_ = stageAfterBody();
    return piece;
}

// The last chunk would tell the peer that the body is complete, so a reply cut short goes without
// it.
ReplyWriter::Stage ReplyWriter::stageAfterBody() const {
    return reply_.isChunked() && !isCutShort() ? Stage::LastChunk : Stage::Done;
}

// Gives the first match, or null when the reply does not set the header; head() uses that to add
// defaults only where the script has none.
const FakeReply::Header* ReplyWriter::findHeader(QByteArrayView name) const {
    const auto found = std::find_if(reply_.headers().begin(), reply_.headers().end(),
                                    [name](const FakeReply::Header& h) {
                                        return h.first.compare(name, Qt::CaseInsensitive) == 0;
                                    });
    return found == reply_.headers().end() ? nullptr : &*found;
}
