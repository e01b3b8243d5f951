// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecureRemove.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool hardLink(const QString& from, const QString& to) {
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// A hard link keeps the inode alive after the removal, so the test reads what the overwrite
// left in the file's blocks: not one byte of the original, whatever the size (a short file,
// the tail after the last whole block, a file larger than one write).
TEST(secureRemoveFile, OverwritesEveryByteThenDeletes) {
    QTemporaryDir dir;
    for (const qsizetype size : {0, 1, 15, 1023, 1024, 1025, 4097, 65536 * 2 + 3}) {
        const QString path = dir.filePath(u"victim.bin"_s);
        const QString link = dir.filePath(u"link.bin"_s);
        QByteArray original(size, 'S');
        if (size > 0)
            original[size - 1] = 'T'; // the very last byte
        ASSERT_TRUE(write(path, original));
        ASSERT_TRUE(hardLink(path, link));
        EXPECT_TRUE(qp::platform::secureRemoveFile(path)) << size;
        EXPECT_FALSE(QFile::exists(path)) << size;
        const QByteArray left = readAll(link);
        ASSERT_EQ(left.size(), size) << "overwritten in place, not truncated";
        EXPECT_EQ(left.count('S') + left.count('T'), 0) << size;
        QFile::remove(link);
    }
    EXPECT_FALSE(qp::platform::secureRemoveFile(dir.filePath(u"missing"_s)));
}

TEST(secureRemoveFile, ALinkGoesButWhatItPointsToStays) {
    QTemporaryDir dir;
    const QString target = dir.filePath(u"users-own.txt"_s);
    const QString link = dir.filePath(u"ABCDEFGHIJKL.txt"_s);
    ASSERT_TRUE(write(target, QByteArray(5000, 'K')));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(qp::platform::secureRemoveFile(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray(5000, 'K'));
    // Nor is a folder overwritten or removed.
    EXPECT_FALSE(qp::platform::secureRemoveFile(dir.path()));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}
