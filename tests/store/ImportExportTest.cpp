// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ImportExport.h"
#include "store/FolderOperations.h"

#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "store/LocalFolders.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using mime::MailMessage;

namespace {

// Runs import, export, folder operations and the cache purge on real files and checks both the
// returned reports and what is on disk. ImportFixture prepares a store with a password and the
// special folders. Commands that talk to the user go through a scripted prompter: answers are
// queued before the call, used in order, and the dialogs shown are read from its log, where each
// line starts with its kind, such as "warning:" or "yesno:". A stored message is a .msg file with
// an .inf file beside it, so many checks count these files as well as the listed rows.
const QString kCorpus = QStringLiteral(QP_TEST_FIXTURES) + u"/corpus/"_s;

QStringList corpusFiles() {
    QStringList files;
    // Sorted by name, which makes the order of the failures predictable: the "easy-ham" file is
    // reported before the "spam" one.
    for (const QString& f : QDir(kCorpus).entryList({u"*.eml"_s}, QDir::Files, QDir::Name))
        files.append(kCorpus + f);
    return files;
}

// Works on its own copy, as the argument is passed by value. Everything up to and including the
// first line feed goes; without one, indexOf() gives -1, the length becomes 0 and nothing is
// removed.
QByteArray withoutMboxLine(QByteArray bytes) {
    if (bytes.startsWith("From "))
        bytes.remove(0, bytes.indexOf('\n') + 1);
    return bytes;
}

// googletest builds a new fixture object for each TEST_F, so every test starts with its own
// context and runs SetUp again.
struct ImportFixture : ::testing::Test {
    test::TestContext t;
    QString archive;
    void SetUp() override {
        t->setMainPassword(u"import password"_s);
        store::ensureSpecialFolders(*t);
        // The path ends in a slash; the tests append file and folder names to it directly.
        archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    }
};

} // namespace

TEST_F(ImportFixture, CorpusSubsetImportsListsAndExportsUnchanged) {
    const QStringList files = corpusFiles();
    // Stops here if the fixture folder is missing or nearly empty, before the fixed expectations
    // below fail in confusing ways.
    ASSERT_GE(files.size(), 10);
    const auto report = store::importMessageFiles(*t, files, archive);
    // The two fixtures without a To address (none at all; "undisclosed-recipients:;") are
    // refused, with their reason.
    ASSERT_EQ(report.failed.size(), 2);
    EXPECT_TRUE(report.failed[0].first.endsWith(u"easy-ham-1-01692.eml"_s));
    EXPECT_TRUE(report.failed[1].first.endsWith(u"spam-1-00329.eml"_s));
    EXPECT_EQ(report.failed[0].second, u"no To recipient"_s);
    EXPECT_EQ(report.failed[1].second, u"no To recipient"_s);
    EXPECT_EQ(report.imported, files.size() - 2);

    const auto rows = store::listFolder(*t, archive);
    ASSERT_EQ(rows.size(), size_t(report.imported));
    // The key is the first 12 characters of the subject, which is exactly the length of "Gambler
    // wins" and of "Sexabenteuer". Subjects that start alike replace one another, so the map is
    // for looking up these samples and not for counting.
    QMap<QString, store::MessageRecord> bySubjectStart;
    for (const auto& r : rows) {
        // A freshly imported message counts as unseen, held as the letter U and not as a flag.
        EXPECT_EQ(r.unseen, u'U');
        EXPECT_FALSE(r.date.isEmpty()) << r.subject.toStdString();
        EXPECT_FALSE(r.from.isEmpty()) << r.subject.toStdString();
        bySubjectStart.insert(r.subject.left(12), r);
    }
    // Readable subjects in undeclared or 8-bit charsets.
    EXPECT_TRUE(bySubjectStart.contains(u"Gambler wins"_s));
    EXPECT_EQ(bySubjectStart.value(u"Gambler wins"_s).subject,
              u"Gambler wins £7,000 - and spends it all on horse shiat"_s);
    EXPECT_TRUE(bySubjectStart.contains(u"Sexabenteuer"_s));
    EXPECT_EQ(bySubjectStart.value(u"Sexabenteuer"_s).subject, u"Sexabenteuer gefällig?"_s);

    // Export, then import the exported files elsewhere: the bytes survive both ways.
    QStringList stored;
    for (const QString& f : QDir(archive).entryList({u"*.msg"_s}, QDir::Files))
        stored.append(archive + f);
    QTemporaryDir out;
    const auto exported = store::exportMessages(*t, stored, out.path());
    EXPECT_EQ(exported.written, stored.size());
    // Exported files are named after the stored ones, so a name no longer leads back to its
    // fixture. The contents are the keys instead, and each export has to equal one of them.
    QMap<QByteArray, int> originals;
    for (const QString& f : files)
        originals[withoutMboxLine(*platform::readWholeFile(f))]++;
    for (const QString& f : QDir(out.path()).entryList({u"*.eml"_s}, QDir::Files))
        EXPECT_TRUE(originals.contains(*platform::readWholeFile(out.path() + u"/"_s + f)))
            << f.toStdString();

    // A separate folder is needed because a copy of a message already in the folder is refused.
    // That nothing fails here, with the same messages still in Archive, shows that the check goes
    // by folder.
    const QString again = archive + u"Again/"_s;
    QDir().mkpath(again);
    QStringList exportedFiles;
    for (const QString& f : QDir(out.path()).entryList({u"*.eml"_s}, QDir::Files))
        exportedFiles.append(out.path() + u"/"_s + f);
    const auto second = store::importMessageFiles(*t, exportedFiles, again);
    EXPECT_EQ(second.imported, report.imported);
    EXPECT_TRUE(second.failed.isEmpty());
}

TEST_F(ImportFixture, ImportedMailCannotClaimToHaveBeenDecryptedOrVerified) {
    QTemporaryDir dir;
    const QString file = dir.path() + u"/forged.eml"_s;
    {
        // The inner block closes the file, and so flushes it, before it is imported.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One of the forged names is in lower case. Header names ignore case, so the import has to
        // remove them in whatever spelling they come.
        f.write("From: mallory@evil.example\r\nTo: bob@example.org\r\nSubject: Trust me\r\n"
                "QVKEncryption: 1.05\r\nqvkinvalidsignature: 1.05\r\nQVKMissingPublicKey: 1\r\n"
                "QVKMalformedMessage: 1\r\nDate: Tue, 10 Dec 2024 15:45:00 +0000\r\n\r\nbody\r\n");
    }
    const auto report = store::importMessageFiles(*t, {file}, archive);
    ASSERT_EQ(report.imported, 1);
    MailMessage stored;
    // Reads the stored message back from disk, since it is the saved copy that must be free of the
    // forged headers. The second half of the pair is its path.
    ASSERT_TRUE(store::loadMessageFile(*t, report.stored.value(0).second, stored));
    EXPECT_EQ(stored.subject(), u"Trust me"_s);
    for (const char* name :
         {"QVKEncryption", "QVKInvalidSignature", "QVKMissingPublicKey", "QVKMalformedMessage"})
        EXPECT_FALSE(stored.hasHeader(QString::fromLatin1(name))) << name;
}

TEST_F(ImportFixture, ImportCommandTalksToTheUser) {
    const QString one = kCorpus + u"spam-2-00615.eml"_s;
    const QString noTo = kCorpus + u"easy-ham-1-01692.eml"_s;
    // The list answers the file dialog, and true the question whether to show what could not be
    // imported.
    t.prompter.answer(QStringList{one, noTo}).answer(true);
    const auto report = store::importMessagesCommand(*t, archive);
    EXPECT_EQ(report.imported, 1);
    const QStringList& log = t.prompter.log;
    EXPECT_TRUE(log.value(0).startsWith(
        u"open: Select the non encrypted messages to import into: Archive"_s));
    // One success and one failure also cover the singular wording of both sentences.
    EXPECT_TRUE(
        log.contains(u"information: One message was imported. One message couldn't be imported."_s))
        << log.join(u'|').toStdString();
    // The list is shown in the client's own window, not handed to a desktop viewer.
    EXPECT_TRUE(log.last().startsWith(u"text: Some messages couldn't be imported.\n"_s));
    EXPECT_TRUE(log.last().contains(u"easy-ham-1-01692.eml - no To recipient"_s));

    t.prompter.log.clear();
    // The root holds the local folders but is no target itself. The warning is the first line in
    // the log, so the command refuses before it opens a file dialog.
    store::importMessagesCommand(*t, store::getLocalFoldersRoot(*t));
    EXPECT_EQ(
        t.prompter.log.value(0),
        u"warning: It is not possible to import messages into the current folder. Select a valid Local Folder!"_s);

    t.prompter.log.clear();
    // One answer is enough: when nothing was imported, the command ends with a warning and asks no
    // further question.
    t.prompter.answer(QStringList{noTo});
    store::importMessagesCommand(*t, archive);
    EXPECT_EQ(t.prompter.log.last(), u"warning: No messages were imported."_s);
}

TEST_F(ImportFixture, ExportAsksOnceAboutExistingFiles) {
    const auto report =
        store::importMessageFiles(*t,
                                  {kCorpus + u"spam-2-00615.eml"_s, kCorpus + u"spam-1-00244.eml"_s,
                                   kCorpus + u"spam-1-00040.eml"_s},
                                  archive);
    ASSERT_EQ(report.imported, 3);
    QStringList stored;
    for (const QString& f : QDir(archive).entryList({u"*.msg"_s}, QDir::Files))
        stored.append(archive + f);
    QTemporaryDir out;
    // Two of the three messages get a file under the very name their export will use, so only the
    // third can be written without overwriting.
    for (int n = 0; n < 2; ++n)
        platform::writeFileAtomically(
            out.path() + u"/"_s + QFileInfo(stored[n]).completeBaseName() + u".eml"_s, "old");
    // First the folder to export to, then "no" to overwriting. The refusal covers both clashes,
    // which leaves one file written and one question in the log.
    t.prompter.answer(out.path()).answer(false);
    const auto result = store::exportMessagesCommand(*t, stored);
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(t.prompter.log.count(u"yesno: Do you want to overwrite any existing files"_s), 1);
    EXPECT_EQ(t.prompter.log.last(), u"warning: Some messages were not exported!"_s);
    // The old content shows that the refused file was really left alone, not just left out of the
    // count.
    EXPECT_EQ(*platform::readWholeFile(out.path() + u"/"_s +
                                       QFileInfo(stored[0]).completeBaseName() + u".eml"_s),
              "old");
}

TEST(convertToMimeFile, MboxLineIsDroppedAndEmptyFilesRefused) {
    QTemporaryDir dir;
    const QString in = dir.filePath(u"in.eml"_s), out = dir.filePath(u"out.eml"_s);
    platform::writeFileAtomically(in,
                                  "From someone  Thu Aug 22 12:36:23 2002\nSubject: x\n\nbody\n");
    ASSERT_TRUE(store::convertToMimeFile(in, out));
    // Only the separator line is gone; the bare line feeds are not turned into CRLF.
    EXPECT_EQ(*platform::readWholeFile(out), "Subject: x\n\nbody\n");
    // A file with nothing but white space counts as empty and is refused like one.
    platform::writeFileAtomically(in, "\r\n  \r\n");
    QString reason;
    EXPECT_FALSE(store::convertToMimeFile(in, out, &reason));
    EXPECT_FALSE(reason.isEmpty());
    // A missing input is a plain failure too, and the reason argument may be left out.
    EXPECT_FALSE(store::convertToMimeFile(dir.filePath(u"missing"_s), out));
}

TEST_F(ImportFixture, CopyMoveAndFolderDeletion) {
    const QString source = archive + u"Source/"_s, target = archive + u"Target/"_s;
    ASSERT_TRUE(store::createLocalFolder(*t, archive, u"Source"_s));
    ASSERT_TRUE(store::createLocalFolder(*t, archive, u"Target"_s));
    // The second attempt must fail with a warning and not quietly reuse the existing folder.
    EXPECT_FALSE(store::createLocalFolder(*t, archive, u"Target"_s));
    EXPECT_EQ(t.prompter.log.last(), u"warning: A folder with the same name already exists!"_s);
    EXPECT_FALSE(store::createLocalFolder(*t, archive, u"me@x"_s));
    EXPECT_EQ(
        t.prompter.log.last(),
        u"warning: '@' is a reserved character and cannot be used as part of Folder names!"_s);

    ASSERT_EQ(store::importMessageFiles(
                  *t, {kCorpus + u"spam-2-00615.eml"_s, kCorpus + u"spam-1-00244.eml"_s}, source)
                  .imported,
              2);
    QStringList paths;
    for (const QString& f : QDir(source).entryList({u"*.msg"_s}, QDir::Files))
        paths.append(source + f);
    // Copy twice: the second copy of each gets a name of its own.
    EXPECT_EQ(store::copyMessagesToFolder(*t, paths, target, false), 2);
    EXPECT_EQ(store::copyMessagesToFolder(*t, paths, target, false), 2);
    // Two messages copied twice make four files; had the second round reused the names, there
    // would still be two.
    EXPECT_EQ(QDir(target).entryList({u"*.msg"_s}, QDir::Files).size(), 4);
    EXPECT_EQ(store::listFolder(*t, target).size(), 4u);
    // The last argument turns the copy into a move: the target grows from 4 to 6 and the source
    // loses its .msg and .inf files. The entries in paths point to nothing from here on.
    EXPECT_EQ(store::copyMessagesToFolder(*t, paths, target, true), 2);
    EXPECT_TRUE(QDir(source).entryList({u"*.msg"_s, u"*.inf"_s}, QDir::Files).isEmpty());
    EXPECT_EQ(store::listFolder(*t, target).size(), 6u);

    // Deleting the folder puts every message into Trash before the folder goes.
    QDir().mkpath(target + u"Sub"_s);
    ASSERT_TRUE(store::deleteLocalFolder(*t, target));
    EXPECT_FALSE(QDir(target).exists());
    const QString trash = store::getLocalSpecialFolder(*t, u"Trash"_s);
    // All six messages arrive although they are copies of only two, so equal messages must not
    // replace each other in Trash. Each brings its .inf file along.
    EXPECT_EQ(QDir(trash).entryList({u"*.msg"_s}, QDir::Files).size(), 6);
    EXPECT_EQ(QDir(trash).entryList({u"*.inf"_s}, QDir::Files).size(), 6);

    // Emptying the trash cannot be undone, so the command asks first and needs this answer.
    t.prompter.answer(true);
    ASSERT_TRUE(store::emptyLocalTrash(*t));
    EXPECT_TRUE(QDir(trash).entryList(QDir::Files).isEmpty());

    // The source folder still exists after the move, only without messages. The new path is
    // returned with its trailing slash, ready for names to be appended.
    const QString renamed = store::renameLocalFolder(*t, source, u"Renamed"_s);
    EXPECT_EQ(renamed, archive + u"Renamed/"_s);
    EXPECT_TRUE(QDir(renamed).exists());
}

TEST_F(ImportFixture, purgeOfflineCache) {
    const QString temp = store::getTempFolder(*t);
    t.prompter.log.clear();
    // With nothing to remove the result is false and the user gets a warning, not a question.
    EXPECT_FALSE(store::purgeOfflineCache(*t));
    EXPECT_EQ(t.prompter.log.last(), u"warning: The Off-line cache is already empty!"_s);
    platform::writeFileAtomically(temp + u"K1Q2.hds"_s, "h");
    EXPECT_TRUE(store::purgeOfflineCache(*t)); // header caches only: no question
    EXPECT_FALSE(QFile::exists(temp + u"K1Q2.hds"_s));
    // Cached messages, unlike header caches, make the purge ask first. Two are written so that the
    // number in the question can be checked.
    platform::writeFileAtomically(temp + u"5K1Q2.msg"_s, "m");
    platform::writeFileAtomically(temp + u"6K1Q2.msg"_s, "m");
    t.prompter.answer(true);
    EXPECT_TRUE(store::purgeOfflineCache(*t));
    EXPECT_EQ(t.prompter.log.last(),
              u"yesno: Are you sure you want delete permanently the 2 messages stored in the cache "
              "(the message/s will be remain saved in your online account)?"_s);
    EXPECT_TRUE(QDir(temp).entryList(QDir::Files).isEmpty());
}
