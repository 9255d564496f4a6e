/*
 * Checks the arithmetic that turns a TV's occasional playback reports into a running position,
 * together with the choices of speed, subtitle and audio track. A scrubber is given a report and
 * the time it was taken; later positions are worked out from that anchor, and a drag replaces them
 * with its own fraction until release. The current time is an argument of the calls, so the tests
 * name the moment they ask about instead of waiting for it. Where a slot has a partner ending in
 * _data, the partner fills a table and the slot runs once per row.
 */
#include "views/DisplayFormatting.h"
#include "views/PlaybackDockChoices.h"
#include "views/PlaybackScrubber.h"
#include "views/SaturatingArithmetic.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMin64 = std::numeric_limits<qint64>::min();
constexpr qint64 kMax64 = std::numeric_limits<qint64>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// When the anchor is taken; the tests move the clock from there.
constexpr qint64 kAnchorTimeMs = 1'777'636'800'000;

using Report = PlaybackScrubber::Report;

// Anchors the report at kAnchorTimeMs, so an offset added to that time in a test is the time
// passed since the report.
PlaybackScrubber anchoredAt(const Report& report) {
    PlaybackScrubber scrubber;
    scrubber.reset(report, kAnchorTimeMs);
    return scrubber;
}

} // namespace

// Lets a Report travel through the data tables as a QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Report)

class PlaybackScrubberTest : public QObject {
    Q_OBJECT

private slots:
    void saturatingArithmetic_data();
    void saturatingArithmetic();
    void saturatingRound_data();
    void saturatingRound();
    void shownPosition_data();
    void shownPosition();
    void aNewReportMovesTheAnchorAndTheSameOneDoesNot();
    void dragRelease_data();
    void dragRelease();
    void aReportDuringADragWaitsForTheRelease();
    void comingOnScreenStartsAfresh();
    void speedPicker_data();
    void speedPicker();
    void speedsSentAreHeldToWhatTheTVPlays_data();
    void speedsSentAreHeldToWhatTheTVPlays();
    void trackIDsToSelect_data();
    void trackIDsToSelect();
};

void PlaybackScrubberTest::saturatingArithmetic_data() {
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<qint64>("sum");
    QTest::addColumn<qint64>("difference");

    QTest::newRow("small") << qint64(5000) << qint64(1500) << qint64(6500) << qint64(3500);
    // The sum would be 8 above the largest value and is held there, while the difference still
    // fits and stays exact.
    QTest::newRow("past the top") << kMax64 - 1 << qint64(10) << kMax64 << kMax64 - 11;
    QTest::newRow("past the bottom") << kMin64 + 1 << qint64(-10) << kMin64 << kMin64 + 11;
    // The limits add up to exactly -1, but their difference is 2^64 - 1, which no qint64 can hold.
    QTest::newRow("the two limits") << kMax64 << kMin64 << qint64(-1) << kMax64;
    QTest::newRow("from the bottom") << kMin64 << kMax64 << qint64(-1) << kMin64;
}

void PlaybackScrubberTest::saturatingArithmetic() {
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QTEST(saturatingAdd(a, b), "sum");
    QTEST(saturatingSubtract(a, b), "difference");
}

void PlaybackScrubberTest::saturatingRound_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");

    QTest::newRow("half up") << 2.5 << qint64(3);
    QTest::newRow("half away from zero") << -2.5 << qint64(-3);
    QTest::newRow("below half") << 1'349'999.4 << qint64(1'349'999);
    // A double has 53 significant bits, so the conversion rounds 2^63 - 1 up to 2^63. Casting that
    // back to qint64 would be undefined, hence the clamp.
    QTest::newRow("double of the largest qint64 is 2^63") << double(kMax64) << kMax64;
    // Doubles just below 2^63 lie 1024 apart, so this is 2^63 - 1024, the largest double that
    // converts without clamping.
    QTest::newRow("just below 2^63")
        << std::nextafter(double(kMax64), 0.0) << qint64(9'223'372'036'854'774'784);
    QTest::newRow("the smallest qint64") << double(kMin64) << kMin64;
    QTest::newRow("below the smallest") << -1e300 << kMin64;
    QTest::newRow("infinite") << kInfinity << kMax64;
    QTest::newRow("minus infinite") << -kInfinity << kMin64;
    // NaN fails every range comparison, so it needs an answer of its own: zero.
    QTest::newRow("NaN") << kNaN << qint64(0);
}

void PlaybackScrubberTest::saturatingRound() {
    QFETCH(double, value);
    // The leading :: is needed because inside the class the slot of the same name hides the free
    // function.
    QTEST(::saturatingRound(value), "rounded");
}

void PlaybackScrubberTest::shownPosition_data() {
    QTest::addColumn<Report>("report");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<double>("fraction");

    // Position, duration and playing flag, in that order: 5 seconds into a one-minute video.
    const Report playing{5000, 60'000, true};
    QTest::newRow("playing, at the anchor") << playing << qint64(0) << qint64(5000) << 5000 / 60e3;
    QTest::newRow("playing, 1.5 s on") << playing << qint64(1500) << qint64(6500) << 6500 / 60e3;
    // 5,000 + 70,000 would be 75,000, so the position stops at the duration of 60,000.
    QTest::newRow("playing, past the end") << playing << qint64(70'000) << qint64(60'000) << 1.0;
    // Time running backwards counts as no time at all; plain arithmetic would give -25,000.
    QTest::newRow("playing, a clock set back")
        << playing << qint64(-30'000) << qint64(5000) << 5000 / 60e3;
    QTest::newRow("paused, whatever time passes")
        << Report{5000, 60'000, false} << qint64(70'000) << qint64(5000) << 5000 / 60e3;
    QTest::newRow("paused beyond the duration")
        << Report{90'000, 60'000, false} << qint64(0) << qint64(60'000) << 1.0;
    // With a duration of 0 the position neither advances nor is cut to 0, and the fraction is 0
    // rather than the result of a division by zero.
    QTest::newRow("no duration, playing")
        << Report{7000, 0, true} << qint64(1500) << qint64(7000) << 0.0;
    // Adding 1,500 here would overflow, so the sum has to saturate before it is compared with the
    // duration.
    QTest::newRow("the largest duration, playing")
        << Report{kMax64 - 5, kMax64, true} << qint64(1500) << kMax64 << 1.0;
    // The anchor time is positive, so adding kMin64 to it in the test does not overflow, and the
    // elapsed time comes out as exactly kMin64.
    QTest::newRow("playing, a clock at the start of its range")
        << playing << kMin64 << qint64(5000) << 5000 / 60e3;
}

void PlaybackScrubberTest::shownPosition() {
    QFETCH(Report, report);
    QFETCH(qint64, elapsedMs);
    QFETCH(double, fraction);
    const PlaybackScrubber scrubber = anchoredAt(report);
    const qint64 now = kAnchorTimeMs + elapsedMs;

    QTEST(scrubber.displayedPositionMs(now), "positionMs");
    // Uses an absolute tolerance because Qt's fuzzy comparison of doubles is relative and does not
    // work against the expected 0.0 of the row without a duration.
    QVERIFY2(qAbs(scrubber.liveFraction(now) - fraction) < 1e-9,
             qPrintable(QString::number(scrubber.liveFraction(now))));
    // Outside a drag the scrubber hands back the live fraction it is given.
    QCOMPARE(scrubber.scrubberFraction(0.25), 0.25);
}

void PlaybackScrubberTest::aNewReportMovesTheAnchorAndTheSameOneDoesNot() {
    PlaybackScrubber scrubber = anchoredAt({5000, 60'000, true});
    // 6,500 ms is shown as 00:06: the text drops the part of a second instead of rounding it.
    QCOMPARE(formatPlaybackTime(scrubber.displayedPositionMs(kAnchorTimeMs + 1500)), u"00:06"_s);

    // Two seconds on the TV reports where it really is.
    scrubber.setReport({6000, 60'000, true}, kAnchorTimeMs + 2000);
    // Counted from the second report: 6,000 + 500. The first anchor would have given 7,500.
    QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs + 2500), qint64(6500));
    // A poll with the same figures leaves the running position alone.
    scrubber.setReport({6000, 60'000, true}, kAnchorTimeMs + 4000);
    // Still counted from the report at +2000: 6,000 + 2,000. Taking a new anchor for equal figures
    // would throw the position back to 6,000 at each poll.
    QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs + 4000), qint64(8000));
    // Pausing is a change of its own.
    scrubber.setReport({6000, 60'000, false}, kAnchorTimeMs + 5000);
    // The paused report's own 6,000 holds, not the 9,000 reached by running on until the pause.
    QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs + 9000), qint64(6000));
}

void PlaybackScrubberTest::dragRelease_data() {
    QTest::addColumn<Report>("report");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<qint64>("targetMs");

    const Report paused{61'000, 5'400'000, false};
    QTest::newRow("half of 90 minutes") << paused << 0.5 << qint64(2'700'000);
    QTest::newRow("the start") << paused << 0.0 << qint64(0);
    QTest::newRow("the end") << paused << 1.0 << qint64(5'400'000);
    QTest::newRow("beyond the end") << paused << 1.5 << qint64(5'400'000);
    QTest::newRow("before the start") << paused << -0.5 << qint64(0);
    QTest::newRow("NaN") << paused << kNaN << qint64(0);
    // Half of 3 ms is 1.5, which rounds to 2.
    QTest::newRow("halves round up") << Report{0, 3, false} << 0.5 << qint64(2);
    QTest::newRow("no duration") << Report{7000, 0, false} << 0.5 << qint64(0);
    // The product is computed as a double and reaches 2^63, so the target depends on the clamping
    // in the rounding.
    QTest::newRow("the largest duration, at the end") << Report{0, kMax64, true} << 1.0 << kMax64;
}

void PlaybackScrubberTest::dragRelease() {
    QFETCH(Report, report);
    QFETCH(double, fraction);
    QFETCH(qint64, targetMs);
    PlaybackScrubber scrubber = anchoredAt(report);

    scrubber.beginDrag(scrubber.liveFraction(kAnchorTimeMs));
    QVERIFY(scrubber.isSeeking());
    scrubber.setSeekFraction(fraction);
    // NaN is handled first because std::clamp would return it unchanged.
    const double held = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // During a drag the live fraction passed in, here 0.9, is ignored in favour of the held one.
    QCOMPARE(scrubber.scrubberFraction(0.9), held);
    QCOMPARE(scrubber.endDrag(kAnchorTimeMs + 1000), targetMs);
    QVERIFY(!scrubber.isSeeking());

    // The shown position goes on from the target at once, before the TV reports it.
    if (report.durationMs > 0)
        QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs + 1000), targetMs);
    // A seek the TV did not carry out leaves the target until its report changes.
    scrubber.setReport(report, kAnchorTimeMs + 2000);
    // Limited to paused reports, since a playing position would have run on for 89 seconds since
    // the release.
    if (report.durationMs > 0 && !report.isPlaying)
        QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs + 90'000), targetMs);
}

void PlaybackScrubberTest::aReportDuringADragWaitsForTheRelease() {
    PlaybackScrubber scrubber = anchoredAt({61'000, 5'400'000, true});
    scrubber.beginDrag(scrubber.liveFraction(kAnchorTimeMs));
    QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs), qint64(61'000));
    scrubber.setSeekFraction(0.5);
    // Half of 5,400,000. The position stands still during the drag although the video plays.
    QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs + 500), qint64(2'700'000));

    scrubber.setReport({63'000, 5'400'000, true}, kAnchorTimeMs + 2000);
    QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs + 2000), qint64(2'700'000));

    QCOMPARE(scrubber.endDrag(kAnchorTimeMs + 3000), qint64(2'700'000));
    // Counted from the release at +3000: 2,700,000 + 1,500. The 63,000 reported during the drag
    // does not displace the target.
    QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs + 4500), qint64(2'701'500));
}

void PlaybackScrubberTest::comingOnScreenStartsAfresh() {
    PlaybackScrubber scrubber = anchoredAt({5000, 60'000, true});
    scrubber.beginDrag(0.2);
    scrubber.setSeekFraction(0.9);

    scrubber.reset({5000, 60'000, true}, kAnchorTimeMs + 10'000);
    QVERIFY(!scrubber.isSeeking());
    QCOMPARE(scrubber.scrubberFraction(0.3), 0.3);
    // A reset takes a new anchor even for equal figures; the old anchor would have given 15,000.
    QCOMPARE(scrubber.displayedPositionMs(kAnchorTimeMs + 10'000), qint64(5000));
}

void PlaybackScrubberTest::speedPicker_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("option");
    QTest::addColumn<QString>("label");

    QTest::newRow("1.1") << 1.1 << 1.0 << u"1x"_s;
    // 1.125 lies exactly 0.125 from both 1.0 and 1.25.
    QTest::newRow("a tie goes to the slower") << 1.125 << 1.0 << u"1x"_s;
    QTest::newRow("1.6") << 1.6 << 1.5 << u"1.5x"_s;
    QTest::newRow("0.75") << 0.75 << 0.75 << u"0.75x"_s;
    QTest::newRow("slower than offered") << 0.1 << 0.5 << u"0.5x"_s;
    QTest::newRow("faster than offered") << 8.0 << 2.0 << u"2x"_s;
    QTest::newRow("NaN") << kNaN << 0.5 << u"0.5x"_s;
}

void PlaybackScrubberTest::speedPicker() {
    QFETCH(double, speed);
    QFETCH(double, option);
    const double selected = selectedSpeedOption(speed);
    QCOMPARE(selected, option);
    // The result has to be an element of the list itself, not merely close to one.
    QVERIFY(playbackSpeedOptions().contains(selected));
    QTEST(formatPlaybackSpeed(selected), "label");
}

void PlaybackScrubberTest::speedsSentAreHeldToWhatTheTVPlays_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("sent");

    QTest::newRow("the slowest offered") << 0.5 << 0.5;
    QTest::newRow("the fastest offered") << 2.0 << 2.0;
    QTest::newRow("too fast") << 3.0 << 2.0;
    // The lower limit for sending is 0.25, below the slowest speed the picker selects, so 0.1
    // becomes 0.25 here but 0.5 in the picker.
    QTest::newRow("too slow") << 0.1 << 0.25;
}

void PlaybackScrubberTest::speedsSentAreHeldToWhatTheTVPlays() {
    QFETCH(double, speed);
    QTEST(playableSpeed(speed), "sent");
}

void PlaybackScrubberTest::trackIDsToSelect_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<std::optional<QString>>("subtitle");
    QTest::addColumn<std::optional<QString>>("audio");

    // Just the exact text "off" means no subtitle track; for audio it is an id like any other.
    QTest::newRow("the off entry")
        << u"off"_s << std::optional<QString>() << std::optional(u"off"_s);
    QTest::newRow("a track called OFF")
        << u"OFF"_s << std::optional(u"OFF"_s) << std::optional(u"OFF"_s);
    QTest::newRow("off with a blank")
        << u"off "_s << std::optional(u"off "_s) << std::optional(u"off "_s);
    QTest::newRow("a track") << u"s2"_s << std::optional(u"s2"_s) << std::optional(u"s2"_s);
    // The empty id is the reverse case: it passes through for subtitles and selects nothing for
    // audio.
    QTest::newRow("empty") << QString() << std::optional(QString()) << std::optional<QString>();
}

void PlaybackScrubberTest::trackIDsToSelect() {
    QFETCH(QString, id);
    QTEST(subtitleTrackToSelect(id), "subtitle");
    QTEST(audioTrackToSelect(id), "audio");
}

// Runs without an application object, as these tests need no event loop.
QTEST_APPLESS_MAIN(PlaybackScrubberTest)
#include "test_playback_scrubber.moc"
