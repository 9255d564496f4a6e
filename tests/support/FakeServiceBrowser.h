#pragma once

#include "discovery/ServiceBrowser.h"

// A service browser that tests drive by hand: it records what the model asked
// of it and emits what the test says the network reported.
class FakeServiceBrowser : public ServiceBrowser {
    Q_OBJECT
public:
    struct ResolveCall {
        DiscoveredService service;
        int timeoutMs;
    };

    void browse(const QString& type, const QString& domain) override;
    void stop() override;
    void resolve(const DiscoveredService& service, int timeoutMs) override;

    // "browse TYPE DOMAIN" and "stop", in call order.
    QStringList calls;
    QList<ResolveCall> resolveCalls;
};
