#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// One service instance as the browse reported it. DNS-SD reports a service
// once per interface and protocol; each report is its own instance here.
struct DiscoveredService {
    QString name;
    QString type;
    QString domain;
    int interfaceIndex = -1;
    int protocol = -1;

    bool operator==(const DiscoveredService&) const = default;
};

size_t qHash(const DiscoveredService& service, size_t seed = 0) noexcept;

// What resolving one service gave: its name, the host name it announced (if
// any), its port and its addresses in the order the resolver gave them.
struct ResolvedService {
    QString name;
    std::optional<QString> hostName;
    int port = 0;
    std::optional<QList<QHostAddress>> addresses;
};

// DNS service discovery as the model needs it: browse one type in one domain,
// stop, and resolve one found service with a time-out. Every signal arrives
// on the main thread. Making a browser starts no activity; browse() does.
class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts browsing; an earlier browse is stopped first.
    virtual void browse(const QString& type, const QString& domain) = 0;
    virtual void stop() = 0;
    // Exactly one of serviceResolved or serviceNotResolved follows, within
    // the time-out.
    virtual void resolve(const DiscoveredService& service, int timeoutMs) = 0;

signals:
    void serviceFound(const DiscoveredService& service);
    void serviceResolved(const DiscoveredService& service, const ResolvedService& resolved);
    void serviceNotResolved(const DiscoveredService& service);
};
