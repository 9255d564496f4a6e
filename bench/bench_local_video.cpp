// Local playback with real mpv drawing into the window: the time from
// startLocalPlayback to the first frame of the new video painted in the panel
// (warm: the first run is not counted), and the CPU time of this process while
// it plays a 1080p H.264 stream, beside the mpv program playing the same
// stream from the same server with the same software decoding at the same
// output size. Needs a display with OpenGL, such as
//
//     xvfb-run -a -s "-screen 0 1920x1080x24" bench_local_video [--runs N] [--seconds N]
//
// The TV runs in a child process (this program started with --serve), so that
// the CPU time measured is the window's alone.
#include "faketv/FakeTV.h"
#include "faketv/RangeReply.h"
#include "model/DwexMacModel.h"
#include "platform/MpvPlayer.h"
#include "platform/MpvRenderHost.h"
#include "support/AwaitTask.h"
#include "support/BenchMeasures.h"
#include "support/TestMedia.h"
#include "support/TestModel.h"
#include "views/LocalPlaybackPanel.h"
#include "views/LocalPlaybackSlot.h"
#include "views/PlayerView.h"
#include "views/VideoFrameWidget.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

const QString kServeOption = QStringLiteral("serve");
const QString kVideoName = QStringLiteral("stream-1080p.mp4");
constexpr QSize kStreamSize(1920, 1080);
constexpr int kStreamSeconds = 30;
constexpr int kFrameTimeoutMs = 60000;

int serve(const QString& path) {
    FakeTV tv;
    if (!tv.listen())
        return 1;
    tv.setRoute("GET", "/api/mac/auth/status", FakeReply::json(QJsonObject{{"authorized", true}}));
    tv.setRoute("GET", "/api/playback", FakeReply::json(QJsonObject{}));
    tv.setRoute("GET", "/api/files/stream", [path](const RecordedRequest& request) {
        return RangeReply::forFile(request, path);
    });
    bench::announcePort(tv.port());
    return QCoreApplication::exec();
}

double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runEventsFor(int ms) {
    QEventLoop spell;
    QTimer::singleShot(ms, &spell, &QEventLoop::quit);
    spell.exec();
}

struct Bench {
    std::shared_ptr<MpvPlayer> player;
    std::shared_ptr<DwexMacModel> model;
    QWidget window;
    LocalPlaybackSlot* slot = nullptr;

    VideoFrameWidget* frame() const { return slot->panel()->playerView()->videoFrame(); }

    // Milliseconds from the start to the first frame of the new item painted;
    // -1 when none comes.
    qint64 startToFirstFrame() {
        bool ready = false;
        bool painted = false;
        QEventLoop loop;
        const auto readiness =
            QObject::connect(player.get(), &LocalPlayer::itemStatusChanged, &loop, [&] {
                ready = player->itemStatus() == LocalPlayerItemStatus::readyToPlay;
            });
        QMetaObject::Connection paints;
        const auto watchPaints = [&] {
            if (!paints && frame())
                paints = QObject::connect(frame(), &VideoFrameWidget::framePainted, &loop, [&] {
                    // Frames drawn before the new item was ready are the old item's.
                    if (ready) {
                        painted = true;
                        loop.quit();
                    }
                });
        };
        const auto renders = QObject::connect(player->renderHost(), &MpvRenderHost::frameRendered,
                                              &loop, watchPaints);
        QTimer::singleShot(kFrameTimeoutMs, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        awaitTask(model->startLocalPlayback(kVideoName, QStringLiteral("Bench"), std::nullopt));
        watchPaints();
        if (!painted)
            loop.exec();
        const qint64 elapsed = clock.elapsed();
        QObject::disconnect(readiness);
        QObject::disconnect(paints);
        QObject::disconnect(renders);
        return painted ? elapsed : -1;
    }
};

int timeFirstFrames(Bench& bench, int runs) {
    QList<qint64> times;
    // The first run warms the caches and mpv's decoders; it is not counted.
    for (int i = 0; i <= runs; ++i) {
        const qint64 ms = bench.startToFirstFrame();
        if (ms < 0) {
            std::fprintf(stderr, "bench_local_video: run %d painted no frame\n", i);
            return 1;
        }
        if (i > 0) {
            times.append(ms);
            std::printf("run %d: %lld ms\n", i, static_cast<long long>(ms));
        }
        bench.model->closeLocalPlayback(true);
        runEventsFor(200);
    }
    std::sort(times.begin(), times.end());
    std::printf("startLocalPlayback to first painted frame, warm (%d runs): median %lld ms, "
                "min %lld ms, max %lld ms\n",
                runs, static_cast<long long>(times[times.size() / 2]),
                static_cast<long long>(times.first()), static_cast<long long>(times.last()));
    return 0;
}

// Returns our CPU seconds, and the size in device pixels the frames had.
std::optional<std::pair<double, QSize>> measureOurs(Bench& bench, int seconds) {
    if (bench.startToFirstFrame() < 0)
        return std::nullopt;
    const quint64 framesBefore = bench.player->renderHost()->frameCount();
    const double cpuBefore = bench::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runEventsFor(seconds * 1000);
    const double cpu = bench::cpuSeconds() - cpuBefore;
    const double wall = double(clock.elapsed()) / 1000.0;
    const quint64 frames = bench.player->renderHost()->frameCount() - framesBefore;
    const QSize size = bench.player->renderHost()->frameSize();
    bench.model->closeLocalPlayback(true);
    std::printf("this program: %.1f s of playback at %dx%d, %llu frames drawn (%.1f a second), "
                "CPU %.2f s (%.0f %% of one core)\n",
                wall, size.width(), size.height(), static_cast<unsigned long long>(frames),
                double(frames) / wall, cpu, 100.0 * cpu / wall);
    return std::pair{cpu, size};
}

// The mpv program with the options the application gives libmpv, the same
// software decoding, no sound output and a window of the same size.
std::optional<double> measureMpv(const QUrl& streamURL, QSize size, int seconds) {
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty()) {
        std::printf("mpv program: not installed, no comparison\n");
        return std::nullopt;
    }
    const QStringList arguments{
        QStringLiteral("--no-config"), QStringLiteral("--load-scripts=no"),
        QStringLiteral("--osc=no"), QStringLiteral("--ytdl=no"),
        QStringLiteral("--input-default-bindings=no"), QStringLiteral("--terminal=no"),
        QStringLiteral("--demuxer-max-bytes=64MiB"),
        QStringLiteral("--demuxer-max-back-bytes=16MiB"), QStringLiteral("--hwdec=no"),
        QStringLiteral("--ao=null"), QStringLiteral("--vo=gpu"),
        // Under Xvfb the OpenGL is Mesa's software renderer, as for this program.
        QStringLiteral("--gpu-sw=yes"),
        QStringLiteral("--geometry=%1x%2").arg(size.width()).arg(size.height()),
        QStringLiteral("--length=%1").arg(seconds), QStringLiteral("--keep-open=no"),
        streamURL.toString(QUrl::FullyEncoded)};
    const double before = childrenCpuSeconds();
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(mpv, arguments);
    if (!process.waitForFinished((seconds + 60) * 1000) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_local_video: mpv did not play the stream\n");
        return std::nullopt;
    }
    const double cpu = childrenCpuSeconds() - before;
    const double wall = double(clock.elapsed()) / 1000.0;
    std::printf("mpv program: %.1f s from start to exit, CPU %.2f s (%.0f %% of one core)\n", wall,
                cpu, 100.0 * cpu / wall);
    return cpu;
}

int runBench(int runs, int seconds) {
    useTemporarySettings();
    TestMedia media;
    const std::optional<QString> path = media.h264Mp4(kStreamSize, kStreamSeconds);
    if (!path) {
        std::fprintf(stderr, "bench_local_video: ffmpeg could not make the test stream\n");
        return 1;
    }
    QProcess server;
    const std::optional<quint16> port =
        bench::startServer(server, {QStringLiteral("--") + kServeOption, *path});
    if (!port)
        return 1;

    Bench bench;
    bench.player = MpvPlayer::create(MpvOutputs{"libmpv", "null"});
    if (!bench.player || !bench.player->renderHost()) {
        std::fprintf(stderr, "bench_local_video: no mpv render context on this display\n");
        return 1;
    }
    bench.model = bench::makeModel([player = bench.player] { return player; });
    const QUrl baseURL = bench::selectLoopbackTV(*bench.model, *port);
    bench.window.resize(960, 640);
    auto* column = new QVBoxLayout(&bench.window);
    column->setContentsMargins(0, 0, 0, 0);
    bench.slot = new LocalPlaybackSlot(bench.model);
    column->addWidget(bench.slot);
    column->addStretch(1);
    bench.window.show();

    if (const int failed = timeFirstFrames(bench, runs))
        return failed;
    const auto ours = measureOurs(bench, seconds);
    if (!ours)
        return 1;
    QUrl streamURL = baseURL;
    streamURL.setPath(QStringLiteral("/api/files/stream"));
    streamURL.setQuery(QStringLiteral("name=") + kVideoName);
    if (const std::optional<double> mpv = measureMpv(streamURL, ours->second, seconds))
        std::printf("CPU of this program / CPU of mpv: %.2f\n", ours->first / *mpv);
    server.kill();
    server.waitForFinished();
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // The player's frames are drawn on a context of its own and read from the panel's.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local playback into the window: first frame and CPU time."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Timed starts (default 7)."),
                                        QStringLiteral("N"), QStringLiteral("7"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Seconds of playback (default 20)."),
                                           QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption serveOption(kServeOption,
                                         QStringLiteral("Run as the TV serving FILE (internal)."),
                                         QStringLiteral("FILE"));
    parser.addOptions({runsOption, secondsOption, serveOption});
    parser.process(app);
    if (parser.isSet(serveOption))
        return serve(parser.value(serveOption));
    const int runs = parser.value(runsOption).toInt();
    const int seconds = parser.value(secondsOption).toInt();
    if (runs < 1 || seconds < 1 || seconds > kStreamSeconds) {
        std::fprintf(stderr,
                     "bench_local_video: --runs needs a positive number, --seconds 1 to "
                     "%d\n",
                     kStreamSeconds);
        return 2;
    }
    return runBench(runs, seconds);
}
