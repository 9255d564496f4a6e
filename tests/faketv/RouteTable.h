#pragma once

#include "FakeReply.h"
#include "RecordedRequest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QQueue>
#include <QString>
#include <functional>
#include <map>
#include <utility>

// Builds the reply to a complete request.
using ReplyHandler = std::function<FakeReply(const RecordedRequest& request)>;
// Receives the body of one request piece by piece, in order, as it arrives.
using BodySink = std::function<void(QByteArrayView piece)>;
// Called once the head of a request has arrived; returns the sink for that request's body.
using BodySinkFactory = std::function<BodySink(const RecordedRequest& head)>;

// The fake TV's endpoints by method and path: one-shot replies first, then the route, else 404.
class RouteTable {
public:
    void setRoute(const QByteArray& method, const QString& path, ReplyHandler handler,
                  BodySinkFactory bodySinks = {});
    // Forgets the route and its queued one-shot replies.
    void removeRoute(const QByteArray& method, const QString& path);
    void enqueueReply(const QByteArray& method, const QString& path, const FakeReply& reply);

    BodySink bodySinkFor(const RecordedRequest& head) const;
    FakeReply replyFor(const RecordedRequest& request);

private:
    using Key = std::pair<QByteArray, QString>;
    struct Route {
        ReplyHandler handler;
        BodySinkFactory bodySinks;
    };

    static Key keyOf(const RecordedRequest& request) { return {request.method, request.path}; }

    std::map<Key, Route> routes_;
    std::map<Key, QQueue<FakeReply>> oneShotReplies_;
};
