// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FolderTree.h"

#include "crypto/EncryptedFiles.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::FolderNode;
using app::FolderTree;

namespace {

// Builds folder trees over a test store and checks the order, captions, images and folder records
// of their nodes, then the menu state worked out from a folder record. The fixture first puts
// directories and an encrypted online folder list in place and populates the tree last, because
// the tree is made from both. The two lookup helpers see one level of children, so the tests chain
// them to go deeper. The ordering and unreachable-account tests set up their own context, and the
// menu test needs no tree at all.
QStringList captions(const FolderNode* node) {
    QStringList out;
    for (const auto& c : node->children)
        out.append(c->caption);
    return out;
}

// Returns the first direct child with exactly this caption, or null. The pointer still belongs to
// the parent's list, so it is valid only while that entry exists. A caption with an unread count
// such as "Letters (3)" is not found under "Letters". The node passed in is dereferenced at once,
// so in a chained call the outer folder must exist.
FolderNode* child(FolderNode* node, const QString& caption) {
    for (const auto& c : node->children) {
        if (c->caption == caption)
            return c.get();
    }
    return nullptr;
}

struct TreeFixture : ::testing::Test {
    test::TestContext t;
    FolderTree tree;
    QString local;
    void SetUp() override {
        t->setMainPassword(u"tree"_s);
        config::Account imap;
        imap.UserEmail = u"me@gmail.com"_s;
        imap.Id_Login_UserName = u"me"_s;
        imap.Pop3ServerIMAP = true;
        config::Account pop;
        pop.UserEmail = u"pop@example.org"_s;
        // Only the first account has the IMAP flag, so it alone gets a root of its own, at
        // roots()[1]. The other one appears as a folder under the local root.
        t->accounts = {imap, pop};
        // The path ends in a slash; the names below and the expected locations are appended to it
        // directly.
        local = store::getLocalFoldersRoot(*t);
        QDir().mkpath(local + u"Archive/Projects/2026"_s);
        QDir().mkpath(local + u"Archive/Letters"_s);
        QDir().mkpath(local + u"pop@example.org"_s);
        QDir().mkpath(local + u"Searches"_s);
        // Opening for writing creates the empty file, and the temporary QFile closes it at the end
        // of the statement.
        QFile(local + u"Searches/invoices.search"_s).open(QIODevice::WriteOnly);
        QDir().mkpath(store::getOnlineFoldersRoot(*t));
        // A failed assertion here returns from SetUp before the tree is populated, and the test
        // body is then not run.
        ASSERT_TRUE(
            crypto::saveEncryptedList(*t,
                                      {u"INBOX"_s, u"[Gmail]"_s, u"[Gmail]/Sent Mail"_s,
                                       u"[Gmail]/Trash"_s, u"Work"_s, u"Work/Deep/Deeper"_s},
                                      store::getOnlineFolderListFile(*t, imap)));
        tree.populateTreeView(*t, false);
    }
};

} // namespace

// The POP3 account adds no second online root, and the brackets of "[Gmail]" are dropped from the
// caption.
TEST_F(TreeFixture, BuildsLocalSpecialSearchAndOnlineNodes) {
    FolderNode* root = tree.localRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->caption, u"Local Folders"_s);
    QStringList top = captions(root);
    // Where the POP3 inbox lands depends on the directory order (see the ordering test).
    EXPECT_EQ(top.removeAll(u"pop@example.org"_s), 1);
    // With the POP3 inbox taken out of the copied list, the special folders fill the first seven
    // places in a fixed order. Archive comes later, so it is only looked up.
    EXPECT_EQ(top.mid(0, 7), (QStringList{u"Global Inbox"_s, u"Queue"_s, u"Sent"_s, u"Drafts"_s,
                                          u"Trash"_s, u"Spam"_s, u"Searches"_s}))
        << top.join(u',').toStdString();
    EXPECT_TRUE(top.contains(u"Archive"_s));
    EXPECT_EQ(captions(child(root, u"Searches"_s)), QStringList{u"invoices"_s});
    EXPECT_EQ(child(root, u"pop@example.org"_s)->image, app::imgPop3Inbox);

    ASSERT_EQ(tree.roots().size(), 2u);
    FolderNode* account = tree.roots()[1].get();
    EXPECT_EQ(account->caption, u"me@gmail.com"_s);
    EXPECT_EQ(account->image, app::imgAccount);
    EXPECT_EQ(captions(account), (QStringList{u"INBOX"_s, u"Gmail"_s, u"Work"_s}));
    EXPECT_EQ(captions(child(account, u"Gmail"_s)), (QStringList{u"Sent Mail"_s, u"Trash"_s}));
    EXPECT_EQ(child(child(account, u"Gmail"_s), u"Trash"_s)->image, app::imgTrash);
    EXPECT_EQ(child(account, u"INBOX"_s)->image, app::imgInbox);
    // The list has "Work" and "Work/Deep/Deeper" but no "Work/Deep", so the remainder becomes one
    // child with a slash in its caption.
    EXPECT_EQ(captions(child(account, u"Work"_s)), QStringList{u"Deep/Deeper"_s});
}

// Local folder locations end in a slash, online ones do not, a saved search points at its file,
// and the Global Inbox has no location.
TEST_F(TreeFixture, CurrentFolderRecordForEveryKindOfNode) {
    FolderNode* root = tree.localRoot();
    FolderNode* account = tree.roots()[1].get();
    FolderNode* archive = child(root, u"Archive"_s);
    struct Case {
        FolderNode* node;
        int kind;
        unsigned status;
        QString location;
    };
    const unsigned nmns = store::ofNoModify | store::ofNoSubfolders;
    // The flags tell similar folders apart: Archive may not be modified but may take subfolders,
    // Projects has no flag, and the POP3 inbox has kind 104 like Projects but may not be renamed.
    const Case cases[] = {
        {child(child(root, u"Searches"_s), u"invoices"_s), 11, store::ofSearch,
         local + u"Searches/invoices.search"_s},
        {account, 105, store::ofOnline, u"me@gmail.com"_s},
        {child(child(account, u"Gmail"_s), u"Sent Mail"_s), 105, store::ofOnline,
         u"me@gmail.com/Gmail/Sent Mail"_s},
        {child(root, u"Queue"_s), 5, nmns, local + u"Queue/"_s},
        {child(root, u"Trash"_s), 6, nmns, local + u"Trash/"_s},
        {child(root, u"Searches"_s), 9, nmns, local + u"Searches/"_s},
        {child(root, u"Spam"_s), 12, nmns, local + u"Spam/"_s},
        {child(root, u"Global Inbox"_s), 15, nmns, QString()},
        {root, 100, store::ofNoModify, local},
        {child(root, u"Sent"_s), 101, nmns, local + u"Sent/"_s},
        {child(root, u"Drafts"_s), 102, nmns, local + u"Drafts/"_s},
        {archive, 103, store::ofNoModify, local + u"Archive/"_s},
        {child(archive, u"Projects"_s), 104, 0, local + u"Archive/Projects/"_s},
        {child(root, u"pop@example.org"_s), 104, store::ofNoRename, local + u"pop@example.org/"_s},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.node);
        const auto f = tree.folderOfNode(*t, c.node);
        EXPECT_TRUE(f.Active);
        EXPECT_EQ(f.Kind, c.kind) << c.node->caption.toStdString();
        EXPECT_EQ(f.Status, c.status) << c.node->caption.toStdString();
        EXPECT_EQ(f.Location, c.location) << c.node->caption.toStdString();
    }
    // Index 2 is the "Sent Mail" row, so the order of the table matters. The account part is cut
    // off and "Gmail" turns back into the server's "[Gmail]".
    EXPECT_EQ(store::getImapFolderName(cases[2].location), u"[Gmail]/Sent Mail"_s);
}

// The count lives in the caption alone. The directory is found through the plain name in Folder
// or, when that is empty, through the caption without its count.
TEST_F(TreeFixture, UnreadCountsDecorateCaptionsButNotLocations) {
    FolderNode* inbox = child(child(tree.localRoot(), u"Archive"_s), u"Letters"_s);
    ASSERT_TRUE(inbox);
    app::setUnreadCaption(inbox, 3);
    EXPECT_EQ(inbox->caption, u"Letters (3)"_s);
    EXPECT_EQ(tree.folderOfNode(*t, inbox).Location, local + u"Archive/Letters/"_s);
    // A caption with a count but no plain name kept still finds its directory.
    inbox->Folder.clear();
    EXPECT_EQ(tree.folderOfNode(*t, inbox).Location, local + u"Archive/Letters/"_s);
    // Zero removes the count altogether; the caption does not become "Letters (0)".
    app::setUnreadCaption(inbox, 0);
    EXPECT_EQ(inbox->caption, u"Letters"_s);

    FolderNode* spam = child(tree.localRoot(), u"Spam"_s);
    spam->caption = u"Spam (12)"_s; // the spam label
    // The count already there is replaced: "Spam (12)" becomes "Spam (2)", not "Spam (12) (2)",
    // and Folder gets the bare name.
    app::setUnreadCaption(spam, 2);
    EXPECT_EQ(spam->caption, u"Spam (2)"_s);
    EXPECT_EQ(spam->Folder, u"Spam"_s);

    // Names match in any letter case. A local folder is matched by its name alone, an online one
    // by account and folder.
    EXPECT_TRUE(app::hasNewMail(inbox, {u"letters"_s}));
    EXPECT_FALSE(app::hasNewMail(inbox, {u"Sent"_s}));
    FolderNode* online = child(tree.roots()[1].get(), u"INBOX"_s);
    EXPECT_TRUE(app::hasNewMail(online, {u"me@gmail.com/INBOX"_s}));
}

TEST(FolderTreeOrder, Pop3InboxesAfterArchiveMoveAboveSent) {
    test::TestContext t;
    FolderTree tree;
    tree.populateTreeView(*t, false); // an empty store: only the special folders
    FolderNode* root = tree.localRoot();
    // The next line removes the last child, so this must be Archive; it is then added again among
    // the other folders in a chosen order.
    ASSERT_EQ(root->children.back()->caption, u"Archive"_s);
    root->children.pop_back();
    for (const QString& name : {u"a@x.org"_s, u"Archive"_s, u"b@x.org"_s, u"Notes"_s, u"c@x.org"_s})
        root->addChild(name, name.contains(u'@') ? app::imgPop3Inbox : app::imgFolder, 1);
    tree.sortLocalFolders();
    EXPECT_EQ(captions(root),
              (QStringList{u"Global Inbox"_s, u"Queue"_s, u"c@x.org"_s, u"b@x.org"_s, u"Sent"_s,
                           u"Drafts"_s, u"Trash"_s, u"Spam"_s, u"Searches"_s, u"a@x.org"_s,
                           u"Archive"_s, u"Notes"_s}));
    // A new inbox goes straight to the same place, index 2, without another sort, and its
    // directory is created as well.
    tree.addPOP3Dir(*t, store::getLocalFoldersRoot(*t) + u"d@x.org"_s, u"d@x.org"_s);
    EXPECT_EQ(captions(root).mid(2, 2), (QStringList{u"d@x.org"_s, u"c@x.org"_s}));
    EXPECT_TRUE(QDir(store::getLocalFoldersRoot(*t) + u"d@x.org"_s).exists());
}

TEST(FolderTreeOrder, UnreachableAccountWarnsAndShowsItsRootOnly) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    config::Account imap;
    imap.UserEmail = u"far@away.org"_s;
    imap.Pop3ServerIMAP = true;
    t->accounts = {imap};
    FolderTree tree;
    // The callback returns no value for the account, so its root is still added but stays without
    // children, and a warning names the address.
    tree.populateTreeView(*t, false, [](int) { return std::nullopt; });
    ASSERT_EQ(tree.roots().size(), 2u);
    EXPECT_TRUE(tree.roots()[1]->children.empty());
    EXPECT_TRUE(t.prompter.log.contains(
        u"warning: far@away.org: this mailbox was inaccesible. Check your settings or verify that you are connected to the Internet."_s));
}

TEST(TreeMenu, ItemsFollowTheCurrentFolder) {
    const QString local = u"/c/Config/Mail/Local Folders/"_s;
    // Builds an active folder record from the four values that vary between cases; the second
    // argument of treeMenuState stays false here.
    const auto state = [](int image, int kind, unsigned status, const QString& location) {
        store::CurrentFolder f;
        f.Active = true;
        f.ImageIndex = image;
        f.Kind = kind;
        f.Status = status;
        f.Location = location;
        return app::treeMenuState(f, false);
    };
    const unsigned nmns = store::ofNoModify | store::ofNoSubfolders;
    const auto archive = state(0, 103, store::ofNoModify, local + u"Archive/"_s);
    EXPECT_TRUE(archive.createFolder);
    EXPECT_FALSE(archive.deleteFolder);
    EXPECT_TRUE(archive.importMessages);
    const auto user = state(0, 104, 0, local + u"Archive/Projects/"_s);
    EXPECT_TRUE(user.createFolder && user.deleteFolder && user.renameFolder && user.importMessages);
    // The status lacks ofNoSubfolders, yet creating a folder is refused, so that flag is not the
    // only thing that decides it.
    const auto pop = state(13, 104, store::ofNoRename, local + u"a@b.c/"_s);
    EXPECT_FALSE(pop.createFolder);
    EXPECT_TRUE(pop.deleteFolder);
    EXPECT_FALSE(pop.renameFolder);
    const auto trash = state(6, 6, nmns, local + u"Trash/"_s);
    EXPECT_TRUE(trash.emptyTrash);
    EXPECT_FALSE(trash.importMessages);
    EXPECT_FALSE(state(0, 101, nmns, local + u"Sent/"_s).markAllRead);
    EXPECT_TRUE(state(11, 11, store::ofSearch, local + u"Searches/x.search"_s).deleteSearchResults);
    const auto online = state(0, 105, store::ofOnline, u"me@gmail.com/Work"_s);
    EXPECT_TRUE(online.compactFolder && online.downloadMessages);
    EXPECT_FALSE(online.importMessages);
    // Image, kind and status equal those of "Work" above; the location alone makes the difference.
    EXPECT_FALSE(state(0, 105, store::ofOnline, u"me@gmail.com/Gmail"_s).compactFolder);
    const auto onlineTrash = state(6, 105, store::ofOnline, u"me@gmail.com/Trash"_s);
    EXPECT_TRUE(onlineTrash.emptyTrash && onlineTrash.renameFolder && !onlineTrash.deleteFolder);
    const auto serverInbox = state(4, 105, store::ofOnline, u"me@gmail.com/INBOX"_s);
    EXPECT_FALSE(serverInbox.deleteFolder || serverInbox.renameFolder);
    EXPECT_TRUE(serverInbox.markAllRead && serverInbox.downloadMessages);
    EXPECT_TRUE(state(0, 105, store::ofOnline, u"me@gmail.com/Work"_s).deleteFolder);
    // A location without a slash is the account itself: its tree can be rebuilt, but there are no
    // messages to download.
    const auto accountRoot = state(7, 105, store::ofOnline, u"me@gmail.com"_s);
    EXPECT_TRUE(accountRoot.rebuildFolderTree);
    EXPECT_FALSE(accountRoot.downloadMessages);
    store::CurrentFolder queue;
    queue.Kind = 5;
    queue.ImageIndex = 5;
    // The second argument switches sending off for the same Queue record that allows it when the
    // argument is false.
    EXPECT_FALSE(app::treeMenuState(queue, true).sendQueued);
    EXPECT_TRUE(app::treeMenuState(queue, false).sendQueued);
}
