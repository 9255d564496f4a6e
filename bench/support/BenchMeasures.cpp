/*
 * Times transfers made in this process or by child programs and prints how they compare, with
 * helpers that set up the TV process and the model for them. Both ways of timing produce a Run,
 * which runRounds collects for each contender and reduces to medians. CPU time and memory are read
 * for the whole process or for its ended children, so runs must follow one another and never
 * overlap. The memory figures come from Linux's /proc. Starting a TV takes two sides: the child
 * announces its port on stdout, and the parent waits for that line.
 */
#include "support/BenchMeasures.h"

#include "model/DwexMacModel.h"
#include "model/MemoryCredentialStore.h"
#include "support/TestModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

namespace {

// The field includes its colon. For "VmHWM:" and a line "VmHWM:    5120 kB", cutting off the
// field, trimming and taking the first word leaves 5120. The result is -1 when the file cannot be
// opened or has no such line.
qint64 statusKiB(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    // Files under /proc report no size, so they are read whole rather than
    // line by line up to an end that Qt believes comes at once.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Adds user and system time over all threads. For RUSAGE_CHILDREN the kernel counts only children
// that have ended and been waited for.
double cpuOf(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the mean of the
// middle two: 10, 20, 30 and 40 give 25. An empty list, as from a contender that failed in each
// round, gives 0.
double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printRun(const QString& name, int round, const Run& run, qint64 sizeBytes) {
    std::printf("round %d %-28s %7.0f MiB/s %7lld ms %6.2f s CPU", round, qPrintable(name),
                mibPerSecond(sizeBytes, run.elapsedMs), static_cast<long long>(run.elapsedMs),
                run.cpu);
    // A negative value means that there is no memory figure to print.
    if (run.peakGrowthKiB >= 0)
        std::printf(" peak RSS +%lld KiB", static_cast<long long>(run.peakGrowthKiB));
    // The speed above is worked out from the full size whatever arrived, so a differing count has
    // to be shown beside it.
    if (run.bytes != sizeBytes)
        std::printf(" (%lld bytes arrived of %lld)", static_cast<long long>(run.bytes),
                    static_cast<long long>(sizeBytes));
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

qint64 peakResidentKiB() {
    return statusKiB("VmHWM:");
}

qint64 residentKiB() {
    return statusKiB("VmRSS:");
}

// Writing 5 makes the kernel set the peak back to the present resident size. If the file cannot be
// opened, the peak still covers the process's whole life.
void resetPeakResident() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

double cpuSeconds() {
    return cpuOf(RUSAGE_SELF);
}

double childrenCpuSeconds() {
    return cpuOf(RUSAGE_CHILDREN);
}

// 2 GiB in 4000 ms is 2048 MiB / 4 s = 512. A time that rounds down to 0 ms gives 0 instead of a
// division by zero.
double mibPerSecond(qint64 bytes, qint64 elapsedMs) {
    return elapsedMs > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(elapsedMs) / 1000.0) : 0;
}

bool readThrough(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // The content is thrown away; reading it is what brings the file into the system's cache.
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    while (file.read(block.data(), block.size()) > 0) {
    }
    return true;
}

void announcePort(quint16 port) {
    std::printf("%u\n", unsigned(port));
    // Stdout is a pipe here and so fully buffered. Without the flush the line would stay in the
    // child, which goes on into its event loop, and the parent would wait in vain.
    std::fflush(stdout);
}

std::optional<quint16> startServer(QProcess& server, const QStringList& arguments) {
    server.setProgram(QCoreApplication::applicationFilePath());
    server.setArguments(arguments);
    // Only stdout is captured, for the port; the child's error messages still reach the terminal.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForStarted() || !server.waitForReadyRead(10000))
        return std::nullopt;
    bool ok = false;
    const uint port = server.readLine().trimmed().toUInt(&ok);
    // Text that is no number, 0 and values above 65535 all count as a failed start.
    return ok && port > 0 && port < 65536 ? std::optional<quint16>(quint16(port)) : std::nullopt;
}

Run timeInProcess(const std::function<qint64()>& transfer) {
    // The peak is reset before the starting size is read, so that an earlier run's peak is not
    // taken for this one's growth.
    resetPeakResident();
    const qint64 residentBefore = residentKiB();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    Run run;
    run.bytes = transfer();
    run.elapsedMs = clock.elapsed();
    run.cpu = cpuSeconds() - cpuBefore;
    // A start at 40,000 KiB and a peak of 46,000 KiB give 6,000 KiB. The lower bound of 0 keeps
    // the result from looking like a missing figure.
    run.peakGrowthKiB = std::max<qint64>(0, peakResidentKiB() - residentBefore);
    return run;
}

// Runs the commands one after another and measures them as a single Run; the first that fails
// discards the whole. A TV child that is still running adds nothing to the CPU time, since only
// ended children are counted.
std::optional<Run> timePrograms(const QList<QStringList>& commands,
                                const std::function<qint64()>& bytes) {
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (const QStringList& command : commands) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return std::nullopt;
    }
    Run run;
    run.elapsedMs = clock.elapsed();
    run.cpu = childrenCpuSeconds() - cpuBefore;
    // Called after both readings are taken, so asking for the count does not add to them.
    run.bytes = bytes();
    return run;
}

void runRounds(QList<Contender>& contenders, int rounds, qint64 sizeBytes) {
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < contenders.size(); ++i) {
            // Each round starts one contender later, so none always goes first: with two, the
            // order is 0, 1 and then 1, 0.
            Contender& contender = contenders[(i + round) % contenders.size()];
            const std::optional<Run> run = contender.run();
            if (!run) {
                ++contender.failures;
                std::printf("round %d %s failed\n", round + 1, qPrintable(contender.name));
                continue;
            }
            contender.runs.append(*run);
            printRun(contender.name, round + 1, *run, sizeBytes);
        }
    }
    const double gib = double(sizeBytes) / (1024.0 * 1024.0 * 1024.0);
    double firstSpeed = 0;
    std::printf("\nmedians over %d rounds, %.2f GiB:\n", rounds, gib);
    for (const Contender& contender : contenders) {
        QList<double> speeds;
        QList<double> cpuPerGiB;
        qint64 peakGrowth = -1;
        for (const Run& run : contender.runs) {
            speeds.append(mibPerSecond(sizeBytes, run.elapsedMs));
            cpuPerGiB.append(run.cpu / gib);
            peakGrowth = std::max(peakGrowth, run.peakGrowthKiB);
        }
        const double speed = median(speeds);
        // The reference is the first contender with a speed above 0, and its own ratio is 1.00.
        // One that failed in every round is passed over.
        if (firstSpeed == 0)
            firstSpeed = speed;
        std::printf("%-28s %7.0f MiB/s  x%.2f  %5.2f CPU s/GiB", qPrintable(contender.name), speed,
                    firstSpeed > 0 ? speed / firstSpeed : 0, median(cpuPerGiB));
        if (peakGrowth >= 0)
            std::printf("  peak RSS growth up to %lld KiB", static_cast<long long>(peakGrowth));
        if (contender.failures > 0)
            std::printf("  (%d failed)", contender.failures);
        std::printf("\n");
    }
}

std::shared_ptr<DwexMacModel>
makeModel(std::function<std::shared_ptr<LocalPlayer>()> makeLocalPlayer) {
    return DwexMacModel::create({std::make_shared<MemoryCredentialStore>(),
                                 [] { return QDateTime::currentMSecsSinceEpoch(); },
                                 {},
                                 std::move(makeLocalPlayer)});
}

// The device has to be selected before the base URL is read, because that URL belongs to the
// selected device.
QUrl selectLoopbackTV(DwexMacModel& model, quint16 port) {
    TVEndpoint tv;
    tv.name = QStringLiteral("Bench TV");
    tv.host = QStringLiteral("127.0.0.1");
    tv.port = port;
    model.selectDevice(tv);
    return *ModelTestAccess::selectedBaseURL(model);
}

} // namespace bench
