// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TickCount.h"

#include <time.h>

namespace qp::platform {

// Reads CLOCK_BOOTTIME and drops fractions of a millisecond: 2 s and 1999999 ns give 2001.
quint64 tickCount() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u;
}

} // namespace qp::platform
