#pragma once

#include "BodyPlan.h"
#include "FakeReply.h"
#include "RecordedRequest.h"

#include <QByteArray>
#include <QQueue>
#include <QString>
#include <functional>
#include <map>
#include <utility>

// Called once the head of a request has arrived; returns the sink for that request's body.
using BodySinkFactory = std::function<BodySink(const RecordedRequest& head)>;

// The fake TV's endpoints by method and path: one-shot replies first, then the route, else 404.
class RouteTable {
public:
    void setRoute(const QByteArray& method, const QString& path, ReplyHandler handler,
                  BodySinkFactory bodySinks = {});
    // A route whose requests are answered by the plans that `planner` makes; a plan with neither
    // a reply nor an early reply gets 404.
    void setPlannedRoute(const QByteArray& method, const QString& path, BodyPlanner planner);
    // Forgets the route and its queued one-shot replies.
    void removeRoute(const QByteArray& method, const QString& path);
    void enqueueReply(const QByteArray& method, const QString& path, const FakeReply& reply);

    BodyPlan bodyPlanFor(const RecordedRequest& head) const;
    // One-shot replies first, then the plan's reply, then the route's handler, else 404.
    FakeReply replyFor(const RecordedRequest& request, const ReplyHandler& plannedReply = {});

private:
    using Key = std::pair<QByteArray, QString>;
    struct Route {
        ReplyHandler handler;
        BodyPlanner planner;
    };

    static Key keyOf(const RecordedRequest& request) { return {request.method, request.path}; }

    std::map<Key, Route> routes_;
    std::map<Key, QQueue<FakeReply>> oneShotReplies_;
};
