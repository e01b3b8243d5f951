// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileIo.h"

#include <QAtomicInt>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qp::platform {

using namespace Qt::Literals::StringLiterals;

namespace {

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

// Reads an open file to its end onto the end of `into`; false on a read error (`into` is then
// as it was).
bool appendOpenFile(int fd, QByteArray& into) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    const qsizetype start = into.size();
    // One byte more than the size, so that the end is seen without growing; a file that grows
    // meanwhile is read to its new end.
    into.resize(start + qsizetype(info.st_size) + 1);
    qsizetype size = start;
    while (true) {
        if (size == into.size())
            into.resize(start + (size - start) * 2);
        const ssize_t n = ::read(fd, into.data() + size, size_t(into.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            into.truncate(start);
            return false;
        }
        if (n == 0)
            break;
        size += n;
        // All the bytes the file had when it was opened: no further read to see its end.
        // (Network file systems may return short reads anywhere, so only the size counts.)
        if (S_ISREG(info.st_mode) && size - start == qsizetype(info.st_size))
            break;
    }
    into.truncate(size);
    return true;
}

} // namespace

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
    const Closer closer{fd};
    QByteArray data;
    if (!appendOpenFile(fd, data))
        return std::nullopt;
    return data;
}

bool appendWholeFileAt(int folderFd, const QByteArray& name, QByteArray& into) {
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const Closer closer{fd};
    return appendOpenFile(fd, into);
}

int openFolder(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void closeFolder(int folderFd) {
    if (folderFd >= 0)
        ::close(folderFd);
}

bool listTree(const QString& root, QStringList& files, QStringList& folders) {
    // readdir's entry types instead of a look at every entry: a data folder holds hundreds of
    // thousands of files.
    QStringList pending{QString()};
    while (!pending.isEmpty()) {
        const QString relative = pending.takeLast();
        const QString path = relative.isEmpty() ? root : root + u'/' + relative;
        DIR* dir = ::opendir(QFile::encodeName(path).constData());
        if (!dir)
            return false;
        while (const dirent* e = ::readdir(dir)) {
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            const QString child =
                (relative.isEmpty() ? QString() : relative + u'/') + QFile::decodeName(name);
            if (type == DT_DIR) {
                folders.append(child);
                pending.append(child);
            } else if (type == DT_REG) {
                files.append(child);
            }
            // Links and special files are left out: the store makes none, and a link could
            // lead out of the folder.
        }
        ::closedir(dir);
    }
    return true;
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

void startWriteback(int fd, qint64 offset, qint64 length) {
    if (fd >= 0 && length > 0)
        ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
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
