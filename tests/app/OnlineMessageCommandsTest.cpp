// SPDX-License-Identifier: GPL-3.0-or-later
// An offline copy names its folder only by digests: the folder is found again among the
// folders the tree shows for the IMAP accounts.
#include "app/OnlineMessageCommands.h"

#include "app/Context.h"
#include "crypto/EncryptedFiles.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

// Saves a folder list for each IMAP account, makes the file name of an offline copy from a message
// id, address and tree path, and expects the lookup to lead back to the same account and path.
// Since the name cannot be turned back into a path, a folder missing from the saved list is not
// found.
TEST(OnlineMessageCommands, AnOfflineCopyIsTracedToItsAccountAndFolder) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    const auto imap = [](const QString& email) {
        config::Account a;
        a.UserEmail = email;
        a.Id_Login_UserName = email.section(u'@', 0, 0);
        a.Pop3ServerIMAP = true;
        return a;
    };
    config::Account pop = imap(u"pop@example.test"_s);
    pop.Pop3ServerIMAP = false;
    t->accounts = {pop, imap(u"me@gmail.com"_s), imap(u"you@example.test"_s)};
    // The lists go by account index. The first is empty and never saved, because account 0 is the
    // POP3 one and the loop starts at 1.
    const QStringList lists[] = {{},
                                 {u"INBOX"_s, u"[Gmail]"_s, u"[Gmail]/Sent Mail"_s},
                                 {u"INBOX"_s, u"Archive"_s, u"Archive/Zwei"_s}};
    for (size_t i = 1; i < 3; ++i) {
        const QString file = store::getOnlineFolderListFile(*t, t->accounts[i]);
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(crypto::saveEncryptedList(*t, lists[i], file));
    }
    // Tree paths differ from the saved names: "[Gmail]/Sent Mail" appears in the tree as
    // "Gmail/Sent Mail", behind the account's address.
    const struct {
        QString email;
        QString treePath;
        int account; // -1: not found
    } cases[] = {
        {u"me@gmail.com"_s, u"me@gmail.com/INBOX"_s, 1},
        {u"me@gmail.com"_s, u"me@gmail.com/Gmail/Sent Mail"_s, 1},
        {u"you@example.test"_s, u"you@example.test/Archive/Zwei"_s, 2},
        {u"you@example.test"_s, u"you@example.test/Archive"_s, 2},
        // A folder the tree no longer shows, and a POP3 account's address.
        {u"you@example.test"_s, u"you@example.test/Gone"_s, -1},
        {u"pop@example.test"_s, u"pop@example.test/INBOX"_s, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.treePath.toStdString());
        const QString copy = store::getOnlineCacheFile(*t, u"42"_s, c.email, c.treePath);
        int account = -1;
        QString treePath;
        // When nothing is found, the index must still be -1 and the path empty afterwards.
        EXPECT_EQ(app::locateOfflineCopy(*t, copy, account, treePath), c.account >= 0);
        EXPECT_EQ(account, c.account);
        EXPECT_EQ(treePath, c.account >= 0 ? c.treePath : QString());
    }
}
