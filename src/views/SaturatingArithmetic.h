#pragma once

#include <QtGlobal>

// Whole-number arithmetic on positions and durations that come from the TV. A
// result beyond the range of qint64 is held at the nearest limit instead of
// overflowing, which would be undefined behaviour.

qint64 saturatingAdd(qint64 a, qint64 b);
qint64 saturatingSubtract(qint64 a, qint64 b);

// The value rounded to the nearest whole number, halves away from zero, held to
// the range of qint64; NaN is 0. Converting a double of 2^63 or more to qint64
// directly is undefined, and double(INT64_MAX) is exactly 2^63.
qint64 saturatingRound(double value);
