// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::platform {

// The data folder: "Config" beside the executable when that folder exists or the executable's
// folder is writable (a portable installation); otherwise $XDG_DATA_HOME/vextral-quillpost/Config.
QString locateDataFolder(const QString& exeDir);

} // namespace qp::platform
