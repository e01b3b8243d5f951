// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::platform {

// Overwrites the file's whole 1024-byte blocks 35 times, then deletes it. The bytes after the
// last whole block, and files shorter than 1024 bytes, are not overwritten. False when the
// file is missing or anything on the way fails.
bool secureRemoveFile(const QString& path);

} // namespace qp::platform
