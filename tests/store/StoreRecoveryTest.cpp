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

// Runs `work` in a child process that is killed on its `count`-th pass through `point`. True
// when the child died there (and not by finishing the work or by anything else).
bool killedAt(test::TestContext& t, const std::string& point, int count,
              const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The usual umask, so that file modes show how files were created.
        ::umask(022);
        t->crashHook = [point, count](std::string_view reached) mutable {
            if (reached == point && --count == 0)
                ::raise(SIGKILL);
        };
        work();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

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

TEST_F(RecoveryFixture, KilledImportLeavesNoPlainCopyForOthersAndStartRemovesIt) {
    const QString temp = store::getTempFolder(*t);
    // Offline copies of online messages stay across runs; a header cache does not.
    ASSERT_TRUE(platform::writeFileAtomically(temp + u"17K1Q2.msg"_s, "copy"));
    ASSERT_TRUE(platform::writeFileAtomically(temp + u"17K1Q2.inf"_s, "record"));
    ASSERT_TRUE(platform::writeFileAtomically(temp + u"K1Q2.hds"_s, "headers"));
    ASSERT_TRUE(killedAt(t, "import.converted", 1, [&] { import(files.mid(0, 1)); }));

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
