#pragma once

#include <QList>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class DwexMacModel;
class LocalPlayer;

// What the throughput benchmarks share: their measurements, the rounds in
// which our transfer and its peers alternate, and the fake TV that runs in a
// child process (the benchmark itself, started again with the server's
// arguments) so that the CPU time and memory measured are the client's alone.
namespace bench {

// Peak resident memory of this process in KiB (VmHWM); -1 when unknown.
qint64 peakResidentKiB();
// Resident memory of this process now in KiB (VmRSS); -1 when unknown.
qint64 residentKiB();
// Lowers the peak mark to the memory in use now, so that the next reading of
// the peak tells what happened since.
void resetPeakResident();
// CPU time of this process so far, user and system.
double cpuSeconds();
// CPU time of the child processes that ended so far.
double childrenCpuSeconds();
double mibPerSecond(qint64 bytes, qint64 elapsedMs);
// Reads the file through once, so that no timed run pays for a cold cache.
bool readThrough(const QString& path);

// In the child: tells the parent the port the TV listens on.
void announcePort(quint16 port);
// In the parent: starts this program with `arguments` and returns the port
// that its first line announces.
std::optional<quint16> startServer(QProcess& server, const QStringList& arguments);

// One timed transfer: how long it took, how many bytes arrived, the CPU time
// it cost, and how far the peak resident memory rose (-1: not measured, for
// another program).
struct Run {
    qint64 elapsedMs = 0;
    qint64 bytes = 0;
    double cpu = 0;
    qint64 peakGrowthKiB = -1;
};

// Times our transfer in this process, with its CPU time and memory growth.
Run timeInProcess(const std::function<qint64()>& transfer);
// Times programs run one after the other, with their CPU time; none when one
// of them failed. `bytes` counts what arrived.
std::optional<Run> timePrograms(const QList<QStringList>& commands,
                                const std::function<qint64()>& bytes);

// One contender of a benchmark and its runs.
struct Contender {
    QString name;
    std::function<std::optional<Run>()> run;
    QList<Run> runs;
    int failures = 0;
};

// Runs every contender once per round, in an order that turns by one each
// round, prints each run, then each contender's median speed, its speed
// relative to the first contender, its median CPU seconds per GiB and its
// highest memory growth.
void runRounds(QList<Contender>& contenders, int rounds, qint64 sizeBytes);

// Selects the TV on 127.0.0.1 at `port` and returns its base URL.
// A model with its tokens in memory, the wall clock, no service browser and
// the given local player, if any.
std::shared_ptr<DwexMacModel>
makeModel(std::function<std::shared_ptr<LocalPlayer>()> makeLocalPlayer = {});
QUrl selectLoopbackTV(DwexMacModel& model, quint16 port);

} // namespace bench
