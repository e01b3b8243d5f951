// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace qp::platform {

SingleInstance::SingleInstance(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    lock_ = std::make_unique<QLockFile>(dir + u'/' + name + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);
    first_ = lock_->tryLock(0);
}

} // namespace qp::platform
