// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::platform {

// Overwrites every byte of the file, from the first to the last, 35 times (the last pass
// writes zeros), flushes the overwritten data to the disk and only then deletes the file, so
// that the old bytes do not stay on the disk behind a deleted name. A symbolic link is deleted
// without touching what it points to. False when the file is missing or anything on the way
// fails; a file that could not be overwritten is not deleted.
//
// What reaches the medium is the last pass: the passes before it may be merged by the page
// cache, and a copy-on-write file system or an SSD's remapping may keep old blocks elsewhere.
bool secureRemoveFile(const QString& path);

} // namespace qp::platform
