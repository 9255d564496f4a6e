/*
 * Checks functions that turn plain values into what a window shows: the rows a search keeps, the
 * playing title, the dock's track lists and the cleaned pairing code. Small builders make the
 * input records and fill in just what the rows depend on. The searches return positions in the
 * library list, which are turned back into titles so that a failure reads easily and the order is
 * checked too. No widget is made, so QTEST_GUILESS_MAIN is enough.
 */
#include "views/DockTracks.h"
#include "views/LibrarySearch.h"
#include "views/NowPlaying.h"
#include "views/PairingCode.h"

#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The size of 1 and the missing modification time are fillers; the tests here depend on the name
// and kind.
RemoteFile file(const QString& name, const QString& kind) {
    return RemoteFile{name, kind, 1, std::nullopt};
}

// The title is passed separately from the file name, so a test can tell whether a match came from
// one or the other.
FileGroup videoGroup(const QString& title, const QString& videoName,
                     const QStringList& subtitleNames = {}) {
    FileGroup group;
    group.id = videoName;
    group.title = title;
    group.video = file(videoName, u"VIDEO"_s);
    for (const QString& name : subtitleNames)
        group.subtitles.append(file(name, u"SUBTITLE"_s));
    return group;
}

// A group without a video: its file goes into others, and its title is the file name itself.
FileGroup loneFile(const QString& name) {
    FileGroup group;
    group.id = name;
    group.title = name;
    group.others.append(file(name, u"OTHER"_s));
    return group;
}

// The library of the search and title tests.
QList<FileGroup> library() {
    // The order is part of the expected results. "abc" occurs in the first group only in a
    // subtitle name, and in the second and fourth only in the title, so one search covers both
    // fields.
    return {
        videoGroup(u"Holiday"_s, u"holiday.mkv"_s, {u"holiday.abc.srt"_s}),
        videoGroup(u"abc"_s, u"first.mkv"_s),
        loneFile(u"notes.txt"_s),
        videoGroup(u"Abcde"_s, u"second.mp4"_s),
        videoGroup(u"Movie"_s, u"Movie.2020.mkv"_s),
    };
}

QStringList titles(const QList<FileGroup>& groups) {
    QStringList result;
    std::transform(groups.begin(), groups.end(), std::back_inserter(result),
                   [](const FileGroup& group) { return group.title; });
    return result;
}

// The places must be positions in this same list, since they index it directly. Their order is
// kept, so a filter that reordered rows would fail the comparison.
QStringList titlesAt(const QList<FileGroup>& groups, const std::vector<qsizetype>& places) {
    QStringList result;
    for (const qsizetype place : places)
        result.append(groups[place].title);
    return result;
}

// Passing nullopt gives a playback that exists but names no video, which is a different input from
// no playback at all.
PlaybackResponse playing(std::optional<QString> name) {
    PlaybackResponse playback;
    playback.currentVideoName = std::move(name);
    return playback;
}

// The label is the id in capitals, so "de" is labelled "DE", and no language is set.
PlaybackTrack track(const QString& id, bool selected) {
    return PlaybackTrack{id, id.toUpper(), std::nullopt, selected};
}

} // namespace

class WindowValuesTest : public QObject {
    Q_OBJECT

private slots:
    void filteredGroups_data();
    void filteredGroups();
    void aLongerSearchNarrowsTheLastOne();
    void nowPlaying_data();
    void nowPlaying();
    void dockTracks_data();
    void dockTracks();
    void pairingCode_data();
    void pairingCode();
};

void WindowValuesTest::filteredGroups_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("kept");

    const QStringList everything = titles(library());
    QTest::newRow("empty search keeps all") << QString() << everything;
    // U+3000 is the ideographic space: trimming has to follow Unicode white space, not just the
    // ASCII characters.
    QTest::newRow("only white space keeps all") << u" \t\u3000 "_s << everything;
    QTest::newRow("capitals find titles and a subtitle name, in order")
        << u"ABC"_s << QStringList{u"Holiday"_s, u"abc"_s, u"Abcde"_s};
    QTest::newRow("surrounding white space is ignored")
        << u"  abcde\n"_s << QStringList{u"Abcde"_s};
    // The match is on the video's file name without regard to case, while the row is still listed
    // under its title.
    QTest::newRow("a video file name") << u"second.MP4"_s << QStringList{u"Abcde"_s};
    QTest::newRow("a lone file") << u"notes"_s << QStringList{u"notes.txt"_s};
    QTest::newRow("nothing matches") << u"zzz"_s << QStringList();
}

void WindowValuesTest::filteredGroups() {
    QFETCH(QString, search);
    QFETCH(QStringList, kept);
    const QList<FileGroup> groups = library();
    // The leading :: reaches the free function that this slot's name hides.
    QCOMPARE(titlesAt(groups, ::filteredGroups(groups, search)), kept);
}

// Each keystroke looks only at the rows the search kept before it; a search
// extended at either end, or in another case, keeps what a fresh one keeps.
void WindowValuesTest::aLongerSearchNarrowsTheLastOne() {
    const QList<FileGroup> groups = library();
    // Trimmed and without regard to case, each search contains the one before it, so a row dropped
    // earlier could not match later. The five rows shrink to 3, 3, 3, 1, 1 and 0; the last search
    // grows at the front.
    const QStringList searches{u"a"_s, u"ab"_s, u"AbC"_s, u"abcd"_s, u" abcde "_s, u"xabcde"_s};
    // An empty search yields every position, the starting set for narrowing.
    std::vector<qsizetype> kept = ::filteredGroups(groups, QString());
    for (const QString& search : searches) {
        // The previous result is both the input and what gets replaced, so an error in one step
        // carries into the next.
        kept = ::filteredGroups(groups, kept, search);
        QCOMPARE(titlesAt(groups, kept), titlesAt(groups, ::filteredGroups(groups, search)));
    }
    QVERIFY(kept.empty());
}

void WindowValuesTest::nowPlaying_data() {
    QTest::addColumn<std::optional<PlaybackResponse>>("playback");
    QTest::addColumn<std::optional<QString>>("videoName");
    QTest::addColumn<QString>("title");

    const QString nowPlaying = u"Now Playing"_s;
    QTest::newRow("no playback") << std::optional<PlaybackResponse>() << std::optional<QString>()
                                 << nowPlaying;
    QTest::newRow("no current video")
        << std::optional(playing(std::nullopt)) << std::optional<QString>() << nowPlaying;
    // The name is trimmed to nothing and then counts as missing.
    QTest::newRow("a name of only spaces")
        << std::optional(playing(u"   "_s)) << std::optional<QString>() << nowPlaying;
    // Trimming comes before the lookup, or the space and line break would prevent a match. Cutting
    // the extension alone would give "Movie.2020", so "Movie" proves that the library's title was
    // used.
    QTest::newRow("a library video gives its row's title")
        << std::optional(playing(u" Movie.2020.mkv\n"_s)) << std::optional(u"Movie.2020.mkv"_s)
        << u"Movie"_s;
    QTest::newRow("only the last extension goes")
        << std::optional(playing(u"Other.2021.mkv"_s)) << std::optional(u"Other.2021.mkv"_s)
        << u"Other.2021"_s;
    // The video name keeps its folders; only the title is reduced to the last component.
    QTest::newRow("the last path component")
        << std::optional(playing(u"Shows/Season 1/Pilot.mp4"_s))
        << std::optional(u"Shows/Season 1/Pilot.mp4"_s) << u"Pilot"_s;
    // A lookup that ignored case would give "Movie" here.
    QTest::newRow("the name must match exactly")
        << std::optional(playing(u"MOVIE.2020.MKV"_s)) << std::optional(u"MOVIE.2020.MKV"_s)
        << u"MOVIE.2020"_s;
    // The last component without its extension is a single space, so the title becomes the full
    // name, folder included.
    QTest::newRow("a title of only white space falls back to the name")
        << std::optional(playing(u"dir/ .mkv"_s)) << std::optional(u"dir/ .mkv"_s)
        << u"dir/ .mkv"_s;
    // Cutting at the only dot would leave an empty title.
    QTest::newRow("a hidden name keeps its dot")
        << std::optional(playing(u".hidden"_s)) << std::optional(u".hidden"_s) << u".hidden"_s;
}

void WindowValuesTest::nowPlaying() {
    QFETCH(std::optional<PlaybackResponse>, playback);
    QFETCH(std::optional<QString>, videoName);
    QFETCH(QString, title);
    QCOMPARE(nowPlayingVideoName(playback), videoName);
    QCOMPARE(nowPlayingTitle(playback, library()), title);
}

void WindowValuesTest::dockTracks_data() {
    QTest::addColumn<std::optional<PlaybackResponse>>("playback");
    QTest::addColumn<QList<PlaybackTrack>>("subtitles");
    QTest::addColumn<QString>("subtitleID");
    QTest::addColumn<QList<PlaybackTrack>>("audio");
    QTest::addColumn<QString>("audioID");

    // The stand-alone "off" entry, marked selected, is what the subtitle list holds when there are
    // no tracks. Audio has no such entry and stays empty.
    const QList<PlaybackTrack> off{{u"off"_s, u"Off"_s, std::nullopt, true}};
    // Two tracks are selected in each list, neither of them first, so picking the first track or
    // the last selected one would both fail.
    PlaybackResponse severalSelected;
    severalSelected.subtitleTracks = {track(u"en"_s, false), track(u"de"_s, true),
                                      track(u"fr"_s, true)};
    severalSelected.audioTracks = {track(u"a1"_s, false), track(u"a2"_s, true),
                                   track(u"a3"_s, true)};
    // With tracks but none selected, the lists pass through unchanged. The subtitle ID is still
    // "off", although no track in the list has that ID, and the audio ID is empty.
    PlaybackResponse noneSelected;
    noneSelected.subtitleTracks = {track(u"en"_s, false)};
    noneSelected.audioTracks = {track(u"a1"_s, false)};

    QTest::newRow("no playback") << std::optional<PlaybackResponse>() << off << u"off"_s
                                 << QList<PlaybackTrack>() << QString();
    QTest::newRow("no tracks") << std::optional(PlaybackResponse()) << off << u"off"_s
                               << QList<PlaybackTrack>() << QString();
    QTest::newRow("the first selected wins")
        << std::optional(severalSelected) << severalSelected.subtitleTracks << u"de"_s
        << severalSelected.audioTracks << u"a2"_s;
    QTest::newRow("none selected") << std::optional(noneSelected) << noneSelected.subtitleTracks
                                   << u"off"_s << noneSelected.audioTracks << QString();
}

void WindowValuesTest::dockTracks() {
    QFETCH(std::optional<PlaybackResponse>, playback);
    QFETCH(QList<PlaybackTrack>, subtitles);
    QFETCH(QString, subtitleID);
    QFETCH(QList<PlaybackTrack>, audio);
    QFETCH(QString, audioID);
    QCOMPARE(dockSubtitleTracks(playback), subtitles);
    QCOMPARE(dockSelectedSubtitleTrackID(playback), subtitleID);
    QCOMPARE(dockAudioTracks(playback), audio);
    QCOMPARE(dockSelectedAudioTrackID(playback), audioID);
}

void WindowValuesTest::pairingCode_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    // Four digits are typed and three kept: the letters drop out first, then the fourth digit.
    QTest::newRow("letters between digits") << u"1a2b3c4"_s << u"123"_s;
    QTest::newRow("five digits pasted") << u"98765"_s << u"987"_s;
    QTest::newRow("only letters") << u"abc"_s << QString();
    QTest::newRow("already a code") << u"042"_s << u"042"_s;
    QTest::newRow("white space and signs") << u" 1-2 "_s << u"12"_s;
    // Arabic-Indic digits count towards the limit of three and are kept as typed, not converted to
    // ASCII.
    QTest::newRow("digits of another script")
        << u"\u0661\u0662\u0663\u0664"_s << u"\u0661\u0662\u0663"_s;
    // Characters that are numbers without being decimal digits pass as well; only the x is
    // removed.
    QTest::newRow("a vulgar fraction and a Roman numeral")
        << u"\u00BD\u2163x9"_s << u"\u00BD\u21639"_s;
    // U+1D7CE MATHEMATICAL BOLD DIGIT ZERO: one code point, two UTF-16 units.
    QTest::newRow("digits beyond the BMP count once")
        << u"\U0001D7CE\U0001D7CF7"_s << u"\U0001D7CE\U0001D7CF7"_s;
    // The literal is split because a \x escape takes in every hex digit after it, and 23 would
    // become part of the surrogate.
    QTest::newRow("a broken surrogate is not a digit") << u"1\xD835"_s + u"23"_s << u"123"_s;
}

void WindowValuesTest::pairingCode() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QCOMPARE(sanitizedPairingCode(typed), kept);
    // Cleaning a code that is already clean must change nothing, so the function can be applied
    // again to its own result.
    QCOMPARE(sanitizedPairingCode(kept), kept);
}

QTEST_GUILESS_MAIN(WindowValuesTest)
#include "test_window_values.moc"
