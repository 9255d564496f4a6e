/*
 * Builds ffmpeg command lines from small input snippets, runs them, and hands back the path of the
 * resulting file. Each ffmpeg sample is a file name plus a list of arguments that goes through
 * make(), which treats an existing file of that name as done, so repeated calls on one object
 * share one encode. Plain files, the subtitles and the noise, are written directly and need no
 * ffmpeg. Everything lives in the object's temporary directory, so the paths are good only as long
 * as the object.
 */
#include "support/TestMedia.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

QString ffmpegPath() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Input arguments for a generated picture. With one second and the defaults, the source reads
// testsrc=size=160x120:rate=10:duration=1, which is ten frames.
QStringList testPicture(int seconds, QSize size = {160, 120}, int rate = 10) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4")
                .arg(size.width())
                .arg(size.height())
                .arg(rate)
                .arg(seconds)};
}

QStringList tone(int frequency, int seconds) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds)};
}

// One SRT cue, numbered 1 and shown for the first two seconds, which spans the whole of the
// two-second clip it is put into.
QByteArray subtitleText(const QByteArray& line) {
    return "1\n00:00:00,000 --> 00:00:02,000\n" + line + "\n";
}

} // namespace

bool TestMedia::ffmpegAvailable() {
    return !ffmpegPath().isEmpty();
}

// The name is the cache key: the arguments are not compared, so two samples with different
// arguments need different names.
std::optional<QString> TestMedia::make(const QString& name, const QStringList& arguments) {
    const QString path = directory_.filePath(name);
    if (QFile::exists(path))
        return path;
    if (!directory_.isValid() || !ffmpegAvailable())
        return std::nullopt;
    QProcess ffmpeg;
    // Lets ffmpeg's error lines appear in the test's own output, the only place that tells why a
    // sample came back as none.
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No prompt may stop the run: -nostdin keeps ffmpeg from reading input and -y answers the
    // overwrite question. The output path must come last, after the options that apply to it.
    ffmpeg.start(ffmpegPath(), QStringList{QStringLiteral("-hide_banner"),
                                           QStringLiteral("-loglevel"), QStringLiteral("error"),
                                           QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                                   arguments + QStringList{path});
    // The wait also fails when ffmpeg could not start or runs past 60 seconds. The exit code means
    // something only after a normal exit, so that is checked first.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0)
        return std::nullopt;
    return path;
}

// A write that takes fewer bytes than given counts as failure, like a file that cannot be opened.
bool TestMedia::writeFile(const QString& name, const QByteArray& content) {
    QFile file(directory_.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

std::optional<QString> TestMedia::shortMp4() {
    return make(QStringLiteral("short.mp4"),
                testPicture(1) + tone(440, 1) +
                    QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                                QStringLiteral("-c:a"), QStringLiteral("aac")});
}

// Size and length are part of the name, so each combination is cached apart: 640x360 for 2 seconds
// becomes h264-640x360-2s.mp4. The yuv420p format halves the colour resolution both ways, so
// libx264 needs an even width and height.
std::optional<QString> TestMedia::h264Mp4(QSize size, int seconds) {
    return make(
        QStringLiteral("h264-%1x%2-%3s.mp4").arg(size.width()).arg(size.height()).arg(seconds),
        testPicture(seconds, size, 30) + tone(440, seconds) +
            QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                        QStringLiteral("-preset"), QStringLiteral("veryfast"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                        QStringLiteral("-c:a"), QStringLiteral("aac")});
}

// The subtitle files must exist before make() runs, because ffmpeg reads them as inputs.
std::optional<QString> TestMedia::multiTrackMkv() {
    if (!writeFile(QStringLiteral("en.srt"), subtitleText("Hello")) ||
        !writeFile(QStringLiteral("fr.srt"), subtitleText("Bonjour")))
        return std::nullopt;
    const QStringList subtitles{QStringLiteral("-i"), directory_.filePath(QStringLiteral("en.srt")),
                                QStringLiteral("-i"),
                                directory_.filePath(QStringLiteral("fr.srt"))};
    // The map numbers follow the order in which the inputs are joined below: 0 picture, 1 the 440
    // Hz tone, 2 the 880 Hz tone, 3 English and 4 French subtitles. Reordering the inputs means
    // renumbering here. The metadata and disposition options count output tracks of one kind
    // instead, so s:1 is the French subtitle. Disposition 0 clears the default flag.
    const QStringList layout{QStringLiteral("-map"),
                             QStringLiteral("0:v"),
                             QStringLiteral("-map"),
                             QStringLiteral("1:a"),
                             QStringLiteral("-map"),
                             QStringLiteral("2:a"),
                             QStringLiteral("-map"),
                             QStringLiteral("3:s"),
                             QStringLiteral("-map"),
                             QStringLiteral("4:s"),
                             QStringLiteral("-c:v"),
                             QStringLiteral("mpeg4"),
                             QStringLiteral("-c:a"),
                             QStringLiteral("aac"),
                             QStringLiteral("-c:s"),
                             QStringLiteral("srt"),
                             QStringLiteral("-metadata:s:a:0"),
                             QStringLiteral("language=eng"),
                             QStringLiteral("-metadata:s:a:0"),
                             QStringLiteral("title=English"),
                             QStringLiteral("-metadata:s:a:1"),
                             QStringLiteral("language=fre"),
                             QStringLiteral("-metadata:s:s:0"),
                             QStringLiteral("language=eng"),
                             QStringLiteral("-metadata:s:s:0"),
                             QStringLiteral("title=English"),
                             QStringLiteral("-metadata:s:s:1"),
                             QStringLiteral("language=fre"),
                             QStringLiteral("-disposition:s:0"),
                             QStringLiteral("0"),
                             QStringLiteral("-disposition:s:1"),
                             QStringLiteral("0")};
    return make(QStringLiteral("tracks.mkv"),
                testPicture(2) + tone(440, 2) + tone(880, 2) + subtitles + layout);
}

std::optional<QString> TestMedia::undecodable() {
    const QString name = QStringLiteral("broken.mp4");
    QByteArray noise;
    // A fixed formula keeps the bytes the same on every run: they start 13, 151 and repeat after
    // 251 bytes.
    for (int i = 0; i < 64 * 1024; ++i)
        noise.append(char((i * 7919 + 13) % 251));
    if (!directory_.isValid() || !writeFile(name, noise))
        return std::nullopt;
    return directory_.filePath(name);
}
