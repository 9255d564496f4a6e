#pragma once

#include "FakeReply.h"

#include <QByteArray>

// The wire bytes of one reply of kind Http or Raw, produced piece by piece so that a streamed
// body is read only as fast as the socket drains.
class ReplyWriter {
public:
    ReplyWriter(const FakeReply& reply, bool requestKeepsAlive);

    bool atEnd() const { return stage_ == Stage::Done; }
    // The next piece: the head, then at most `maxBodyBytes` of body with its chunk framing.
    QByteArray next(qint64 maxBodyBytes);
    // The connection has to close once the reply is out.
    bool closesConnection() const;
    // The connection has to stay open and silent once the reply is out.
    bool stallsAtEnd() const { return reply_.stallsAfterTruncation(); }

private:
    enum class Stage { Head, Body, LastChunk, Done };

    QByteArray head() const;
    QByteArray nextBodyPiece(qint64 maxBodyBytes);
    QByteArray nextChunkPiece(qint64 maxBodyBytes);
    Stage stageAfterBody() const;
    const FakeReply::Header* findHeader(QByteArrayView name) const;
    bool isCutShort() const { return sendableBodyBytes_ < reply_.bodySize(); }

    const FakeReply reply_;
    const bool requestKeepsAlive_;
    const qint64 sendableBodyBytes_;
    Stage stage_ = Stage::Head;
    qint64 bodyOffset_ = 0;
    qint64 chunkRemaining_ = 0;
};
