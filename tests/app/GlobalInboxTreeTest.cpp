// SPDX-License-Identifier: GPL-3.0-or-later
// The tree side of the Global Inbox commands: which node takes a new-mail entry, and the
// online location of a node.
#include "app/FolderTree.h"
#include "app/GlobalInboxCommands.h"
#include "crypto/EncryptedFiles.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::retrieval;
using namespace Qt::Literals::StringLiterals;

namespace {

struct Tree : test::TestContext {
    app::FolderTree tree;
    Tree() {
        ctx->setMainPassword(u"tree"_s);
        config::Account imap;
        imap.UserEmail = u"ann@example.test"_s;
        imap.Id_Login_UserName = u"ann"_s;
        imap.Pop3ServerIMAP = true;
        config::Account pop;
        pop.UserEmail = u"bob@example.test"_s;
        ctx->accounts = {imap, pop};
        const QString listFile = store::getOnlineFolderListFile(*ctx, imap);
        QDir().mkpath(QFileInfo(listFile).absolutePath());
        // A fatal assertion cannot be used in a constructor, so this one only records the failure.
        EXPECT_TRUE(crypto::saveEncryptedList(
            *ctx, {u"INBOX"_s, u"Archive"_s, u"Archive/Zwei"_s, u"Trash"_s}, listFile));
        QDir().mkpath(store::getLocalFoldersRoot(*ctx) + pop.UserEmail);
        tree.populateTreeView(*ctx, false);
    }
    app::FolderNode* find(const QString& path) const {
        for (app::FolderNode* n : tree.nodesInOrder()) {
            QString p = n->folderName();
            for (const app::FolderNode* q = n->parent; q; q = q->parent)
                p = q->folderName() + u'/' + p;
            if (p == path)
                return n;
        }
        return nullptr;
    }
};

TEST(GlobalInboxTree, NewMailEntriesFindTheirInboxNodes) {
    Tree t;
    app::FolderNode* imapInbox = t.find(u"ann@example.test/INBOX"_s);
    app::FolderNode* popInbox = t.find(u"Local Folders/bob@example.test"_s);
    ASSERT_TRUE(imapInbox && popInbox);
    // The capitals in the second entry show that case is ignored. The third names a real folder
    // that is no inbox, the fourth an unknown address.
    t->newMailFolders = {u"ann@example.test/INBOX"_s, u"BOB@example.test"_s,
                         u"ann@example.test/Archive"_s, u"nobody@example.test"_s};
    struct Case {
        int entry;
        app::FolderNode* expected;
    };
    // The list has entries 0 to 3, so 4 and -1 lie outside it and must select nothing.
    for (const Case& c : {Case{0, imapInbox}, Case{1, popInbox}, Case{2, nullptr}, Case{3, nullptr},
                          Case{4, nullptr}, Case{-1, nullptr}}) {
        // Reset in each round, so the state checked below comes from this call alone.
        imapInbox->parent->expanded = false;
        app::FolderNode* shown = nullptr;
        // The callback gets the same node that is returned; when nothing matches it is not called
        // and `shown` stays null.
        EXPECT_EQ(selectInboxFolder(*t, t.tree, c.entry, [&](app::FolderNode* n) { shown = n; }),
                  c.expected)
            << c.entry;
        EXPECT_EQ(shown, c.expected) << c.entry;
        // Only a match through the parent's text expands the parent.
        EXPECT_EQ(imapInbox->parent->expanded, c.entry == 0) << c.entry;
    }
    // The caption's unread count is not part of the text compared.
    imapInbox->Folder = imapInbox->caption;
    imapInbox->caption += u" (3)"_s;
    EXPECT_TRUE(isCorrectInboxNode(u"ann@example.test/inbox"_s, imapInbox));
    EXPECT_FALSE(
        isCorrectInboxNode(u"ann@example.test/INBOX"_s, t.find(u"ann@example.test/Trash"_s)));
    // A null node is allowed and simply does not match.
    EXPECT_FALSE(app::isCorrectInboxNode(u"x"_s, nullptr));
}

// Only nodes below an online account have a location. The account node itself and local folders
// give false and leave the text empty.
TEST(GlobalInboxTree, NodeParentIsOnlineBuildsTheLocationUpToTheAccountNode) {
    Tree t;
    struct Case {
        QString node;
        bool online;
        QString location;
    };
    for (const Case& c :
         {Case{u"ann@example.test/Archive/Zwei"_s, true, u"ann@example.test/Archive/Zwei"_s},
          Case{u"ann@example.test/INBOX"_s, true, u"ann@example.test/INBOX"_s},
          Case{u"ann@example.test"_s, false, QString()},
          Case{u"Local Folders/Trash"_s, false, QString()}}) {
        const app::FolderNode* node = t.find(c.node);
        ASSERT_NE(node, nullptr) << c.node.toStdString();
        QString location;
        EXPECT_EQ(nodeParentIsOnline(node, node->folderName(), location), c.online)
            << c.node.toStdString();
        EXPECT_EQ(location, c.location) << c.node.toStdString();
    }
}

} // namespace
