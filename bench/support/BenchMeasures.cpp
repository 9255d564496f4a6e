#include "support/BenchMeasures.h"

#include "model/DwexMacModel.h"
#include "support/TestModel.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    // Files under /proc report no size, so they are read whole rather than
    // line by line up to an end that Qt believes comes at once.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double mibPerSecond(qint64 bytes, qint64 elapsedMs) {
    return elapsedMs > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(elapsedMs) / 1000.0) : 0;
}

void announcePort(quint16 port) {
    std::printf("%u\n", unsigned(port));
    std::fflush(stdout);
}

std::optional<quint16> startServer(QProcess& server, const QStringList& arguments) {
    server.setProgram(QCoreApplication::applicationFilePath());
    server.setArguments(arguments);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForStarted() || !server.waitForReadyRead(10000))
        return std::nullopt;
    bool ok = false;
    const uint port = server.readLine().trimmed().toUInt(&ok);
    return ok && port > 0 && port < 65536 ? std::optional<quint16>(quint16(port)) : std::nullopt;
}

void printComparison(const ReportNames& names, qint64 sizeBytes, const Run& ours,
                     const std::optional<Run>& reference, qint64 peakBeforeKiB,
                     qint64 peakAfterKiB) {
    const double oursSpeed = mibPerSecond(sizeBytes, ours.elapsedMs);
    std::printf("%s: %.0f MiB/s (%lld ms, %lld bytes %s, %.2f s CPU)\n", names.ours, oursSpeed,
                static_cast<long long>(ours.elapsedMs), static_cast<long long>(ours.bytes),
                names.counted, ours.cpu);
    if (reference) {
        const double referenceSpeed = mibPerSecond(sizeBytes, reference->elapsedMs);
        std::printf("%s: %.0f MiB/s (%lld ms, %lld bytes %s)\n", names.reference, referenceSpeed,
                    static_cast<long long>(reference->elapsedMs),
                    static_cast<long long>(reference->bytes), names.counted);
        std::printf("ratio %s/curl: %.2f\n", names.ours,
                    referenceSpeed > 0 ? oursSpeed / referenceSpeed : 0);
    } else {
        std::printf("%s: not run (curl missing or failed)\n", names.reference);
    }
    std::printf("peak RSS growth during %s: %lld KiB (VmHWM %lld -> %lld KiB)\n", names.ours,
                static_cast<long long>(peakAfterKiB - peakBeforeKiB),
                static_cast<long long>(peakBeforeKiB), static_cast<long long>(peakAfterKiB));
}

QUrl selectLoopbackTV(DwexMacModel& model, quint16 port) {
    TVEndpoint tv;
    tv.name = QStringLiteral("Bench TV");
    tv.host = QStringLiteral("127.0.0.1");
    tv.port = port;
    model.selectDevice(tv);
    return *ModelTestAccess::selectedBaseURL(model);
}

} // namespace bench
