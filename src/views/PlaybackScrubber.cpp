/*
 * Works out the shown position from an anchor, a position paired with the time it was taken,
 * unless a drag overrides it. reset() and setReport() take the anchor from a report, endDrag()
 * from the drag's target. A drag runs through beginDrag(), setSeekFraction() and endDrag(); a
 * report that arrives meanwhile is stored but leaves the anchor alone.
 */
#include "views/PlaybackScrubber.h"

#include "views/SaturatingArithmetic.h"

#include <algorithm>
#include <cmath>

void PlaybackScrubber::reset(const Report& report, qint64 nowMs) {
    report_ = report;
    isSeeking_ = false;
    seekFraction_ = 0;
    syncAnchor(nowMs);
}

void PlaybackScrubber::setReport(const Report& report, qint64 nowMs) {
    // An equal report must not renew the anchor: that would pull a running position back to the
    // old figure.
    if (report == report_)
        return;
    report_ = report;
    if (!isSeeking_)
        syncAnchor(nowMs);
}

qint64 PlaybackScrubber::displayedPositionMs(qint64 nowMs) const {
    const qint64 duration = report_.durationMs;
    if (isSeeking_)
        return saturatingRound(seekFraction_ * double(duration));
    if (duration < 1)
        return std::max<qint64>(report_.positionMs, 0);
    const qint64 base = std::clamp<qint64>(anchorPositionMs_, 0, duration);
    if (!report_.isPlaying)
        return base;
    // A clock that was set back counts as no time gone. With base 5000, duration 6000 and 3000
    // elapsed, the sum 8000 is held to 6000.
    const qint64 elapsed = std::max<qint64>(saturatingSubtract(nowMs, anchorDateMs_), 0);
    return std::clamp<qint64>(saturatingAdd(base, elapsed), 0, duration);
}

double PlaybackScrubber::liveFraction(qint64 nowMs) const {
    const qint64 duration = report_.durationMs;
    if (duration < 1)
        return 0;
    return std::clamp(double(displayedPositionMs(nowMs)) / double(duration), 0.0, 1.0);
}

double PlaybackScrubber::scrubberFraction(double live) const {
    return isSeeking_ ? seekFraction_ : live;
}

void PlaybackScrubber::beginDrag(double live) {
    isSeeking_ = true;
    setSeekFraction(live);
}

void PlaybackScrubber::setSeekFraction(double fraction) {
    seekFraction_ = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

qint64 PlaybackScrubber::endDrag(qint64 nowMs) {
    // The fraction applies to the latest reported duration, even if that changed during the drag:
    // 0.25 of 8000 gives 2000.
    const qint64 target = seekTargetMs();
    anchorPositionMs_ = target;
    anchorDateMs_ = nowMs;
    isSeeking_ = false;
    return target;
}

qint64 PlaybackScrubber::seekTargetMs() const {
    const qint64 duration = std::max<qint64>(report_.durationMs, 0);
    return std::clamp<qint64>(saturatingRound(seekFraction_ * double(duration)), 0, duration);
}

void PlaybackScrubber::syncAnchor(qint64 nowMs) {
    const qint64 position = std::max<qint64>(report_.positionMs, 0);
    anchorPositionMs_ =
        report_.durationMs < 1 ? position : std::clamp<qint64>(position, 0, report_.durationMs);
    anchorDateMs_ = nowMs;
}
