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
#include "faketv/FakeTV.h"
#include "model/DwexMacModel.h"
#include "model/MemoryCredentialStore.h"
#include "support/AwaitTask.h"
#include "support/BenchMeasures.h"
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
    bench::announcePort(tv.port());
    return QCoreApplication::exec();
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

// The size of the file, which is then removed so that the next copy starts
// from the same free space.
qint64 takeSize(const QString& path) {
    const qint64 size = QFile(path).size();
    QFile::remove(path);
    return size;
}

bench::Run downloadWithModel(DwexMacModel& model, const QString& path) {
    QElapsedTimer clock;
    const double cpuBefore = bench::cpuSeconds();
    clock.start();
    awaitTask(model.downloadFile(QStringLiteral("bench.mkv")));
    bench::Run run{clock.elapsed(), 0, bench::cpuSeconds() - cpuBefore};
    std::printf("downloadFile: %s\n", qPrintable(model.statusMessage()));
    run.bytes = takeSize(path);
    return run;
}

std::optional<bench::Run> downloadWithCurl(const QUrl& base, const QString& path) {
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
    return bench::Run{clock.elapsed(), takeSize(path), 0};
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
    const std::optional<quint16> port = bench::startServer(
        server, {kServeOption, QStringLiteral("--") + kSizeOption, QString::number(sizeMiB)});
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
    const QUrl base = bench::selectLoopbackTV(*model, *port);

    const qint64 peakBefore = bench::peakResidentKiB();
    const bench::Run ours = downloadWithModel(*model, path);
    const qint64 peakAfter = bench::peakResidentKiB();
    const std::optional<bench::Run> curl = downloadWithCurl(base, path);

    std::printf("file: %lld MiB\n", static_cast<long long>(sizeMiB));
    bench::printComparison({"downloadFile", "curl -o", "written"}, sizeBytes, ours, curl,
                           peakBefore, peakAfter);

    server.kill();
    server.waitForFinished();
    return ours.bytes == sizeBytes ? 0 : 1;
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
