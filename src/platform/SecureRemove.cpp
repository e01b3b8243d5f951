// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecureRemove.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qp::platform {

namespace {

constexpr int kPasses = 35;
constexpr size_t kChunk = 64 * 1024;

// Fills for the passes: zeros, ones and random bytes in turn, so no pass repeats the one
// before; the last pass writes zeros.
void fillForPass(int pass, std::vector<unsigned char>& fill) {
    if (pass == kPasses - 1 || pass % 3 == 0)
        std::fill(fill.begin(), fill.end(), 0);
    else if (pass % 3 == 1)
        std::fill(fill.begin(), fill.end(), 0xFF);
    else if (RAND_bytes(fill.data(), int(fill.size())) != 1)
        std::fill(fill.begin(), fill.end(), 0x55);
}

bool writeAll(int fd, const unsigned char* data, size_t length, off_t offset) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, length, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= size_t(n);
        offset += n;
    }
    return true;
}

bool overwrite(int fd, off_t size) {
    std::vector<unsigned char> fill(size_t(std::min<off_t>(size, off_t(kChunk))));
    for (int pass = 0; pass < kPasses; ++pass) {
        fillForPass(pass, fill);
        for (off_t at = 0; at < size; at += off_t(fill.size())) {
            const size_t length = size_t(std::min<off_t>(size - at, off_t(fill.size())));
            if (!writeAll(fd, fill.data(), length, at))
                return false;
        }
    }
    // Without this the overwritten pages may still be in memory when the name goes, and the
    // kernel then drops them: the disk would keep the old bytes.
    return ::fdatasync(fd) == 0;
}

} // namespace

bool secureRemoveFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0)
        return false;
    if (S_ISLNK(entry.st_mode))
        return ::unlink(name.constData()) == 0;
    if (!S_ISREG(entry.st_mode))
        return false;
    const int fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && overwrite(fd, info.st_size);
    ok = ::close(fd) == 0 && ok;
    return ok && ::unlink(name.constData()) == 0;
}

} // namespace qp::platform
