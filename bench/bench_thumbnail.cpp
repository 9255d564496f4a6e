// Times one upload thumbnail of a full HD H.264 video against the ffmpeg program cutting the same
// frame, both from a cold start: the thumbnail opens the file anew each time, as an upload does.
#include "upload/VideoThumbnail.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 9;
constexpr double kVideoSeconds = 10.0;

// Exit code of ffmpeg, or -1 when it did not run to its end.
int runFfmpeg(const QString& program, const QStringList& arguments) {
    QProcess ffmpeg;
    ffmpeg.start(program, QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                      QStringLiteral("error"), QStringLiteral("-y")} +
                              arguments);
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitStatus() != QProcess::NormalExit)
        return -1;
    return ffmpeg.exitCode();
}

// The median wall time of `kRuns` runs, in milliseconds; negative when a run failed.
double medianMilliseconds(const std::function<bool()>& run) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run())
            return -1;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QTemporaryDir directory;
    if (ffmpeg.isEmpty() || !directory.isValid()) {
        std::fprintf(stderr, "needs ffmpeg on PATH and a temporary directory\n");
        return 1;
    }

    const QString video = directory.filePath(QStringLiteral("full-hd.mp4"));
    const QString pattern = QStringLiteral("testsrc2=s=1920x1080:r=25:d=%1").arg(kVideoSeconds);
    if (runFfmpeg(ffmpeg, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           pattern, QStringLiteral("-c:v"), QStringLiteral("libx264"),
                           QStringLiteral("-preset"), QStringLiteral("veryfast"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), video}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the video\n");
        return 1;
    }

    const double time = thumbnailCandidateTimes(kVideoSeconds).first();
    const QString seek = QString::number(time);
    const QString still = directory.filePath(QStringLiteral("still.jpg"));

    const double ours = medianMilliseconds([&] { return thumbnailJPEG(video).has_value(); });
    const double theirs = medianMilliseconds([&] {
        return runFfmpeg(ffmpeg, {QStringLiteral("-ss"), seek, QStringLiteral("-i"), video,
                                  QStringLiteral("-frames:v"), QStringLiteral("1"), still}) == 0;
    });
    if (ours < 0 || theirs < 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }

    std::printf("1920x1080 H.264, %.0f s, frame at %s s, median of %d runs\n", kVideoSeconds,
                qPrintable(seek), kRuns);
    std::printf("thumbnailJPEG:                          %8.1f ms\n", ours);
    std::printf("ffmpeg -ss %s -i F -frames:v 1 out.jpg: %8.1f ms\n", qPrintable(seek), theirs);
    std::printf("ratio (thumbnailJPEG / ffmpeg):         %8.2f\n", ours / theirs);
    return 0;
}
