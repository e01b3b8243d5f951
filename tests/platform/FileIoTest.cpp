// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic whole-file replacement, flushed at once or later for many files together.
#include "platform/FileIo.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

TEST(FileIo, AtomicReplaceWithEitherDurabilityLeavesOnlyTheNewFile) {
    for (const auto durability : {platform::Durability::Synced, platform::Durability::Deferred}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"1ABC.msg"_s);
        ASSERT_TRUE(platform::writeFileAtomically(path, "first", durability));
        ASSERT_TRUE(platform::writeFileAtomically(path, "second, longer", durability));
        EXPECT_EQ(platform::readWholeFile(path), QByteArray("second, longer"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{u"1ABC.msg"_s});
        // A folder that is not there: nothing written, no error hidden.
        EXPECT_FALSE(platform::writeFileAtomically(dir.filePath(u"gone/x.msg"_s), "x", durability));
        EXPECT_TRUE(platform::syncFileSystemOf(dir.path()));
    }
    EXPECT_FALSE(platform::syncFileSystemOf(u"/nonexistent/folder"_s));
}

TEST(FileIo, ReadingWholeFiles) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(u"empty"_s);
    ASSERT_TRUE(platform::writeFileAtomically(empty, "", platform::Durability::Deferred));
    const auto none = platform::readWholeFile(empty);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    // Larger than any first guess a reader might make, with every byte value.
    QByteArray big;
    for (int i = 0; i < 300000; ++i)
        big.append(char(i * 7 % 256));
    const QString bigFile = dir.filePath(u"big"_s);
    ASSERT_TRUE(platform::writeFileAtomically(bigFile, big, platform::Durability::Deferred));
    EXPECT_EQ(platform::readWholeFile(bigFile), big);
    EXPECT_FALSE(platform::readWholeFile(dir.filePath(u"missing"_s)).has_value());
    EXPECT_FALSE(platform::readWholeFile(dir.path()).has_value()); // a folder
    // Compiled-in resources are files too.
    EXPECT_FALSE(platform::readWholeFile(u":/no/such/resource"_s).has_value());
}
