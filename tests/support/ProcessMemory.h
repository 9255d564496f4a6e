#pragma once

#include <QtGlobal>

// The resident memory of this process in KiB (VmRSS); -1 where it cannot be read.
qint64 residentKiB();

// How far the resident memory of this process rose above its level when this was made, at its
// highest. The kernel's own high-water mark is restarted here, so that no peak between two
// samples goes unseen.
class ResidentPeak {
public:
    ResidentPeak();

    // KiB above the starting level, never below 0; -1 when the kernel's mark could not be restarted
    // or read.
    qint64 growthKiB() const;
    // Whether the growth was read and stayed below `limitKiB`, plus, under AddressSanitizer, the
    // freed memory that it keeps resident for a while.
    bool stayedBelowKiB(qint64 limitKiB) const;

private:
    qint64 startKiB_ = -1;
    bool restarted_ = false;
};
