/*
 * Chains two Avahi lookups under one timer, each answering through a callback. The constructor
 * starts the timer and the service lookup; serviceFound() stores the name and port in resolved_
 * and starts the host name lookup, whose address addressFound() adds. Success, failure, the
 * deadline and abandon() all end in finish(), which hands done_ whatever resolved_ holds by then.
 */
#include "platform/AvahiServiceResolution.h"

#include <QtEndian>
#include <algorithm>
#include <avahi-client/lookup.h>

AvahiServiceResolution::AvahiServiceResolution(AvahiClient* client,
                                               const DiscoveredService& service, int timeoutMs,
                                               Done done)
    : service_(service), done_(std::move(done)) {
    // The timer starts before the lookup because finish() may already run inside resolveService()
    // and stops it there; started afterwards, it would keep running for a finished resolution.
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, [this] { finish(); });
    deadline_.start(std::max(timeoutMs, 0));
    resolveService(client);
}

AvahiServiceResolution::~AvahiServiceResolution() {
    freeResolvers();
}

// Call this while the client still lives: freeing a client frees its resolvers too, and finish()
// would then free them a second time.
void AvahiServiceResolution::abandon() {
    finish();
}

// The service's text record is never used, and its address is looked up separately.
void AvahiServiceResolution::resolveService(AvahiClient* client) {
    if (client) {
        serviceResolver_ = avahi_service_resolver_new(
            client, service_.interfaceIndex, service_.protocol, service_.name.toUtf8().constData(),
            service_.type.toUtf8().constData(), service_.domain.toUtf8().constData(),
            AVAHI_PROTO_UNSPEC, AvahiLookupFlags(AVAHI_LOOKUP_NO_TXT | AVAHI_LOOKUP_NO_ADDRESS),
            [](AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
               const char* name, const char*, const char*, const char* hostName,
               const AvahiAddress*, uint16_t port, AvahiStringList*, AvahiLookupResultFlags,
               void* self) {
                auto* resolution = static_cast<AvahiServiceResolution*>(self);
                if (event == AVAHI_RESOLVER_FOUND)
                    resolution->serviceFound(name, hostName, port);
                else
                    resolution->finish();
            },
            this);
    }
    // Still null when there was no client or Avahi refused the lookup; both report no service.
    if (!serviceResolver_)
        finish();
}

void AvahiServiceResolution::serviceFound(const char* name, const char* hostName, int port) {
    ResolvedService resolved{.name = QString::fromUtf8(name), .port = port};
    if (hostName && *hostName)
        resolved.hostName = QString::fromUtf8(hostName);
    resolved_ = std::move(resolved);
    // The client is not kept as a member, so it has to be read from the resolver before that is
    // freed.
    AvahiClient* client = avahi_service_resolver_get_client(serviceResolver_);
    avahi_service_resolver_free(serviceResolver_);
    serviceResolver_ = nullptr;
    if (hostName && *hostName)
        resolveHostName(client, hostName);
    else
        finish();
}

void AvahiServiceResolution::resolveHostName(AvahiClient* client, const char* hostName) {
    hostNameResolver_ = avahi_host_name_resolver_new(
        client, service_.interfaceIndex, service_.protocol, hostName, AVAHI_PROTO_INET,
        AvahiLookupFlags(0),
        [](AvahiHostNameResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
           const char*, const AvahiAddress* address, AvahiLookupResultFlags, void* self) {
            auto* resolution = static_cast<AvahiServiceResolution*>(self);
            // Avahi keeps the address in network byte order and QHostAddress wants a host-order
            // number: the bytes 192, 168, 1, 2 become 0xC0A80102.
            if (event == AVAHI_RESOLVER_FOUND && address && address->proto == AVAHI_PROTO_INET)
                resolution->addressFound(qFromBigEndian(address->data.ipv4.address));
            else
                resolution->finish();
        },
        this);
    if (!hostNameResolver_)
        finish();
}

void AvahiServiceResolution::addressFound(quint32 ipv4) {
    resolved_->addresses = QList<QHostAddress>{QHostAddress(ipv4)};
    finish();
}

void AvahiServiceResolution::finish() {
    if (finished_)
        return;
    // Set before done_ runs, so a late deadline or abandon() cannot report twice.
    finished_ = true;
    deadline_.stop();
    freeResolvers();
    done_(resolved_);
}

// Avahi lets a resolver be freed from inside its own callback.
void AvahiServiceResolution::freeResolvers() {
    if (serviceResolver_)
        avahi_service_resolver_free(serviceResolver_);
    if (hostNameResolver_)
        avahi_host_name_resolver_free(hostNameResolver_);
    // Cleared so that the destructor, which runs this again after finish(), frees nothing twice.
    serviceResolver_ = nullptr;
    hostNameResolver_ = nullptr;
}
