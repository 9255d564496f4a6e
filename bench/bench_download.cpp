// Times large downloads through downloadFile, which keeps the file only once
// it is on disk, against a TV on 127.0.0.1 that generates the file's bytes as
// it sends them, alternating over several rounds with `curl -o` of the same
// file into the same folder, `curl -o` followed by a sync of the file, and
// `dd ... conv=fdatasync` of as many zeros (the disk's own durable speed), and
// reports each one's median speed, its ratio to ours, CPU seconds per GiB and
// the growth of the peak resident memory during our downloads.
//
//     bench_download [--size-mib N] [--rounds N] [--dir PATH]
//
// The TV runs in a child process (this program started with --serve), so that
// the CPU time and memory measured here are the client's alone. Every copy
// lands in a temporary folder under PATH (default /tmp), each removed once it
// has been checked.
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
    const bench::Run run = bench::timeInProcess([&] {
        awaitTask(model.downloadFile(QStringLiteral("bench.mkv")));
        return takeSize(path);
    });
    if (model.statusMessage() != QStringLiteral("Downloaded bench.mkv"))
        std::printf("downloadFile: %s\n", qPrintable(model.statusMessage()));
    return run;
}

std::optional<bench::Run> downloadWithCurl(const QUrl& base, const QString& path, bool sync) {
    QUrl url = base;
    url.setPath(kDownloadPath);
    url.setQuery(QStringLiteral("name=bench.mkv"));
    QList<QStringList> commands{{QStringLiteral("curl"), QStringLiteral("-sS"),
                                 QStringLiteral("-o"), path, url.toString()}};
    if (sync)
        commands.append({QStringLiteral("sync"), QStringLiteral("--data"), path});
    return bench::timePrograms(commands, [&] { return takeSize(path); });
}

std::optional<bench::Run> writeWithDd(const QString& path, qint64 sizeMiB) {
    return bench::timePrograms(
        {{QStringLiteral("dd"), QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + path,
          QStringLiteral("bs=1M"), QStringLiteral("count=") + QString::number(sizeMiB),
          QStringLiteral("conv=fdatasync"), QStringLiteral("status=none")}},
        [&] { return takeSize(path); });
}

int runBench(qint64 sizeMiB, int rounds, const QString& folder) {
    const qint64 sizeBytes = sizeMiB * 1024 * 1024;
    QTemporaryDir directory(folder + QStringLiteral("/bench_download-XXXXXX"));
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

    std::printf("file: %lld MiB into %s\n", static_cast<long long>(sizeMiB),
                qPrintable(directory.path()));
    QList<bench::Contender> contenders{
        {QStringLiteral("downloadFile (durable)"),
         [&]() -> std::optional<bench::Run> { return downloadWithModel(*model, path); }},
        {QStringLiteral("curl -o"), [&] { return downloadWithCurl(base, path, false); }},
        {QStringLiteral("curl -o; sync --data"),
         [&] { return downloadWithCurl(base, path, true); }},
        {QStringLiteral("dd conv=fdatasync"), [&] { return writeWithDd(path, sizeMiB); }},
    };
    bench::runRounds(contenders, rounds, sizeBytes);

    server.kill();
    server.waitForFinished();
    const bool allArrived =
        std::all_of(contenders.first().runs.cbegin(), contenders.first().runs.cend(),
                    [sizeBytes](const bench::Run& run) { return run.bytes == sizeBytes; });
    return allArrived && contenders.first().failures == 0 ? 0 : 1;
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
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds of every copy (default 5)."),
                                          QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("Folder for the copies (default /tmp)."),
                                       QStringLiteral("PATH"), QStringLiteral("/tmp"));
    const QCommandLineOption serveOption(kServeOption.mid(2),
                                         QStringLiteral("Run as the TV (internal)."));
    parser.addOptions({sizeOption, roundsOption, dirOption, serveOption});
    parser.process(app);
    bool sizeOk = false;
    bool roundsOk = false;
    const qint64 sizeMiB = parser.value(sizeOption).toLongLong(&sizeOk);
    const int rounds = parser.value(roundsOption).toInt(&roundsOk);
    if (!sizeOk || sizeMiB < 1 || !roundsOk || rounds < 1) {
        std::fprintf(stderr, "bench_download: --size-mib and --rounds need positive numbers\n");
        return 2;
    }
    if (parser.isSet(serveOption))
        return serve(sizeMiB * 1024 * 1024);
    return runBench(sizeMiB, rounds, parser.value(dirOption));
}
