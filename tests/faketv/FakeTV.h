#pragma once

#include "BodyPlan.h"
#include "FakeReply.h"
#include "RecordedRequest.h"
#include "RouteTable.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// An HTTP/1.1 server on the test's own event loop that plays the TV. Every request is recorded;
// each endpoint (method and path, paths beginning with "/") answers with a scripted reply.
//
//     FakeTV tv;
//     QVERIFY(tv.listen());
//     tv.setRoute("GET", "/api/files", FakeReply::json(QJsonObject{...}));
//     tv.enqueueReply("GET", "/api/info", FakeReply::stall());
//     ... tv.requests().last().header("X-Yoxa-Client-Id") ...
class FakeTV : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 defaultBodyKeepLimit = 1024 * 1024;

    explicit FakeTV(QObject* parent = nullptr);
    ~FakeTV() override;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    QUrl baseUrl() const;

    void setRoute(const QByteArray& method, const QString& path, const FakeReply& reply);
    void setRoute(const QByteArray& method, const QString& path, ReplyHandler handler);
    // A route whose request bodies also go, piece by piece as they arrive, to a sink that
    // `bodySinks` makes per request; for bodies too large to keep.
    void setStreamingRoute(const QByteArray& method, const QString& path, BodySinkFactory bodySinks,
                           ReplyHandler handler);
    // A route that decides, once a request's head has arrived, what becomes of its body: where
    // its pieces go, whether the server answers before the body or cuts it off, and what answers
    // once the body is whole (BodyPlan). A plan with neither a reply nor an early reply gets 404.
    void setPlannedRoute(const QByteArray& method, const QString& path, BodyPlanner planner);
    // Forgets the route and its queued one-shot replies; the endpoint answers 404 again.
    void removeRoute(const QByteArray& method, const QString& path);
    // One-shot replies are used up in order before the route answers.
    void enqueueReply(const QByteArray& method, const QString& path, const FakeReply& reply);

    // How many body bytes of each later request the records keep; all bytes are counted.
    void setBodyKeepLimit(qint64 bytes);

    // Complete requests in the order they arrived; a request cut off or refused as malformed
    // is not among them.
    QList<RecordedRequest> requests() const { return requests_; }
    QList<RecordedRequest> requestsTo(const QString& path) const;
    void clearRequests();
    // Whether the connection that carried requests with this connectionId is still open.
    bool isConnectionOpen(quint64 connectionId) const;

signals:
    void requestReceived(const RecordedRequest& request);

private:
    void acceptConnections();
    void record(const RecordedRequest& request);

    QTcpServer server_;
    RouteTable routes_;
    QList<RecordedRequest> requests_;
    qint64 bodyKeepLimit_ = defaultBodyKeepLimit;
    quint64 connectionCount_ = 0;
};
