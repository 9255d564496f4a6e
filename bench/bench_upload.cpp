// Times one large upload through uploadSingle against a TV on 127.0.0.1 that
// counts and discards the body, then `curl -T` of the same file against the
// same TV, and reports both speeds, their ratio, the client's CPU time and the
// growth of its peak resident memory.
//
//     bench_upload [--size-mib N] [--random]
//
// The TV runs in a child process (this program started with --serve), so that
// the CPU time measured here is the client's alone. The file is sparse (zeros)
// unless --random is given; either way it lives in a temporary directory.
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
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

const QString kServeOption = QStringLiteral("--serve");
const QString kUploadPath = QStringLiteral("/api/files/upload");
const QString kReceivedPath = QStringLiteral("/bench/received");

// --- The TV (child process) ------------------------------------------------

int serve() {
    FakeTV tv;
    if (!tv.listen())
        return 1;
    auto received = std::make_shared<qint64>(0);
    tv.setBodyKeepLimit(0);
    tv.setRoute("GET", "/api/mac/auth/status", FakeReply::json(QJsonObject{{"authorized", true}}));
    tv.setStreamingRoute(
        "PUT", kUploadPath,
        [received](const RecordedRequest&) -> BodySink {
            *received = 0;
            return [received](QByteArrayView piece) { *received += piece.size(); };
        },
        [](const RecordedRequest& request) {
            return FakeReply::json(QJsonObject{{"fileName", request.queryValue("name")}});
        });
    tv.setRoute("GET", kReceivedPath, [received](const RecordedRequest&) {
        return FakeReply::json(QJsonObject{{"bytes", *received}});
    });
    bench::announcePort(tv.port());
    return QCoreApplication::exec();
}

// --- The client --------------------------------------------------------------

bool makeFile(const QString& path, qint64 size, bool random) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!random)
        return file.resize(size);
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()),
                                              block.size() / 4);
        if (file.write(block.constData(), std::min<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

// What the TV counted of the last upload's body.
struct ReceivedBytes {
    qint64 bytes = 0;
    static ReceivedBytes fromJson(const JsonObjectReader& json) {
        return {json.requiredInt64(u"bytes")};
    }
};

qint64 receivedBytes(DwexMacModel& model, const QUrl& base) {
    QUrl url = base;
    url.setPath(kReceivedPath);
    try {
        return awaitTask(ModelTestAccess::fetchJSON<ReceivedBytes>(model, url)).bytes;
    } catch (const RequestError&) {
        return -1;
    }
}

bench::Run uploadWithModel(DwexMacModel& model, const QString& path, const QUrl& base) {
    QElapsedTimer clock;
    const double cpuBefore = bench::cpuSeconds();
    clock.start();
    const QString stored = awaitTask(
        ModelTestAccess::uploadSingle(model, QUrl::fromLocalFile(path), QStringLiteral("bench.mkv"),
                                      false, QUuid::createUuid().toString()));
    bench::Run run{clock.elapsed(), 0, bench::cpuSeconds() - cpuBefore};
    run.bytes = receivedBytes(model, base);
    std::printf("uploadSingle stored as %s\n", qPrintable(stored));
    return run;
}

std::optional<bench::Run> uploadWithCurl(DwexMacModel& model, const QString& path,
                                         const QUrl& base) {
    QUrl url = base;
    url.setPath(kUploadPath);
    url.setQuery(QStringLiteral("name=x"));
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-T"), path, url.toString()});
    if (!curl.waitForFinished(-1) || curl.exitStatus() != QProcess::NormalExit ||
        curl.exitCode() != 0)
        return std::nullopt;
    return bench::Run{clock.elapsed(), receivedBytes(model, base), 0};
}

int runBench(qint64 sizeBytes, bool random) {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("bench.mkv"));
    if (!directory.isValid() || !makeFile(path, sizeBytes, random)) {
        std::fprintf(stderr, "bench_upload: cannot make the test file\n");
        return 1;
    }
    useTemporarySettings();
    QProcess server;
    const std::optional<quint16> port = bench::startServer(server, {kServeOption});
    if (!port) {
        std::fprintf(stderr, "bench_upload: the TV process did not start\n");
        return 1;
    }

    auto model = DwexMacModel::create({std::make_shared<MemoryCredentialStore>(),
                                       [] { return QDateTime::currentMSecsSinceEpoch(); },
                                       {}});
    const QUrl base = bench::selectLoopbackTV(*model, *port);

    const qint64 peakBefore = bench::peakResidentKiB();
    const bench::Run ours = uploadWithModel(*model, path, base);
    const qint64 peakAfter = bench::peakResidentKiB();
    const std::optional<bench::Run> curl = uploadWithCurl(*model, path, base);

    std::printf("file: %.0f MiB (%s)\n", double(sizeBytes) / (1024.0 * 1024.0),
                random ? "random" : "sparse zeros");
    bench::printComparison({"uploadSingle", "curl -T", "received"}, sizeBytes, ours, curl,
                           peakBefore, peakAfter);

    server.kill();
    server.waitForFinished();
    return ours.bytes == sizeBytes ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (QCoreApplication::arguments().contains(kServeOption))
        return serve();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Upload throughput against curl."));
    parser.addHelpOption();
    const QCommandLineOption sizeOption(QStringLiteral("size-mib"),
                                        QStringLiteral("File size in MiB (default 2048)."),
                                        QStringLiteral("N"), QStringLiteral("2048"));
    const QCommandLineOption randomOption(QStringLiteral("random"),
                                          QStringLiteral("Random content instead of zeros."));
    parser.addOptions({sizeOption, randomOption});
    parser.process(app);
    bool ok = false;
    const qint64 sizeMiB = parser.value(sizeOption).toLongLong(&ok);
    if (!ok || sizeMiB < 1) {
        std::fprintf(stderr, "bench_upload: --size-mib needs a positive number\n");
        return 2;
    }
    return runBench(sizeMiB * 1024 * 1024, parser.isSet(randomOption));
}
