// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/MainWindow.h"
#include "AppFixtures.h"

#include "config/AccountsFile.h"
#include "config/OptionsFile.h"
#include "display/ui/TipsAndErrorLogDialog.h"
#include "mime/MailMessage.h"
#include "store/ImportExport.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::MainWindow;

// Drives the main window end to end against a temporary store, with a scripted prompter in place
// of the user. A test prepares the context, queues the password and calls startUp(); it then works
// through the tree, the list and the actions, and checks the list model, the files on disk and the
// context's options. Answers are consumed in the order they were queued, so each one must be in
// place before the call that asks for it, and the prompter's log shows what was asked. Calling
// t.restart() stands for a new program start: what has to survive it must have been saved first.
TEST(MainWindow, FirstStartCreatesTheStoreAndShutdownWritesTheSettings) {
    test::TestContext t;
    // No password exists yet, so the one typed at this first start becomes the store's password.
    // The second half of the test relies on that.
    t.prompter.answer(u"first password"_s);
    {
        // The inner block destroys the first window before its files are checked and the context
        // is restarted.
        MainWindow window(*t);
        ASSERT_TRUE(window.startUp());
        EXPECT_EQ(window.windowTitle(), u"Vextral Quillpost 1.05"_s);
        for (const QString& special : {u"Queue"_s, u"Sent"_s, u"Drafts"_s, u"Trash"_s, u"Spam"_s,
                                       u"Archive"_s, u"Searches"_s})
            EXPECT_TRUE(QDir(store::getLocalSpecialFolder(*t, special)).exists())
                << special.toStdString();
        window.show();
        ASSERT_TRUE(window.tree()->currentItem());
        EXPECT_EQ(window.tree()->currentItem()->text(0), u"Global Inbox"_s);
        // "No" keeps the window; "Yes" closes and writes the settings.
        t.prompter.answer(false);
        // close() returns false when the question is answered with No. The settings must not be
        // written on that path, which is why the absence of b4.ini is checked before the second
        // attempt.
        EXPECT_FALSE(window.close());
        EXPECT_EQ(t.prompter.log.last(), u"yesno: Do you want to close Vextral Quillpost?"_s);
        EXPECT_FALSE(QFile::exists(t.path(u"b4.ini"_s)));
        t.prompter.answer(true);
        EXPECT_TRUE(window.close());
    }
    EXPECT_TRUE(QFile::exists(t.path(u"b4.ini"_s)));
    // Closing does not create b14.ini here. The file appears only during the second start, where
    // it is checked right after startUp() and before any close.
    EXPECT_TRUE(QFile::exists(t.path(u"b14.ini"_s)) == false)
        << "no options file was read at this start";
    // This is an ASSERT because the restart below continues from the saved files, and the password
    // check would mean nothing without this one.
    ASSERT_TRUE(QFile::exists(t.path(u"b3.ini"_s)));

    // The next start accepts only that password.
    t.restart();
    // Two answers for one startUp(): the first is rejected and logs one wrong password page, the
    // second is accepted, so the call still returns true.
    t.prompter.answer(u"wrong"_s).answer(u"first password"_s);
    MainWindow again(*t);
    ASSERT_TRUE(again.startUp());
    EXPECT_EQ(t.prompter.log.count(u"wrong password page"_s), 1);
    EXPECT_TRUE(QFile::exists(t.path(u"b14.ini"_s)));
}

// Covers the limit on password attempts and its aftermath. The fourth wrong answer makes startUp()
// return false, and the count and time are saved with the options. The next successful start
// reports them once the window is shown, then sets the count back to zero.
TEST(MainWindow, FourWrongPasswordsCloseWithoutAWindow) {
    test::TestContext t;
    t->setMainPassword(u"right"_s);
    // The password has to be on disk before the restart; otherwise the next start would have
    // nothing to compare the typed answers with.
    ASSERT_TRUE(config::saveAccounts(*t));
    t.restart();
    for (int i = 0; i < 4; ++i)
        t.prompter.answer(u"wrong"_s);
    MainWindow window(*t);
    EXPECT_FALSE(window.startUp());
    // Restarting and loading the options again proves that the count of 4 reached the disk and was
    // not merely held in memory by the refused start.
    t.restart();
    config::loadOptions(*t);
    EXPECT_EQ(t->options.BadPas, 4);
    // The time is copied now because the context is restarted below, and the warning text is later
    // compared against exactly this value.
    const QString lockedAt = t->options.BadTime;
    EXPECT_FALSE(lockedAt.isEmpty());

    // The next start: the right password opens, and the first show tells of the attempts.
    t.restart();
    t.prompter.log.clear();
    t.prompter.answer(u"right"_s);
    MainWindow next(*t);
    ASSERT_TRUE(next.startUp());
    // The log is checked after show(), not after startUp(), because the warning belongs to the
    // first show.
    next.show();
    EXPECT_TRUE(t.prompter.log.contains(
        u"warning: Somebody tried unsuccessfully to Log On into Vextral Quillpost several times on "_s +
        lockedAt + u", using fake passwords!"_s))
        << t.prompter.log.join(u'|').toStdString();
    EXPECT_EQ(t->options.BadPas, 0);
    t.prompter.answer(true);
    next.close();
}

// Follows two messages through listing, reading and deleting. The counts move together: the list
// goes from 2 unread to 1 when a row is selected, and the folder's caption goes from "Archive (2)"
// to "Archive (1)".
TEST(MainWindow, ChoosingAFolderListsItsMessagesAndReadingMarksThemRead) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    MainWindow window(*t);
    ASSERT_TRUE(window.startUp());
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    // The messages are put into the folder behind the running window's back; choosing the folder
    // afterwards is what lists them.
    ASSERT_EQ(test::importCorpusMessages(*t, archive, 2), 2);
    window.show();
    ASSERT_TRUE(window.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    EXPECT_EQ(window.listModel().rowCount(), 2);
    EXPECT_EQ(window.statusText(1), u"This folder has 2 messages. 2 messages are unread."_s);
    EXPECT_EQ(window.tree()->currentItem()->text(0), u"Archive (2)"_s);

    // Selecting a row is enough to display the message and mark it read; no separate open command
    // is involved.
    window.list()->selectRow(0);
    EXPECT_FALSE(window.findChild<QTextBrowser*>()->toPlainText().isEmpty());
    EXPECT_EQ(window.listModel().unreadCount(), 1);
    EXPECT_EQ(window.tree()->currentItem()->text(0), u"Archive (1)"_s);

    // The read mark is in the store: a new listing shows it.
    ASSERT_TRUE(window.chooseFolder({u"Local Folders"_s, u"Sent"_s}));
    // Leaving the folder and coming back forces a fresh listing, so an unread count of 1 can no
    // longer come from the old model's memory.
    ASSERT_TRUE(window.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    EXPECT_EQ(window.listModel().unreadCount(), 1);

    // Delete sends the selected message to Trash.
    window.list()->selectRow(0);
    // The address is the path of the message file. It must be taken before the deletion, because
    // afterwards row 0 is the other message.
    const QString path = window.listModel().rowAt(0).address;
    // Answers the confirmation that the Delete action asks for.
    t.prompter.answer(true);
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->text() == u"Delete"_s) {
            a->trigger();
            break;
        }
    }
    EXPECT_EQ(window.listModel().rowCount(), 1);
    EXPECT_FALSE(QFile::exists(path));
    // One file in Trash together with the vanished original shows that the message was moved and
    // not erased.
    EXPECT_EQ(QDir(store::getLocalSpecialFolder(*t, u"Trash"_s))
                  .entryList({u"*.msg"_s}, QDir::Files)
                  .size(),
              1);

    t.prompter.answer(true);
    window.close();
}

// Checks which folders accept a drag from Archive, then what a drop does in copy mode and in move
// mode. The subfolder Keep receives one copied and two moved messages.
TEST(MainWindow, DraggingMessagesMovesThemOrCopiesInCopyMode) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    // The special folder's path already ends in a separator, so appending the name gives a
    // subfolder. It is created before startUp() so that the tree has a node for it.
    QDir().mkpath(archive + u"Keep"_s);
    ASSERT_EQ(test::importCorpusMessages(*t, archive, 3), 3);
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    ASSERT_EQ(w.listModel().rowCount(), 3);

    // The same item pointer serves both drops below, so it depends on the tree items not being
    // replaced in between.
    QTreeWidgetItem* keep = w.itemOf({u"Local Folders"_s, u"Archive"_s, u"Keep"_s});
    ASSERT_TRUE(keep);
    // One row of the drop table: the path of the target node, the keys held during the drag and
    // the expected verdict.
    struct Case {
        QStringList node;
        Qt::KeyboardModifiers modifiers;
        bool accepted;
    };
    // With Archive on display, Trash and Archive's own subfolder accept a plain drag. Sent refuses
    // a plain drag but accepts one with Shift held. Searches and Global Inbox refuse even with
    // Shift.
    for (const Case& c :
         {Case{{u"Local Folders"_s, u"Sent"_s}, Qt::NoModifier, false},
          Case{{u"Local Folders"_s, u"Sent"_s}, Qt::ShiftModifier, true},
          Case{{u"Local Folders"_s, u"Drafts"_s}, Qt::NoModifier, false},
          Case{{u"Local Folders"_s, u"Searches"_s}, Qt::ShiftModifier, false},
          Case{{u"Local Folders"_s, u"Global Inbox"_s}, Qt::ShiftModifier, false},
          Case{{u"Local Folders"_s, u"Trash"_s}, Qt::NoModifier, true},
          Case{{u"Local Folders"_s, u"Archive"_s, u"Keep"_s}, Qt::NoModifier, true}})
        EXPECT_EQ(w.acceptsDrop(w.itemOf(c.node), c.modifiers), c.accepted)
            << c.node.join(u'/').toStdString();

    // Copy mode: the message stays and a copy arrives.
    t.prompter.log.clear();
    // Switching copy mode on shows an information box at once. The log was cleared just before, so
    // that its first entry is this box.
    w.setCopyMode(true);
    EXPECT_EQ(
        t.prompter.log.value(0),
        u"information: For the next 60 seconds the messages will be copied instead moved when they are dragged and dropped between folders."_s);
    const QString first = w.listModel().rowAt(0).address;
    // dropOn() returns the number of messages handled. In copy mode the source file and its row
    // both stay, so the list still has 3 rows.
    EXPECT_EQ(w.dropOn(keep, {first}), 1);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(w.listModel().rowCount(), 3);

    // Move mode: the dragged rows leave the list and their files the folder.
    w.setCopyMode(false);
    const QString second = w.listModel().rowAt(1).address;
    const QString third = w.listModel().rowAt(2).address;
    // The paths are given in the reverse of their list order, so removing the rows must not depend
    // on the order of the dragged messages.
    EXPECT_EQ(w.dropOn(keep, {third, second}), 2);
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(third));
    EXPECT_EQ(w.listModel().rowCount(), 1);
    // One copy from the first drop plus two moved messages make 3 files.
    EXPECT_EQ(QDir(archive + u"Keep"_s).entryList({u"*.msg"_s}, QDir::Files).size(), 3);
    t.prompter.answer(true);
    w.close();
}

// Asking for mail with no account set up must end in an offer to open the account settings, not in
// a connection attempt. The offer is declined here, and the menu command for the settings stays
// enabled.
TEST(MainWindow, GetMessagesWithoutAnAccountOffersAccountSettings) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    // States the premise: a first start with only a password leaves the account list empty.
    ASSERT_TRUE(t->accounts.empty());
    t.prompter.answer(false); // not now
    w.getMessages(true);
    EXPECT_TRUE(t.prompter.log.last().contains(u"No mail account is set up yet"_s));
    for (QAction* a : w.findChildren<QAction*>()) {
        if (a->text() == u"Account Settings..."_s) {
            EXPECT_TRUE(a->isEnabled());
        }
    }
    t.prompter.answer(true);
    w.close();
}

// The bold font comes from the context's list of folders with new mail. Choosing a folder removes
// it from that list at once; the font is checked after the selection has moved on.
TEST(MainWindow, FoldersWithNewMailAreBoldUntilChosen) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    t->newMailFolders = {u"Spam"_s};
    // The list was changed directly in the context, so the tree has to be rebuilt to show it. The
    // items are looked up afterwards because a rebuild may replace them.
    w.rebuildTree();
    QTreeWidgetItem* spam = w.itemOf({u"Local Folders"_s, u"Spam"_s});
    QTreeWidgetItem* sent = w.itemOf({u"Local Folders"_s, u"Sent"_s});
    ASSERT_TRUE(spam && sent);
    EXPECT_TRUE(spam->font(0).bold());
    EXPECT_FALSE(sent->font(0).bold());
    w.tree()->setCurrentItem(spam);
    EXPECT_TRUE(t->newMailFolders.isEmpty());
    w.tree()->setCurrentItem(sent);
    EXPECT_FALSE(spam->font(0).bold());
    t.prompter.answer(true);
    w.close();
}

// Two accounts with one message in each inbox must appear together as two rows in the Global
// Inbox, and deleting there must act on the underlying message file.
TEST(MainWindow, GlobalInboxGathersThePop3Inboxes) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    config::Account a, b;
    a.UserEmail = u"a@pop.example.org"_s;
    b.UserEmail = u"b@pop.example.org"_s;
    t->accounts = {a, b};
    // Accounts and password are saved because the restart below reads them back; the window must
    // find both accounts at its start.
    ASSERT_TRUE(config::saveAccounts(*t));
    const QString fixtures = QStringLiteral(QP_TEST_FIXTURES) + u"/corpus/"_s;
    for (const auto& [account, file] :
         {std::pair{a, u"spam-2-00615.eml"_s}, std::pair{b, u"spam-1-00244.eml"_s}}) {
        // An account's inbox is a folder named after its address, directly under the local folders
        // root.
        const QString inbox = store::getLocalFoldersRoot(*t) + account.UserEmail + u"/"_s;
        QDir().mkpath(inbox);
        ASSERT_EQ(store::importMessageFiles(*t, {fixtures + file}, inbox).imported, 1);
    }
    t.restart();
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show(); // the first show chooses the Global Inbox
    EXPECT_EQ(w.statusText(0), u"Global Inbox"_s);
    // One message from each of the two inboxes gives 2 rows, and the caption shows the same number
    // because both are unread.
    EXPECT_EQ(w.listModel().rowCount(), 2);
    EXPECT_EQ(w.tree()->currentItem()->text(0), u"Global Inbox (2)"_s);

    // Delete from the Global Inbox sends the message to Trash and drops its row.
    w.list()->selectRow(0);
    t.prompter.answer(true);
    for (QAction* action : w.findChildren<QAction*>()) {
        if (action->text() == u"Delete"_s) {
            action->trigger();
            break;
        }
    }
    EXPECT_EQ(w.listModel().rowCount(), 1);
    EXPECT_EQ(QDir(store::getLocalSpecialFolder(*t, u"Trash"_s))
                  .entryList({u"*.msg"_s}, QDir::Files)
                  .size(),
              1);
    t.prompter.answer(true);
    w.close();
}

// Covers three things that appear on top of the main window: the tips dialog opened by a timer,
// the error log dialog and the busy panel.
TEST(MainWindow, HelpWindowsTipsAtStartAndTheErrorLog) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    w.show();
    // Tips open shortly after start while the option asks for them; the box turns it off.
    display::ui::TipsAndErrorLogDialog* tips = nullptr;
    // Waited for generously: a busy machine may run the start's timer late.
    for (int i = 0; i < 500 && !tips; ++i) {
        // qWait() runs the event loop, without which the timer could not fire. The loop ends as
        // soon as the dialog is found; 500 rounds of 20 ms give it at least ten seconds.
        QTest::qWait(20);
        tips = w.findChild<display::ui::TipsAndErrorLogDialog*>();
    }
    ASSERT_TRUE(tips);
    EXPECT_EQ(tips->windowTitle(), u"Tips"_s);
    // Unticking the box changes the option immediately, before the dialog is closed.
    tips->showAtStart()->setChecked(false);
    EXPECT_FALSE(t->options.sihelp);
    tips->close();
    // Lets events posted by the close be delivered before the next dialog is built.
    QTest::qWait(1);

    // Server texts in the log are shown as text, never as markup; "Clear Error Log" empties it.
    t->errorLog = {u"IMAP CONNECTION FAILURE: <img src=x> bad 12/13/2026<br>"_s};
    display::ui::TipsAndErrorLogDialog log(*t, display::ui::TipsAndErrorLogDialog::Mode::ErrorLog);
    EXPECT_EQ(log.windowTitle(), u"Error Log"_s);
    EXPECT_TRUE(log.viewer()->toPlainText().contains(u"<img src=x> bad"_s));
    // The markup typed into the log must appear escaped in the viewer's HTML. The plain text still
    // has the tag, while the HTML has no image element.
    EXPECT_FALSE(log.viewer()->toHtml().contains(u"<img"_s));
    log.clearButton()->click();
    // The button has to empty the context's log itself, not just the text on display.
    EXPECT_TRUE(t->errorLog.isEmpty());

    // A busy panel shows its text over the list and goes with the busy state.
    w.showBusy(true, u"Loading Message. Please Wait."_s, 0);
    // A child widget counts as visible only if its window is shown, so this relies on the show()
    // near the top of the test.
    EXPECT_TRUE(w.busyPanel(0)->isVisible());
    EXPECT_EQ(w.busyPanel(0)->text(), u"Loading Message. Please Wait."_s);
    w.showBusy(false);
    EXPECT_FALSE(w.busyPanel(0)->isVisible());
    // The override cursor belongs to the whole application. If showBusy(false) left one behind, it
    // would stay in force for the tests that follow.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    t.prompter.answer(true);
    w.close();
}

// Runs the decrypt command on a message that claims to be encrypted but cannot be decrypted, then
// on a plain one. The first asks twice and ends in a failure warning; the second asks once and
// reports that nothing was encrypted.
TEST(MainWindow, BulkDecryptionAsksForBrokenMessagesAndTellsWhatHappened) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    // A message whose encrypted body lacks the format's magic, and a plain one.
    mime::MailMessage broken;
    // The attachment's file name is what presents this message as encrypted. Its content cannot be
    // decoded, which leads to the malformed branch instead of the "none are encrypted" one.
    ASSERT_TRUE(broken.loadFromBytes(
        "From: a@example.org\r\nTo: b@example.org\r\nSubject: s\r\nDate: Tue, 10 Dec 2024 15:45:00 "
        "+0000\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Type: text/plain\r\n\r\nhidden\r\n--B\r\nContent-Type: "
        "application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"VextralQP_ENCRYPTED_BODY\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nAAAAAAAAAAAAAAAA\r\n--B--\r\n"));
    ASSERT_EQ(store::storeMessage(*t, archive, broken), store::StoreResult::Stored);
    w.show();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    w.list()->selectRow(0);
    // Cleared so that the first log entry is the command's own confirmation and not a question
    // from the start.
    t.prompter.log.clear();
    t.prompter.answer(true).answer(true); // decrypt the selection; decrypt it anyway
    w.decryptSelected();
    EXPECT_EQ(t.prompter.log.value(0),
              u"yesno: Are you sure you want to decrypt the selected message/s?"_s);
    EXPECT_TRUE(t.prompter.log.contains(u"yesno: The signature for this message cannot be verified "
                                        u"because the message is malformed!\nDo you "
                                        u"still want to decrypt this message?"_s))
        << t.prompter.log.join(u'|').toStdString();
    // Agreeing to go on despite the malformed signature does not make decryption succeed, so the
    // last entry must be the failure warning.
    EXPECT_TRUE(t.prompter.log.last().startsWith(u"warning: The message failed to be decypted!"_s));

    // A plain message is not encrypted: the command says so.
    ASSERT_EQ(store::importMessageFiles(
                  *t, {QStringLiteral(QP_TEST_FIXTURES) + u"/corpus/spam-2-00615.eml"_s}, archive)
                  .imported,
              1);
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Sent"_s}));
    // The import wrote straight to the store, so the folder is left and chosen again to bring the
    // new message into the list.
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    // The sort order decides where the plain message lands, so its row is found by reading each
    // stored message's encrypted flag. Rows without an address are skipped.
    for (int r = 0; r < w.listModel().rowCount(); ++r) {
        if (!w.listModel().rowAt(r).address.isEmpty() &&
            store::readInfo(*t, w.listModel().rowAt(r).address).encrypted == false)
            w.list()->selectRow(r);
    }
    t.prompter.log.clear();
    // A single answer suffices: after the confirmation the command finds nothing to decrypt and
    // only warns.
    t.prompter.answer(true);
    w.decryptSelected();
    EXPECT_EQ(t.prompter.log.last(), u"warning: None of the selected messages are encrypted."_s);
    t.prompter.answer(true);
    w.close();
}

namespace {
// Returns the first action whose text matches exactly, trailing dots included, or null if there is
// none. Callers must check the result before using it.
QAction* actionNamed(QWidget& window, const QString& text) {
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}
} // namespace

// Works the list through keys, actions and header clicks, then checks that the header layout
// survives a restart. Actions change state with the selection, marks are written to the store, and
// sorting is recorded in the options.
TEST(MainWindow, TheListWorksFromTheKeyboardAndItsHeader) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    QDir().mkpath(archive);
    ASSERT_EQ(test::importCorpusMessages(*t, archive, 3), 3);
    t.prompter.answer(u"pw"_s);
    // Held by pointer so that the window can be destroyed before the restart near the end of the
    // test.
    auto w = std::make_unique<MainWindow>(*t);
    ASSERT_TRUE(w->startUp());
    w->show();
    ASSERT_TRUE(w->chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    ASSERT_EQ(w->listModel().rowCount(), 3);
    QAction* del = actionNamed(*w, u"Delete"_s);
    QAction* read = actionNamed(*w, u"Mark as Read"_s);
    QAction* unread = actionNamed(*w, u"Mark as Unread"_s);
    QAction* preview = actionNamed(*w, u"Print Preview..."_s);
    ASSERT_TRUE(del && read && unread && preview);
    EXPECT_EQ(preview->shortcut(), QKeySequence(u"Ctrl+P"_s));

    // States follow the selection without a menu being opened.
    w->list()->clearSelection();
    // Gives any pending update of the actions a chance to run before their states are read.
    QApplication::processEvents();
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(read->isEnabled());
    EXPECT_FALSE(preview->isEnabled()); // nothing on display to print
    w->list()->setFocus();
    QTest::keyClick(w->list(), Qt::Key_End);
    QApplication::processEvents();
    // Rows count from zero, so End in a list of 3 messages lands on row 2.
    EXPECT_EQ(w->list()->selectionModel()->selectedRows().value(0).row(), 2);
    EXPECT_TRUE(del->isEnabled());
    EXPECT_TRUE(unread->isEnabled());
    // Moving to the row with the keyboard also displays its message, so there is now something to
    // print.
    EXPECT_TRUE(preview->isEnabled());
    QTest::keyClick(w->list(), Qt::Key_Home);
    EXPECT_EQ(w->list()->selectionModel()->selectedRows().value(0).row(), 0);

    // Read and unread marks reach the records (showing the message marked it read).
    w->list()->selectAll();
    QApplication::processEvents();
    // Selecting rows has already marked something read, so setting all three to unread first gives
    // a known count of 3 before the opposite command takes it to 0.
    unread->trigger();
    EXPECT_EQ(w->listModel().unreadCount(), 3);
    EXPECT_EQ(w->tree()->currentItem()->text(0), u"Archive (3)"_s);
    read->trigger();
    EXPECT_EQ(w->listModel().unreadCount(), 0);
    ASSERT_TRUE(w->chooseFolder({u"Local Folders"_s, u"Sent"_s}));
    ASSERT_TRUE(w->chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    // The count is still 0 after a fresh listing, so the marks came from the store.
    EXPECT_EQ(w->listModel().unreadCount(), 0);

    // A header click sorts by that column, a second one reverses.
    QHeaderView* header = w->list()->horizontalHeader();
    // Takes a copy of the subjects in their current row order, so that the orders before and after
    // a click can be compared.
    const auto subjects = [&] {
        QStringList s;
        for (int r = 0; r < w->listModel().rowCount(); ++r)
            s.append(w->listModel().rowAt(r).info.subject);
        return s;
    };
    // The click goes to the viewport, which is where a header receives its mouse events. The
    // position is looked up for each click, so it stays right if columns are moved or scrolled; 5
    // pixels inward puts it inside the section.
    const auto clickHeader = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, 5));
    };
    // A first click sorts in the column's natural order (A to Z; dates newest first), whatever
    // the direction of the column sorted before; the header's indicator shows it, the caption
    // carries no mark of its own.
    clickHeader(display::MessageListModel::SubjectColumn);
    EXPECT_EQ(t->options.SortCol, 0);
    // The option stores 1 for ascending and 2 for descending, unlike Qt's own enum, where these
    // are 0 and 1.
    EXPECT_EQ(t->options.SortOrder, 1);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    const QStringList once = subjects();
    clickHeader(display::MessageListModel::SubjectColumn);
    EXPECT_EQ(t->options.SortOrder, 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QStringList reversed = subjects();
    std::reverse(reversed.begin(), reversed.end());
    // Only the subject texts are compared, so messages with identical subjects cannot upset the
    // check.
    EXPECT_EQ(reversed, once);
    EXPECT_EQ(w->listModel().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              u"Subject"_s);
    clickHeader(display::MessageListModel::SizeColumn);
    EXPECT_EQ(t->options.SortOrder, 1) << "the descending subject sort does not carry over";
    clickHeader(display::MessageListModel::DateColumn);
    EXPECT_EQ(t->options.SortCol, 2);
    EXPECT_EQ(t->options.SortOrder, 2) << "dates newest first";
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // Delete in the list sends the selection to Trash, as Shift+Del does.
    w->list()->selectRow(0);
    w->list()->setFocus();
    t.prompter.answer(true);
    QTest::keyClick(w->list(), Qt::Key_Delete);
    EXPECT_EQ(w->listModel().rowCount(), 2);

    // Column widths and order come back at the next start.
    header->resizeSection(display::MessageListModel::FromColumn, 234);
    // moveSection() takes visual positions, so the column's logical number is converted first.
    // Position 0 is the far left.
    header->moveSection(header->visualIndex(display::MessageListModel::ToColumn), 0);
    t.prompter.answer(true);
    // Closing with Yes is what saves the layout; the window must go through it before being
    // destroyed.
    w->close();
    w.reset();
    t.restart();
    t.prompter.answer(u"pw"_s);
    MainWindow again(*t);
    ASSERT_TRUE(again.startUp());
    QHeaderView* restored = again.list()->horizontalHeader();
    // The layout is already back after startUp(); the window does not need to be shown for it.
    EXPECT_EQ(restored->sectionSize(display::MessageListModel::FromColumn), 234);
    EXPECT_EQ(restored->visualIndex(display::MessageListModel::ToColumn), 0);
    t.prompter.answer(true);
    again.close();
}
