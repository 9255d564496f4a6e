/*
 * Accepts TCP connections and gives each its own FakeConnection, a child of this object. All
 * connections share one route table and one keep limit by reference, so a change made here also
 * reaches connections that are already open. Each completed request comes back through a signal,
 * is stored in the list that requestsTo() searches, and is announced to observers.
 */
#include "FakeTV.h"

#include "FakeConnection.h"

#include <QTcpSocket>
#include <algorithm>
#include <iterator>

FakeTV::FakeTV(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &FakeTV::acceptConnections);
}

// The connections refer to the routes and the keep limit, so they go before the members do.
FakeTV::~FakeTV() {
    qDeleteAll(findChildren<FakeConnection*>(Qt::FindDirectChildrenOnly));
}

// Port 0 lets the system pick a free port, which port() and baseUrl() report once this has
// returned true.
bool FakeTV::listen(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

quint16 FakeTV::port() const {
    return server_.serverPort();
}

QUrl FakeTV::baseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(server_.serverAddress().toString());
    url.setPort(port());
    return url;
}

void FakeTV::setRoute(const QByteArray& method, const QString& path, const FakeReply& reply) {
    setRoute(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeTV::setRoute(const QByteArray& method, const QString& path, ReplyHandler handler) {
    routes_.setRoute(method, path, std::move(handler));
}

void FakeTV::setStreamingRoute(const QByteArray& method, const QString& path,
                               BodySinkFactory bodySinks, ReplyHandler handler) {
    // The table takes the handler before the sinks, the reverse of this method's order.
    routes_.setRoute(method, path, std::move(handler), std::move(bodySinks));
}

void FakeTV::setPlannedRoute(const QByteArray& method, const QString& path, BodyPlanner planner) {
    routes_.setPlannedRoute(method, path, std::move(planner));
}

void FakeTV::removeRoute(const QByteArray& method, const QString& path) {
    routes_.removeRoute(method, path);
}

void FakeTV::enqueueReply(const QByteArray& method, const QString& path, const FakeReply& reply) {
    routes_.enqueueReply(method, path, reply);
}

void FakeTV::setBodyKeepLimit(qint64 bytes) {
    // With a limit of 10, a body of 25 bytes is recorded with its first 10 bytes and a bodyLength
    // of 25; 0 keeps none of it.
    bodyKeepLimit_ = qMax<qint64>(bytes, 0);
}

// Matches the exact path under any method, in the order in which the requests were completed.
QList<RecordedRequest> FakeTV::requestsTo(const QString& path) const {
    QList<RecordedRequest> matching;
    std::copy_if(requests_.cbegin(), requests_.cend(), std::back_inserter(matching),
                 [&path](const RecordedRequest& request) { return request.path == path; });
    return matching;
}

void FakeTV::clearRequests() {
    requests_.clear();
}

bool FakeTV::isConnectionOpen(quint64 connectionId) const {
    // A connection deletes itself through deleteLater(), so it is still found here until the event
    // loop has run after its socket disconnected.
    const QList<FakeConnection*> open = findChildren<FakeConnection*>(Qt::FindDirectChildrenOnly);
    return std::any_of(open.cbegin(), open.cend(),
                       [connectionId](const FakeConnection* connection) {
                           return connection->id() == connectionId;
                       });
}

void FakeTV::acceptConnections() {
    // Takes every waiting connection, until nextPendingConnection() returns null.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* connection =
            new FakeConnection(socket, routes_, bodyKeepLimit_, ++connectionCount_, this);
        connect(connection, &FakeConnection::requestCompleted, this, &FakeTV::record);
    }
}

void FakeTV::record(const RecordedRequest& request) {
    // Stored before the signal, so a slot already finds the request in requestsTo(). The reply is
    // chosen after the slots return, so a directly connected slot can still set the route or queue
    // the reply for this request.
    requests_.append(request);
    emit requestReceived(request);
}
