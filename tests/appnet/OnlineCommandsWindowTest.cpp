// SPDX-License-Identifier: GPL-3.0-or-later
// The message and folder commands of the main window where the messages live on an IMAP
// server (online folders, the Global Inbox), and drops in every direction, against the
// harness's Dovecot: what the server, the local store and the window show afterwards.
#include "../net/MailServers.h"
#include "app/ui/MainWindow.h"
#include "config/AccountsFile.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessageWindow.h"
#include "mime/MailMessage.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"
#include "transport/imap/ImapClient.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::MainWindow;
using resources::loadMessage;
using Service = test::MailServers::Service;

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

// What an IMAP user's server holds, read by a client of its own.
struct Mailbox {
    transport::imap::ImapClient client;
    Mailbox(const test::MailServers& s, const QString& user)
        : client(s.settings(Service::Imap, transport::net::TlsMode::None, user), nullptr) {
        EXPECT_TRUE(client.connectAndLogin());
    }
    // Subject -> \Seen of every message of the folder.
    QMap<QString, bool> seen(const QString& folder) {
        std::vector<transport::imap::ImapFetch> env;
        QMap<QString, bool> out;
        if (client.select(folder) && client.fetchEnvelopes(env)) {
            for (const auto& e : env)
                out.insert(e.envelope->decodedSubject(), e.seen());
        }
        return out;
    }
    QStringList subjects(const QString& folder) { return seen(folder).keys(); }
    void put(const QString& folder, const QStringList& subjects) {
        for (const QString& s : subjects)
            EXPECT_TRUE(client.append(folder, test::sampleMessage(s)));
    }
};

// A main window started on these accounts (log-on answered), showing the Global Inbox; at its
// end it is closed with Yes to the question.
struct Window {
    test::TestContext t;
    std::unique_ptr<MainWindow> w;

    explicit Window(const std::vector<config::Account>& accounts) {
        t->setMainPassword(u"pw"_s);
        t->accounts = accounts;
        EXPECT_TRUE(config::saveAccounts(*t));
        t.restart();
        t.prompter.answer(u"pw"_s);
        w = std::make_unique<MainWindow>(*t);
        EXPECT_TRUE(w->startUp()); // the IMAP accounts' folder lists come from their servers
        // Every choice of an online folder asks its server.
        t->options.autoCheckIMAP = true;
        w->show();
    }
    ~Window() {
        t.prompter.answer(true);
        w->close();
    }
    MainWindow* operator->() { return w.get(); }
    QString log() const { return t.prompter.log.join(u'|'); }

    // The command as the menus show it now.
    QAction* command(const QString& name) {
        QCoreApplication::processEvents();
        for (QMenu* menu : w->menuBar()->findChildren<QMenu*>()) {
            if (menu->title() == u"&Messages"_s)
                Q_EMIT menu->aboutToShow();
        }
        return w->findChild<QAction*>(name);
    }
    // Runs the command; false when it is not offered.
    bool run(const QString& name) {
        QAction* a = command(name);
        if (!a || !a->isEnabled() || !a->isVisible())
            return false;
        a->trigger();
        return true;
    }
    int row(const QString& subject) const {
        for (int r = 0; r < w->listModel().rowCount(); ++r) {
            if (w->listModel().rowAt(r).info.subject == subject)
                return r;
        }
        return -1;
    }
    QStringList subjects() const {
        QStringList out;
        for (int r = 0; r < w->listModel().rowCount(); ++r)
            out.append(w->listModel().rowAt(r).info.subject);
        out.sort();
        return out;
    }
    // Selects the rows; `show` also shows the message (which reads it).
    void select(const QStringList& subjects, bool show = false) {
        w->list()->clearSelection();
        w->displayHold = !show;
        for (const QString& s : subjects) {
            const int r = row(s);
            EXPECT_GE(r, 0) << s.toStdString();
            const QModelIndex index = w->listModel().index(r, 0);
            w->list()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            w->list()->selectionModel()->select(index, QItemSelectionModel::Select |
                                                           QItemSelectionModel::Rows);
        }
        w->displayHold = false;
    }
    bool choose(const QStringList& path) {
        // Another folder first, so that choosing lists the folder again.
        w->chooseFolder({u"Local Folders"_s, u"Sent"_s});
        return w->chooseFolder(path);
    }
    QStringList localSubjects(const QString& folder) {
        QStringList out;
        for (const auto& info : store::listFolder(*t, folder))
            out.append(info.subject);
        out.sort();
        return out;
    }
    QStringList trash() { return localSubjects(store::getLocalSpecialFolder(*t, u"Trash"_s)); }
    QString copyOf(const QString& folderPath, const QString& subject) {
        const int r = row(subject);
        if (r < 0)
            return {};
        const QString email = folderPath.section(u'/', 0, 0);
        return store::getOnlineCacheFile(*t, w->listModel().rowAt(r).address, email, folderPath);
    }
};

} // namespace

// Delete, Mark as Read / Unread, Mark All Read, Export and Decrypt in an IMAP INBOX: each
// reaches the server, and what the window shows stays true when the folder is listed again.
TEST(OnlineCommandsWindow, MessageCommandsOfAnImapInboxDoTheirServerPart) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    for (const QString& s : {u"One"_s, u"Two"_s, u"Three"_s, u"Four"_s})
        servers->deliver(user, test::sampleMessage(s));
    Window w({account(*servers, user, true)});
    Mailbox server(*servers, user);
    const QString email = w.t->accounts[0].UserEmail;
    const QString inbox = email + u"/INBOX"_s;
    ASSERT_TRUE(w.choose({email, u"INBOX"_s}));
    ASSERT_EQ(w.subjects(), (QStringList{u"Four"_s, u"One"_s, u"Three"_s, u"Two"_s}));

    // A message shown: every command of the list is there, and the header bar's buttons.
    w.select({u"One"_s}, true);
    ASSERT_TRUE(w->pane()->hasMessage()) << w.log().toStdString();
    for (const QString& name : {u"delete"_s, u"markRead"_s, u"markUnread"_s, u"export"_s,
                                u"aursa"_s, u"openMessage"_s, u"reply"_s, u"forward"_s})
        EXPECT_TRUE(w.command(name)->isEnabled()) << name.toStdString();
    EXPECT_FALSE(w.command(u"showLocation"_s)->isEnabled()) << "the folder is the one shown";
    for (const QString& button : {u"OpenWbtn"_s, u"ReplyBtn"_s, u"ForwardBtn"_s, u"deleteBtn"_s}) {
        auto* b = w->pane()->findChild<QToolButton*>(button);
        ASSERT_TRUE(b) << button.toStdString();
        EXPECT_TRUE(b->isEnabled()) << button.toStdString();
    }

    // Unread again: on the server, and in the header cache the next listing reads (were it
    // still marked read there, that listing would mark it read on the server again).
    ASSERT_TRUE(w.run(u"markUnread"_s));
    EXPECT_EQ(w->listModel().unreadCount(), 4);
    ASSERT_TRUE(w.choose({email, u"INBOX"_s}));
    EXPECT_EQ(w->listModel().unreadCount(), 4);
    EXPECT_FALSE(server.seen(u"INBOX"_s).value(u"One"_s, true));
    w.select({u"One"_s, u"Two"_s});
    ASSERT_TRUE(w.run(u"markRead"_s));
    EXPECT_EQ(w->listModel().unreadCount(), 2);
    EXPECT_EQ(server.seen(u"INBOX"_s),
              (QMap<QString, bool>{
                  {u"One"_s, true}, {u"Two"_s, true}, {u"Three"_s, false}, {u"Four"_s, false}}));
    EXPECT_EQ(w->tree()->currentItem()->text(0), u"INBOX (2)"_s);

    // Export of a message whose offline copy is gone: fetched first, its flag left alone.
    const QString threeCopy = w.copyOf(inbox, u"Three"_s);
    ASSERT_TRUE(QFile::remove(threeCopy));
    w.select({u"Three"_s});
    const QString exported = w.t.dir.filePath(u"three.eml"_s);
    w.t.prompter.answer(exported);
    ASSERT_TRUE(w.run(u"export"_s));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << w.log().toStdString();
    EXPECT_TRUE(file.readAll().contains("Subject: Three"));
    EXPECT_TRUE(QFile::exists(threeCopy));
    EXPECT_FALSE(server.seen(u"INBOX"_s).value(u"Three"_s, true));

    // Decrypt works on the offline copies: a missing one is fetched to be looked at.
    ASSERT_TRUE(QFile::remove(threeCopy));
    w.t.prompter.log.clear();
    w.t.prompter.answer(true);
    w.select({u"Three"_s});
    ASSERT_TRUE(w.run(u"aursa"_s));
    EXPECT_TRUE(QFile::exists(threeCopy));
    EXPECT_TRUE(w.t.prompter.log.contains(u"warning: "_s +
                                          loadMessage(resources::MsgNoneSelectedMessagesEncrypted)))
        << w.log().toStdString();

    // The Delete key: the message goes to the local Trash, then off the server.
    w.t.prompter.log.clear();
    w.select({u"Four"_s});
    w.t.prompter.answer(true);
    QTest::keyClick(w->list(), Qt::Key_Delete);
    EXPECT_EQ(w.t.prompter.log.value(0),
              u"yesno: Are you sure you want to delete the selected message/s?"_s);
    EXPECT_EQ(w.trash(), QStringList{u"Four"_s});
    EXPECT_EQ(server.subjects(u"INBOX"_s), (QStringList{u"One"_s, u"Three"_s, u"Two"_s}));
    EXPECT_EQ(w.subjects(), (QStringList{u"One"_s, u"Three"_s, u"Two"_s}));
    // (Decrypting showed Three at its end, which read it here; the server does not know yet.)
    EXPECT_EQ(w->statusText(1), u"This folder has 3 messages."_s);
    EXPECT_FALSE(server.seen(u"INBOX"_s).value(u"Three"_s, true));

    // Mark All Read, from the tree's menu, tells the server of every message.
    ASSERT_TRUE(w.run(u"markAllRead"_s));
    EXPECT_EQ(server.seen(u"INBOX"_s),
              (QMap<QString, bool>{{u"One"_s, true}, {u"Two"_s, true}, {u"Three"_s, true}}));
    EXPECT_EQ(w->tree()->currentItem()->text(0), u"INBOX"_s);
    ASSERT_TRUE(w.choose({email, u"INBOX"_s}));
    EXPECT_EQ(w->listModel().unreadCount(), 0);
}

// A server that cannot be reached: nothing changes, and the user is told.
TEST(OnlineCommandsWindow, AnUnreachableServerLeavesTheMarksAndTheMessages) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"Kept"_s));
    Window w({account(*servers, user, true)});
    const QString email = w.t->accounts[0].UserEmail;
    ASSERT_TRUE(w.choose({email, u"INBOX"_s}));
    ASSERT_EQ(w->listModel().rowCount(), 1);
    w.t->accounts[0].Pop3ServerPassword = u"wrong"_s;
    w->transport().closeIMAP();
    w.select({u"Kept"_s});
    w.t.prompter.log.clear();
    ASSERT_TRUE(w.run(u"markRead"_s));
    EXPECT_EQ(w->listModel().unreadCount(), 1);
    EXPECT_EQ(w.t.prompter.log,
              QStringList{u"warning: "_s + loadMessage(resources::MsgSomeMailboxesUnreadable)});
    w.t.prompter.log.clear();
    w.t.prompter.answer(true);
    ASSERT_TRUE(w.run(u"delete"_s));
    EXPECT_EQ(w->listModel().rowCount(), 1);
    EXPECT_TRUE(w.trash().isEmpty()) << "no copy of a message that stays";
    EXPECT_TRUE(w.t.prompter.log.contains(u"warning: "_s +
                                          loadMessage(resources::MsgPossibleDeleteMessage)))
        << w.log().toStdString();
    w.t->accounts[0].Pop3ServerPassword = servers->password;
    Mailbox server(*servers, user);
    EXPECT_EQ(server.seen(u"INBOX"_s), (QMap<QString, bool>{{u"Kept"_s, false}}));
}

// The account's trash folder: a delete there is final, Empty Trash empties it on the server;
// other folders are renamed, deleted (their messages into the local Trash first) and the
// tree is rebuilt from every server.
TEST(OnlineCommandsWindow, FolderCommandsOfOnlineFolders) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    {
        Mailbox server(*servers, user);
        for (const QString& f : {u"Trash"_s, u"Archive"_s, u"Archive/Sub"_s, u"Old"_s})
            ASSERT_TRUE(server.client.create(f));
        server.put(u"Trash"_s, {u"T1"_s, u"T2"_s, u"T3"_s});
        server.put(u"Old"_s, {u"O1"_s});
        server.put(u"Archive/Sub"_s, {u"S1"_s});
    }
    Window w({account(*servers, user, true)});
    Mailbox server(*servers, user);
    const QString email = w.t->accounts[0].UserEmail;

    // In the trash folder: final, no local copy, its offline copy gone too.
    ASSERT_TRUE(w.choose({email, u"Trash"_s}));
    ASSERT_EQ(w->listModel().rowCount(), 3);
    const QString t1 = w.copyOf(email + u"/Trash"_s, u"T1"_s);
    ASSERT_TRUE(QFile::exists(t1));
    w.select({u"T1"_s});
    w.t.prompter.answer(true);
    ASSERT_TRUE(w.run(u"delete"_s));
    EXPECT_EQ(server.subjects(u"Trash"_s), (QStringList{u"T2"_s, u"T3"_s}));
    EXPECT_TRUE(w.trash().isEmpty());
    EXPECT_FALSE(QFile::exists(t1));

    // Empty Trash.
    w.t.prompter.log.clear();
    w.t.prompter.answer(true);
    ASSERT_TRUE(w.run(u"emptyTrash"_s));
    EXPECT_EQ(w.t.prompter.log.value(0), u"yesno: Delete all messages in the Trash folder?"_s);
    EXPECT_TRUE(server.subjects(u"Trash"_s).isEmpty());
    EXPECT_EQ(w->listModel().rowCount(), 0);
    EXPECT_TRUE(w.trash().isEmpty());

    // A folder with a subfolder stays.
    ASSERT_TRUE(w.choose({email, u"Archive"_s}));
    w.t.prompter.log.clear();
    ASSERT_TRUE(w.run(u"deleteFolder"_s));
    EXPECT_EQ(w.t.prompter.log, QStringList{u"warning: It is not allowed to delete the current "
                                            "folder because it has one or more subfolders!"_s});
    // One without: its messages reach the local Trash, then the folder leaves the server and
    // the tree.
    ASSERT_TRUE(w.choose({email, u"Old"_s}));
    w.t.prompter.answer(true);
    w.t.prompter.log.clear();
    ASSERT_TRUE(w.run(u"deleteFolder"_s));
    EXPECT_EQ(w.t.prompter.log.value(0),
              u"yesno: Are you sure you want to delete the folder \"Old\" and all its contents?"_s);
    EXPECT_EQ(w.trash(), QStringList{u"O1"_s});
    auto list = server.client.list();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->contains(u"Old"_s));
    EXPECT_FALSE(w->itemOf({email, u"Old"_s}));

    // Rename: the folder keeps its parent; the tree shows it chosen under its new name.
    ASSERT_TRUE(w.choose({email, u"Archive"_s, u"Sub"_s}));
    w.t.prompter.answer(u"Renamed"_s);
    ASSERT_TRUE(w.run(u"renameFolder"_s));
    EXPECT_EQ(server.subjects(u"Archive/Renamed"_s), QStringList{u"S1"_s});
    ASSERT_TRUE(w->tree()->currentItem());
    EXPECT_EQ(w->tree()->currentItem(), w->itemOf({email, u"Archive"_s, u"Renamed"_s}));
    EXPECT_EQ(w.subjects(), QStringList{u"S1"_s});

    // Rebuild from every server: a folder made elsewhere appears.
    ASSERT_TRUE(server.client.create(u"Elsewhere"_s));
    ASSERT_TRUE(w->chooseFolder({email}));
    EXPECT_FALSE(w.command(u"deleteFolder"_s)->isVisible()) << "an account is no folder";
    ASSERT_TRUE(w.run(u"rebuildAll"_s));
    EXPECT_TRUE(w->itemOf({email, u"Elsewhere"_s}));
    EXPECT_EQ(w->tree()->currentItem(), w->itemOf({email}));
}

// The Global Inbox: read marks, Mark All Read and Delete reach the IMAP server; Show Message
// Location names each message's folder; the header bar's Delete button deletes.
TEST(OnlineCommandsWindow, GlobalInboxCommandsReachTheServer) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString imapUser = test::MailServers::uniqueUser(u"_i"_s);
    const QString popUser = test::MailServers::uniqueUser(u"_p"_s);
    for (const QString& s : {u"Imap 1"_s, u"Imap 2"_s, u"Imap 3"_s})
        servers->deliver(imapUser, test::sampleMessage(s));
    servers->deliver(popUser, test::sampleMessage(u"Pop 1"_s));
    Window w({account(*servers, imapUser, true), account(*servers, popUser, false)});
    Mailbox server(*servers, imapUser);
    w->getMessages(false);
    ASSERT_TRUE(w.choose({u"Local Folders"_s, u"Global Inbox"_s}));
    ASSERT_EQ(w.subjects(), (QStringList{u"Imap 1"_s, u"Imap 2"_s, u"Imap 3"_s, u"Pop 1"_s}));

    w.select({u"Imap 1"_s});
    w.t.prompter.log.clear();
    ASSERT_TRUE(w.run(u"showLocation"_s));
    w.select({u"Pop 1"_s});
    ASSERT_TRUE(w.run(u"showLocation"_s));
    EXPECT_EQ(
        w.t.prompter.log,
        (QStringList{u"information: Location: "_s + w.t->accounts[0].UserEmail + u"/INBOX"_s,
                     u"information: Location: Local Folders/"_s + w.t->accounts[1].UserEmail}));

    w.select({u"Imap 1"_s, u"Pop 1"_s});
    ASSERT_TRUE(w.run(u"markRead"_s));
    EXPECT_EQ(w->listModel().unreadCount(), 2);
    EXPECT_EQ(
        server.seen(u"INBOX"_s),
        (QMap<QString, bool>{{u"Imap 1"_s, true}, {u"Imap 2"_s, false}, {u"Imap 3"_s, false}}));
    w.select({u"Imap 1"_s});
    ASSERT_TRUE(w.run(u"markUnread"_s));
    EXPECT_FALSE(server.seen(u"INBOX"_s).value(u"Imap 1"_s, true));
    ASSERT_TRUE(w.run(u"markAllRead"_s));
    EXPECT_EQ(w->listModel().unreadCount(), 0);
    EXPECT_EQ(server.seen(u"INBOX"_s),
              (QMap<QString, bool>{{u"Imap 1"_s, true}, {u"Imap 2"_s, true}, {u"Imap 3"_s, true}}));

    // The header bar's Delete, on a message shown.
    w.select({u"Imap 2"_s}, true);
    ASSERT_TRUE(w->pane()->hasMessage());
    QCoreApplication::processEvents();
    auto* deleteButton = w->pane()->findChild<QToolButton*>(u"deleteBtn"_s);
    ASSERT_TRUE(deleteButton && deleteButton->isEnabled());
    w.t.prompter.answer(true);
    deleteButton->click();
    EXPECT_EQ(server.subjects(u"INBOX"_s), (QStringList{u"Imap 1"_s, u"Imap 3"_s}));
    EXPECT_EQ(w.trash(), QStringList{u"Imap 2"_s});
    EXPECT_EQ(w.subjects(), (QStringList{u"Imap 1"_s, u"Imap 3"_s, u"Pop 1"_s}));
}

// "Open Message" on an online message, then its window's Delete: the message goes from the
// server (its copy in the local Trash) and from the main window's list.
TEST(OnlineCommandsWindow, TheMessageWindowDeletesAnOnlineMessage) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"Alone"_s));
    servers->deliver(user, test::sampleMessage(u"Other"_s));
    Window w({account(*servers, user, true)});
    Mailbox server(*servers, user);
    const QString email = w.t->accounts[0].UserEmail;
    ASSERT_TRUE(w.choose({email, u"INBOX"_s}));
    w.select({u"Alone"_s}, true);
    ASSERT_TRUE(w.run(u"openMessage"_s));
    display::ui::MessageWindow* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<display::ui::MessageWindow*>(top); m && m->isVisible())
            window = m;
    }
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->online);
    EXPECT_TRUE(window->windowTitle().endsWith(email + u"/INBOX - Online"_s))
        << window->windowTitle().toStdString();
    QAction* del = nullptr;
    for (QAction* a : window->findChildren<QAction*>()) {
        if (a->text() == u"Delete"_s)
            del = a;
    }
    ASSERT_TRUE(del);
    w.t.prompter.log.clear();
    w.t.prompter.answer(true);
    del->trigger();
    EXPECT_EQ(w.t.prompter.log.value(0),
              u"yesno: Are you sure you want to delete the current message?"_s);
    EXPECT_EQ(server.subjects(u"INBOX"_s), QStringList{u"Other"_s});
    EXPECT_EQ(w.trash(), QStringList{u"Alone"_s});
    EXPECT_EQ(w.subjects(), QStringList{u"Other"_s});
    EXPECT_FALSE(w->pane()->hasMessage());
}

// Drops in every direction; a moved message leaves its place only once it is in the target.
TEST(OnlineCommandsWindow, DropsMoveAndCopyInEveryDirection) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString a = test::MailServers::uniqueUser(u"_a"_s);
    const QString b = test::MailServers::uniqueUser(u"_b"_s);
    for (const QString& s : {u"A1"_s, u"A2"_s, u"A3"_s, u"A4"_s})
        servers->deliver(a, test::sampleMessage(s));
    {
        Mailbox server(*servers, a);
        for (const QString& f : {u"Keep"_s, u"Trash"_s})
            ASSERT_TRUE(server.client.create(f));
    }
    servers->deliver(b, test::sampleMessage(u"B1"_s));
    Window w({account(*servers, a, true), account(*servers, b, true)});
    Mailbox serverA(*servers, a);
    Mailbox serverB(*servers, b);
    const QString emailA = w.t->accounts[0].UserEmail;
    const QString emailB = w.t->accounts[1].UserEmail;
    const QString archive = store::getLocalSpecialFolder(*w.t, u"Archive"_s);
    QTreeWidgetItem* localArchive = w->itemOf({u"Local Folders"_s, u"Archive"_s});
    QTreeWidgetItem* keep = w->itemOf({emailA, u"Keep"_s});
    QTreeWidgetItem* inboxB = w->itemOf({emailB, u"INBOX"_s});
    ASSERT_TRUE(localArchive && keep && inboxB);

    // What an online folder's node takes.
    ASSERT_TRUE(w.choose({emailA, u"INBOX"_s}));
    EXPECT_FALSE(w->acceptsDrop(w->itemOf({emailB}), Qt::ShiftModifier)) << "an account's node";
    EXPECT_FALSE(w->acceptsDrop(w->itemOf({emailA, u"Trash"_s}), Qt::NoModifier));
    EXPECT_TRUE(w->acceptsDrop(w->itemOf({emailA, u"Trash"_s}), Qt::ShiftModifier));
    EXPECT_TRUE(w->acceptsDrop(keep, Qt::NoModifier));
    EXPECT_TRUE(w->acceptsDrop(localArchive, Qt::NoModifier));
    EXPECT_FALSE(w->acceptsDrop(w->itemOf({emailA, u"INBOX"_s}), Qt::NoModifier))
        << "the folder shown";

    const auto uid = [&](const QString& subject) {
        return w->listModel().rowAt(w.row(subject)).address;
    };
    // Online -> online in the same account: copied, then moved by the server.
    w->setCopyMode(true);
    EXPECT_EQ(w->dropOn(keep, {uid(u"A1"_s)}), 1);
    EXPECT_EQ(serverA.subjects(u"Keep"_s), QStringList{u"A1"_s});
    EXPECT_EQ(serverA.subjects(u"INBOX"_s).size(), 4);
    w->setCopyMode(false);
    const QString a2Copy = w.copyOf(emailA + u"/INBOX"_s, u"A2"_s);
    EXPECT_EQ(w->dropOn(keep, {uid(u"A2"_s)}), 1);
    EXPECT_EQ(serverA.subjects(u"Keep"_s), (QStringList{u"A1"_s, u"A2"_s}));
    EXPECT_EQ(serverA.subjects(u"INBOX"_s), (QStringList{u"A1"_s, u"A3"_s, u"A4"_s}));
    EXPECT_FALSE(QFile::exists(a2Copy)) << "no copy left to be listed as left behind";
    EXPECT_EQ(w.subjects(), (QStringList{u"A1"_s, u"A3"_s, u"A4"_s}));

    // Online -> local: the message is in the local folder before the server lets it go.
    EXPECT_EQ(w->dropOn(localArchive, {uid(u"A3"_s)}), 1);
    EXPECT_EQ(w.localSubjects(archive), QStringList{u"A3"_s});
    EXPECT_EQ(serverA.subjects(u"INBOX"_s), (QStringList{u"A1"_s, u"A4"_s}));
    EXPECT_TRUE(w.trash().isEmpty()) << "a moved message is not also a deleted one";

    // Across accounts: appended to the other server, then deleted from its own.
    w.t.prompter.log.clear();
    w.t.prompter.answer(false); // the appended message stays unread
    EXPECT_EQ(w->dropOn(inboxB, {uid(u"A4"_s)}), 1);
    EXPECT_EQ(w.t.prompter.log.value(0),
              u"yesno: Do you want to mark all uploaded message/s as already read or seen?"_s);
    EXPECT_EQ(serverB.seen(u"INBOX"_s), (QMap<QString, bool>{{u"A4"_s, false}, {u"B1"_s, false}}));
    EXPECT_EQ(serverA.subjects(u"INBOX"_s), QStringList{u"A1"_s});

    // Local -> online (APPEND); the local message goes once the server has it.
    ASSERT_TRUE(w.choose({u"Local Folders"_s, u"Archive"_s}));
    ASSERT_EQ(w.subjects(), QStringList{u"A3"_s});
    const QString a3 = w->listModel().rowAt(0).address;
    w.t.prompter.answer(true);
    EXPECT_EQ(w->dropOn(keep, {a3}), 1);
    EXPECT_EQ(serverA.seen(u"Keep"_s),
              (QMap<QString, bool>{{u"A1"_s, false}, {u"A2"_s, false}, {u"A3"_s, true}}));
    EXPECT_FALSE(QFile::exists(a3));
    EXPECT_TRUE(w.subjects().isEmpty());

    // An append the server refuses: the local message stays.
    ASSERT_TRUE(w.choose({emailB, u"INBOX"_s}));
    ASSERT_EQ(w.subjects(), (QStringList{u"A4"_s, u"B1"_s}));
    EXPECT_EQ(w->dropOn(localArchive, {uid(u"B1"_s)}), 1);
    ASSERT_TRUE(w.choose({u"Local Folders"_s, u"Archive"_s}));
    const QString b1 = w->listModel().rowAt(0).address;
    w.t->accounts[0].Pop3ServerPassword = u"wrong"_s;
    w->transport().closeIMAP();
    w.t.prompter.log.clear();
    EXPECT_EQ(w->dropOn(keep, {b1}), 0);
    EXPECT_TRUE(QFile::exists(b1));
    EXPECT_EQ(w.subjects(), QStringList{u"B1"_s});
    EXPECT_TRUE(w.t.prompter.log.contains(u"warning: "_s +
                                          loadMessage(resources::MsgSomeMailboxesUnreadable)))
        << w.log().toStdString();
}

// A double click on a POP3 inbox gets its account's mail.
TEST(OnlineCommandsWindow, DoubleClickOnAPop3InboxRetrievesItsMail) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = test::MailServers::uniqueUser();
    servers->deliver(user, test::sampleMessage(u"First"_s));
    Window w({account(*servers, user, false)});
    const QString email = w.t->accounts[0].UserEmail;
    w->getMessages(false); // the inbox's folder and node are made with the first retrieval
    servers->deliver(user, test::sampleMessage(u"Arrived"_s));
    QTreeWidgetItem* inbox = w->itemOf({u"Local Folders"_s, email});
    ASSERT_TRUE(inbox);
    w->tree()->setCurrentItem(inbox);
    Q_EMIT w->tree()->itemDoubleClicked(inbox, 0);
    EXPECT_EQ(servers->inboxCount(user), 0);
    EXPECT_EQ(w.subjects(), (QStringList{u"Arrived"_s, u"First"_s}));
}
