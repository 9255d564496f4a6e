#pragma once

#include "FakeTV.h"

#include <QJsonObject>
#include <QString>

// A small TV to try the desktop against and to run benchmarks on: it answers the information
// probe, reports every desktop as paired, and lists a fixed library. Installs its routes on the
// server it is given, which must not outlive it.
class DemoTV {
public:
    static constexpr QByteArrayView authToken = "demo-token-0001";
    static constexpr int tokenLifetimeSec = 3600;

    explicit DemoTV(FakeTV& server);

    DemoTV(const DemoTV&) = delete;
    DemoTV& operator=(const DemoTV&) = delete;

    QJsonObject deviceInfo() const;
    QJsonObject pairingStatus() const;
    const QJsonObject& library() const { return library_; }

private:
    FakeReply withToken(const FakeReply& reply) const;

    const QString serverInstanceId_;
    const QJsonObject library_;
};
