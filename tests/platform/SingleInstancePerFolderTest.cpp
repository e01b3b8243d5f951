// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {
// A GUID of the test's own, so that a running client is never in the way.
const QString kGuid = u"quillpost-folder-test-%1"_s.arg(QCoreApplication::applicationPid());
} // namespace

TEST(SingleInstancePerFolder, TwoDataFoldersRunSideBySideTheSameOneIsRefused) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(u"alice/Config"_s));
    ASSERT_TRUE(QDir(root.path()).mkpath(u"bob/Config"_s));
    const QString alice = root.filePath(u"alice/Config"_s);
    const QString bob = root.filePath(u"bob/Config"_s);

    // Kept alive to the end of the test, so that each later attempt on alice's folder meets a lock
    // that is held.
    platform::SingleInstance first(platform::SingleInstance::nameFor(kGuid, alice));
    ASSERT_TRUE(first.isFirst());
    platform::SingleInstance other(platform::SingleInstance::nameFor(kGuid, bob));
    EXPECT_TRUE(other.isFirst()) << "another data folder runs beside the first";

    // Every spelling of alice's folder is the same folder.
    ASSERT_TRUE(QFile::link(root.filePath(u"alice"_s), root.filePath(u"link"_s)));
    // A trailing slash, a step through ".." and a symbolic link must all lead to one lock name;
    // otherwise two instances could work on the same data.
    const QString spellings[] = {
        alice,
        alice + u'/',
        root.filePath(u"bob/../alice/Config"_s),
        root.filePath(u"link/Config"_s),
    };
    for (const QString& spelling : spellings) {
        platform::SingleInstance second(platform::SingleInstance::nameFor(kGuid, spelling));
        EXPECT_FALSE(second.isFirst()) << spelling.toStdString();
    }
}

// On a first start the name is made before the folder exists. If it changed once the folder was
// there, a second start would take a different lock and run beside the first.
TEST(SingleInstancePerFolder, AFolderNotCreatedYetNamesTheLockItWillHave) {
    QTemporaryDir root;
    ASSERT_TRUE(QFile::link(root.path(), root.filePath(u"link"_s)));
    // Only "link" exists at this point. It has to be resolved to the root, with the missing
    // "new/Config" kept behind it, to match the name made from the real path below.
    const QString before =
        platform::SingleInstance::nameFor(kGuid, root.filePath(u"link/new/Config"_s));
    ASSERT_TRUE(QDir(root.path()).mkpath(u"new/Config"_s));
    EXPECT_EQ(platform::SingleInstance::nameFor(kGuid, root.filePath(u"new/Config"_s)), before);
    // The missing part counts as well: the parent folder must not share the lock.
    EXPECT_NE(platform::SingleInstance::nameFor(kGuid, root.filePath(u"new"_s)), before);
}
