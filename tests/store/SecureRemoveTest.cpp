// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SecureRemove.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {
// A file that cannot be opened yields an empty array here, since the result of open is dropped;
// the size check in the test then fails for each case but the empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

// A hard link keeps the inode alive after the removal, so the test can look at what the
// overwrite passes left in the file's blocks.
TEST(secureRemoveFile, OverwritesWholeBlocksOnlyThenDeletes) {
    QTemporaryDir dir;
    struct Case {
        qsizetype size;
        qsizetype overwritten;
    };
    // Only whole blocks of 1024 bytes count: 3000 holds two, so 2048 bytes change and the last 952
    // stay, while 1023 holds none and keeps all its bytes.
    for (const Case c : {Case{3000, 2048}, Case{1024, 1024}, Case{1023, 0}, Case{0, 0}}) {
        const QString path = dir.filePath(u"victim.bin"_s);
        const QString link = dir.filePath(u"link.bin"_s);
        QByteArray original(c.size, 'S');
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()),
                  0);
        EXPECT_TRUE(qp::platform::secureRemoveFile(path));
        EXPECT_FALSE(QFile::exists(path));
        const QByteArray left = readAll(link);
        ASSERT_EQ(left.size(), c.size);
        EXPECT_EQ(left.mid(c.overwritten), original.mid(c.overwritten)) << c.size;
        // The original is nothing but 'S', so a single one left in this range fails the test.
        EXPECT_EQ(left.left(c.overwritten).count('S'), 0) << c.size;
        // The next case makes a link of the same name, and link() fails if that name exists.
        QFile::remove(link);
    }
    EXPECT_FALSE(qp::platform::secureRemoveFile(dir.filePath(u"missing"_s)));
}
