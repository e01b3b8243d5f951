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

} // namespace

TEST(MainWindowMail, GetMessagesFillsThePop3InboxAndTheGlobalInbox) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"First"_s));
    servers->deliver(user, test::sampleMessage(u"Second"_s));
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    t->accounts = {account(*servers, user, false)};
    ASSERT_TRUE(config::saveAccounts(*t));
    t.restart();
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    w.getMessages(true);
    EXPECT_EQ(servers->inboxCount(user), 0) << "deleted from the server once stored";
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Global Inbox"_s}));
    EXPECT_EQ(w.listModel().rowCount(), 2);
    w.list()->selectRow(0);
    EXPECT_TRUE(w.pane()->hasMessage());
    t.prompter.answer(true);
    w.close();
}

TEST(MainWindowMail, OnlineFolderListsAndShowsAServerMessage) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"On the server"_s, u"someone@example.test"_s,
                                               u"Remote body."_s));
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    t->accounts = {account(*servers, user, true)};
    ASSERT_TRUE(config::saveAccounts(*t));
    t.restart();
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow w(*t);
    ASSERT_TRUE(w.startUp()); // the folder list comes from the server on first start
    w.show();
    const QString email = t->accounts[0].UserEmail;
    ASSERT_TRUE(w.chooseFolder({email, u"INBOX"_s})) << t.prompter.log.join(u'|').toStdString();
    ASSERT_EQ(w.listModel().rowCount(), 1);
    EXPECT_TRUE(w.listModel().rowAt(0).online);
    w.list()->selectRow(0);
    ASSERT_TRUE(w.pane()->hasMessage()) << t.prompter.log.join(u'|').toStdString();
    EXPECT_EQ(w.pane()->valuePanel(1)->text(), u"On the server"_s);
    // The copy is kept offline and the server's flag says read.
    EXPECT_TRUE(QFile::exists(w.pane()->messageFile()));
    EXPECT_EQ(w.listModel().unreadCount(), 0);
    t.prompter.answer(true);
    w.close();
}
