#pragma once

#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <optional>

class DwexMacModel;

// What the throughput benchmarks share: their measurements, and the fake TV
// that runs in a child process (the benchmark itself, started again with the
// server's arguments) so that the CPU time and memory measured are the
// client's alone.
namespace bench {

// Peak resident memory of this process in KiB (VmHWM); -1 when unknown.
qint64 peakResidentKiB();
// CPU time of this process so far, user and system.
double cpuSeconds();
double mibPerSecond(qint64 bytes, qint64 elapsedMs);

// In the child: tells the parent the port the TV listens on.
void announcePort(quint16 port);
// In the parent: starts this program with `arguments` and returns the port
// that its first line announces.
std::optional<quint16> startServer(QProcess& server, const QStringList& arguments);

// One timed transfer: how long it took, how many bytes arrived, and the CPU
// time this process spent on it (0 for another program's).
struct Run {
    qint64 elapsedMs = 0;
    qint64 bytes = 0;
    double cpu = 0;
};

// How the report names the two transfers and what was counted of them.
struct ReportNames {
    const char* ours;      // "downloadFile"
    const char* reference; // "curl -o"
    const char* counted;   // "written"
};

// Prints both speeds, their ratio and the growth of the peak resident memory
// during our transfer.
void printComparison(const ReportNames& names, qint64 sizeBytes, const Run& ours,
                     const std::optional<Run>& reference, qint64 peakBeforeKiB,
                     qint64 peakAfterKiB);

// Selects the TV on 127.0.0.1 at `port` and returns its base URL.
QUrl selectLoopbackTV(DwexMacModel& model, quint16 port);

} // namespace bench
