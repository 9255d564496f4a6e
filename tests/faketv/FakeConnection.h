#pragma once

#include "BodyPlan.h"
#include "HttpRequestParser.h"
#include "RecordedRequest.h"
#include "ReplyWriter.h"
#include "RouteTable.h"

#include <QObject>
#include <optional>

class QTcpSocket;

// One client connection of the fake TV: parses its requests in order, records each, and writes
// the scripted replies one after another. Deletes itself when the socket closes.
class FakeConnection : public QObject {
    Q_OBJECT

public:
    // The routes and the keep limit belong to the server, which outlives its connections.
    FakeConnection(QTcpSocket* socket, RouteTable& routes, const qint64& bodyKeepLimit,
                   quint64 connectionId, QObject* parent);
    ~FakeConnection() override;

    quint64 id() const { return connectionId_; }

signals:
    // Emitted once the whole request has arrived, before its reply is chosen.
    void requestCompleted(const RecordedRequest& request);

private:
    enum class State { Reading, Replying, Stalled, Closing };
    // What a paced transfer may still move before its pace's next interval.
    struct PaceBudget {
        qint64 left = 0;
        bool refilling = false;
    };

    void readRequests();
    bool handleParserEvent(HttpRequestParser::Event event);
    void beginRequest();
    void replyEarly();
    void receiveBodyPiece();
    qint64 bodyBytesBeforeCut() const;
    void cutIfPlanned();
    void cutOffBody();
    bool completeRequest();
    void perform(const FakeReply& reply);
    void startWriting(const FakeReply& reply, bool requestKeepsAlive);
    void makeWriter(const FakeReply& reply, bool requestKeepsAlive);
    void writeMore();
    // How much of `wanted` may move now. Unpaced, all of it; paced and spent, none, and `resume`
    // runs once the next interval has refilled the budget.
    qint64 pacedPiece(const std::optional<Pace>& pace, PaceBudget& budget, qint64 wanted,
                      void (FakeConnection::*resume)());
    static void spend(const std::optional<Pace>& pace, PaceBudget& budget, qint64 bytes);
    void finishReply();
    void dropConnection();
    void close();

    QTcpSocket* const socket_;
    RouteTable& routes_;
    const qint64& bodyKeepLimit_;
    const quint64 connectionId_;
    HttpRequestParser parser_;
    State state_ = State::Reading;
    RecordedRequest request_;
    BodyPlan plan_;
    // The current request's head has arrived and its body is not yet whole.
    bool bodyComing_ = false;
    bool repliedEarly_ = false;
    std::optional<ReplyWriter> writer_;
    std::optional<Pace> writePace_;
    PaceBudget readBudget_;
    PaceBudget writeBudget_;
};
