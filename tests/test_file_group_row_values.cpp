/*
 * Checks the free functions that turn a FileGroup and the state around it into what a row shows:
 * status text, storage badge, move button, subtitle count, download list, file symbol and progress
 * fraction. Small builders make a group or playback with just the fields a test needs, and the
 * test fills in the rest. Apart from the download menu test, a _data method lays out a table and
 * the method of the same name runs once per row, reading the columns by name with QFETCH. A
 * column's name and type must therefore agree in both methods.
 */
#include "support/DefaultLocaleScope.h"
#include "views/FileGroupRowValues.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// The size is a fixed filler that no check here reads. Name and kind are what the tests vary.
RemoteFile file(const QString& name, const QString& kind) {
    RemoteFile remote;
    remote.name = name;
    remote.kind = kind;
    remote.sizeBytes = 1000;
    return remote;
}

// Id, title and video share one name, so playback of that name makes this group the current one.
// Subtitles, other files and the reported count keep their defaults until a test sets them.
FileGroup videoGroup(const QString& videoName) {
    FileGroup group;
    group.id = videoName;
    group.title = videoName;
    group.video = file(videoName, u"VIDEO"_s);
    return group;
}

// Has no video at all, which is what separates it from a video group even when playback names the
// same file.
FileGroup loneSubtitle(const QString& name) {
    FileGroup group;
    group.id = name;
    group.title = name;
    group.subtitles = {file(name, u"SUBTITLE"_s)};
    return group;
}

// With isPlaying false the video is still named, which is the paused state rather than an idle TV.
// The track list stays at its default, and subtitleSummary() fills it afterwards.
PlaybackResponse playing(const QString& videoName, bool isPlaying = true) {
    PlaybackResponse playback;
    playback.currentVideoName = videoName;
    playback.isPlaying = isPlaying;
    return playback;
}

// The id fills the first two fields of the track. The tests vary nothing else, because the
// subtitle count depends on which ids mean "off".
QList<PlaybackTrack> tracks(const QStringList& ids) {
    QList<PlaybackTrack> list;
    for (const QString& id : ids)
        list.append(PlaybackTrack{id, id, std::nullopt, false});
    return list;
}

// Reduces files to names so that a failed comparison prints readable strings.
QStringList namesOf(const QList<RemoteFile>& files) {
    QStringList names;
    for (const RemoteFile& remote : files)
        names.append(remote.name);
    return names;
}

using OptionalText = std::optional<QString>;
using OptionalPlayback = std::optional<PlaybackResponse>;
using OptionalCount = std::optional<qint64>;

} // namespace

// QtTest calls the private slots in the order they are declared. The locale member is built
// together with the test object, so it exists before the first table is filled.
class FileGroupRowValuesTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest finds a table by the test's name plus "_data". Rename both together, or the test runs
    // without a table and its QFETCH lines find no column.
    void currentVideoAndItsStatus_data();
    void currentVideoAndItsStatus();
    void storageLocation_data();
    void storageLocation();
    void moveEnablement_data();
    void moveEnablement();
    void subtitleSummary_data();
    void subtitleSummary();
    void downloadListOrder_data();
    void downloadListOrder();
    void downloadMenuNeedsAFileAndNoUpload();
    void fileSymbolByKind_data();
    void fileSymbolByKind();
    void shownFraction_data();
    void shownFraction();

private:
    // The download order is that of a user who reads English.
    const DefaultLocaleScope english_{QLocale(QLocale::English, QLocale::UnitedStates)};
};

// The status column carries two expectations: an empty optional means the group is not the current
// video and has no status text, a filled one means it is current and shows that text.
void FileGroupRowValuesTest::currentVideoAndItsStatus_data() {
    QTest::addColumn<FileGroup>("group");
    QTest::addColumn<OptionalPlayback>("playback");
    QTest::addColumn<OptionalText>("status");

    // The name must match exactly. "movie.mkv" and "Movie.mkv " with a trailing blank both fail to
    // match "Movie.mkv", so neither case folding nor trimming may creep into the comparison.
    const FileGroup movie = videoGroup(u"Movie.mkv"_s);
    QTest::newRow("playing") << movie << OptionalPlayback(playing(u"Movie.mkv"_s))
                             << OptionalText(u"Playing"_s);
    QTest::newRow("paused") << movie << OptionalPlayback(playing(u"Movie.mkv"_s, false))
                            << OptionalText(u"Paused"_s);
    QTest::newRow("letter case differs")
        << movie << OptionalPlayback(playing(u"movie.mkv"_s)) << OptionalText();
    QTest::newRow("blank after the name")
        << movie << OptionalPlayback(playing(u"Movie.mkv "_s)) << OptionalText();
    QTest::newRow("another video")
        << movie << OptionalPlayback(playing(u"Other.mkv"_s)) << OptionalText();
    // A reply that names no video, as opposed to the next row, where there is no reply at all.
    // Both must give no status.
    QTest::newRow("nothing loaded")
        << movie << OptionalPlayback(PlaybackResponse{}) << OptionalText();
    QTest::newRow("no playback known") << movie << OptionalPlayback() << OptionalText();
    // A lone subtitle is never current, not even when the TV names it.
    QTest::newRow("lone subtitle of the playing name")
        << loneSubtitle(u"Movie.srt"_s) << OptionalPlayback(playing(u"Movie.srt"_s))
        << OptionalText();
}

// Tests isCurrentVideo() and playbackStatusText() against the same column, so the two cannot drift
// apart.
void FileGroupRowValuesTest::currentVideoAndItsStatus() {
    QFETCH(FileGroup, group);
    QFETCH(OptionalPlayback, playback);
    QFETCH(OptionalText, status);
    FileGroupRowInputs inputs;
    inputs.group = group;
    inputs.playback = playback;
    QCOMPARE(isCurrentVideo(group, playback), status.has_value());
    QCOMPARE(playbackStatusText(inputs), status);
}

// The location is upper-cased and compared with "USB"; anything else, including an absent or empty
// value, counts as internal. The move title names the place the file is not in: a "USB" badge goes
// with "Move to Internal".
void FileGroupRowValuesTest::storageLocation_data() {
    QTest::addColumn<OptionalText>("location");
    QTest::addColumn<QString>("badgeText");
    QTest::addColumn<QColor>("badgeColour");
    QTest::addColumn<QString>("moveTitle");

    // QColor compares all components, alpha included, so the 0.2 opacity of the gray is part of
    // the expectation.
    const QColor usbGreen = QColor::fromRgbF(0.71f, 0.93f, 0.8f, 1.0f);
    const QColor faintGray = QColor::fromRgbF(0.56f, 0.56f, 0.58f, 0.2f);
    QTest::newRow("USB") << OptionalText(u"USB"_s) << u"USB"_s << usbGreen << u"Move to Internal"_s;
    QTest::newRow("usb") << OptionalText(u"usb"_s) << u"USB"_s << usbGreen << u"Move to Internal"_s;
    QTest::newRow("Usb") << OptionalText(u"Usb"_s) << u"USB"_s << usbGreen << u"Move to Internal"_s;
    QTest::newRow("INTERNAL") << OptionalText(u"INTERNAL"_s) << u"Internal"_s << faintGray
                              << u"Move to USB"_s;
    QTest::newRow("none") << OptionalText() << u"Internal"_s << faintGray << u"Move to USB"_s;
    QTest::newRow("empty") << OptionalText(u""_s) << u"Internal"_s << faintGray << u"Move to USB"_s;
    // Compared as the TV writes it, only upper-cased.
    QTest::newRow("usb with a blank")
        << OptionalText(u"usb "_s) << u"Internal"_s << faintGray << u"Move to USB"_s;
}

void FileGroupRowValuesTest::storageLocation() {
    QFETCH(OptionalText, location);
    QFETCH(QString, badgeText);
    QFETCH(QColor, badgeColour);
    QFETCH(QString, moveTitle);
    QCOMPARE(storageBadgeText(location), badgeText);
    QCOMPARE(storageBadgeColor(location), badgeColour);
    QCOMPARE(moveButtonTitle(location), moveTitle);
}

// The expected rule is: no move is running, and the file is either on USB already or a drive can
// take it. For "usb", false, false that gives true; for an absent location, false, false it gives
// false.
void FileGroupRowValuesTest::moveEnablement_data() {
    QTest::addColumn<OptionalText>("location");
    QTest::addColumn<bool>("canMoveToUsb");
    QTest::addColumn<bool>("anyMove");
    QTest::addColumn<bool>("enabled");

    // A file on USB moves to internal storage, so canMoveToUsb has no say for it.
    QTest::newRow("on usb, no drive connected") << OptionalText(u"usb"_s) << false << false << true;
    QTest::newRow("on usb, another move runs") << OptionalText(u"usb"_s) << true << true << false;
    QTest::newRow("internal, drive connected")
        << OptionalText(u"INTERNAL"_s) << true << false << true;
    QTest::newRow("internal, no drive") << OptionalText(u"INTERNAL"_s) << false << false << false;
    // An unknown location behaves like INTERNAL: it needs a drive to move to.
    QTest::newRow("unknown, no drive") << OptionalText() << false << false << false;
    QTest::newRow("unknown, drive connected") << OptionalText() << true << false << true;
    QTest::newRow("drive connected, a move runs") << OptionalText() << true << true << false;
}

void FileGroupRowValuesTest::moveEnablement() {
    QFETCH(OptionalText, location);
    QFETCH(bool, canMoveToUsb);
    QFETCH(bool, anyMove);
    QFETCH(bool, enabled);
    FileGroupRowInputs inputs;
    inputs.group = videoGroup(u"Movie.mkv"_s);
    inputs.storageLocation = location;
    inputs.canMoveToUsb = canMoveToUsb;
    inputs.isAnyMoveInProgress = anyMove;
    QCOMPARE(isMoveEnabled(inputs), enabled);
}

// The expected number is the largest of the listed files, the reported count and, for the current
// video alone, the tracks whose id is not "off". Ids are trimmed and compared without letter case,
// so "off", "en", " OFF " leaves 1. Zero or less reads "No subtitles", and 1 takes the singular.
void FileGroupRowValuesTest::subtitleSummary_data() {
    QTest::addColumn<int>("listed");
    QTest::addColumn<OptionalCount>("reported");
    QTest::addColumn<QStringList>("trackIds");
    QTest::addColumn<QString>("playingName");
    QTest::addColumn<QString>("summary");

    // These go into the playback's video name. The group under test is Movie.mkv, so the second
    // makes it current and the first does not.
    const QString notPlaying = u"Other.mkv"_s;
    const QString current = u"Movie.mkv"_s;
    QTest::newRow("negative reported, nothing listed")
        << 0 << OptionalCount(-3) << QStringList() << notPlaying << u"No subtitles"_s;
    QTest::newRow("one reported") << 0 << OptionalCount(1) << QStringList() << notPlaying
                                  << u"1 subtitle"_s;
    QTest::newRow("two reported") << 0 << OptionalCount(2) << QStringList() << notPlaying
                                  << u"2 subtitles"_s;
    QTest::newRow("none reported: the listed count")
        << 2 << OptionalCount() << QStringList() << notPlaying << u"2 subtitles"_s;
    // The sources are not added up: 3 listed and 1 reported give 3, not 4.
    QTest::newRow("fewer reported than listed")
        << 3 << OptionalCount(1) << QStringList() << notPlaying << u"3 subtitles"_s;
    QTest::newRow("negative reported below the listed")
        << 1 << OptionalCount(-3) << QStringList() << notPlaying << u"1 subtitle"_s;
    // The count has to stay 64 bits wide up to the text. Cut down to an int, this value would turn
    // into -1.
    QTest::newRow("huge reported")
        << 0 << OptionalCount(std::numeric_limits<qint64>::max()) << QStringList() << notPlaying
        << u"9223372036854775807 subtitles"_s;
    QTest::newRow("current video: tracks other than off")
        << 0 << OptionalCount(0) << QStringList{u"off"_s, u"en"_s, u" OFF "_s} << current
        << u"1 subtitle"_s;
    QTest::newRow("current video: off with line breaks")
        << 0 << OptionalCount() << QStringList{u"\n Off\t"_s, u"de"_s, u"fr"_s} << current
        << u"2 subtitles"_s;
    QTest::newRow("current video: more listed than tracks")
        << 3 << OptionalCount() << QStringList{u"en"_s} << current << u"3 subtitles"_s;
    // Two tracks are loaded, but for Other.mkv, so they say nothing about this group.
    QTest::newRow("tracks of another video do not count")
        << 0 << OptionalCount() << QStringList{u"en"_s, u"de"_s} << notPlaying << u"No subtitles"_s;
}

void FileGroupRowValuesTest::subtitleSummary() {
    QFETCH(int, listed);
    QFETCH(OptionalCount, reported);
    QFETCH(QStringList, trackIds);
    QFETCH(QString, playingName);
    QFETCH(QString, summary);
    FileGroupRowInputs inputs;
    inputs.group = videoGroup(u"Movie.mkv"_s);
    // Gives each listed file its own name: Movie.0.srt, Movie.1.srt and so on.
    for (int i = 0; i < listed; ++i)
        inputs.group.subtitles.append(file(u"Movie.%1.srt"_s.arg(i), u"SUBTITLE"_s));
    inputs.group.reportedSubtitleCount = reported;
    PlaybackResponse playback = playing(playingName);
    playback.subtitleTracks = tracks(trackIds);
    inputs.playback = playback;
    // The leading :: is needed, because inside this class the plain name means the test slot and
    // not the function under test.
    QCOMPARE(::subtitleSummary(inputs), summary);
}

void FileGroupRowValuesTest::downloadListOrder_data() {
    QTest::addColumn<FileGroup>("group");
    QTest::addColumn<QStringList>("order");

    // The helper is used for its id and title only; the video is removed again. In group order the
    // files are b.srt, A.mkv, a.txt, so the expected order can only come from sorting. A.mkv
    // counts as a video by kind but gets no precedence for it.
    FileGroup mixed = videoGroup(u"b.srt"_s);
    mixed.video = std::nullopt;
    mixed.subtitles = {file(u"b.srt"_s, u"SUBTITLE"_s)};
    mixed.others = {file(u"A.mkv"_s, u"VIDEO"_s), file(u"a.txt"_s, u"TEXT"_s)};
    QTest::newRow("letter case ignored")
        << mixed << QStringList{u"A.mkv"_s, u"a.txt"_s, u"b.srt"_s};

    // Names equal but for letter case keep the group's order: video, subtitles, others.
    FileGroup sameNames = videoGroup(u"X.MKV"_s);
    sameNames.subtitles = {file(u"x.mkv"_s, u"SUBTITLE"_s)};
    sameNames.others = {file(u"X.mkv"_s, u"OTHER"_s)};
    QTest::newRow("stable on equal names")
        << sameNames << QStringList{u"X.MKV"_s, u"x.mkv"_s, u"X.mkv"_s};

    // "1" sorts before "9", so "Show 10" comes before "Show 9". A comparison that reads digits as
    // numbers would reverse the two.
    FileGroup numbered = videoGroup(u"Show 9.mkv"_s);
    numbered.subtitles = {file(u"Show 10.srt"_s, u"SUBTITLE"_s)};
    QTest::newRow("digits compared as text")
        << numbered << QStringList{u"Show 10.srt"_s, u"Show 9.mkv"_s};

    QTest::newRow("empty group") << FileGroup{} << QStringList();
}

void FileGroupRowValuesTest::downloadListOrder() {
    QFETCH(FileGroup, group);
    QFETCH(QStringList, order);
    QCOMPARE(namesOf(downloadList(group)), order);
}

// Walks one inputs object through three states. The upload flag is cleared before the group is
// emptied, so the last check can fail the menu only for want of a file.
void FileGroupRowValuesTest::downloadMenuNeedsAFileAndNoUpload() {
    FileGroupRowInputs inputs;
    inputs.group = loneSubtitle(u"Movie.srt"_s);
    QVERIFY(isDownloadMenuEnabled(inputs));
    inputs.isUploadInProgressForGroup = true;
    QVERIFY(!isDownloadMenuEnabled(inputs));
    inputs.isUploadInProgressForGroup = false;
    inputs.group = FileGroup{};
    QVERIFY(!isDownloadMenuEnabled(inputs));
}

// Kinds match without regard to letter case. An unknown kind and a null string both fall back to
// the plain document symbol.
void FileGroupRowValuesTest::fileSymbolByKind_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<icons::Symbol>("symbol");
    QTest::newRow("VIDEO") << u"VIDEO"_s << icons::Symbol::Film;
    QTest::newRow("video") << u"video"_s << icons::Symbol::Film;
    QTest::newRow("Subtitle") << u"Subtitle"_s << icons::Symbol::CaptionsBubble;
    QTest::newRow("other kind") << u"IMAGE"_s << icons::Symbol::Doc;
    QTest::newRow("no kind") << QString() << icons::Symbol::Doc;
}

// The name "x" has no extension, so the symbol can come from the kind alone.
void FileGroupRowValuesTest::fileSymbolByKind() {
    QFETCH(QString, kind);
    QFETCH(icons::Symbol, symbol);
    QCOMPARE(fileSymbol(file(u"x"_s, kind)), symbol);
}

// The value is held between 0 and 1, and an absent value shows as 0. NaN needs a case of its own:
// its comparisons are all false, so a plain clamp would hand it through unchanged.
void FileGroupRowValuesTest::shownFraction_data() {
    QTest::addColumn<std::optional<double>>("fraction");
    QTest::addColumn<double>("shown");
    QTest::newRow("none") << std::optional<double>() << 0.0;
    QTest::newRow("half") << std::optional<double>(0.5) << 0.5;
    QTest::newRow("above one") << std::optional<double>(1.3) << 1.0;
    QTest::newRow("below zero") << std::optional<double>(-0.2) << 0.0;
    QTest::newRow("NaN") << std::optional<double>(std::nan("")) << 0.0;
    QTest::newRow("infinite") << std::optional<double>(std::numeric_limits<double>::infinity())
                              << 1.0;
}

void FileGroupRowValuesTest::shownFraction() {
    QFETCH(std::optional<double>, fraction);
    QFETCH(double, shown);
    // QCOMPARE allows doubles a tiny relative error, but against an expected 0.0 just zero passes.
    // The :: again picks the function over the slot.
    QCOMPARE(::shownFraction(fraction), shown);
}

// Creates a QCoreApplication only, so the functions tested here must work without a GUI
// application. The generated .moc file is included because the Q_OBJECT class is defined in this
// .cpp.
QTEST_GUILESS_MAIN(FileGroupRowValuesTest)
#include "test_file_group_row_values.moc"
