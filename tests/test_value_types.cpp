/*
 * Exercises the value types of the client code: file groups, TV endpoints and playback tracks.
 * Small builders in an unnamed namespace produce sample objects, and the test class feeds them to
 * the methods under test and compares the results with fixed expectations. Most tests come as a
 * pair, where a data function fills a table and QTest runs the matching test once per row. The
 * last tests check equality and hashing together by putting near-identical values into a QSet and
 * counting what remains.
 */
#include "client/FileGroup.h"
#include "client/PlaybackTrack.h"
#include "client/TVEndpoint.h"

#include <QSet>
#include <QTest>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// The kind is fixed to OTHER, so two files from this helper can differ only in name, size and
// time. Leaving out the time gives an absent one, which is distinct from a time of 0.
RemoteFile file(const QString& name, qint64 sizeBytes,
                std::optional<qint64> lastModifiedMs = std::nullopt) {
    return {name, u"OTHER"_s, sizeBytes, lastModifiedMs};
}

// A group whose files, video first, have the given sizes and times.
FileGroup groupOf(const QList<qint64>& sizes, const QList<std::optional<qint64>>& times = {}) {
    FileGroup group{.id = u"g"_s, .title = u"G"_s};
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        // The default passed to value() covers a times list shorter than sizes: files past its end
        // get no time instead of an out-of-range read.
        const RemoteFile member =
            file(QString::number(i), sizes[i], times.value(i, std::optional<qint64>()));
        // Index 0 becomes the video and the rest go to others, so a total or maximum must read
        // both places to be right. With empty sizes the loop never runs and the group has no video
        // at all.
        if (i == 0)
            group.video = member;
        else
            group.others.append(member);
    }
    return group;
}

// Every optional field is filled and the host has mixed case, so that resetting a field or
// lowercasing the host in the equality test really changes the value.
TVEndpoint livingRoomTV() {
    return {
        .name = u"Living Room"_s,
        .host = u"LivingRoom.local"_s,
        .port = 8080,
        .installationId = u"inst"_s,
        .packageName = u"tv.app"_s,
        .versionName = u"1.0"_s,
        .serverInstanceId = u"srv"_s,
        .appInForeground = true,
        .deviceBrand = u"Brand"_s,
        .deviceManufacturer = u"Maker"_s,
        .deviceModel = u"M1"_s,
    };
}

using EndpointChange = std::function<void(TVEndpoint&)>;

} // namespace

// Test columns hold their values through Qt's meta-type system, and these declarations make the
// two types known to it. The macro must stand at global scope, hence its place after the namespace
// closes.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(EndpointChange)

class ValueTypesTest : public QObject {
    Q_OBJECT

private slots:
    void allFilesListsVideoSubtitlesThenOthers();
    // QTest finds a table by name: a slot ending in _data supplies the rows for the slot with the
    // same name without that suffix. Renaming one of a pair means renaming the other.
    void totalSizeBytes_data();
    void totalSizeBytes();
    void latestModifiedMs_data();
    void latestModifiedMs();
    void deviceModelSummary_data();
    void deviceModelSummary();
    void displayLabel_data();
    void displayLabel();
    void endpointIdKeepsTheHostAsStored();
    void endpointEqualityCoversEveryField_data();
    void endpointEqualityCoversEveryField();
    void recordEqualityAndHashAgree();
};

void ValueTypesTest::allFilesListsVideoSubtitlesThenOthers() {
    const FileGroup group{
        .id = u"Film.mkv"_s,
        .title = u"Film"_s,
        .video = file(u"Film.mkv"_s, 1),
        .reportedSubtitleCount = 2,
        .subtitles = {file(u"Film.en.srt"_s, 2), file(u"Film.de.srt"_s, 3)},
        .others = {file(u"Film.nfo"_s, 4)},
    };
    const QList<RemoteFile> expected{group.video.value(), group.subtitles[0], group.subtitles[1],
                                     group.others[0]};
    QCOMPARE(group.allFiles(), expected);

    // Without a video the list must start directly with the subtitle, with no empty entry in the
    // video's place.
    const FileGroup loneSubtitle{.id = u"subtitle:a.srt"_s, .subtitles = {file(u"a.srt"_s, 1)}};
    QCOMPARE(loneSubtitle.allFiles(), loneSubtitle.subtitles);
}

void ValueTypesTest::totalSizeBytes_data() {
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("no files") << QList<qint64>() << qint64(0);
    QTest::newRow("plain sum") << QList<qint64>{4000000000, 12, 7} << qint64(4000000019);
    QTest::newRow("exactly the limit") << QList<qint64>{int64Max - 1, 1} << int64Max;
    // The total saturates instead of wrapping: plain 64-bit wraparound would turn this sum into
    // -1.
    QTest::newRow("overflow holds at the top") << QList<qint64>{int64Max, int64Max, 1} << int64Max;
    QTest::newRow("negative overflow holds at the bottom")
        << QList<qint64>{int64Min, -1, int64Min} << int64Min;
    // Clamping may happen only on the final sum. Clamping after each addition would hold max + 10
    // at max and then end at max - 20, while the exact result is max - 10.
    QTest::newRow("overflowing part sum that ends in range")
        << QList<qint64>{int64Max, 10, -20} << int64Max - 10;
}

void ValueTypesTest::totalSizeBytes() {
    QFETCH(QList<qint64>, sizes);
    QFETCH(qint64, expected);
    QCOMPARE(groupOf(sizes).totalSizeBytes(), expected);
}

void ValueTypesTest::latestModifiedMs_data() {
    using Times = QList<std::optional<qint64>>;
    QTest::addColumn<Times>("times");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("no files") << Times() << qint64(0);
    QTest::newRow("no file has a time") << Times{std::nullopt, std::nullopt} << qint64(0);
    QTest::newRow("largest wins, absent skipped")
        << Times{100, std::nullopt, 300, 200} << qint64(300);
    QTest::newRow("video alone") << Times{42} << qint64(42);
    // A search that starts from 0 would wrongly return 0 here. Zero is the answer only when no
    // file has a time.
    QTest::newRow("all negative gives the largest")
        << Times{-50, std::nullopt, -10, -30} << qint64(-10);
    QTest::newRow("extremes") << Times{int64Min, int64Max} << int64Max;
}

void ValueTypesTest::latestModifiedMs() {
    QFETCH(QList<std::optional<qint64>>, times);
    QFETCH(qint64, expected);
    // groupOf takes its file count from sizes, so a dummy size of 1 is made for each time. The
    // parentheses matter: braces would build a two-element list from the count and the 1.
    QCOMPARE(groupOf(QList<qint64>(times.size(), 1), times).latestModifiedMs(), expected);
}

void ValueTypesTest::deviceModelSummary_data() {
    QTest::addColumn<std::optional<QString>>("manufacturer");
    QTest::addColumn<std::optional<QString>>("model");
    QTest::addColumn<std::optional<QString>>("brand");
    QTest::addColumn<std::optional<QString>>("expected");

    const std::optional<QString> none;
    // The prefix check ignores case, and a match returns the model in its own spelling without
    // adding the maker again.
    QTest::newRow("model begins with maker in other case")
        << std::optional(u"SAMSUNG"_s) << std::optional(u"samsung QE55"_s)
        << std::optional(u"Brand"_s) << std::optional(u"samsung QE55"_s);
    // The maker spells its second letter as o plus a combining diaeresis, the model as the single
    // capital U+00D6. They match only if the comparison evens out both Unicode composition and
    // case.
    QTest::newRow("model begins with decomposed maker")
        << std::optional(u"Lo\u0308we"_s) << std::optional(u"L\u00D6WE Bild"_s) << none
        << std::optional(u"L\u00D6WE Bild"_s);
    QTest::newRow("maker and model")
        << std::optional(u"Sony"_s) << std::optional(u"Bravia 7"_s) << std::optional(u"Brand"_s)
        << std::optional(u"Sony Bravia 7"_s);
    // Trimming covers Unicode spaces too, here a no-break space and a line separator, and comes
    // before the parts are joined by one space.
    QTest::newRow("both trimmed first")
        << std::optional(u"\t Sony\n"_s) << std::optional(u"\u00A0Bravia 7\u2028"_s) << none
        << std::optional(u"Sony Bravia 7"_s);
    QTest::newRow("model alone") << none << std::optional(u"X55"_s) << std::optional(u"B"_s)
                                 << std::optional(u"X55"_s);
    QTest::newRow("blank maker counts as none")
        << std::optional(u"  "_s) << std::optional(u"X55"_s) << none << std::optional(u"X55"_s);
    QTest::newRow("brand alone") << none << none << std::optional(u" Acme "_s)
                                 << std::optional(u"Acme"_s);
    // A blank model counts as missing, and then the brand is used and the maker is ignored. The
    // next row shows that a maker with neither model nor brand gives no summary.
    QTest::newRow("maker and brand without model")
        << std::optional(u"Maker"_s) << std::optional(u" "_s) << std::optional(u"Acme"_s)
        << std::optional(u"Acme"_s);
    QTest::newRow("maker alone") << std::optional(u"Maker"_s) << none << none << none;
    QTest::newRow("nothing") << none << none << none << none;
    // The result must be absent, not a present empty string.
    QTest::newRow("only blanks") << std::optional(u" "_s) << std::optional(u"\n"_s)
                                 << std::optional(u"\u3000"_s) << none;
}

void ValueTypesTest::deviceModelSummary() {
    QFETCH(std::optional<QString>, manufacturer);
    QFETCH(std::optional<QString>, model);
    QFETCH(std::optional<QString>, brand);
    QFETCH(std::optional<QString>, expected);

    const TVEndpoint tv{
        .deviceBrand = brand, .deviceManufacturer = manufacturer, .deviceModel = model};
    QCOMPARE(tv.deviceModelSummary(), expected);
}

void ValueTypesTest::displayLabel_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<std::optional<QString>>("language");
    QTest::addColumn<QString>("expected");

    // The language code is looked for anywhere in the label, ignoring case: "English" contains
    // "en", so nothing is appended. "Track 1" lacks "de" and becomes "Track 1 (DE)".
    QTest::newRow("label names the language")
        << u"English"_s << std::optional(u"en"_s) << u"English"_s;
    QTest::newRow("label names it in capitals")
        << u"Track EN"_s << std::optional(u"en"_s) << u"Track EN"_s;
    QTest::newRow("language in capitals") << u"english"_s << std::optional(u"EN"_s) << u"english"_s;
    QTest::newRow("label without the language")
        << u"Track 1"_s << std::optional(u"de"_s) << u"Track 1 (DE)"_s;
    QTest::newRow("empty language") << u"Track 1"_s << std::optional(QString()) << u"Track 1"_s;
    QTest::newRow("no language") << u"Track 1"_s << std::optional<QString>() << u"Track 1"_s;
    // The code is uppercased but otherwise used as given, so its leading space ends up inside the
    // parentheses.
    QTest::newRow("language is not trimmed")
        << u"Track"_s << std::optional(u" pt-br"_s) << u"Track ( PT-BR)"_s;
}

void ValueTypesTest::displayLabel() {
    QFETCH(QString, label);
    QFETCH(std::optional<QString>, language);
    QFETCH(QString, expected);

    const PlaybackTrack track{u"1"_s, label, language, false};
    QCOMPARE(track.displayLabel(), expected);
}

void ValueTypesTest::endpointIdKeepsTheHostAsStored() {
    // The id is host, colon and port, with the capitals of the host kept.
    QCOMPARE(livingRoomTV().id(), u"LivingRoom.local:8080"_s);
    QCOMPARE(TVEndpoint({.host = u"192.168.1.20"_s, .port = 80}).id(), u"192.168.1.20:80"_s);
}

// Each row changes a single field of the sample endpoint, so a failing row names the field that
// the comparison overlooks.
void ValueTypesTest::endpointEqualityCoversEveryField_data() {
    QTest::addColumn<EndpointChange>("change");

    QTest::newRow("name") << EndpointChange([](TVEndpoint& tv) { tv.name += u'!'; });
    QTest::newRow("host case") << EndpointChange(
        [](TVEndpoint& tv) { tv.host = tv.host.toLower(); });
    QTest::newRow("port") << EndpointChange([](TVEndpoint& tv) { tv.port = 8081; });
    QTest::newRow("installationId absent")
        << EndpointChange([](TVEndpoint& tv) { tv.installationId.reset(); });
    QTest::newRow("packageName") << EndpointChange([](TVEndpoint& tv) { tv.packageName = u"x"_s; });
    QTest::newRow("versionName") << EndpointChange(
        [](TVEndpoint& tv) { tv.versionName = u"1.1"_s; });
    QTest::newRow("serverInstanceId empty instead of set")
        << EndpointChange([](TVEndpoint& tv) { tv.serverInstanceId = QString(); });
    QTest::newRow("appInForeground false")
        << EndpointChange([](TVEndpoint& tv) { tv.appInForeground = false; });
    QTest::newRow("appInForeground absent")
        << EndpointChange([](TVEndpoint& tv) { tv.appInForeground.reset(); });
    QTest::newRow("deviceBrand") << EndpointChange([](TVEndpoint& tv) { tv.deviceBrand.reset(); });
    // Only the case differs from "Maker", so equality has to be case-sensitive, unlike the prefix
    // check in the model summary.
    QTest::newRow("deviceManufacturer")
        << EndpointChange([](TVEndpoint& tv) { tv.deviceManufacturer = u"maker"_s; });
    QTest::newRow("deviceModel") << EndpointChange(
        [](TVEndpoint& tv) { tv.deviceModel = u"M2"_s; });
}

void ValueTypesTest::endpointEqualityCoversEveryField() {
    QFETCH(EndpointChange, change);

    const TVEndpoint before = livingRoomTV();
    TVEndpoint after = before;
    // Proves the copy equal first, so the later inequality can come only from the change.
    QVERIFY(after == before);
    // Hashes are comparable only under the same seed. Unequal values are never required to hash
    // differently, so that is not checked after the change.
    QCOMPARE(qHash(after, 7), qHash(before, 7));

    change(after);
    QVERIFY(after != before);
    // Each value goes in twice: the repeats must collapse while the two variants stay apart, which
    // leaves 2.
    QCOMPARE(QSet<TVEndpoint>({before, after, before, after}).size(), 2);
}

void ValueTypesTest::recordEqualityAndHashAgree() {
    // An absent time or language is not the same as a present zero or empty one.
    const RemoteFile untimed = file(u"a.mp4"_s, 1);
    // Five entries with untimed repeated leave four. The other three each differ from it in one
    // field: time 0 instead of absent, size 2, or kind VIDEO.
    const QSet<RemoteFile> files{untimed,
                                 file(u"a.mp4"_s, 1, 0),
                                 file(u"a.mp4"_s, 2),
                                 {u"a.mp4"_s, u"VIDEO"_s, 1, std::nullopt},
                                 untimed};
    QCOMPARE(files.size(), 4);
    QCOMPARE(qHash(untimed, 3), qHash(file(u"a.mp4"_s, 1), 3));

    const PlaybackTrack track{u"1"_s, u"English"_s, std::nullopt, true};
    // Again four remain of five: the variants differ from track by an empty language instead of
    // none, by the flag, or by the first field.
    const QSet<PlaybackTrack> tracks{track,
                                     {u"1"_s, u"English"_s, QString(), true},
                                     {u"1"_s, u"English"_s, std::nullopt, false},
                                     {u"2"_s, u"English"_s, std::nullopt, true},
                                     track};
    QCOMPARE(tracks.size(), 4);
}

// Generates a main() with a QCoreApplication, so the tests run without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ValueTypesTest)
#include "test_value_types.moc"
