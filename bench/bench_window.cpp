// What the window costs while it waits: the CPU time of the whole process and
// of its main thread over a spell of polling one TV on 127.0.0.1, with a small
// and a large library, and the time from the start to the first painted window.
//
//     bench_window [--seconds N] [--files N]...
//
// The TV runs in a child process (this program started with --serve), so that
// the CPU time measured is the window's alone. Runs on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise.
#include "app/MainWindow.h"
#include "faketv/FakeTV.h"
#include "support/BenchMeasures.h"
#include "support/TestModel.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

const QString kServeOption = QStringLiteral("--serve");
const QString kFilesOption = QStringLiteral("files");
const QString kSecondsOption = QStringLiteral("seconds");

// A library of `count` files: videos with a subtitle each, as TVs hold them.
QJsonObject listing(int count) {
    QJsonArray files;
    QJsonArray videos;
    for (int i = 0; i < count; ++i) {
        const QString stem = QStringLiteral("Holiday Part %1").arg(i / 2);
        const bool isVideo = i % 2 == 0;
        const QString name = stem + (isVideo ? QStringLiteral(".mkv") : QStringLiteral(".srt"));
        files.append(QJsonObject{{"name", name},
                                 {"kind", isVideo ? "VIDEO" : "SUBTITLE"},
                                 {"sizeBytes", 1'000'000 + i},
                                 {"lastModifiedMs", 1'700'000'000'000LL + i * 1000LL}});
        if (isVideo)
            videos.append(QJsonObject{{"name", name},
                                      {"displayName", stem},
                                      {"sizeBytes", 1'000'000 + i},
                                      {"subtitleCount", 1}});
    }
    return {{"files", files}, {"videos", videos}};
}

int serve(int fileCount) {
    FakeTV tv;
    if (!tv.listen())
        return 1;
    tv.setRoute("GET", "/api/files", FakeReply::json(listing(fileCount)));
    tv.setRoute("GET", "/api/playback", FakeReply::json(QJsonObject{}));
    tv.setRoute("GET", "/api/move-status", FakeReply::json(QJsonObject{{"state", "IDLE"}}));
    tv.setRoute("GET", "/api/mac/auth/status", FakeReply::json(QJsonObject{{"authorized", true}}));
    bench::announcePort(tv.port());
    return QCoreApplication::exec();
}

double mainThreadCpuSeconds() {
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

// Notes the first paint of the widget it filters.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
    bool painted = false;
};

// `startedAtMs`: when the process started, for the first window only; 0 for the others.
int measure(int fileCount, int seconds, qint64 startedAtMs) {
    QProcess server;
    const std::optional<quint16> port = bench::startServer(
        server, {kServeOption, QStringLiteral("--") + kFilesOption, QString::number(fileCount)});
    if (!port)
        return 1;
    auto model = bench::makeModel();
    MainWindow window(model);
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.resize(1200, 760);
    window.show();
    while (!firstPaint.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (startedAtMs > 0)
        std::printf("start to first painted window: %lld ms\n",
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch() - startedAtMs));

    bench::selectLoopbackTV(*model, *port);
    // The first cycle's load is not what the window costs while it waits.
    while (model->isLibraryLoadInProgress() || model->groupedFiles().isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpuBefore = bench::cpuSeconds();
    const double mainBefore = mainThreadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QEventLoop spell;
    QTimer::singleShot(seconds * 1000, &spell, &QEventLoop::quit);
    spell.exec();
    const double wall = double(clock.elapsed()) / 1000.0;
    const double total = bench::cpuSeconds() - cpuBefore;
    const double main = mainThreadCpuSeconds() - mainBefore;
    std::printf("%d files, %d rows, %.0f s of polling: %.3f %% of one core in all, %.3f %% on the "
                "main thread\n",
                fileCount, int(model->groupedFiles().size()), wall, 100.0 * total / wall,
                100.0 * main / wall);
    server.kill();
    server.waitForFinished();
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const qint64 startedAtMs = QDateTime::currentMSecsSinceEpoch();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The window's CPU time while it polls."));
    parser.addHelpOption();
    const QCommandLineOption filesOption(
        kFilesOption, QStringLiteral("Library size in files; repeat for several (200, 20000)."),
        QStringLiteral("N"));
    const QCommandLineOption secondsOption(kSecondsOption,
                                           QStringLiteral("Polling time per library (60)."),
                                           QStringLiteral("N"), QStringLiteral("60"));
    const QCommandLineOption serveOption(kServeOption.mid(2),
                                         QStringLiteral("Run as the TV (internal)."));
    parser.addOptions({filesOption, secondsOption, serveOption});
    parser.process(app);
    QList<int> fileCounts;
    for (const QString& value : parser.values(filesOption))
        fileCounts << value.toInt();
    if (fileCounts.isEmpty())
        fileCounts = {200, 20000};
    if (parser.isSet(serveOption))
        return serve(fileCounts.first());
    useTemporarySettings();
    qint64 firstWindowStartedAtMs = startedAtMs;
    for (const int count : fileCounts) {
        if (const int failed =
                measure(count, parser.value(secondsOption).toInt(), firstWindowStartedAtMs))
            return failed;
        firstWindowStartedAtMs = 0;
    }
    return 0;
}
