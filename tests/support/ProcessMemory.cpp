#include "support/ProcessMemory.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Its default quarantine of freed blocks.
constexpr qint64 kSanitizerKeepsKiB = 256 * 1024;
#else
constexpr qint64 kSanitizerKeepsKiB = 0;
#endif

// A field of /proc/self/status such as "VmRSS", in KiB.
qint64 statusFieldKiB(QByteArrayView field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.mid(field.size()).startsWith(':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs sets the high-water mark back to the current resident size.
bool restartHighWaterMark() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace

qint64 residentKiB() {
    return statusFieldKiB("VmRSS");
}

ResidentPeak::ResidentPeak() : restarted_(restartHighWaterMark()) {
    startKiB_ = residentKiB();
}

qint64 ResidentPeak::growthKiB() const {
    const qint64 peakKiB = statusFieldKiB("VmHWM");
    if (!restarted_ || startKiB_ < 0 || peakKiB < 0)
        return -1;
    // The kernel sums its resident counters per CPU only roughly, so a process whose memory did
    // not move can read a mark a few hundred KiB below where it started.
    return std::max<qint64>(0, peakKiB - startKiB_);
}

bool ResidentPeak::stayedBelowKiB(qint64 limitKiB) const {
    const qint64 growth = growthKiB();
    return growth >= 0 && growth < limitKiB + kSanitizerKeepsKiB;
}
