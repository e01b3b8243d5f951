// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace qp::platform {

// Milliseconds since the machine booted, suspend included.
quint64 tickCount();

} // namespace qp::platform
