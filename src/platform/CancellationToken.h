// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

namespace qp::platform {

// The user's request to stop a long operation (Esc, Cancel, shutdown). A long loop resets it
// when it starts and stops at its next item once it is requested.
class CancellationToken {
public:
    void request() { requested_.store(true, std::memory_order_relaxed); }
    void reset() { requested_.store(false, std::memory_order_relaxed); }
    bool isRequested() const { return requested_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> requested_{false};
};

} // namespace qp::platform
