#pragma once

#include <QtGlobal>

// The remote playback dock's timeline between two reports of the TV: where the
// video is shown to stand, and the drag that chooses a new position. The TV is
// asked for its state only every few seconds, so while it plays the shown
// position runs on from an anchor (the position last reported or chosen, and
// when) at one second per second, whatever the speed. Times are milliseconds
// since 1970 on the caller's clock.
class PlaybackScrubber {
public:
    // What the TV last reported; neither figure is negative.
    struct Report {
        qint64 positionMs = 0;
        qint64 durationMs = 0;
        bool isPlaying = false;

        friend bool operator==(const Report&, const Report&) = default;
    };

    // Starts afresh as the dock does when it comes on screen: no drag, and the
    // anchor at the reported position from now on.
    void reset(const Report& report, qint64 nowMs);

    // A report that differs from the last one moves the anchor to it, except
    // during a drag, whose release decides the anchor.
    void setReport(const Report& report, qint64 nowMs);
    const Report& report() const { return report_; }

    qint64 displayedPositionMs(qint64 nowMs) const;
    // The shown position as a fraction of the duration, 0 without a duration.
    double liveFraction(qint64 nowMs) const;
    // Where the slider stands: the dragged fraction during a drag, else `live`.
    double scrubberFraction(double live) const;

    bool isSeeking() const { return isSeeking_; }
    // The drag starts where the slider stood, at the live fraction.
    void beginDrag(double live);
    // Held to 0...1; NaN is 0.
    void setSeekFraction(double fraction);
    // Ends the drag and returns the position it chose, where the shown position
    // goes on from at once, before the TV has reported it.
    qint64 endDrag(qint64 nowMs);

private:
    qint64 seekTargetMs() const;
    void syncAnchor(qint64 nowMs);

    Report report_;
    bool isSeeking_ = false;
    double seekFraction_ = 0;
    qint64 anchorPositionMs_ = 0;
    qint64 anchorDateMs_ = 0;
};
