// SPDX-License-Identifier: GPL-3.0-or-later
// Backup and restore of the data folder: byte for byte, and nothing touched by a backup that
// is damaged, altered, for another password or that does not fit on the disk.
#include "store/DataBackup.h"

#include "config/AccountsFile.h"
#include "mime/MailMessage.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

// A data folder in use: accounts under the password, two stored messages, an empty folder.
struct Data {
    test::TestContext t;
    Data() {
        // The restore tests have to give this same password. writeBackup is not passed one, so
        // what restoreBackup checks it against has to come from the data in the backup.
        t->setMainPassword(u"backup password"_s);
        EXPECT_TRUE(config::saveAccounts(*t));
        store::ensureSpecialFolders(*t);
        const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
        for (const char* subject : {"First", "Second"}) {
            mime::MailMessage m;
            EXPECT_TRUE(m.loadFromBytes(QByteArray("From: a@b.example\r\nTo: me@example.org\r\n"
                                                   "Subject: ") +
                                        subject + "\r\n\r\nbody\r\n"));
            EXPECT_EQ(store::storeMessage(*t, archive, m), store::StoreResult::Stored);
        }
        // A folder without files is the case that a comparison of files alone could miss;
        // foldersUnder is there to catch it.
        QDir().mkpath(archive + u"Empty"_s);
    }
    // cleanPath() drops a trailing slash, so callers can append "/name" and get a single
    // separator.
    QString folder() { return QDir::cleanPath(t->configPath()); }
};

// Paths are given relative to the root so that trees in different places compare equal, and sorted
// because QDirIterator promises no order. Hidden folders are not listed.
QStringList foldersUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

} // namespace

TEST(DataBackup, RestoreGivesTheSameFilesByteForByte) {
    Data d;
    QTemporaryDir place;
    const QString backup = place.filePath(u"mail.backup"_s);
    // Starting at -1 lets a first report of 0 pass the check that progress never goes backwards.
    std::int64_t lastDone = -1, lastTotal = -1;
    const store::BackupOutcome written =
        store::writeBackup(d.folder(), backup, [&](std::int64_t done, std::int64_t total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
            // True means carry on; the cancel test returns false to stop.
            return true;
        });
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    // The last report has to reach the total, or a progress display would stop short of the end.
    EXPECT_EQ(lastDone, lastTotal);
    // What is in the backup is what is on disk: the message text is nowhere in the clear.
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("Subject: First"));
    // The names of the entries can be read in the raw bytes, unlike the message text. Other tests
    // rely on this to find entries.
    EXPECT_TRUE(bytes.contains("QuillpostData/QUILLPOST-MANIFEST"));

    // Into an empty place...
    const QString target = place.filePath(u"data"_s);
    const store::BackupOutcome restored =
        store::restoreBackup(backup, target, u"backup password"_s);
    ASSERT_TRUE(restored.ok) << restored.error.toStdString();
    EXPECT_EQ(restored.files, written.files);
    EXPECT_EQ(test::snapshotFiles(target), test::snapshotFiles(d.folder()));
    EXPECT_EQ(foldersUnder(target), foldersUnder(d.folder())); // empty folders too
    EXPECT_FALSE(QFileInfo::exists(target + u".restoring"_s));

    // ...and over data in use, which waits aside until undone once.
    QFile::remove(target + u"/b3.ini"_s);
    // With b3.ini removed this snapshot differs from the backup, so the checks below can tell the
    // data put aside from the data restored.
    const auto changed = test::snapshotFiles(target);
    ASSERT_TRUE(store::restoreBackup(backup, target, u"backup password"_s).ok);
    EXPECT_EQ(test::snapshotFiles(store::previousDataFolder(target)), changed);
    ASSERT_TRUE(store::undoRestore(target));
    EXPECT_EQ(test::snapshotFiles(target), changed);
    // The first undo used up the folder that was put aside, so there is nothing left to go back
    // to.
    EXPECT_FALSE(store::undoRestore(target)) << "once";
}

TEST(DataBackup, LinksInTheDataFolderAreLeftOut) {
    // A link could lead anywhere; what it leads to is not the user's mail.
    Data d;
    QTemporaryDir place;
    const QString outside = place.filePath(u"outside.txt"_s);
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("a file outside the data folder");
    secret.close();
    ASSERT_TRUE(QFile::link(outside, d.folder() + u"/leak.ini"_s));
    // This link leads to the folder that also receives the backup, so following it would pull in
    // outside.txt and even the backup being written.
    ASSERT_TRUE(QFile::link(place.path(), d.folder() + u"/leakdir"_s));
    const QString backup = place.filePath(u"mail.backup"_s);
    ASSERT_TRUE(store::writeBackup(d.folder(), backup).ok);
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("a file outside"));
    // "leak" is part of both link names, so this one search shows that neither link was stored
    // even as an entry.
    EXPECT_FALSE(bytes.contains("leak"));
}

TEST(DataBackup, BadBackupsAndPasswordsLeaveTheCurrentDataAlone) {
    Data d;
    QTemporaryDir place;
    const QString backup = place.filePath(u"mail.backup"_s);
    ASSERT_TRUE(store::writeBackup(d.folder(), backup).ok);
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();

    const QString target = place.filePath(u"data"_s);
    // The target holds just one small file that is not in the backup, so even a partly applied
    // restore would change the snapshot.
    QDir().mkpath(target + u"/Config"_s);
    QFile mine(target + u"/Config/keep.txt"_s);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("current data");
    mine.close();
    const auto before = test::snapshotFiles(target);

    QByteArray flipped = good;
    // A byte of the accounts file's data, which follows its 512-byte header.
    const qsizetype accountsAt = good.indexOf("QuillpostData/b3.ini");
    // indexOf() gives -1 when the name is missing, and the offset below would then point at some
    // unrelated byte.
    ASSERT_GE(accountsAt, 0);
    // XOR with a non-zero value changes the byte whatever it was. The length and the header stay
    // as they were, so only the content is wrong.
    flipped[accountsAt + 512 + 3] = char(flipped[accountsAt + 512 + 3] ^ 0x55);
    const qsizetype manifestAt = good.indexOf("Vextral Quillpost backup 1");
    QByteArray manifestEdited = good;
    // The title found above is 26 characters long, so 27 also steps over the character after it.
    // Four bytes replace four, which keeps everything behind them in place.
    manifestEdited.replace(manifestAt + 27, 4, "0000");
    const struct {
        const char* name;
        // The complete file to write for the case. Cutting 1024 bytes, for example, takes off two
        // blocks of 512 from the end.
        QByteArray bytes;
        // In the last case the bytes are intact and only the password differs, so the refusal can
        // have no other cause.
        QString password;
    } cases[] = {
        {"truncated", good.left(good.size() / 2), u"backup password"_s},
        {"without its end", good.left(good.size() - 1024), u"backup password"_s},
        {"a file altered", flipped, u"backup password"_s},
        {"the manifest altered", manifestEdited, u"backup password"_s},
        {"not a backup", QByteArray(4096, 'x'), u"backup password"_s},
        {"wrong password", good, u"another password"_s},
    };
    for (const auto& c : cases) {
        const QString bad = place.filePath(u"bad.backup"_s);
        QFile out(bad);
        // WriteOnly truncates, so nothing of a longer earlier case remains behind a shorter one
        // under the same name.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        // Closing flushes the data; restoreBackup opens the file by its name.
        out.close();
        const store::BackupOutcome o = store::restoreBackup(bad, target, c.password);
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_FALSE(o.error.isEmpty()) << c.name;
        EXPECT_EQ(test::snapshotFiles(target), before) << c.name;
        EXPECT_FALSE(QFileInfo::exists(target + u".restoring"_s)) << c.name;
        // The current data must not be left standing aside after a refusal, since undoRestore
        // would have nothing sensible to undo.
        EXPECT_FALSE(QFileInfo::exists(store::previousDataFolder(target))) << c.name;
    }
}

TEST(DataBackup, CancelLeavesNoFile) {
    Data d;
    QTemporaryDir place;
    const QString backup = place.filePath(u"mail.backup"_s);
    int calls = 0;
    // The first call returns true (1 < 2) and the second false (2 < 2), so the cancel comes after
    // the backup has begun.
    const store::BackupOutcome o = store::writeBackup(
        d.folder(), backup, [&](std::int64_t, std::int64_t) { return ++calls < 2; });
    EXPECT_TRUE(o.cancelled);
    EXPECT_FALSE(o.ok);
    // The whole folder has to be empty, hidden files included, so a temporary file under another
    // name would be noticed too.
    EXPECT_TRUE(QDir(place.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(DataBackup, AFullDiskIsRefusedWithoutTouchingTheData) {
    Data d;
    QTemporaryDir place;
    const QString backup = place.filePath(u"mail.backup"_s);
    ASSERT_TRUE(store::writeBackup(d.folder(), backup).ok);
    // A small file system of its own; only root can mount one.
    QTemporaryDir small;
    // The result is non-zero if mount fails and also if it cannot be started, so either way the
    // test is skipped.
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=64k"_s, u"tmpfs"_s,
                                       small.path()}) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // The destructor also runs when an ASSERT leaves the test early. It is declared after small
    // and so destroyed before it: the file system is unmounted before QTemporaryDir removes the
    // folder.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(u"umount"_s, {path}); }
    } unmount{small.path()};
    // Data that fits, and a backup bigger than what is left.
    const QString target = small.path() + u"/data"_s;
    QDir().mkpath(target);
    QFile mine(target + u"/keep.txt"_s);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("current data");
    mine.close();
    QFile big(small.path() + u"/filler"_s);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 40 of the 64 KiB are taken, which leaves less than 24 for the restore.
    big.write(QByteArray(40 * 1024, 'f'));
    big.close();
    const auto before = test::snapshotFiles(target);
    const store::BackupOutcome o = store::restoreBackup(backup, target, u"backup password"_s);
    EXPECT_FALSE(o.ok);
    // The message has to name the disk, so that the user does not take a lack of space for a
    // damaged backup.
    EXPECT_TRUE(o.error.contains(u"disk"_s)) << o.error.toStdString();
    EXPECT_EQ(test::snapshotFiles(target), before);
    EXPECT_FALSE(QFileInfo::exists(target + u".restoring"_s));
}
