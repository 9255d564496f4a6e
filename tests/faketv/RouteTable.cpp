/*
 * Keeps lasting routes and queues of one-shot replies in two maps under the same key of method and
 * path. bodyPlanFor() works from a request's head and changes neither map, while replyFor() may
 * use up a queued reply. The planned reply reaches replyFor() as an argument, so a plan and its
 * answer are tied together by the caller and not by this table.
 */
#include "RouteTable.h"

void RouteTable::setRoute(const QByteArray& method, const QString& path, ReplyHandler handler,
                          BodySinkFactory bodySinks) {
    BodyPlanner planner;
    // Without a factory the planner stays empty and bodyPlanFor() returns a default plan; a
    // wrapped empty std::function would throw when called.
    if (bodySinks)
        planner = [bodySinks](const RecordedRequest& head) {
            return BodyPlan{.sink = bodySinks(head)};
        };
    routes_[{method, path}] = Route{std::move(handler), std::move(planner)};
}

void RouteTable::setPlannedRoute(const QByteArray& method, const QString& path,
                                 BodyPlanner planner) {
    // The empty handler makes replyFor() end in 404 when the plan brought no reply.
    routes_[{method, path}] = Route{{}, std::move(planner)};
}

void RouteTable::removeRoute(const QByteArray& method, const QString& path) {
    routes_.erase({method, path});
    oneShotReplies_.erase({method, path});
}

void RouteTable::enqueueReply(const QByteArray& method, const QString& path,
                              const FakeReply& reply) {
    oneShotReplies_[{method, path}].enqueue(reply);
}

BodyPlan RouteTable::bodyPlanFor(const RecordedRequest& head) const {
    const auto route = routes_.find(keyOf(head));
    if (route == routes_.end() || !route->second.planner)
        return {};
    // A copy, so that a planner that changes the routes does not destroy itself while running.
    const BodyPlanner planner = route->second.planner;
    return planner(head);
}

FakeReply RouteTable::replyFor(const RecordedRequest& request, const ReplyHandler& plannedReply) {
    const auto queue = oneShotReplies_.find(keyOf(request));
    if (queue != oneShotReplies_.end() && !queue->second.isEmpty()) {
        FakeReply reply = queue->second.dequeue();
        if (queue->second.isEmpty())
            oneShotReplies_.erase(queue);
        return reply;
    }
    if (plannedReply)
        return plannedReply(request);
    const auto route = routes_.find(keyOf(request));
    if (route == routes_.end() || !route->second.handler)
        return FakeReply::empty(404);
    // A copy, so that a handler that replaces its own route does not destroy itself while running.
    const ReplyHandler handler = route->second.handler;
    return handler(request);
}
