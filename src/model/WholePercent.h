#pragma once

#include <QtGlobal>

// The share `done` of `total` in whole percent, 0 to 100, computed in integers:
// the detour through a fraction would show 29 of 100 as 28.
int wholePercent(qint64 done, qint64 total);
