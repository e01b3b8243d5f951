// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIo.h"

#include <QAtomicInt>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qp::platform {

using namespace Qt::Literals::StringLiterals;

std::optional<QByteArray> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

bool writeFileAtomically(const QString& path, QByteArrayView data, Durability durability) {
    if (durability == Durability::Deferred) {
        // QSaveFile always flushes on commit; this is its rename without the flush.
        static QAtomicInt counter;
        const QString temporary = path + u".tmp"_s + QString::number(::getpid()) + u'.' +
                                  QString::number(counter.fetchAndAddRelaxed(1));
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        const bool written = file.write(data.data(), data.size()) == data.size() && file.flush();
        file.close();
        if (!written || ::rename(QFile::encodeName(temporary).constData(),
                                 QFile::encodeName(path).constData()) != 0) {
            QFile::remove(temporary);
            return false;
        }
        return true;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data.data(), data.size()) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool syncFileSystemOf(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace qp::platform
