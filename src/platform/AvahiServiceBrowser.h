#pragma once

#include "discovery/ServiceBrowser.h"

#include <map>
#include <memory>
#include <optional>

class AvahiQtPoll;
class AvahiServiceResolution;
struct AvahiClient;

// DNS service discovery through the Avahi daemon of the system bus. Making one starts nothing;
// the first browse() connects. Where no daemon runs, browsing finds nothing and says nothing,
// and starts by itself once a daemon appears, for as long as it is wanted. Every report of a
// service (one per interface and protocol) is found on its own. Every signal is emitted from the
// event loop, never from inside an Avahi callback, so a slot may browse, stop, resolve or
// destroy the browser.
class AvahiServiceBrowser : public ServiceBrowser {
    Q_OBJECT
public:
    explicit AvahiServiceBrowser(QObject* parent = nullptr);
    ~AvahiServiceBrowser() override;

    void browse(const QString& type, const QString& domain) override;
    void stop() override;
    // Reports the service's IPv4 address when its host has one, else no address.
    void resolve(const DiscoveredService& service, int timeoutMs) override;

private:
    struct Query {
        QString type;
        QString domain;
    };
    struct ClientFree {
        void operator()(AvahiClient* client) const;
    };
    // Avahi's handle of a running browse, whose C type has this class's name.
    struct Browse;

    void connectClient();
    void dropFailedClient(bool daemonLeft);
    void startBrowsing(AvahiClient* client);
    void reportFound(const DiscoveredService& service);
    void reportResolution(quint64 id, const DiscoveredService& service,
                          const std::optional<ResolvedService>& resolved);

    std::optional<Query> wanted_;
    // Tells a find reported by an earlier browse, still queued for emission, from a current one.
    quint64 browseGeneration_ = 0;
    quint64 nextResolutionId_ = 0;
    // Freed in reverse order: resolutions and the browse before their client, the client before
    // the poll it runs on.
    std::unique_ptr<AvahiQtPoll> poll_;
    std::unique_ptr<AvahiClient, ClientFree> client_;
    std::unique_ptr<Browse> browse_;
    std::map<quint64, std::unique_ptr<AvahiServiceResolution>> resolutions_;
};
