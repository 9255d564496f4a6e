/*
 * Hashes a service by the same five fields its equality compares.
 */
#include "discovery/ServiceBrowser.h"

size_t qHash(const DiscoveredService& service, size_t seed) noexcept {
    return qHashMulti(seed, service.name, service.type, service.domain, service.interfaceIndex,
                      service.protocol);
}
