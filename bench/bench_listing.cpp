// What a large library listing costs the main thread and the memory: a TV on
// 127.0.0.1 answers a listing of 200,000 files (about 28 MB of JSON), and the
// model loads it from the request to the published rows, while a main-thread
// timer notes the longest gap between its ticks.
//
//     bench_listing [--files N]
//
// Three loads in a row: the first listing of the TV, a changed listing that
// replaces it (the TV answers the two in turn), and the first listing again.
// The TV runs in a child process (this program started with --serve), so that
// the memory measured is the client's alone.
#include "faketv/FakeTV.h"
#include "model/DwexMacModel.h"
#include "support/AwaitTask.h"
#include "support/BenchMeasures.h"
#include "support/ProcessMemory.h"
#include "support/TestModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

const QString kServeOption = QStringLiteral("--serve");
const QString kFilesOption = QStringLiteral("files");

// A library as TVs hold it: videos with a subtitle and a picture
// each. `variant` renames every video, so that two variants share no row.
QByteArray listingBody(int fileCount, int variant) {
    QJsonArray files;
    QJsonArray videos;
    for (int i = 0; i < fileCount; ++i) {
        const int item = i / 3;
        const QString stem = QStringLiteral("Trip %1 Part %2").arg(variant).arg(item);
        const qint64 time = 1'700'000'000'000LL + qint64(item % 5000) * 1000;
        const auto entry = [&](const QString& name, const char* kind) {
            files.append(QJsonObject{{"name", name},
                                     {"kind", kind},
                                     {"sizeBytes", 1'000'000 + i},
                                     {"lastModifiedMs", time}});
        };
        switch (i % 3) {
        case 0: {
            const QString name = stem + QStringLiteral(".mkv");
            entry(name, "VIDEO");
            videos.append(QJsonObject{{"name", name},
                                      {"displayName", stem},
                                      {"sizeBytes", 1'000'000 + i},
                                      {"subtitleCount", 1},
                                      {"lastModifiedMs", time}});
            break;
        }
        case 1:
            entry(stem + QStringLiteral(".srt"), "SUBTITLE");
            break;
        default:
            entry(stem + QStringLiteral(".jpg"), "IMAGE");
            break;
        }
    }
    const QJsonObject listing{
        {"files", files},
        {"videos", videos},
        {"internalStorage", QJsonObject{{"usedBytes", 1}, {"totalBytes", 2}, {"freeBytes", 1}}}};
    return QJsonDocument(listing).toJson(QJsonDocument::Compact);
}

int serve(int fileCount) {
    FakeTV tv;
    if (!tv.listen())
        return 1;
    const QList<QByteArray> bodies{listingBody(fileCount, 1), listingBody(fileCount, 2)};
    int served = 0;
    tv.setRoute("GET", "/api/files", [&bodies, &served](const RecordedRequest&) {
        return FakeReply::json(bodies[served++ % bodies.size()]);
    });
    std::fprintf(stderr, "listing of %d files: %lld bytes of JSON\n", fileCount,
                 static_cast<long long>(bodies.first().size()));
    bench::announcePort(tv.port());
    return QCoreApplication::exec();
}

// The longest time the main thread's event loop left a 1 ms timer waiting.
class StallMeter : public QObject {
public:
    StallMeter() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this,
                [this] { longestMs_ = std::max(longestMs_, sinceTick_.restart()); });
        sinceTick_.start();
        timer_.start();
    }
    // A stall that ends the load ends no gap between ticks: it counts up to now.
    qint64 longestMs() const { return std::max(longestMs_, sinceTick_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 longestMs_ = 0;
};

void measureLoad(DwexMacModel& model, const char* what) {
    const qint64 residentBefore = residentKiB();
    const ResidentPeak peak;
    QElapsedTimer clock;
    clock.start();
    qint64 longestStallMs = 0;
    {
        const StallMeter stalls;
        awaitTask(model.loadLibrary(false, false, true));
        longestStallMs = stalls.longestMs();
    }
    std::printf("%s: %lld ms to %lld rows, longest main-thread stall %lld ms, resident growth "
                "%lld KiB at the peak, %lld KiB after (%s)\n",
                what, static_cast<long long>(clock.elapsed()),
                static_cast<long long>(model.groupedFiles().size()),
                static_cast<long long>(longestStallMs), static_cast<long long>(peak.growthKiB()),
                static_cast<long long>(residentKiB() - residentBefore),
                qPrintable(model.statusMessage()));
}

int measure(int fileCount) {
    QProcess server;
    const std::optional<quint16> port = bench::startServer(
        server, {kServeOption, QStringLiteral("--") + kFilesOption, QString::number(fileCount)});
    if (!port)
        return 1;
    auto model = bench::makeModel();
    bench::selectLoopbackTV(*model, *port);
    std::printf("%d files:\n", fileCount);
    measureLoad(*model, "first listing");
    measureLoad(*model, "changed listing");
    measureLoad(*model, "first listing again");
    server.kill();
    server.waitForFinished();
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Main-thread stalls and memory of a large library listing."));
    parser.addHelpOption();
    const QCommandLineOption filesOption(kFilesOption,
                                         QStringLiteral("Library size in files (200000)."),
                                         QStringLiteral("N"), QStringLiteral("200000"));
    const QCommandLineOption serveOption(kServeOption.mid(2),
                                         QStringLiteral("Run as the TV (internal)."));
    parser.addOptions({filesOption, serveOption});
    parser.process(app);
    const int fileCount = parser.value(filesOption).toInt();
    if (parser.isSet(serveOption))
        return serve(fileCount);
    useTemporarySettings();
    return measure(fileCount);
}
