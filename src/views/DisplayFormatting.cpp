#include "views/DisplayFormatting.h"

#include <QLocale>
#include <cmath>

namespace {

// The model divides the bytes done by the total; that fraction times 100 lands
// up to a few units in the last place below the whole percent the model computes
// in integers (0.29 * 100 is 28.999999999999996). This margin covers them, yet
// stays below the smallest step of a percent for files of up to 10 TB.
constexpr double kPercentMargin = 4e-14;

// The first rate that no longer fits a signed 64-bit byte count (2^63).
constexpr double kFirstUncountableRate = 9223372036854775808.0;

bool isWhole(double value) {
    return std::fabs(value - std::round(value)) < 0.001;
}

} // namespace

QString formatByteCount(qint64 bytes) {
    return QLocale().formattedDataSize(std::max<qint64>(bytes, 0), 1, QLocale::DataSizeSIFormat);
}

int wholePercentOfFraction(double fraction) {
    if (!(fraction > 0))
        return 0;
    if (fraction >= 1)
        return 100;
    return int(std::floor(fraction * 100 + kPercentMargin));
}

QString formatWholePercent(double fraction) {
    return QString::number(wholePercentOfFraction(fraction)) + u'%';
}

QString formatTransferSpeed(double bytesPerSecond) {
    if (!(bytesPerSecond > 0) || !(bytesPerSecond < kFirstUncountableRate))
        return QStringLiteral("-- B/s");
    return formatByteCount(std::llround(bytesPerSecond)) + QStringLiteral("/s");
}

QString formatPlaybackTime(qint64 milliseconds) {
    const qint64 t = std::max<qint64>(milliseconds, 0);
    const long long seconds = (t / 1000) % 60;
    if (t >= 3'600'000)
        return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(t / 3'600'000),
                                 static_cast<long long>((t / 60'000) % 60), seconds);
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(t / 60'000), seconds);
}

double nearestValue(const QList<double>& values, double value) {
    if (values.isEmpty())
        return value;
    double best = values.first();
    for (const double candidate : values) {
        if (std::fabs(candidate - value) < std::fabs(best - value))
            best = candidate;
    }
    return best;
}

QString formatPlaybackSpeed(double rate) {
    if (isWhole(rate))
        return QString::asprintf("%.0fx", rate);
    if (isWhole(rate * 10))
        return QString::asprintf("%.1fx", rate);
    return QString::asprintf("%.2fx", rate);
}
