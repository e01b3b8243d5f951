// SPDX-License-Identifier: GPL-3.0-or-later
#include "../net/MailServers.h"
#include "app/ui/MainWindow.h"
#include "config/AccountsFile.h"
#include "display/ui/MessagePane.h"
#include "retrieval/MailTransport.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QLabel>
#include <QTableView>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

// Drives a whole main window against the harness's mail servers and checks both sides: the
// window's list, tree and pane, and what the server still holds. Each test delivers mail to a user
// of its own, gets a window from startedWindow, then calls the window's commands directly and
// reads the results as soon as they return. The prompter stands in for the user, so an answer has
// to be queued before the step that asks for it. The Pop3 fields of the account serve both
// protocols: the imap flag picks the port and is stored with it.
config::Account account(const test::MailServers& s, const QString& user, bool imap) {
    config::Account a;
    a.UserEmail = user + u'@' + s.domain;
    a.Pop3ServerName = u"localhost"_s;
    a.Pop3ServerPort = imap ? s.imap : s.pop3;
    a.Id_Login_UserName = user;
    a.Pop3ServerPassword = s.password;
    a.Pop3ServerSSL = 0;
    a.Pop3ServerIMAP = imap;
    return a;
}

// Saves the one account and starts a main window on it (log-on answered), as at a restart.
std::unique_ptr<app::ui::MainWindow> startedWindow(test::TestContext& t, const test::MailServers& s,
                                                   const QString& user, bool imap) {
    t->setMainPassword(u"pw"_s);
    // The accounts are saved before the restart, so that the window starts from what was written
    // to disk. The main password is set before that, and the same one answers the log-on.
    t->accounts = {account(s, user, imap)};
    EXPECT_TRUE(config::saveAccounts(*t));
    t.restart();
    t.prompter.answer(u"pw"_s);
    auto w = std::make_unique<app::ui::MainWindow>(*t);
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. A failed start is reported, but the caller still gets its window.
    EXPECT_TRUE(w->startUp()); // an IMAP account's folder list comes from the server here
    w->show();
    return w;
}

} // namespace

TEST(MainWindowMail, GetMessagesFillsThePop3InboxAndTheGlobalInbox) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"First"_s));
    servers->deliver(user, test::sampleMessage(u"Second"_s));
    // Declared before the window, so it is destroyed after it; the window is built on this
    // context.
    test::TestContext t;
    auto window = startedWindow(t, *servers, user, false);
    app::ui::MainWindow& w = *window;
    w.getMessages(true);
    EXPECT_EQ(servers->inboxCount(user), 0) << "deleted from the server once stored";
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Global Inbox"_s}));
    EXPECT_EQ(w.listModel().rowCount(), 2);
    w.list()->selectRow(0);
    EXPECT_TRUE(w.pane()->hasMessage());
    // Closing the window asks a question, so the Yes has to be queued first.
    t.prompter.answer(true);
    w.close();
}

TEST(MainWindowMail, GettingOneAccountsMailShowsTheInboxThatReceivedIt) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"Arrived"_s));
    test::TestContext t;
    auto window = startedWindow(t, *servers, user, false);
    app::ui::MainWindow& w = *window;
    // Starts from another folder, so that the current folder checked below can only have been
    // changed by getMessages.
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Sent"_s}));
    w.getMessages(false, 0);
    // The POP3 inbox is chosen and listed, and still marked as holding new mail.
    const QString email = t->accounts[0].UserEmail;
    // The inbox of a POP3 account is a local folder named after its address, directly under the
    // local folders' root, and the location ends with a slash.
    EXPECT_EQ(t->currentFolder.Location, store::getLocalFoldersRoot(*t) + email + u'/');
    ASSERT_EQ(w.listModel().rowCount(), 1);
    EXPECT_EQ(w.listModel().rowAt(0).info.subject, u"Arrived"_s);
    EXPECT_TRUE(t->newMailFolders.contains(email));
    t.prompter.answer(true);
    w.close();
}

TEST(MainWindowMail, OnlineFolderListsAndShowsAServerMessage) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"On the server"_s, u"someone@example.test"_s,
                                               u"Remote body."_s));
    test::TestContext t;
    auto window = startedWindow(t, *servers, user, true);
    app::ui::MainWindow& w = *window;
    const QString email = t->accounts[0].UserEmail;
    // An online folder's path starts with the account's address, where a local one starts with
    // Local Folders. The INBOX node is there because startUp has read the folder list.
    ASSERT_TRUE(w.chooseFolder({email, u"INBOX"_s})) << t.prompter.log.join(u'|').toStdString();
    ASSERT_EQ(w.listModel().rowCount(), 1);
    EXPECT_TRUE(w.listModel().rowAt(0).online);
    w.list()->selectRow(0);
    ASSERT_TRUE(w.pane()->hasMessage()) << t.prompter.log.join(u'|').toStdString();
    EXPECT_EQ(w.pane()->valuePanel(1)->text(), u"On the server"_s);
    // The copy is kept offline and the server's flag says read.
    EXPECT_TRUE(QFile::exists(w.pane()->messageFile()));
    // Selecting the row showed the message, which takes the list's own unread count from 1 to 0.
    EXPECT_EQ(w.listModel().unreadCount(), 0);
    t.prompter.answer(true);
    w.close();
}

// Spam that arrives goes to the Spam folder: its caption counts it and the status bar says so.
TEST(MainWindowMail, ArrivingSpamIsCountedInTheTreeAndTheStatusBar) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"Hello"_s));
    QByteArray spam = test::sampleMessage(u"Offer"_s);
    // Only the body text is swapped, so the words the filter is trained on below decide where the
    // message goes.
    spam.replace("Hello.", "cheap pills lottery");
    servers->deliver(user, spam);
    // Evidence both ways: possible spam, which stays in the Inbox, marked.
    QByteArray unsure = test::sampleMessage(u"Doubt"_s);
    // Three words from the bad samples and two from the good ones.
    unsure.replace("Hello.", "cheap pills meeting agenda lottery");
    servers->deliver(user, unsure);
    test::TestContext t;
    auto window = startedWindow(t, *servers, user, false);
    app::ui::MainWindow& w = *window;
    QStringList good, bad;
    // Ten samples of each kind, so that neither side outweighs the other by number.
    for (int i = 0; i < 10; ++i) {
        good.append(u"Hello meeting agenda"_s);
        bad.append(u"cheap pills lottery"_s);
    }
    // Messages are judged as they arrive, so the filter has to be trained before getMessages.
    t->spamFilter.load(good, bad);
    w.getMessages(true);
    QTreeWidgetItem* spamItem = w.itemOf({u"Local Folders"_s, u"Spam"_s});
    ASSERT_TRUE(spamItem);
    // Of the three messages only Offer is counted here; Doubt is merely marked and stays out of
    // this number.
    EXPECT_EQ(spamItem->text(0), u"Spam (1)"_s) << "the Spam folder shows its unread count";
    EXPECT_TRUE(w.statusText(1).contains(u"(1 Spam message was saved in the Spam folder)"_s))
        << w.statusText(1).toStdString();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Global Inbox"_s}));
    // Three delivered less the one in Spam leaves two. The loop below relies on this count for its
    // row numbers.
    ASSERT_EQ(w.listModel().rowCount(), 2);
    QStringList marked;
    for (int r = 0; r < 2; ++r) {
        if (w.listModel().index(r, 0).data(display::MessageListModel::PossibleSpamRole).toBool())
            marked.append(w.listModel().rowAt(r).info.subject);
    }
    EXPECT_EQ(marked, QStringList{u"Doubt"_s});
    // The mark outlives the session.
    store::PossibleSpamMarks reread;
    // A second object reads the marks back from storage, so the count does not depend on what the
    // window holds in memory.
    reread.load(*t);
    EXPECT_EQ(reread.size(), 1);
    t.prompter.answer(true);
    w.close();
}

// Marked as spam in the Global Inbox, an IMAP message leaves the list and the server's INBOX
// for its Junk folder; marked as not spam in the Spam folder, it leaves Spam and is back in the
// Global Inbox, once.
TEST(MainWindowMail, SpamMarkedInTheGlobalInboxGoesToJunkAndComesBack) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"Agenda"_s));
    servers->deliver(user, test::sampleMessage(u"Minutes"_s));
    test::TestContext t;
    auto window = startedWindow(t, *servers, user, true);
    app::ui::MainWindow& w = *window;
    w.getMessages(true);
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Global Inbox"_s}));
    ASSERT_EQ(w.listModel().rowCount(), 2);
    // The order of the two rows is not taken for granted: if Agenda is in row 0, Minutes must be
    // in row 1.
    const int minutes = w.listModel().rowAt(0).info.subject == u"Minutes"_s ? 0 : 1;
    w.list()->selectRow(minutes);
    // The command works on the selected rows; true marks them as spam, false as not spam.
    w.markSelectedMessages(true);
    ASSERT_EQ(w.listModel().rowCount(), 1);
    EXPECT_EQ(w.listModel().rowAt(0).info.subject, u"Agenda"_s);
    EXPECT_EQ(servers->inboxCount(user), 1);

    // The message marked above is also listed in the local Spam folder, and from there it can be
    // marked back.
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Spam"_s}));
    ASSERT_EQ(w.listModel().rowCount(), 1);
    w.list()->selectRow(0);
    w.markSelectedMessages(false);
    EXPECT_EQ(w.listModel().rowCount(), 0) << t.prompter.log.join(u'|').toStdString();
    // The server's INBOX went from 2 to 1 with the spam mark and is at 2 again.
    EXPECT_EQ(servers->inboxCount(user), 2);
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Global Inbox"_s}));
    // Choosing the folder lists it afresh. A count of 3 would mean that Minutes came back beside a
    // copy left behind, and 1 that it was lost here.
    EXPECT_EQ(w.listModel().rowCount(), 2);
    t.prompter.answer(true);
    w.close();
}
