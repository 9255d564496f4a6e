#pragma once

#include "FakeReply.h"
#include "Pace.h"
#include "RecordedRequest.h"

#include <QByteArrayView>
#include <functional>
#include <optional>

// Builds the reply to a complete request.
using ReplyHandler = std::function<FakeReply(const RecordedRequest& request)>;
// Receives the body of one request piece by piece, in order, as it arrives.
using BodySink = std::function<void(QByteArrayView piece)>;

// What the fake TV does with the body of one request, decided once the request's head has
// arrived. The default plan reads the body and lets the route answer.
struct BodyPlan {
    // Gets each piece of the body, in order, as it arrives; not after an early reply.
    BodySink sink;
    // Told once when the body ends before its end: the client went away, the framing broke,
    // `closeAtBodyByte` struck, or the server was destroyed.
    std::function<void()> cutOff;
    // Answers once the body has arrived whole, in place of the route's handler; one-shot replies
    // still come first.
    ReplyHandler reply;
    // Sent at once, before the body and without a 100 Continue. The server then reads the rest of
    // the body, throws it away and closes: a client that keeps sending its body after the reply
    // came, as Qt's does, sees the reply only when the server goes on reading. Closing under the
    // body instead makes the client's next write meet a reset connection, and the reply is lost.
    std::optional<FakeReply> earlyReply;
    // The server closes the connection once this many bytes of the body have arrived, after
    // sending what it has queued (such as an early reply). The request is neither answered nor
    // recorded; the sink gets exactly this many bytes.
    std::optional<qint64> closeAtBodyByte;
    // The server reads the body no faster than this; TCP holds the client back meanwhile.
    std::optional<Pace> readPace;
};

// Called once the head of a request has arrived; returns the plan for that request's body.
using BodyPlanner = std::function<BodyPlan(const RecordedRequest& head)>;
