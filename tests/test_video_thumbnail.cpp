/*
 * Tests the choice of thumbnail times, the making of thumbnails and their asynchronous delivery.
 * The ffmpeg program writes each input into one temporary directory shared by the tests, so a
 * later file of the same name replaces an earlier one. Pictures are judged by size, by mean grey,
 * which stands for the time of the frame, and by the place of a red corner, which stands for its
 * orientation. The last tests cover bad input, standard error and the thread pool, where
 * semaphores hold the workers back until the test lets them go.
 */
#include "support/AwaitTask.h"
#include "upload/VideoThumbnail.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// However damaged its input, one thumbnail must end well within this: far above what load or a
// sanitizer build add, far below a hang.
constexpr qint64 kBoundMilliseconds = 20'000;

// A clip whose top-left quarter alone is red shows where a turn or a flip took the picture.
const QString kRedCornerSource =
    u"color=black:s=320x240:r=25:d=1,drawbox=x=0:y=0:w=160:h=120:color=red:t=fill"_s;

// Grey that brightens steadily with time, so the brightness of a frame tells when it was taken.
QString brighteningSource(int width, int height, double seconds, double brightnessPerSecond) {
    // Without eval=frame the eq filter works out its brightness once, at the start, and the clip
    // would stay one grey. With 0.125 a second, the brightness at 1.2 s is raised by 0.15 of the
    // full range.
    return u"color=c=0x202020:s=%1x%2:r=25:d=%3,format=yuv420p,eq=eval=frame:brightness=t*%4"_s
        .arg(width)
        .arg(height)
        .arg(seconds)
        .arg(brightnessPerSecond);
}

QString testPattern(int width, int height, double seconds) {
    return u"testsrc2=s=%1x%2:r=25:d=%3"_s.arg(width).arg(height).arg(seconds);
}

// The place of the options matters to ffmpeg: "-f lavfi" stands before "-i" and so describes the
// input, while all that follows the source applies to the output. Callers can therefore append
// further output options to this list. The 4:2:0 pixel format needs an even width and height.
QStringList h264From(const QString& source) {
    return {u"-f"_s,      u"lavfi"_s,   u"-i"_s,        source,        u"-c:v"_s,
            u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s};
}

// Writes media with the ffmpeg program into a directory that lives as long as the tests.
class MediaMaker {
public:
    // The directory can fail to be created even when the program is found, so both are checked.
    bool isAvailable() const { return !program_.isEmpty() && directory_.isValid(); }
    QString path(const QString& name) const { return directory_.filePath(name); }

    // The path of `name` made by ffmpeg with `arguments`; empty when ffmpeg failed.
    QString make(const QString& name, const QStringList& arguments) const {
        QProcess ffmpeg;
        // The output path comes last, so options at the end of `arguments` apply to it, and its
        // suffix picks the container unless they hold "-f". "-y" lets a test write a name that an
        // earlier test or row has used; "-nostdin" keeps ffmpeg from waiting for an answer on the
        // terminal.
        ffmpeg.start(program_, QStringList{u"-nostdin"_s, u"-hide_banner"_s, u"-loglevel"_s,
                                           u"error"_s, u"-y"_s} +
                                   arguments + QStringList{path(name)});
        // This is false after two minutes, and also when the program could not be started. A
        // process still running is killed when `ffmpeg` goes out of scope.
        const bool finished = ffmpeg.waitForFinished(120000);
        if (!finished || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            qWarning() << "ffmpeg failed to make" << name << ffmpeg.readAllStandardError();
            return {};
        }
        return path(name);
    }

    // Gives the path of the written file, or an empty string when it could not be opened or took
    // fewer bytes than `contents` holds.
    QString write(const QString& name, const QByteArray& contents) const {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return {};
        return path(name);
    }

private:
    QString program_ = QStandardPaths::findExecutable(u"ffmpeg"_s);
    QTemporaryDir directory_;
};

// An unreadable file and an empty one both give an empty array; setTrackMatrix then finds no
// header and reports failure.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the display matrix of the only track of an MP4 file to the rotation and flip a b / c d
// (in 16.16 fixed point, as in every MP4 file), as a camera writes it.
bool setTrackMatrix(const QString& path, int a, int b, int c, int d, QSize stored) {
    QByteArray movie = contentsOf(path);
    const qsizetype header = movie.indexOf("tkhd");
    // With a second track header it would be unclear which one to turn, so the file is left
    // untouched and the caller is told.
    if (header < 0 || movie.indexOf("tkhd", header + 1) >= 0)
        return false;
    // Version 1 headers hold 64-bit times and duration before the matrix.
    const qsizetype matrixAt = header + (movie.at(header + 4) == 1 ? 56 : 44);
    if (matrixAt + 36 > movie.size())
        return false;
    // The translation moves the turned picture back into view, as in a real file.
    const int x = std::max(0, -a) * stored.width() + std::max(0, -c) * stored.height();
    const int y = std::max(0, -b) * stored.width() + std::max(0, -d) * stored.height();
    constexpr qint32 one = 1 << 16;
    // The third column is in 2.30 fixed point, unlike the others, so its last entry of 1.0 is 1 <<
    // 30. A translation must stay below 32768 to fit 16.16.
    const qint32 matrix[9] = {a * one, b * one, 0, c * one, d * one, 0, x * one, y * one, 1 << 30};
    // Nine values of four bytes fill just the 36 bytes checked above. The length of the file does
    // not change, so the frame offsets stored in its index stay true.
    for (int i = 0; i < 9; ++i)
        qToBigEndian(matrix[i], movie.data() + matrixAt + 4 * i);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(movie) == movie.size();
}

bool isRed(QRgb pixel) {
    // Encoding shifts pure red a little, so the limits leave room on all three channels. Black
    // fails the first of them.
    return qRed(pixel) > 160 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Which quarter of the picture is red: "top-left" and so on, or "none" or "several".
QString redQuarter(const QImage& image) {
    // Samples lie at the centres of the quarters, as far as possible from the edges that scaling
    // and encoding blur. In a 320x240 picture they are at x 80 and 240 and y 60 and 180, and the
    // red box of kRedCornerSource holds only (80, 60).
    const int left = image.width() / 4;
    const int right = image.width() * 3 / 4;
    const int top = image.height() / 4;
    const int bottom = image.height() * 3 / 4;
    const std::pair<QString, QPoint> quarters[] = {{u"top-left"_s, {left, top}},
                                                   {u"top-right"_s, {right, top}},
                                                   {u"bottom-left"_s, {left, bottom}},
                                                   {u"bottom-right"_s, {right, bottom}}};
    QStringList red;
    for (const auto& [name, centre] : quarters)
        if (isRed(image.pixel(centre)))
            red << name;
    return red.size() == 1 ? red.first() : red.isEmpty() ? u"none"_s : u"several"_s;
}

double meanGrey(const QImage& image) {
    double sum = 0;
    int samples = 0;
    // A sample every seventh pixel both ways is enough for an even picture: 960x540 gives 138 * 78
    // = 10764 samples.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7, ++samples)
            sum += qGray(image.pixel(x, y));
    // A picture that failed to load has no samples. NaN makes each later comparison false, so the
    // test fails, where a zero could pass for a dark frame.
    return samples ? sum / samples : std::numeric_limits<double>::quiet_NaN();
}

// The decoded thumbnail; null unless it is a JPEG that fits the box.
QImage decodedThumbnail(const std::optional<QByteArray>& jpeg) {
    // A JPEG file begins with the start-of-image marker FF D8, followed by the FF of the next
    // marker.
    if (!jpeg || !jpeg->startsWith("\xFF\xD8\xFF"))
        return {};
    // A failed decode gives a null image of size 0x0, which passes the size check and is returned
    // as null all the same.
    const QImage image = QImage::fromData(*jpeg, "JPEG");
    return image.width() <= 960 && image.height() <= 540 ? image : QImage();
}

// What this process writes to its standard error from construction on, kept in a file (a pipe
// would block a writer once full) and read back by take().
class StandardErrorCapture {
public:
    StandardErrorCapture() {
        if (!file_.open())
            return;
        // Text still buffered from before must go to the real standard error, not into the file.
        std::fflush(stderr);
        // The old target is saved first. If that fails, nothing is redirected and saved_ stays -1,
        // which take() reports as no capture.
        saved_ = ::dup(STDERR_FILENO);
        if (saved_ >= 0)
            ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }

    // None when nothing could be captured.
    std::optional<QByteArray> take() {
        // The same test makes a second take() return none, because the first one ends the capture.
        if (saved_ < 0)
            return std::nullopt;
        // Restoring flushes buffered text into the file, so it has to come before the read.
        restore();
        // The duplicated descriptor shares its position with file_, so each write has moved it
        // forward; reading must start again at 0.
        file_.seek(0);
        return file_.readAll();
    }

private:
    // May be called repeatedly: the destructor runs it again after take() and then finds nothing
    // to do.
    void restore() {
        if (saved_ < 0)
            return;
        // The flush must come before the switch back, or the last captured text would end up on
        // the terminal.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    // Destroyed only after the destructor has put standard error back, so the descriptor does not
    // point at a removed file.
    QTemporaryFile file_;
    int saved_ = -1;
};

// Makes the input of one unreadable case, given a valid video to refer to.
using InputMaker = std::function<QString(const MediaMaker& media, const QString& video)>;
// Spoils the bytes of a valid MP4 file.
using Damage = std::function<QByteArray(QByteArray movie)>;

// Carries the payload together with the thread on which its awaiting coroutine went on.
struct Awaited {
    std::optional<QByteArray> jpeg;
    QThread* resumedOn = nullptr;
};

// The path is taken by value because the coroutine outlives the call: a reference could dangle
// once it is suspended. The thread is read after co_await, so it is the one that resumed the
// coroutine, not the one that started it.
QCoro::Task<Awaited> awaitPayload(QString path) {
    std::optional<QByteArray> jpeg = co_await makeThumbnailPayload(std::move(path));
    co_return Awaited{std::move(jpeg), QThread::currentThread()};
}

} // namespace

// Qt Test stores table columns as QVariant, which needs these types declared, and the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(InputMaker)
Q_DECLARE_METATYPE(Damage)

class VideoThumbnailTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds slots by name: it runs init() before each row of each test, and a slot ending
    // in _data fills the table for the test it is named after.
    void init();
    void candidateTimes_data();
    void candidateTimes();
    void fullHdVideoGivesThumbnailFromNearFirstCandidate();
    void thumbnailKeepsDisplayAspectWithoutEnlarging_data();
    void thumbnailKeepsDisplayAspectWithoutEnlarging();
    void displayMatrixTurnsThumbnailUpright_data();
    void displayMatrixTurnsThumbnailUpright();
    void rotationWrittenByFfmpegMatchesItsOwnPlayback();
    void everyUploadContainerGivesThumbnail_data();
    void everyUploadContainerGivesThumbnail();
    void unreadableInputGivesNoThumbnailQuickly_data();
    void unreadableInputGivesNoThumbnailQuickly();
    void damagedVideoEndsQuickly_data();
    void damagedVideoEndsQuickly();
    void damagedVideoWritesNothingToStandardError_data();
    void damagedVideoWritesNothingToStandardError();
    void payloadsRunOnTheBoundedPoolAndResumeOnTheCaller();
    void abandonedPayloadFinishesHarmlessly();

private:
    QString smallVideo();
    double greyAt(const QString& video, double seconds);

    // Lives as long as the test object, so its directory and files are removed once after all
    // tests, not between them.
    MediaMaker media_;
};

void VideoThumbnailTest::init() {
    // Every test but the pure table reads media that ffmpeg makes on the spot.
    if (qstrcmp(QTest::currentTestFunction(), "candidateTimes") != 0 && !media_.isAvailable())
        QSKIP("ffmpeg is not on PATH (scripts/install-deps.sh installs it)");
}

QString VideoThumbnailTest::smallVideo() {
    // Made anew on each call under the same name. The result is empty when ffmpeg fails, so
    // callers check it before use.
    return media_.make(u"small.mp4"_s, h264From(testPattern(320, 240, 2)));
}

// The mean grey of the frame that ffmpeg itself decodes at `seconds`.
double VideoThumbnailTest::greyAt(const QString& video, double seconds) {
    // "-ss" before "-i" seeks in the input and counts from its start, even where the clock of the
    // file begins later, as in a transport stream. If ffmpeg fails, the path is empty, the image
    // null and the grey NaN.
    const QString frame =
        media_.make(QFileInfo(video).completeBaseName() + u"-at-%1.png"_s.arg(seconds),
                    {u"-ss"_s, QString::number(seconds), u"-i"_s, video, u"-frames:v"_s, u"1"_s});
    return meanGrey(QImage(frame));
}

void VideoThumbnailTest::candidateTimes_data() {
    QTest::addColumn<double>("duration");
    QTest::addColumn<QList<double>>("expected");

    const double infinity = std::numeric_limits<double>::infinity();
    // Above one second the candidates are 12% and 42% of the duration and then the start: 10 s
    // gives 1.2, 4.2 and 0. The first is never earlier than 0.35 s, so at 1.5 s its 0.18 is raised
    // to 0.35.
    QTest::newRow("10 s") << 10.0 << QList<double>{1.2, 4.2, 0.0};
    QTest::newRow("1.5 s: no earlier than 0.35 s") << 1.5 << QList<double>{0.35, 0.63, 0.0};
    QTest::newRow("1.2 s") << 1.2 << QList<double>{0.35, 0.504, 0.0};
    QTest::newRow("3 s") << 3.0 << QList<double>{0.36, 1.26, 0.0};
    QTest::newRow("just over 1 s: both clamped to 0.35 s")
        << 1.05 << QList<double>{0.35, 0.441, 0.0};
    QTest::newRow("2 hours") << 7200.0 << QList<double>{864.0, 3024.0, 0.0};
    // The limit itself belongs to the short clips, which have the start as their only candidate.
    // The durations below that are zero, negative or not finite get the same answer.
    QTest::newRow("1 s exactly") << 1.0 << QList<double>{0.0};
    QTest::newRow("half a second") << 0.5 << QList<double>{0.0};
    QTest::newRow("zero") << 0.0 << QList<double>{0.0};
    QTest::newRow("negative") << -3.0 << QList<double>{0.0};
    QTest::newRow("unknown (NaN)")
        << std::numeric_limits<double>::quiet_NaN() << QList<double>{0.0};
    QTest::newRow("infinite") << infinity << QList<double>{0.0};
    QTest::newRow("negative infinity") << -infinity << QList<double>{0.0};
}

void VideoThumbnailTest::candidateTimes() {
    QFETCH(double, duration);
    QFETCH(QList<double>, expected);

    const QList<double> times = thumbnailCandidateTimes(duration);
    // Comparing the sizes first keeps the index below within `expected`. QCOMPARE allows doubles a
    // tiny relative difference, so rounding in the percentages does no harm, but an expected 0.0
    // has to be met exactly.
    QCOMPARE(times.size(), expected.size());
    for (qsizetype i = 0; i < times.size(); ++i)
        QCOMPARE(times[i], expected[i]);
}

void VideoThumbnailTest::fullHdVideoGivesThumbnailFromNearFirstCandidate() {
    // Lossless, so that every frame keeps its own grey.
    const QString video =
        media_.make(u"brightening.mp4"_s, h264From(brighteningSource(1920, 1080, 10, 0.125)) +
                                              QStringList{u"-qp"_s, u"0"_s});
    QVERIFY(!video.isEmpty());

    const QImage thumbnail = decodedThumbnail(thumbnailJPEG(video));
    QVERIFY(!thumbnail.isNull());
    // 1920x1080 has the shape of the 960x540 box, so it is halved and fills it.
    QCOMPARE(thumbnail.size(), QSize(960, 540));
    // The grey brightens by about 40 levels a second: 4 levels is within 0.1 s of 1.2 s.
    const double grey = meanGrey(thumbnail);
    // The reference comes from ffmpeg's own decoding of the same file, so greys need not be
    // computed here. The second candidate, 4.2 s, is about 120 levels brighter, so the tolerance
    // also tells the two candidates apart.
    const double expectedGrey = greyAt(video, 1.2);
    QVERIFY2(std::abs(grey - expectedGrey) <= 4.0,
             qPrintable(u"grey %1, at 1.2 s %2"_s.arg(grey).arg(expectedGrey)));
}

void VideoThumbnailTest::thumbnailKeepsDisplayAspectWithoutEnlarging_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("small video stays small") << testPattern(320, 240, 2) << QSize(320, 240);
    // At half a second the start is the only candidate, so this row covers a clip without later
    // ones.
    QTest::newRow("half-second clip") << testPattern(320, 240, 0.5) << QSize(320, 240);
    // The suffix adds a filter to the source that changes only the shape of the pixels. Stored
    // pixels stay 320x240, but each is shown twice as wide as high: 320 * 2 = 640.
    QTest::newRow("wide pixels stretch it")
        << testPattern(320, 240, 2) + u",setsar=2"_s << QSize(640, 240);
    // The width shrinks to 320 / 2 = 160 while the height stays, because doubling the height would
    // enlarge the picture.
    QTest::newRow("narrow pixels squeeze it")
        << testPattern(320, 240, 2) + u",setsar=1/2"_s << QSize(160, 240);
    // 1440 * 4/3 = 1920, so it is shown as 1920x1080 and then halved.
    QTest::newRow("anamorphic full HD fills the box")
        << testPattern(1440, 1080, 2) + u",setsar=4/3"_s << QSize(960, 540);
    // The width is the tighter limit: 960 / 2400 = 0.4, and 200 * 0.4 = 80.
    QTest::newRow("panorama fits the width") << testPattern(2400, 200, 2) << QSize(960, 80);
    // Here the height is: 540 / 1200 = 0.45, and 600 * 0.45 = 270.
    QTest::newRow("portrait fits the height") << testPattern(600, 1200, 2) << QSize(270, 540);
}

void VideoThumbnailTest::thumbnailKeepsDisplayAspectWithoutEnlarging() {
    QFETCH(QString, source);
    QFETCH(QSize, expected);

    // The row's tag becomes the file name, so a tag in this table must not contain a slash.
    const QString video =
        media_.make(QString::fromLatin1(QTest::currentDataTag()) + u".mp4"_s, h264From(source));
    QVERIFY(!video.isEmpty());
    const QImage thumbnail = decodedThumbnail(thumbnailJPEG(video));
    QVERIFY(!thumbnail.isNull());
    QCOMPARE(thumbnail.size(), expected);
}

void VideoThumbnailTest::displayMatrixTurnsThumbnailUpright_data() {
    QTest::addColumn<QList<int>>("rotationAndFlip");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QString>("expectedRedQuarter");

    const QSize landscape(320, 240);
    const QSize portrait(240, 320);
    // The four numbers are a, b, c and d of setTrackMatrix. Each red quarter appears in two rows,
    // once in landscape and once in portrait, so size and quarter together tell all eight
    // orientations apart: "upright" and "transposed" both keep red at the top left, but only the
    // second swaps the sides.
    QTest::newRow("upright") << QList<int>{1, 0, 0, 1} << landscape << u"top-left"_s;
    QTest::newRow("quarter turn clockwise")
        << QList<int>{0, 1, -1, 0} << portrait << u"top-right"_s;
    QTest::newRow("half turn") << QList<int>{-1, 0, 0, -1} << landscape << u"bottom-right"_s;
    QTest::newRow("quarter turn counter-clockwise")
        << QList<int>{0, -1, 1, 0} << portrait << u"bottom-left"_s;
    QTest::newRow("mirrored left to right")
        << QList<int>{-1, 0, 0, 1} << landscape << u"top-right"_s;
    QTest::newRow("mirrored top to bottom")
        << QList<int>{1, 0, 0, -1} << landscape << u"bottom-left"_s;
    QTest::newRow("transposed") << QList<int>{0, 1, 1, 0} << portrait << u"top-left"_s;
    QTest::newRow("transposed across the other diagonal")
        << QList<int>{0, -1, -1, 0} << portrait << u"bottom-right"_s;
}

void VideoThumbnailTest::displayMatrixTurnsThumbnailUpright() {
    QFETCH(QList<int>, rotationAndFlip);
    QFETCH(QSize, expectedSize);
    QFETCH(QString, expectedRedQuarter);

    const QString video = media_.make(QString::fromLatin1(QTest::currentDataTag()) + u".mp4"_s,
                                      h264From(kRedCornerSource));
    QVERIFY(!video.isEmpty());
    // The size must be the stored one of kRedCornerSource, since the translation is worked out
    // from it.
    QVERIFY(setTrackMatrix(video, rotationAndFlip[0], rotationAndFlip[1], rotationAndFlip[2],
                           rotationAndFlip[3], QSize(320, 240)));

    const QImage thumbnail = decodedThumbnail(thumbnailJPEG(video));
    QVERIFY(!thumbnail.isNull());
    QCOMPARE(thumbnail.size(), expectedSize);
    QCOMPARE(redQuarter(thumbnail), expectedRedQuarter);
}

void VideoThumbnailTest::rotationWrittenByFfmpegMatchesItsOwnPlayback() {
    const QString stored = media_.make(u"unturned.mp4"_s, h264From(kRedCornerSource));
    QVERIFY(!stored.isEmpty());
    // "-c copy" keeps the frames as they are, so any turn exists only in the data about the track.
    const QString turned = media_.make(u"turned.mp4"_s, {u"-i"_s, stored, u"-c"_s, u"copy"_s,
                                                         u"-metadata:s:v:0"_s, u"rotate=90"_s});
    QVERIFY(!turned.isEmpty());
    // ffmpeg turns frames by the display matrix itself when it decodes.
    const QString played = media_.make(u"turned.png"_s, {u"-i"_s, turned, u"-frames:v"_s, u"1"_s});
    QVERIFY(!played.isEmpty());

    const QImage thumbnail = decodedThumbnail(thumbnailJPEG(turned));
    QVERIFY(!thumbnail.isNull());
    // This has to be checked as well: if neither side turned the picture, the red quarters would
    // agree just the same.
    QCOMPARE(thumbnail.size(), QSize(240, 320));
    // The direction of the turn is not written down here; ffmpeg's own picture decides it.
    QCOMPARE(redQuarter(thumbnail), redQuarter(QImage(played)));
}

void VideoThumbnailTest::everyUploadContainerGivesThumbnail_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("encoding");

    const QStringList h264 = {u"-c:v"_s,      u"libx264"_s,  u"-preset"_s,
                              u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s};
    QTest::newRow("mp4") << u"clip.mp4"_s << h264;
    QTest::newRow("mov") << u"clip.mov"_s << h264;
    // "-f" names the container outright, so that it does not depend on what ffmpeg makes of the
    // suffix.
    QTest::newRow("m4v") << u"clip.m4v"_s << h264 + QStringList{u"-f"_s, u"mp4"_s};
    QTest::newRow("mkv") << u"clip.mkv"_s << h264;
    // WebM does not take H.264, hence a codec of its own.
    QTest::newRow("webm (VP8)") << u"clip.webm"_s
                                << QStringList{u"-c:v"_s,     u"libvpx"_s, u"-deadline"_s,
                                               u"realtime"_s, u"-b:v"_s,   u"300k"_s};
    QTest::newRow("avi (MPEG-4 part 2)") << u"clip.avi"_s << QStringList{u"-c:v"_s, u"mpeg4"_s};
    // Transport streams start their clocks at 1.4 s, not at 0.
    QTest::newRow("ts") << u"clip.ts"_s << h264;
    // In this mode each transport packet gains a four-byte prefix, 192 bytes in place of 188.
    QTest::newRow("m2ts") << u"clip.m2ts"_s
                          << h264 +
                                 QStringList{u"-f"_s, u"mpegts"_s, u"-mpegts_m2ts_mode"_s, u"1"_s};
    QTest::newRow("flv") << u"clip.flv"_s << h264;
    QTest::newRow("wmv") << u"clip.wmv"_s << QStringList{u"-c:v"_s, u"wmv2"_s};
}

void VideoThumbnailTest::everyUploadContainerGivesThumbnail() {
    QFETCH(QString, name);
    QFETCH(QStringList, encoding);

    const QString video = media_.make(
        name,
        QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s, brighteningSource(320, 240, 2, 0.25)} + encoding);
    QVERIFY(!video.isEmpty());
    const QImage thumbnail = decodedThumbnail(thumbnailJPEG(video));
    QVERIFY(!thumbnail.isNull());
    QCOMPARE(thumbnail.size(), QSize(320, 240));
    // Taken at the first candidate of a 2 s clip, not at the last resort, the start.
    const double grey = meanGrey(thumbnail);
    // 12% of 2 s is 0.24, which the lower limit raises to 0.35. Some of these codecs shift the
    // greys, so the test asks which reference is nearer instead of setting a fixed tolerance.
    const double firstCandidateGrey = greyAt(video, 0.35);
    const double startGrey = greyAt(video, 0.0);
    QVERIFY2(std::abs(grey - firstCandidateGrey) < std::abs(grey - startGrey),
             qPrintable(u"grey %1, at 0.35 s %2, at 0 s %3"_s.arg(grey)
                            .arg(firstCandidateGrey)
                            .arg(startGrey)));
}

void VideoThumbnailTest::unreadableInputGivesNoThumbnailQuickly_data() {
    // The rows hold functions, not files, because the table is filled before init() has checked
    // for ffmpeg. Each function runs in the test itself and returns an empty path if its input
    // could not be made.
    QTest::addColumn<InputMaker>("makeInput");

    QTest::newRow("missing file") << InputMaker(
        [](const MediaMaker& media, const QString&) { return media.path(u"missing.mp4"_s); });
    QTest::newRow("directory") << InputMaker([](const MediaMaker& media, const QString&) {
        const QString folder = media.path(u"folder.mp4"_s);
        return QDir().mkpath(folder) ? folder : QString();
    });
    QTest::newRow("zero-length file") << InputMaker(
        [](const MediaMaker& media, const QString&) { return media.write(u"empty.mp4"_s, {}); });
    QTest::newRow("random bytes named .mp4")
        << InputMaker([](const MediaMaker& media, const QString&) {
               // A fixed seed gives the same bytes in each run, so a failure can be repeated.
               QRandomGenerator random(20240501);
               QByteArray noise(64 * 1024, Qt::Uninitialized);
               for (char& byte : noise)
                   byte = char(random.bounded(256));
               return media.write(u"random.mp4"_s, noise);
           });
    // By default ffmpeg writes the index after the frames, so the part that is kept cannot say
    // where any frame lies.
    QTest::newRow("first 10 KB of an MP4 with its index at the end")
        << InputMaker([](const MediaMaker& media, const QString&) {
               const QString whole =
                   media.make(u"whole.mp4"_s, h264From(testPattern(640, 480, 10)));
               return media.write(u"truncated.mp4"_s, contentsOf(whole).left(10 * 1024));
           });
    QTest::newRow("audio only") << InputMaker([](const MediaMaker& media, const QString&) {
        return media.make(u"audio.mp4"_s,
                          {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=d=3"_s, u"-c:a"_s, u"aac"_s});
    });
    // To FFmpeg a cover is a video stream too, marked only by its attached_pic disposition. The
    // two "-map" options keep both the sound and the picture.
    QTest::newRow("audio with a cover picture")
        << InputMaker([](const MediaMaker& media, const QString&) {
               const QString picture =
                   media.make(u"cover.png"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=red:s=64x64"_s,
                                               u"-frames:v"_s, u"1"_s});
               return media.make(u"covered.mp4"_s,
                                 {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=d=3"_s, u"-i"_s, picture,
                                  u"-map"_s, u"0"_s, u"-map"_s, u"1"_s, u"-c:a"_s, u"aac"_s,
                                  u"-c:v"_s, u"copy"_s, u"-disposition:v:0"_s, u"attached_pic"_s});
           });
    // The listed segment is a good video, so a thumbnail here would mean that the playlist had
    // been followed to another file.
    QTest::newRow("playlist named .mp4 listing a local video")
        << InputMaker([](const MediaMaker& media, const QString&) {
               const QString segment =
                   media.make(u"segment.ts"_s, h264From(testPattern(320, 240, 2)));
               return media.write(u"playlist.mp4"_s,
                                  "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                  "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n" +
                                      QFile::encodeName(segment) + "\n#EXT-X-ENDLIST\n");
           });
    // The "concat:" prefix is FFmpeg's own syntax for joining files. The video behind it is valid,
    // so this row shows that the input is taken as a plain path.
    QTest::newRow("concat protocol over local videos")
        << InputMaker([](const MediaMaker&, const QString& video) {
               return u"concat:"_s + video + u"|"_s + video;
           });
    QTest::newRow("file URL of a local video")
        << InputMaker([](const MediaMaker&, const QString& video) {
               return QUrl::fromLocalFile(video).toString();
           });
}

void VideoThumbnailTest::unreadableInputGivesNoThumbnailQuickly() {
    QFETCH(InputMaker, makeInput);

    const QString video = smallVideo();
    QVERIFY(!video.isEmpty());
    const QString input = makeInput(media_, video);
    // An input that could not be made would also give no thumbnail, and the row would pass without
    // testing anything.
    QVERIFY(!input.isEmpty());

    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<QByteArray> jpeg = thumbnailJPEG(input);
    // The time is compared after the call has returned; the bound does not interrupt a call that
    // hangs.
    QCOMPARE_LT(elapsed.elapsed(), kBoundMilliseconds);
    QVERIFY2(!jpeg, "a thumbnail came out of it");
}

void VideoThumbnailTest::damagedVideoEndsQuickly_data() {
    QTest::addColumn<Damage>("damage");

    QTest::newRow("first 10 KB") << Damage([](QByteArray movie) { return movie.left(10 * 1024); });
    QTest::newRow("first half") << Damage(
        [](QByteArray movie) { return movie.left(movie.size() / 2); });
    // Changes every third byte of the middle half: in a file of 8000 bytes, 2000, 2003 and so on
    // below 6000. The start and the end stay whole, and the fixed seed repeats the same damage in
    // each run.
    QTest::newRow("middle overwritten") << Damage([](QByteArray movie) {
        QRandomGenerator random(7);
        for (qsizetype i = movie.size() / 4; i < movie.size() * 3 / 4; i += 3)
            movie[i] = char(random.bounded(256));
        return movie;
    });
}

void VideoThumbnailTest::damagedVideoEndsQuickly() {
    QFETCH(Damage, damage);

    // With the index first, the damage falls on the frames themselves.
    const QString whole =
        media_.make(u"indexed-first.mp4"_s, h264From(testPattern(640, 480, 10)) +
                                                QStringList{u"-movflags"_s, u"+faststart"_s});
    QVERIFY(!whole.isEmpty());
    const QString input = media_.write(u"damaged.mp4"_s, damage(contentsOf(whole)));
    QVERIFY(!input.isEmpty());

    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<QByteArray> jpeg = thumbnailJPEG(input);
    QCOMPARE_LT(elapsed.elapsed(), kBoundMilliseconds);
    // What survives of the frames may make a picture; if so, it must be a sound JPEG.
    if (jpeg)
        QVERIFY(!decodedThumbnail(jpeg).isNull());
}

void VideoThumbnailTest::damagedVideoWritesNothingToStandardError_data() {
    QTest::addColumn<InputMaker>("makeInput");

    QTest::newRow("an MP4 cut off before its index")
        << InputMaker([](const MediaMaker& media, const QString&) {
               const QString whole =
                   media.make(u"index-last.mp4"_s, h264From(testPattern(320, 240, 4)));
               return media.write(u"index-cut-off.mp4"_s, contentsOf(whole).left(10 * 1024));
           });
    // With the index in front, the file still describes its frames although nine tenths of its
    // bytes are gone, so this row gets further than the one above.
    QTest::newRow("an MP4 cut off early in its frames")
        << InputMaker([](const MediaMaker& media, const QString&) {
               const QString whole = media.make(u"index-first.mp4"_s,
                                                h264From(testPattern(320, 240, 4)) +
                                                    QStringList{u"-movflags"_s, u"+faststart"_s});
               const QByteArray movie = contentsOf(whole);
               return media.write(u"frames-cut-off.mp4"_s, movie.left(movie.size() / 10));
           });
}

// The system's own log is its two lines; FFmpeg's complaints about a file the user picked are
// nobody's business on the terminal.
void VideoThumbnailTest::damagedVideoWritesNothingToStandardError() {
    QFETCH(InputMaker, makeInput);
    // The rows of this table make their own files, so no valid video is passed to them.
    const QString input = makeInput(media_, QString());
    QVERIFY(!input.isEmpty());

    // The capture starts after the input is made, so a warning from make() does not count, and
    // ends before the checks. The thumbnail itself is ignored, since only the output matters.
    StandardErrorCapture standardError;
    thumbnailJPEG(input);
    const std::optional<QByteArray> written = standardError.take();

    // No capture and an empty one are different: without this check the next line would read an
    // optional that holds nothing.
    QVERIFY2(written, "standard error could not be captured");
    QCOMPARE(*written, QByteArray());
}

void VideoThumbnailTest::payloadsRunOnTheBoundedPoolAndResumeOnTheCaller() {
    const QString video = smallVideo();
    QVERIFY(!video.isEmpty());
    QThreadPool& pool = thumbnailThreadPool();
    const int bound = pool.maxThreadCount();
    QVERIFY(bound >= 1);

    // Occupy every worker of the pool: no thumbnail may be made until they are free.
    QSemaphore occupied;
    // Each blocking job adds one to `occupied` when it starts and then waits for one from
    // `release`.
    QSemaphore release;
    // The release is asked for twice when all goes well, by the test and by the guard; the flag
    // keeps the second from adding permits again.
    bool released = false;
    const auto releaseWorkers = [&] {
        if (!released)
            release.release(bound);
        released = true;
    };
    // A failing check must not leave workers waiting on semaphores that are gone.
    const auto releaseOnExit = qScopeGuard([&] {
        releaseWorkers();
        pool.waitForDone();
    });
    for (int i = 0; i < bound; ++i)
        pool.start([&] {
            occupied.release();
            release.acquire();
        });
    // Getting all `bound` permits proves that every worker is inside a blocking job at the same
    // moment.
    QVERIFY(occupied.tryAcquire(bound, 60'000));

    std::vector<QCoro::Task<Awaited>> payloads;
    // A QCoro task starts at once and runs up to its first suspension, so all twenty requests are
    // made here, before anything is awaited.
    for (int i = 0; i < 20; ++i)
        payloads.push_back(awaitPayload(video));
    // The event loop runs meanwhile, so a thumbnail made outside the pool would have time to
    // finish and report, and the loop below would find it ready.
    QTest::qWait(200);
    for (const auto& payload : payloads)
        QVERIFY(!payload.isReady());

    int busiest = 0;
    QTimer sampler;
    // The timer fires only while this thread runs its event loop. It is declared after `busiest`
    // and so is gone before the variable its slot writes to.
    connect(&sampler, &QTimer::timeout, this,
            [&] { busiest = std::max(busiest, pool.activeThreadCount()); });
    sampler.start(1);
    releaseWorkers();
    for (auto& payload : payloads) {
        // A task can be moved but not copied. The order of waiting does not matter, because the
        // work of all of them is already under way.
        const Awaited awaited = awaitTask(std::move(payload));
        QVERIFY(!decodedThumbnail(awaited.jpeg).isNull());
        QCOMPARE(awaited.resumedOn, QThread::currentThread());
    }
    QCOMPARE_LE(busiest, bound);
}

void VideoThumbnailTest::abandonedPayloadFinishesHarmlessly() {
    const QString video = smallVideo();
    QVERIFY(!video.isEmpty());
    { auto abandoned = makeThumbnailPayload(video); }
    // The task object was destroyed at the end of the block above, perhaps with its work still
    // queued or running. The wait gives false if the pool is not idle within ten seconds.
    QVERIFY(thumbnailThreadPool().waitForDone(10000));
    // The finished work reports to a coroutine that nobody awaits any more.
    QTest::qWait(100);
}

// Creates a QCoreApplication, which supplies the event loop for timers and coroutines; QImage
// needs no graphical application.
QTEST_GUILESS_MAIN(VideoThumbnailTest)
#include "test_video_thumbnail.moc"
