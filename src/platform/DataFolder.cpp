// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qp::platform {

// Picks the folder by testing the disk and creates nothing itself: an existing Config folder wins
// even when it is read-only, and a writable exeDir gives that path before Config exists.
QString locateDataFolder(const QString& exeDir) {
    const QString beside = QDir(exeDir).filePath(QStringLiteral("Config"));
    if (QFileInfo(beside).isDir() || QFileInfo(exeDir).isWritable())
        return beside;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("vextral-quillpost/Config"));
}

} // namespace qp::platform
