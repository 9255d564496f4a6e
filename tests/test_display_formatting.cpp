/*
 * Checks the text and numbers that the display helpers make from raw values: byte counts,
 * percentages, transfer speeds, clock times, playback speeds and the nearest entry of a list. The
 * table tests come in pairs: a _data function fills rows, and Qt Test runs the function of the
 * same name once per row, which fetches the columns by name and compares the results. Byte texts
 * follow the default locale, so the test object holds a US English default, and single tests lay
 * another locale over it.
 */
#include "model/WholePercent.h"
#include "support/DefaultLocaleScope.h"
#include "views/DisplayFormatting.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// NaN compares false with every number, so a plain check such as value < 0 lets it through; the
// tables therefore give it rows of its own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();

} // namespace

class DisplayFormattingTest : public QObject {
    Q_OBJECT

private slots:
    void byteCounts_data();
    void byteCounts();
    void byteCountsFollowTheUserLocale();
    void wholePercentAgreesWithTheStatusLine_data();
    void wholePercentAgreesWithTheStatusLine();
    void wholePercentAgreesAtEveryStepOfAFile();
    void transferSpeed_data();
    void transferSpeed();
    void playbackTime_data();
    void playbackTime();
    void clockAndSpeedIgnoreTheLocale();
    void nearestValue_data();
    void nearestValue();
    void playbackSpeed_data();
    void playbackSpeed();

private:
    // The byte counts of these tests are written in US English.
    const DefaultLocaleScope english_{QLocale(QLocale::English, QLocale::UnitedStates)};
};

// Units are decimal, with one digit after the point: 1500 bytes are 1.5 kB, where steps of 1024
// would give about 1.46.
void DisplayFormattingTest::byteCounts_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << qint64(0) << u"0 bytes"_s;
    QTest::newRow("decimal kilobytes") << qint64(1500) << u"1.5 kB"_s;
    QTest::newRow("decimal megabytes") << qint64(1'000'000) << u"1.0 MB"_s;
    QTest::newRow("negative shows zero") << qint64(-1) << u"0 bytes"_s;
    QTest::newRow("most negative shows zero, not -inf") << kMin64 << u"0 bytes"_s;
    // 2^63 - 1 is 9223372036854775807; divided by 10^18 that is 9.22, shown as 9.2.
    QTest::newRow("largest count") << kMax64 << u"9.2 EB"_s;
}

void DisplayFormattingTest::byteCounts() {
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(formatByteCount(bytes), expected);
}

void DisplayFormattingTest::byteCountsFollowTheUserLocale() {
    const DefaultLocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    // The locale must be read at each call: a helper that kept the English one from an earlier
    // call would still write a point here.
    QCOMPARE(formatByteCount(1500), u"1,5 kB"_s);
}

void DisplayFormattingTest::wholePercentAgreesWithTheStatusLine_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("percent");

    // 0.29 * 100 and 0.57 * 100 fall just below the whole number in doubles.
    QTest::newRow("0.29") << 0.29 << 29;
    QTest::newRow("0.57") << 0.57 << 57;
    // The division gives the same double as the literal 0.29, and times 100 that is
    // 28.999999999999996, so simply cutting it would show 28.
    QTest::newRow("29 of 100 as the model divides") << double(29) / double(100) << 29;
    QTest::newRow("0.257 is cut, not rounded") << 0.257 << 25;
    QTest::newRow("0.999 is not yet done") << 0.999 << 99;
    // This limits how much rounding error may be forgiven: the value is 99.99999999 percent, and a
    // correction of 0.00000001 would already claim a finished file.
    QTest::newRow("one byte short of 10 GB") << double(9'999'999'999) / 1e10 << 99;
    QTest::newRow("one") << 1.0 << 100;
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("smallest positive") << std::numeric_limits<double>::denorm_min() << 0;
    QTest::newRow("negative") << -0.5 << 0;
    QTest::newRow("above one") << 1.5 << 100;
    QTest::newRow("NaN") << kNaN << 0;
    QTest::newRow("infinite") << kInfinity << 100;
    QTest::newRow("minus infinite") << -kInfinity << 0;
}

void DisplayFormattingTest::wholePercentAgreesWithTheStatusLine() {
    QFETCH(double, fraction);
    QFETCH(int, percent);
    QCOMPARE(wholePercentOfFraction(fraction), percent);
    QCOMPARE(formatWholePercent(fraction), QString::number(percent) + u'%');
}

// The model writes wholePercent(sent, total) to the status line and publishes
// sent / total as the fraction that the window draws.
void DisplayFormattingTest::wholePercentAgreesAtEveryStepOfAFile() {
    // All totals lie far below 2^53, so their conversion to double is exact and only the division
    // rounds. 100 times the largest is about 10^14, well within qint64.
    for (const qint64 total :
         {qint64(100), qint64(333), qint64(7'919), qint64(1'000'003), qint64(4'700'000'000),
          qint64(9'999'999'999), qint64(999'999'999'989)}) {
        for (qint64 percent = 0; percent <= 100; ++percent) {
            // Rounds up to the smallest count that reaches the percentage. For 333 bytes and 50
            // percent it is (16650 + 99) / 100 = 167, and 166 still counts as 49; these two
            // neighbours are where a rounding error would show. At 0 percent the lower neighbour
            // is -1 and is skipped.
            const qint64 firstAtPercent = (percent * total + 99) / 100;
            for (const qint64 sent : {firstAtPercent - 1, firstAtPercent}) {
                if (sent < 0)
                    continue;
                const double fraction = double(sent) / double(total);
                QVERIFY2(wholePercentOfFraction(fraction) == wholePercent(sent, total),
                         qPrintable(u"%1 of %2"_s.arg(sent).arg(total)));
            }
        }
    }
}

void DisplayFormattingTest::transferSpeed_data() {
    QTest::addColumn<double>("bytesPerSecond");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0.0 << u"-- B/s"_s;
    QTest::newRow("negative") << -5.0 << u"-- B/s"_s;
    QTest::newRow("NaN") << kNaN << u"-- B/s"_s;
    QTest::newRow("infinite") << kInfinity << u"-- B/s"_s;
    // 2^63 is the first double that no longer fits a qint64, and converting it would be undefined
    // behaviour, so it gets the placeholder.
    QTest::newRow("2^63") << 9223372036854775808.0 << u"-- B/s"_s;
    QTest::newRow("half rounds away from zero") << 1499.5 << u"1.5 kB/s"_s;
    // A positive speed is shown even when it rounds to nothing; the placeholder is for zero,
    // negative and unusable values.
    QTest::newRow("below half a byte") << 0.4 << u"0 bytes/s"_s;
    // Doubles just below 2^63 are 1024 apart, so this is 2^63 - 1024, which still fits.
    QTest::newRow("largest below 2^63")
        << std::nextafter(9223372036854775808.0, 0.0) << u"9.2 EB/s"_s;
}

void DisplayFormattingTest::transferSpeed() {
    QFETCH(double, bytesPerSecond);
    QFETCH(QString, expected);
    QCOMPARE(formatTransferSpeed(bytesPerSecond), expected);
}

// Milliseconds are cut to whole seconds, and hours appear, without padding, only from 3 600 000 ms
// on. 36 125 000 ms are 36 125 s, which is 10 h, 2 min and 5 s.
void DisplayFormattingTest::playbackTime_data() {
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("negative") << qint64(-1) << u"00:00"_s;
    QTest::newRow("most negative") << kMin64 << u"00:00"_s;
    QTest::newRow("zero") << qint64(0) << u"00:00"_s;
    QTest::newRow("last of the first minute") << qint64(59'999) << u"00:59"_s;
    QTest::newRow("one minute") << qint64(60'000) << u"01:00"_s;
    QTest::newRow("last below one hour") << qint64(3'599'999) << u"59:59"_s;
    QTest::newRow("one hour") << qint64(3'600'000) << u"1:00:00"_s;
    QTest::newRow("ten hours") << qint64(36'125'000) << u"10:02:05"_s;
    QTest::newRow("largest") << kMax64 << u"2562047788015:12:55"_s;
}

void DisplayFormattingTest::playbackTime() {
    QFETCH(qint64, milliseconds);
    QFETCH(QString, expected);
    QCOMPARE(formatPlaybackTime(milliseconds), expected);
}

void DisplayFormattingTest::clockAndSpeedIgnoreTheLocale() {
    const DefaultLocaleScope arabic(QLocale(QLocale::Arabic, QLocale::Egypt));
    QCOMPARE(formatPlaybackTime(36'125'000), u"10:02:05"_s);
    QCOMPARE(formatPlaybackSpeed(1.5), u"1.5x"_s);
}

void DisplayFormattingTest::nearestValue_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");

    QTest::newRow("empty list gives the value") << QList<double>() << 1.3 << 1.3;
    // 0.625 is exactly 0.125 away from both 0.5 and 0.75, and all three are exact in binary, so
    // this is a true tie.
    QTest::newRow("tie goes to the earlier") << QList<double>{0.5, 0.75, 1.0, 1.25} << 0.625 << 0.5;
    QTest::newRow("tie of two") << QList<double>{1.0, 1.25} << 1.125 << 1.0;
    QTest::newRow("nearest later element") << QList<double>{0.5, 1.0, 2.0} << 1.8 << 2.0;
    QTest::newRow("NaN gives the first") << QList<double>{0.5, 1.0} << kNaN << 0.5;
    QTest::newRow("beyond the largest") << QList<double>{0.5, 1.0, 2.0} << 100.0 << 2.0;
}

void DisplayFormattingTest::nearestValue() {
    QFETCH(QList<double>, values);
    QFETCH(double, value);
    QFETCH(double, expected);
    // The leading :: is needed: inside the class the plain name finds this test function, which
    // takes no arguments.
    QCOMPARE(::nearestValue(values, value), expected);
}

void DisplayFormattingTest::playbackSpeed_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("expected");

    QTest::newRow("1.0") << 1.0 << u"1x"_s;
    QTest::newRow("2.0") << 2.0 << u"2x"_s;
    QTest::newRow("1.0004 is whole") << 1.0004 << u"1x"_s;
    QTest::newRow("0.9996 is whole") << 0.9996 << u"1x"_s;
    QTest::newRow("0.5") << 0.5 << u"0.5x"_s;
    QTest::newRow("1.5") << 1.5 << u"1.5x"_s;
    QTest::newRow("0.75") << 0.75 << u"0.75x"_s;
    QTest::newRow("1.25") << 1.25 << u"1.25x"_s;
    QTest::newRow("1.333") << 1.333 << u"1.33x"_s;
}

void DisplayFormattingTest::playbackSpeed() {
    QFETCH(double, rate);
    QFETCH(QString, expected);
    QCOMPARE(formatPlaybackSpeed(rate), expected);
}

QTEST_GUILESS_MAIN(DisplayFormattingTest)
#include "test_display_formatting.moc"
