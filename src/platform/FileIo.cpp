// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIo.h"

#include <QAtomicInt>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qp::platform {

using namespace Qt::Literals::StringLiterals;

std::optional<QByteArray> readWholeFile(const QString& path) {
    if (path.startsWith(u':')) { // a compiled-in resource
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return data;
    }
    // Plain system calls: every stored message is read here, and for files of a few kilobytes
    // QFile's engine costs as much as the read itself.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
        return std::nullopt;
    // One byte more than the size, so that the end is seen without growing; a file that grows
    // meanwhile is read to its new end.
    QByteArray data(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (true) {
        if (size == data.size())
            data.resize(data.size() * 2);
        const ssize_t n = ::read(fd, data.data() + size, size_t(data.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        size += n;
        // All the bytes the file had when it was opened: no further read to see its end.
        // (Network file systems may return short reads anywhere, so only the size counts.)
        if (S_ISREG(info.st_mode) && size == qsizetype(info.st_size))
            break;
    }
    data.truncate(size);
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

bool writeOwnerOnlyFile(const QString& path, QByteArrayView data) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* next = data.data();
    qsizetype left = data.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, next, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        next += n;
        left -= n;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(name.constData());
    return ok;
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
