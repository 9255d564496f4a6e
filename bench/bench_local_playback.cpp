// Times local playback from startLocalPlayback to the item being ready to
// play, with real mpv (no picture or sound output) reading a short MP4 from a
// TV on 127.0.0.1, and reports the median and the spread of several runs.
//
//     bench_local_playback [--runs N]
//
// Each run covers the pairing check, the stream probe and mpv opening the
// stream; the model keeps its one player across runs, as the application does.
#include "faketv/FakeTV.h"
#include "faketv/RangeReply.h"
#include "model/DwexMacModel.h"
#include "platform/MpvPlayer.h"
#include "support/AwaitTask.h"
#include "support/BenchMeasures.h"
#include "support/TestMedia.h"
#include "support/TestModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

const QString kVideoName = QStringLiteral("short.mp4");
constexpr int kReadyTimeoutMs = 30000;

void serveMedia(FakeTV& tv, const QString& path) {
    tv.setRoute("GET", "/api/mac/auth/status", FakeReply::json(QJsonObject{{"authorized", true}}));
    tv.setRoute("GET", "/api/files/stream", [path](const RecordedRequest& request) {
        return RangeReply::forFile(request, path);
    });
}

// Milliseconds until the player reports the new item ready; -1 when it
// fails or takes too long.
qint64 timeToReady(DwexMacModel& model, LocalPlayer& player) {
    QEventLoop loop;
    QObject::connect(&player, &LocalPlayer::itemStatusChanged, &loop, [&] {
        if (player.itemStatus() != LocalPlayerItemStatus::unknown)
            loop.quit();
    });
    QTimer::singleShot(kReadyTimeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    awaitTask(model.startLocalPlayback(kVideoName, QStringLiteral("Bench"), std::nullopt));
    if (player.itemStatus() == LocalPlayerItemStatus::unknown)
        loop.exec();
    const qint64 elapsed = clock.elapsed();
    return player.itemStatus() == LocalPlayerItemStatus::readyToPlay ? elapsed : -1;
}

int runBench(int runs) {
    useTemporarySettings();
    TestMedia media;
    const std::optional<QString> path = media.shortMp4();
    if (!path) {
        std::fprintf(stderr, "bench_local_playback: ffmpeg could not make the test video\n");
        return 1;
    }
    FakeTV tv;
    if (!tv.listen())
        return 1;
    serveMedia(tv, *path);
    const std::shared_ptr<MpvPlayer> player = MpvPlayer::create(MpvOutputs::none());
    if (!player) {
        std::fprintf(stderr, "bench_local_playback: mpv could not be set up\n");
        return 1;
    }
    auto model = bench::makeModel([player] { return player; });
    TVEndpoint endpoint;
    endpoint.name = QStringLiteral("Bench TV");
    endpoint.host = QStringLiteral("127.0.0.1");
    endpoint.port = tv.port();
    model->selectDevice(endpoint);

    QList<qint64> times;
    for (int i = 0; i < runs; ++i) {
        const qint64 ms = timeToReady(*model, *player);
        if (ms < 0) {
            std::fprintf(stderr, "bench_local_playback: run %d did not become ready\n", i + 1);
            return 1;
        }
        times.append(ms);
        std::printf("run %d: %lld ms\n", i + 1, static_cast<long long>(ms));
    }
    std::sort(times.begin(), times.end());
    std::printf("start to ready on loopback (%d runs): median %lld ms, min %lld ms, max %lld ms\n",
                runs, static_cast<long long>(times[times.size() / 2]),
                static_cast<long long>(times.first()), static_cast<long long>(times.last()));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Time from local playback start to ready."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Number of runs (default 7)."),
                                        QStringLiteral("N"), QStringLiteral("7"));
    parser.addOption(runsOption);
    parser.process(app);
    bool ok = false;
    const int runs = parser.value(runsOption).toInt(&ok);
    if (!ok || runs < 1) {
        std::fprintf(stderr, "bench_local_playback: --runs needs a positive number\n");
        return 2;
    }
    return runBench(runs);
}
