/*
 * Calls are only logged, resolves apart from browse and stop; no signal goes out until the test
 * emits one.
 */
#include "support/FakeServiceBrowser.h"

void FakeServiceBrowser::browse(const QString& type, const QString& domain) {
    calls.append(QStringLiteral("browse %1 %2").arg(type, domain));
}

void FakeServiceBrowser::stop() {
    calls.append(QStringLiteral("stop"));
}

void FakeServiceBrowser::resolve(const DiscoveredService& service, int timeoutMs) {
    resolveCalls.append({service, timeoutMs});
}
