#pragma once

#include "discovery/ServiceBrowser.h"

#include <QTimer>
#include <functional>
#include <optional>

struct AvahiClient;
struct AvahiServiceResolver;
struct AvahiHostNameResolver;

// Resolves one found service within one time-out: first to its name, host name and port, then
// that host name to an IPv4 address. Avahi's resolvers take no time-out and hand out a single
// address, of the family asked for; asking for IPv4 alone gives the address to prefer, and a host
// without one still resolves, to its host name, once the daemon gives up on the address.
//
// Reports exactly once through `done`: the service, with an address when one came in time, or
// none when the service itself did not resolve in time or failed to. `done` may run from inside the
// constructor or an Avahi callback, so it must not destroy the resolution; destroying it
// before it reported frees everything and reports nothing.
class AvahiServiceResolution {
public:
    using Done = std::function<void(const std::optional<ResolvedService>&)>;

    // A null or disconnected client reports at once that the service did not resolve.
    AvahiServiceResolution(AvahiClient* client, const DiscoveredService& service, int timeoutMs,
                           Done done);
    ~AvahiServiceResolution();
    AvahiServiceResolution(const AvahiServiceResolution&) = delete;
    AvahiServiceResolution& operator=(const AvahiServiceResolution&) = delete;

    // Ends it now, reporting what it has so far; for when the client goes away.
    void abandon();

private:
    void resolveService(AvahiClient* client);
    void serviceFound(const char* name, const char* hostName, int port);
    void resolveHostName(AvahiClient* client, const char* hostName);
    void addressFound(quint32 ipv4);
    void finish();
    void freeResolvers();

    const DiscoveredService service_;
    const Done done_;
    QTimer deadline_;
    AvahiServiceResolver* serviceResolver_ = nullptr;
    AvahiHostNameResolver* hostNameResolver_ = nullptr;
    // Set once the service resolved; the address comes after.
    std::optional<ResolvedService> resolved_;
    bool finished_ = false;
};
