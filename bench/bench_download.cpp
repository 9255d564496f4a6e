// Times one large download through downloadFile against a TV on 127.0.0.1
// that generates the file's bytes as it sends them, then `curl -o` of the same
// file from the same TV into the same folder, and reports both speeds, their
// ratio, the client's CPU time and the growth of its peak resident memory.
//
//     bench_download [--size-mib N]
//
// The TV runs in a child process (this program started with --serve), so that
// the CPU time and memory measured here are the client's alone. Both copies
// land in a temporary directory, each removed once it has been checked.
#include "client/MemoryCredentialStore.h"
#include "faketv/FakeTV.h"
#include "model/DwexMacModel.h"
#include "support/AwaitTask.h"
#include "support/TestModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

const QString kServeOption = QStringLiteral("--serve");
const QString kSizeOption = QStringLiteral("size-mib");
const QString kDownloadPath = QStringLiteral("/api/files/download");

// --- The TV (child process) ------------------------------------------------

int serve(qint64 sizeBytes) {
    FakeTV tv;
    if (!tv.listen())
        return 1;
    tv.setRoute("GET", "/api/mac/auth/status", FakeReply::json(QJsonObject{{"authorized", true}}));
    tv.setRoute("GET", kDownloadPath, FakeReply::generated(sizeBytes));
    std::printf("%u\n", unsigned(tv.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// --- Measurements ------------------------------------------------------------

// Peak resident memory of this process in KiB (VmHWM).
qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    // Files under /proc report no size: read whole.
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

// --- The client --------------------------------------------------------------

// Always saves to one place.
class FixedSavePanel : public SavePanel {
public:
    explicit FixedSavePanel(QString path) : path_(std::move(path)) {}
    QCoro::Task<std::optional<QUrl>> chooseDestination(SavePanelOptions) override {
        co_return QUrl::fromLocalFile(path_);
    }

private:
    QString path_;
};

std::optional<quint16> startServer(QProcess& server, qint64 sizeMiB) {
    server.setProgram(QCoreApplication::applicationFilePath());
    server.setArguments(
        {kServeOption, QStringLiteral("--") + kSizeOption, QString::number(sizeMiB)});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForStarted() || !server.waitForReadyRead(10000))
        return std::nullopt;
    bool ok = false;
    const uint port = server.readLine().trimmed().toUInt(&ok);
    return ok && port > 0 && port < 65536 ? std::optional<quint16>(quint16(port)) : std::nullopt;
}

// The size of the file, which is then removed so that the next copy starts
// from the same free space.
qint64 takeSize(const QString& path) {
    const qint64 size = QFile(path).size();
    QFile::remove(path);
    return size;
}

struct Run {
    qint64 elapsedMs = 0;
    qint64 written = 0;
    double cpu = 0;
};

Run downloadWithModel(DwexMacModel& model, const QString& path) {
    QElapsedTimer clock;
    const double cpuBefore = cpuSeconds();
    clock.start();
    awaitTask(model.downloadFile(QStringLiteral("bench.mkv")));
    Run run{clock.elapsed(), 0, cpuSeconds() - cpuBefore};
    std::printf("downloadFile: %s\n", qPrintable(model.statusMessage()));
    run.written = takeSize(path);
    return run;
}

std::optional<Run> downloadWithCurl(const QUrl& base, const QString& path) {
    QUrl url = base;
    url.setPath(kDownloadPath);
    url.setQuery(QStringLiteral("name=bench.mkv"));
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-o"), path, url.toString()});
    if (!curl.waitForFinished(-1) || curl.exitStatus() != QProcess::NormalExit ||
        curl.exitCode() != 0)
        return std::nullopt;
    return Run{clock.elapsed(), takeSize(path), 0};
}

int runBench(qint64 sizeMiB) {
    const qint64 sizeBytes = sizeMiB * 1024 * 1024;
    QTemporaryDir directory;
    if (!directory.isValid()) {
        std::fprintf(stderr, "bench_download: cannot make a temporary directory\n");
        return 1;
    }
    const QString path = directory.filePath(QStringLiteral("bench.mkv"));
    useTemporarySettings();
    QProcess server;
    const std::optional<quint16> port = startServer(server, sizeMiB);
    if (!port) {
        std::fprintf(stderr, "bench_download: the TV process did not start\n");
        return 1;
    }

    ModelServices services{std::make_shared<MemoryCredentialStore>(),
                           [] { return QDateTime::currentMSecsSinceEpoch(); },
                           {},
                           {},
                           std::make_shared<FixedSavePanel>(path)};
    auto model = DwexMacModel::create(std::move(services));
    TVEndpoint tv;
    tv.name = QStringLiteral("Bench TV");
    tv.host = QStringLiteral("127.0.0.1");
    tv.port = *port;
    model->selectDevice(tv);
    const QUrl base = *model->selectedBaseURL();

    const qint64 peakBefore = peakResidentKiB();
    const Run ours = downloadWithModel(*model, path);
    const qint64 peakAfter = peakResidentKiB();
    const std::optional<Run> curl = downloadWithCurl(base, path);

    const double oursSpeed = mibPerSecond(sizeBytes, ours.elapsedMs);
    std::printf("file: %lld MiB\n", static_cast<long long>(sizeMiB));
    std::printf("downloadFile: %.0f MiB/s (%lld ms, %lld bytes written, %.2f s CPU)\n", oursSpeed,
                static_cast<long long>(ours.elapsedMs), static_cast<long long>(ours.written),
                ours.cpu);
    if (curl) {
        const double curlSpeed = mibPerSecond(sizeBytes, curl->elapsedMs);
        std::printf("curl -o: %.0f MiB/s (%lld ms, %lld bytes written)\n", curlSpeed,
                    static_cast<long long>(curl->elapsedMs), static_cast<long long>(curl->written));
        std::printf("ratio downloadFile/curl: %.2f\n", curlSpeed > 0 ? oursSpeed / curlSpeed : 0);
    } else {
        std::printf("curl -o: not run (curl missing or failed)\n");
    }
    std::printf("peak RSS growth during downloadFile: %lld KiB (VmHWM %lld -> %lld KiB)\n",
                static_cast<long long>(peakAfter - peakBefore), static_cast<long long>(peakBefore),
                static_cast<long long>(peakAfter));

    server.kill();
    server.waitForFinished();
    return ours.written == sizeBytes ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Download throughput against curl."));
    parser.addHelpOption();
    const QCommandLineOption sizeOption(kSizeOption,
                                        QStringLiteral("File size in MiB (default 2048)."),
                                        QStringLiteral("N"), QStringLiteral("2048"));
    const QCommandLineOption serveOption(kServeOption.mid(2),
                                         QStringLiteral("Run as the TV (internal)."));
    parser.addOptions({sizeOption, serveOption});
    parser.process(app);
    bool ok = false;
    const qint64 sizeMiB = parser.value(sizeOption).toLongLong(&ok);
    if (!ok || sizeMiB < 1) {
        std::fprintf(stderr, "bench_download: --size-mib needs a positive number\n");
        return 2;
    }
    if (parser.isSet(serveOption))
        return serve(sizeMiB * 1024 * 1024);
    return runBench(sizeMiB);
}
