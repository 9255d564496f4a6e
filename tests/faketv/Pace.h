#pragma once

#include <QtGlobal>
#include <chrono>

// A rate the fake TV holds a body to, whatever its peer could manage: at most `bytes` of it each
// `interval`. A paced transfer lasts at least (size / bytes - 1) intervals, however fast the
// machine, and its bytes keep moving however slow: tests that need a transfer longer than some
// limit get one without guessing the machine's speed.
struct Pace {
    qint64 bytes = 0;
    std::chrono::milliseconds interval{0};
};
