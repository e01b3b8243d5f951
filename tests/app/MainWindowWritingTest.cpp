// SPDX-License-Identifier: GPL-3.0-or-later
// Writing from the main window: "Write Message...", drafts continued in the editor, and what a
// failed or interrupted send leaves behind.
#include "app/ui/MainWindow.h"
#include "app/ui/MessageEditor.h"
#include "config/AccountsFile.h"
#include "retrieval/MailTransport.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/KilledAt.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::MainWindow;
using app::ui::MessageEditor;

namespace {

config::Account account(int smtpPort) {
    config::Account a;
    a.UserName = u"Ann"_s;
    a.UserEmail = u"ann@example.org"_s;
    a.Id_Login_UserName = u"ann"_s;
    a.signature = u"-- \nAnn"_s;
    a.SmtpServerName = u"127.0.0.1"_s;
    a.SmtpServerPort = smtpPort;
    a.SmtpSecurity = 0;
    return a;
}

QStringList messagesIn(test::TestContext& t, const QString& folder) {
    return QDir(store::getLocalSpecialFolder(*t, folder)).entryList({u"*.msg"_s}, QDir::Files);
}

void fill(MessageEditor& e) {
    e.edtTo->setText(u"bob@example.org"_s);
    e.edtSubject->setText(u"Lunch"_s);
    e.editorRTF->setPlainText(u"At noon?"_s);
}

TEST(MainWindowWriting, WriteMessageAndContinueADraft) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    EXPECT_EQ(w.writeMessage(), nullptr);
    EXPECT_TRUE(t.prompter.log.last().contains(u"Please create an email account"_s));

    t->accounts = {account(25)};
    MessageEditor* e = w.writeMessage();
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->editorRTF->toPlainText().contains(u"Ann"_s)) << "the signature";
    EXPECT_FALSE(e->notsaved) << "only the signature: closing asks nothing";
    fill(*e);
    const QString draft = e->saveMessage(true, 0);
    ASSERT_FALSE(draft.isEmpty());
    e->close();

    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Drafts"_s}));
    ASSERT_EQ(w.listModel().rowCount(), 1);
    MessageEditor* again = w.editStoredMessage(draft);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->edtSubject->text(), u"Lunch"_s);
    EXPECT_EQ(again->msgfname, draft);
    again->close();
    t.prompter.answer(true);
    w.close();
}

// A server that refuses the connection: the editor stays open with the message, nothing is
// queued or filed, and the reason is told and logged.
// A failed send names the reason and offers the Queue: No keeps the message in the editor and
// nowhere else, Yes keeps it in the Queue to be sent later.
TEST(MainWindowWriting, FailedSendOffersTheQueueOrKeepsTheEditor) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nothing listens there now
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    t->accounts = {account(port)};
    retrieval::MailTransport transport(*t);
    auto* e = new MessageEditor(*t, transport);
    fill(*e);
    e->show();
    t.prompter.answer(false); // not into the Queue
    EXPECT_FALSE(e->send());
    EXPECT_TRUE(e->isVisible());
    EXPECT_TRUE(t.prompter.log.last().startsWith(u"yesno: The message failed to be sent"_s))
        << t.prompter.log.last().toStdString();
    EXPECT_TRUE(t.prompter.log.last().contains(u"Keep it in the Queue"_s));
    EXPECT_TRUE(messagesIn(t, u"Queue"_s).isEmpty());
    EXPECT_TRUE(messagesIn(t, u"Sent"_s).isEmpty());
    EXPECT_FALSE(t->errorLog.isEmpty());

    t.prompter.answer(true); // into the Queue
    EXPECT_FALSE(e->send());
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(messagesIn(t, u"Queue"_s).size(), 1);
    EXPECT_TRUE(messagesIn(t, u"Sent"_s).isEmpty());
}

// A crash while the message is being sent leaves it in the Queue, to be sent from there.
TEST(MainWindowWriting, CrashWhileSendingLeavesTheMessageInTheQueue) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    t->accounts = {account(25)};
    ASSERT_TRUE(test::killedAt(t, "editor-send-queued", 1, [&] {
        retrieval::MailTransport transport(*t);
        MessageEditor e(*t, transport);
        fill(e);
        e.send();
    }));
    t.restart();
    t->setMainPassword(u"pw"_s);
    const QStringList queued = messagesIn(t, u"Queue"_s);
    ASSERT_EQ(queued.size(), 1);
    mime::MailMessage m;
    ASSERT_TRUE(
        store::loadMessageFile(*t, store::getLocalSpecialFolder(*t, u"Queue"_s) + queued[0], m));
    EXPECT_EQ(m.subject(), u"Lunch"_s);
}

} // namespace
