// SPDX-License-Identifier: GPL-3.0-or-later
// The store after a crash. A child process does the work and its crash hook kills it with
// SIGKILL at a named point between two files; then the client starts again on the same data
// folder, as a user would, and the store must be whole.
#include "app/FolderTree.h"
#include "app/Session.h"
#include "crypto/EncryptedFiles.h"
#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "store/FolderCache.h"
#include "store/ImportExport.h"
#include "store/LocalFolders.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/KilledAt.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using mime::MailMessage;

namespace {

const QString kPassword = u"recovery password"_s;

// Message files to import, three to a Date second as real mail often is, each different.
QStringList writeMessageFiles(const QString& dir, int count) {
    QStringList files;
    for (int n = 0; n < count; ++n) {
        const QDateTime date(QDate(2025, 6, 1), QTime(10, n / 3, 7), Qt::UTC);
        const QString text = u"From: Sender %1 <sender%1@example.org>\r\n"
                             "To: me@example.org\r\n"
                             "Subject: Message %1\r\n"
                             "Date: %2\r\n"
                             "\r\n"
                             "Body of message %1\r\n"_s.arg(n)
                                 .arg(date.toString(Qt::RFC2822Date));
        const QString path = dir + u"/m%1.eml"_s.arg(n, 2, 10, QChar(u'0'));
        EXPECT_TRUE(platform::writeFileAtomically(path, text.toUtf8()));
        files.append(path);
    }
    return files;
}

QSet<QString> baseNames(const QString& folder, const QString& pattern) {
    QSet<QString> names;
    for (const QString& f : QDir(folder).entryList({pattern}, QDir::Files))
        names.insert(QFileInfo(f).completeBaseName());
    return names;
}

struct RecoveryFixture : ::testing::Test {
    test::TestContext t;
    QTemporaryDir sources;
    QString folder;
    QStringList files;

    void SetUp() override {
        t->setMainPassword(kPassword);
        store::ensureSpecialFolders(*t);
        folder = store::getLocalSpecialFolder(*t, u"Archive"_s) + u"Imported/"_s;
        QDir().mkpath(folder);
        files = writeMessageFiles(sources.path(), 12);
    }

    int import(const QStringList& which) {
        return store::importMessageFiles(*t, which, folder).imported;
    }

    // A new run of the client on the same data folder, up to the folder tree and beyond.
    void startAgain() {
        t.restart();
        t.prompter.answer(kPassword);
        app::FolderTree tree;
        ASSERT_TRUE(app::startUp(*t, tree));
    }

    // Every message file has its record and every record its message file; the cache file
    // holds exactly the folder's records, each as its record file says; nothing else is left.
    void expectWhole(const QString& dir) {
        const QSet<QString> messages = baseNames(dir, u"*.msg"_s);
        EXPECT_EQ(messages, baseNames(dir, u"*.inf"_s));
        QStringList lines;
        ASSERT_TRUE(crypto::loadEncryptedList(*t, lines, dir + u"QVKCACHE.DB"_s));
        // Cache lines are keyed by the lower-cased record name.
        QHash<QString, QString> byKey;
        for (const QString& base : messages)
            byKey.insert(base.toLower() + u".inf"_s, base);
        QSet<QString> cached;
        for (const QString& line : lines) {
            const auto entry = store::FolderCache::parseLine(line);
            ASSERT_TRUE(entry) << line.toStdString();
            cached.insert(entry->filename);
            const QString base = byKey.value(entry->filename);
            ASSERT_FALSE(base.isEmpty()) << entry->filename.toStdString();
            const store::MessageRecord record = store::readInfoFromFile(*t, dir + base + u".inf"_s);
            EXPECT_EQ(entry->subject, record.subject) << base.toStdString();
            EXPECT_EQ(entry->unseen, record.unseen) << base.toStdString();
            EXPECT_EQ(entry->copyDate, record.copyDate) << base.toStdString();
            EXPECT_EQ(entry->size, record.size) << base.toStdString();
        }
        EXPECT_EQ(cached, QSet<QString>(byKey.keyBegin(), byKey.keyEnd()));
        QStringList others = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        others.removeIf([](const QString& f) {
            return f.endsWith(u".msg"_s) || f.endsWith(u".inf"_s) || f == u"QVKCACHE.DB"_s;
        });
        EXPECT_TRUE(others.isEmpty()) << others.join(u' ').toStdString();
    }
};

} // namespace

TEST_F(RecoveryFixture, ImportedTwiceIsStoredOnceAlthoughMessagesShareTheirSecond) {
    // The second import with the folder's cache in memory, then from a new run without it.
    ASSERT_EQ(import(files), files.size());
    for (bool newRun : {false, true}) {
        if (newRun) {
            t.restart();
            t->setMainPassword(kPassword);
        }
        const auto again = store::importMessageFiles(*t, files, folder);
        EXPECT_EQ(again.imported, 0) << newRun;
        EXPECT_EQ(again.failed.size(), files.size());
        EXPECT_EQ(QDir(folder).entryList({u"*.msg"_s}, QDir::Files).size(), files.size());
    }
}

TEST_F(RecoveryFixture, KilledImportIsRepairedAtStartAndImportsNoDuplicatesAgain) {
    struct Case {
        std::string point;
        int count;
    };
    // Between a message file and its record, between a record and the cache file, and after
    // the cache file was written.
    const Case cases[] = {
        {"store.messageWritten", 3}, {"store.recordWritten", 4}, {"cache.saved", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        t->folderCache.clear();
        // The folder has a cache before the import that is killed.
        ASSERT_EQ(import(files.mid(0, 6)), 6);
        ASSERT_EQ(store::listFolder(*t, folder).size(), 6u);
        ASSERT_TRUE(QFile::exists(folder + u"QVKCACHE.DB"_s));
        ASSERT_TRUE(test::killedAt(t, c.point, c.count, [&] { import(files.mid(6)); }));

        startAgain();
        expectWhole(folder);
        const QSet<QString> survivors = baseNames(folder, u"*.msg"_s);
        EXPECT_EQ(store::listFolder(*t, folder).size(), size_t(survivors.size()));

        // Everything once: what the killed run stored is recognised, the rest arrives.
        import(files);
        EXPECT_EQ(QDir(folder).entryList({u"*.msg"_s}, QDir::Files).size(), files.size());
        EXPECT_EQ(store::listFolder(*t, folder).size(), size_t(files.size()));
        expectWhole(folder);
    }
}

TEST_F(RecoveryFixture, HalfWrittenPairsAreCompletedOrSetAsideAtStart) {
    ASSERT_EQ(import(files.mid(0, 3)), 3);
    ASSERT_EQ(store::listFolder(*t, folder).size(), 3u);

    // A message file without its record: the record is what storing would have written. Its
    // name ends in "S", as the sending code files messages in Sent.
    store::StoreOptions sent;
    sent.baseName = store::makeMessageBaseName(QDateTime::currentDateTime()) + u"S"_s;
    MailMessage m;
    m.setFrom(u"Alice <alice@example.org>"_s);
    m.setTo({u"Bob <bob@example.org>"_s});
    m.setCc({u"carol@example.org"_s});
    m.setSubject(u"Half stored"_s);
    m.setDate(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    m.setBodyLines({u"text"_s});
    m.addMemoryAttachment(u"notes.txt"_s, "attached", u"text/plain"_s);
    ASSERT_TRUE(test::killedAt(t, "store.messageWritten", 1,
                               [&] { store::storeMessage(*t, folder, m, sent); }));
    const QString recovered = sent.baseName;
    ASSERT_EQ(baseNames(folder, u"*.msg"_s) - baseNames(folder, u"*.inf"_s),
              QSet<QString>{recovered});

    // Another one that cannot be read any more.
    MailMessage damaged = m;
    damaged.setSubject(u"Damaged"_s);
    ASSERT_TRUE(test::killedAt(t, "store.messageWritten", 1,
                               [&] { store::storeMessage(*t, folder, damaged); }));
    QSet<QString> orphans = baseNames(folder, u"*.msg"_s) - baseNames(folder, u"*.inf"_s);
    orphans.remove(recovered);
    ASSERT_EQ(orphans.size(), 1);
    const QString unreadable = *orphans.begin();
    ASSERT_TRUE(platform::writeFileAtomically(folder + unreadable + u".msg"_s, QByteArray()));

    // A deletion cut short between its two files, before the message's bytes were overwritten.
    const QString deleted = folder + *baseNames(folder, u"*.inf"_s).begin() + u".msg"_s;
    ASSERT_TRUE(test::killedAt(t, "delete.messageMoved", 1,
                               [&] { store::deleteMessage(*t, deleted, true, 0, true, 1); }));

    startAgain();
    expectWhole(folder);
    EXPECT_FALSE(QFile::exists(deleted));
    EXPECT_TRUE(QDir(store::getTempFolder(*t)).entryList(QDir::Files).isEmpty());

    const store::MessageRecord built = store::buildInfo(m);
    const store::MessageRecord record = store::readInfoFromFile(*t, folder + recovered + u".inf"_s);
    EXPECT_EQ(record.subject, built.subject);
    EXPECT_EQ(record.from, built.from);
    EXPECT_EQ(record.recipient, u"bob@example.org"_s);
    EXPECT_EQ(record.cc, built.cc);
    EXPECT_EQ(record.atacount, 1);
    EXPECT_EQ(record.date, u"2026/03/04 05:06"_s);
    EXPECT_EQ(record.unseen, u'U');
    EXPECT_EQ(store::parseRecordDate(record.copyDate).date(), QDate::currentDate());

    // The unreadable one left the folder with a note, and its bytes are kept.
    EXPECT_FALSE(QFile::exists(folder + unreadable + u".msg"_s));
    ASSERT_EQ(t->errorLog.size(), 1);
    EXPECT_TRUE(t->errorLog[0].contains(unreadable)) << t->errorLog[0].toStdString();
    QStringList subjects;
    for (const auto& row : store::listFolder(*t, folder))
        subjects.append(row.subject);
    EXPECT_EQ(subjects.size(), 3);
    EXPECT_TRUE(subjects.contains(u"Half stored"_s));
    EXPECT_FALSE(subjects.contains(u"Damaged"_s));
}

TEST_F(RecoveryFixture, KilledImportLeavesNoPlainCopyForOthersAndStartRemovesIt) {
    const QString temp = store::getTempFolder(*t);
    // Offline copies of online messages stay across runs; a header cache does not.
    ASSERT_TRUE(crypto::writeEncryptedFile(temp + u"17K1Q2.msg"_s, "copy", kPassword));
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"record"_s}, temp + u"17K1Q2.inf"_s));
    ASSERT_TRUE(platform::writeFileAtomically(temp + u"K1Q2.hds"_s, "headers"));
    ASSERT_TRUE(test::killedAt(t, "import.converted", 1, [&] { import(files.mid(0, 1)); }));

    const QStringList left = QDir(temp).entryList({u"*.tmp"_s}, QDir::Files);
    ASSERT_EQ(left.size(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(temp + left[0]).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    startAgain();
    QStringList after = QDir(temp).entryList(QDir::Files | QDir::Hidden);
    after.sort();
    EXPECT_EQ(after, (QStringList{u"17K1Q2.inf"_s, u"17K1Q2.msg"_s}));
}
