/*
 * Integer sums and differences go through the compiler's overflow-checking builtins, and rounding
 * tests the range as a double before it converts.
 */
#include "views/SaturatingArithmetic.h"

#include <cmath>
#include <limits>

namespace {

using Limits = std::numeric_limits<qint64>;

// 2^63, the first double above every qint64.
constexpr double kTwoToThe63 = 9223372036854775808.0;

} // namespace

qint64 saturatingAdd(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which
    // limit was passed.
    return b > 0 ? Limits::max() : Limits::min();
}

qint64 saturatingSubtract(qint64 a, qint64 b) {
    qint64 difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    return b < 0 ? Limits::max() : Limits::min();
}

qint64 saturatingRound(double value) {
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded >= kTwoToThe63)
        return Limits::max();
    // Strictly less, since -2^63 is itself a valid qint64.
    if (rounded < -kTwoToThe63)
        return Limits::min();
    return qint64(rounded);
}
