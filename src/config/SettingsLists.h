// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

namespace qp::config {
class ConfigContext;
}

namespace qp::config {

// Reads the shared lists after log-on; a missing or unreadable file leaves its list empty.
void loadSharedLists(config::ConfigContext& ctx);
// Writes the lists whose changed mark is set (white, black, validated keys, image allow list)
// and returns how many writes failed. Image permissions for single messages (".msg" entries)
// last one run and are dropped here.
int saveChangedLists(config::ConfigContext& ctx);

// The folder tree's expanded state, one "1"/"0" line per node in display order (b5.ini).
bool saveTreeViewStatus(const config::ConfigContext& ctx, const std::vector<bool>& expanded);
std::vector<bool> loadTreeViewStatus(const config::ConfigContext& ctx);

} // namespace qp::config
