// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/MainWindow.h"

#include "config/AccountsFile.h"
#include "crypto/EncryptedFiles.h"
#include "resources/MessageStrings.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFileInfo>

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::MainWindow;

// Esc is the user's "stop" for work that runs; pressed while nothing runs it must not reach
// the next operation, which would then end at once as stopped by the user.
TEST(EscapeKey, StopsOnlyWorkThatRuns) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    ASSERT_FALSE(QApplication::overrideCursor());

    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(t->cancel.isRequested()) << "Esc while idle";

    // Work runs under the hour-glass (busy panel or progress window); Esc stops it.
    w.showBusy(true);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(t->cancel.isRequested()) << "Esc while busy";
    w.showBusy(false);
    EXPECT_FALSE(QApplication::overrideCursor());

    t->cancel.reset();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(t->cancel.isRequested()) << "Esc once the work is over";
    t.prompter.answer(true);
    w.close();
}

// An IMAP folder listed from its offline copies (the server cannot be reached) says it was
// stopped by the user only when it was: neither a stray Esc nor a stop of earlier work ends it.
TEST(EscapeKey, AnOnlineListingIsNotStoppedByAnEarlierEsc) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    config::Account imap;
    imap.UserEmail = u"ann@example.test"_s;
    imap.Id_Login_UserName = u"ann"_s;
    imap.Pop3ServerIMAP = true;
    imap.Pop3ServerName = u"127.0.0.1"_s;
    imap.Pop3ServerPort = 1;
    t->accounts = {imap};
    ASSERT_TRUE(config::saveAccounts(*t));
    const QString listFile = store::getOnlineFolderListFile(*t, imap);
    QDir().mkpath(QFileInfo(listFile).absolutePath());
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"INBOX"_s}, listFile));
    t.restart();
    t->options.autoCheckIMAP = false;
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    const QString stopped = resources::loadMessage(resources::MsgAllMessagesWereDownloaded);
    ASSERT_FALSE(stopped.isEmpty());

    const struct {
        const char* name;
        std::function<void()> before;
    } cases[] = {
        {"Esc while idle", [&] { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"Esc that stopped earlier work",
         [&] {
             w.showBusy(true);
             QTest::keyClick(&w, Qt::Key_Escape);
             w.showBusy(false);
         }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Sent"_s})) << c.name;
        c.before();
        ASSERT_TRUE(w.chooseFolder({u"ann@example.test"_s, u"INBOX"_s})) << c.name;
        EXPECT_FALSE(w.statusText(1).isEmpty()) << c.name;
        EXPECT_FALSE(w.statusText(1).contains(stopped))
            << c.name << ": " << w.statusText(1).toStdString();
    }
    t.prompter.answer(true);
    w.close();
}
