/*
 * Rounds down and clamps: 2 of 3 gives 66.
 */
#include "model/WholePercent.h"

#include <algorithm>

int wholePercent(qint64 done, qint64 total) {
    if (total < 1)
        return 0;
    // The product can exceed 64 bits.
    const __int128 percent = __int128(std::max<qint64>(done, 0)) * 100 / total;
    return int(std::min<__int128>(percent, 100));
}
