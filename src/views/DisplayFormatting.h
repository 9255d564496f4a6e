#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The number texts that every view of the window shares. None of them fails or
// has undefined behaviour for any input, since most figures come from the TV.

// A number of bytes in decimal units (1500 is "1.5 kB") in the user's locale.
// Negative counts, which only a confused TV sends, show as zero.
QString formatByteCount(qint64 bytes);

// A fraction of 0...1 in whole percent, cut off rather than rounded, so that it
// agrees with the status line's wholePercent(done, total) for the fraction
// done / total that the model publishes: 0.29 is 29 although 0.29 * 100 is
// 28.999999999999996 in doubles, 0.999 is 99. Out of range values are held to
// 0...100, NaN is 0.
int wholePercentOfFraction(double fraction);

// wholePercentOfFraction() as the window shows it, "29%", the form of the status line.
QString formatWholePercent(double fraction);

// A transfer rate such as "1.5 kB/s"; "-- B/s" when there is no rate to show
// (zero, negative, NaN, infinite or beyond what 64 bits count).
QString formatTransferSpeed(double bytesPerSecond);

// A position in a video: "mm:ss" below one hour, "h:mm:ss" from one hour up.
// Negative positions count as 0. ASCII digits whatever the locale.
QString formatPlaybackTime(qint64 milliseconds);

// The element of `values` nearest to `value`, the earlier one on a tie; the value
// itself when the list is empty, the first element when the value is NaN.
double nearestValue(const QList<double>& values, double value);

// A playback rate with no more decimals than it needs, at most two: "1x",
// "1.5x", "1.33x". The decimal separator is always a point.
QString formatPlaybackSpeed(double rate);
