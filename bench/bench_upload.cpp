// Times large uploads through uploadSingle against a TV on 127.0.0.1 that
// counts and discards the body, and `curl -T` of the same file against the
// same TV, alternating over several rounds, and reports each one's median
// speed, the ratio, CPU seconds per GiB and the growth of the peak resident
// memory during our uploads.
//
//     bench_upload [--size-mib N] [--rounds N] [--random] [--dir PATH]
//
// The TV runs in a child process (this program started with --serve), so that
// the CPU time measured here is the client's alone. The file holds zeros (a
// sparse file) unless --random is given; it is read through once before the
// first timed run, so that neither side pays for a cold cache, and it is
// removed at the end.
#include "faketv/FakeTV.h"
#include "model/DwexMacModel.h"
#include "support/AwaitTask.h"
#include "support/BenchMeasures.h"
#include "support/TestModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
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

// Keeps its dashes because it is looked up in the raw arguments and handed to the child as it
// stands, whereas the option names given to the parser have none.
const QString kServeOption = QStringLiteral("--serve");
const QString kUploadPath = QStringLiteral("/api/files/upload");
const QString kReceivedPath = QStringLiteral("/bench/received");

// --- The TV (child process) ------------------------------------------------

int serve() {
    FakeTV tv;
    if (!tv.listen())
        return 1;
    // Shared by the upload's sink and the route that reports the count, both of which outlive this
    // statement as callbacks.
    auto received = std::make_shared<qint64>(0);
    // Only the length of a body is wanted here, and a body is 2 GiB by default.
    tv.setBodyKeepLimit(0);
    tv.setRoute("GET", "/api/mac/auth/status", FakeReply::json(QJsonObject{{"authorized", true}}));
    // The first callback sets the count back to zero when an upload begins and returns the sink
    // that adds up its pieces. The count therefore belongs to the latest upload alone, and it has
    // to be read before the next one starts.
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
    // Comes after the routes are set, since the parent may send requests as soon as it has read
    // the port. Nothing else may go to stdout earlier, because the parent takes the first line for
    // the port.
    bench::announcePort(tv.port());
    return QCoreApplication::exec();
}

// --- The client --------------------------------------------------------------

bool makeFile(const QString& path, qint64 size, bool random) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Growing an empty file by resizing writes no data, so even a large file of zeros is made at
    // once.
    if (!random)
        return file.resize(size);
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    // Counts in whole blocks and trims the last write: 10 MiB is written as 4, 4 and 2 MiB. The
    // block is filled anew each time, so the content does not repeat from block to block.
    for (qint64 written = 0; written < size; written += block.size()) {
        // The range is counted in 32-bit values, not bytes: 4,194,304 bytes are 1,048,576 values.
        // They cover the whole block, which started out uninitialized.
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
    // The key has to match the one that serve() puts into its reply.
    static ReceivedBytes fromJson(const JsonObjectReader& json) {
        return {json.requiredInt64(u"bytes")};
    }
};

// Asks the TV for its count, since the client's own view would not show what arrived. A failed
// request gives -1, which equals no file size, so the run is then reported as incomplete.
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
    return bench::timeInProcess([&] {
        // The file name is the same in every round, while the identifier is new for each upload.
        awaitTask(ModelTestAccess::uploadSingle(model, QUrl::fromLocalFile(path),
                                                QStringLiteral("bench.mkv"), false,
                                                QUuid::createUuid().toString()));
        return receivedBytes(model, base);
    });
}

std::optional<bench::Run> uploadWithCurl(DwexMacModel& model, const QString& path,
                                         const QUrl& base) {
    QUrl url = base;
    url.setPath(kUploadPath);
    url.setQuery(QStringLiteral("name=x"));
    // The reply's body goes to /dev/null to keep it out of the printed results, and -sS drops the
    // progress meter but keeps error messages. Without --fail, curl exits with 0 on an HTTP error
    // status too, so the TV's count is what shows whether the body arrived.
    return bench::timePrograms(
        {{QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("-o"),
          QStringLiteral("/dev/null"), QStringLiteral("-T"), path, url.toString()}},
        [&] { return receivedBytes(model, base); });
}

int runBench(qint64 sizeBytes, int rounds, bool random, const QString& folder) {
    // Declared before the server and the model, so it is destroyed after them; the file goes with
    // it on the early returns as well.
    QTemporaryDir directory(folder + QStringLiteral("/bench_upload-XXXXXX"));
    const QString path = directory.filePath(QStringLiteral("bench.mkv"));
    // The order matters: the path is usable only in a valid directory, and the read that warms the
    // cache needs the finished file.
    if (!directory.isValid() || !makeFile(path, sizeBytes, random) || !bench::readThrough(path)) {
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

    // One model and one TV serve all the rounds, so later runs do not pay for setting them up
    // again.
    auto model = bench::makeModel();
    const QUrl base = bench::selectLoopbackTV(*model, *port);

    std::printf("file: %.0f MiB (%s)\n", double(sizeBytes) / (1024.0 * 1024.0),
                random ? "random" : "zeros");
    // uploadSingle stands first because the exit code below looks at the first contender, and
    // runRounds takes the first one with a speed as the reference for its ratios. The list is not
    // const: runRounds stores the runs and failures in it.
    QList<bench::Contender> contenders{
        {QStringLiteral("uploadSingle"),
         [&]() -> std::optional<bench::Run> { return uploadWithModel(*model, path, base); }},
        {QStringLiteral("curl -T"), [&] { return uploadWithCurl(*model, path, base); }},
    };
    bench::runRounds(contenders, rounds, sizeBytes);

    // The TV stays in its event loop until it is killed. Waiting for its end keeps the QProcess
    // from being destroyed while the child still runs.
    server.kill();
    server.waitForFinished();
    // Only our own uploads decide the exit code; a failed curl is merely printed. The failures are
    // checked as well because all_of is true for an empty list, as when no run succeeded.
    const bool allArrived =
        std::all_of(contenders.first().runs.cbegin(), contenders.first().runs.cend(),
                    [sizeBytes](const bench::Run& run) { return run.bytes == sizeBytes; });
    return allArrived && contenders.first().failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Has to come before the parser, which does not know this option and would end the child with
    // an error.
    if (QCoreApplication::arguments().contains(kServeOption))
        return serve();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Upload throughput against curl."));
    parser.addHelpOption();
    const QCommandLineOption sizeOption(QStringLiteral("size-mib"),
                                        QStringLiteral("File size in MiB (default 2048)."),
                                        QStringLiteral("N"), QStringLiteral("2048"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds of both uploads (default 5)."),
                                          QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption randomOption(QStringLiteral("random"),
                                          QStringLiteral("Random content instead of zeros."));
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("Folder for the file (default /tmp)."),
                                       QStringLiteral("PATH"), QStringLiteral("/tmp"));
    parser.addOptions({sizeOption, roundsOption, randomOption, dirOption});
    parser.process(app);
    // Text that is no number converts to 0, so the flags tell a bad value apart. Wrong arguments
    // exit with 2, a failed benchmark with 1.
    bool sizeOk = false;
    bool roundsOk = false;
    const qint64 sizeMiB = parser.value(sizeOption).toLongLong(&sizeOk);
    const int rounds = parser.value(roundsOption).toInt(&roundsOk);
    if (!sizeOk || sizeMiB < 1 || !roundsOk || rounds < 1) {
        std::fprintf(stderr, "bench_upload: --size-mib and --rounds need positive numbers\n");
        return 2;
    }
    // The product is computed in 64 bits: the default of 2048 MiB is 2,147,483,648 bytes, one more
    // than a 32-bit int can hold.
    return runBench(sizeMiB * 1024 * 1024, rounds, parser.isSet(randomOption),
                    parser.value(dirOption));
}
