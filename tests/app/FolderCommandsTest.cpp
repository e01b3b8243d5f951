// SPDX-License-Identifier: GPL-3.0-or-later
// The folder commands and the message loader, driven without a window.
#include "app/FolderCommands.h"
#include "app/MessageLoader.h"
#include "display/MessageListModel.h"
#include "mime/MailMessage.h"
#include "retrieval/MailTransport.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace qp;
using namespace Qt::Literals::StringLiterals;

// Runs folder creation, message deletion and message loading against a folder on disk, with the
// user's replies scripted through the prompter. Each test queues its answers before the command
// that asks for them. Stored messages become rows only once listFolder() has filled the model, so
// storing comes before listing, and listing before any command that takes row numbers.
struct FolderCommandsFixture : ::testing::Test {
    test::TestContext t;
    std::unique_ptr<retrieval::MailTransport> transport;
    display::MessageListModel list;
    // Declared after the transport and list it is built on, so it is destroyed before them.
    std::unique_ptr<app::FolderCommands> commands;
    QString folder;

    void SetUp() override {
        t->setMainPassword(u"commands password"_s);
        store::ensureSpecialFolders(*t);
        folder = store::getLocalFoldersRoot(*t) + u"Archive/"_s;
        QDir().mkpath(folder);
        t->currentFolder.Active = true;
        t->currentFolder.Location = folder;
        transport = std::make_unique<retrieval::MailTransport>(*t);
        commands = std::make_unique<app::FolderCommands>(*t, *transport, list);
    }
    // Returns the path that the store reports through storedPath. The check is EXPECT_EQ because
    // gtest's ASSERT macros need a function returning void.
    QString storeMessage(const QString& subject) {
        mime::MailMessage m;
        m.setSubject(subject);
        m.setFrom(u"a@example.org"_s);
        m.setTo({u"me@example.org"_s});
        m.setBodyLines({u"text"_s});
        QString path;
        store::StoreOptions o;
        o.storedPath = &path;
        EXPECT_EQ(store::storeMessage(*t, folder, m, o), store::StoreResult::Stored);
        return path;
    }
    void listFolder() { list.showOfflineMessages(*t, folder); }
};

TEST_F(FolderCommandsFixture, NewFolderFollowsWhatTheFolderAllows) {
    // No answer is queued here: the refusal has to come as a warning, not after a name prompt.
    t->currentFolder.Status = store::ofNoSubfolders;
    EXPECT_FALSE(commands->createFolder());
    EXPECT_TRUE(t.prompter.log.last().startsWith(u"warning: "_s));

    t->currentFolder.Status = 0;
    // Surrounding blanks are trimmed, so both the returned name and the directory are "Projects".
    t.prompter.answer(u"  Projects "_s);
    EXPECT_EQ(commands->createFolder(), u"Projects"_s);
    EXPECT_TRUE(QFileInfo(folder + u"Projects"_s).isDir());

    t.prompter.answer(u"   "_s); // a blank name creates nothing
    EXPECT_FALSE(commands->createFolder());
    // Both names were consumed, so the blank one was turned down after the prompt, not before it.
    EXPECT_TRUE(t.prompter.scriptUsedUp());
}

TEST_F(FolderCommandsFixture, DeleteAsksFirstAndRemovesFilesAndRows) {
    const QString first = storeMessage(u"one"_s);
    const QString second = storeMessage(u"two"_s);
    listFolder();
    ASSERT_EQ(list.rowCount(), 2);

    int cleared = 0;
    t.prompter.answer(false);
    EXPECT_FALSE(commands->deleteMessages({0, 1}, [&] { ++cleared; }));
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(cleared, 0);

    // Taken before the deletion, since row 0 is gone or is another message afterwards. Comparing
    // it with first below avoids assuming which message is listed on top.
    const QString doomed = list.rowAt(0).address;
    t.prompter.answer(true);
    EXPECT_TRUE(commands->deleteMessages({0}, [&] { ++cleared; }));
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(doomed));
    EXPECT_TRUE(QFileInfo::exists(doomed == first ? second : first));
}

TEST_F(FolderCommandsFixture, LoadingALocalRowMarksItRead) {
    storeMessage(u"unread one"_s);
    listFolder();
    ASSERT_EQ(list.rowCount(), 1);
    // A copy, so it outlives the second listing and can serve as the base for the missing-file
    // case.
    const display::MessageListRow row = list.rowAt(0);
    ASSERT_EQ(row.info.unseen, u'U');

    app::MessageLoader loader(*t, *transport);
    mime::MailMessage message;
    const auto got = loader.load(row, message);
    EXPECT_EQ(got.outcome, app::MessageLoader::Outcome::Loaded);
    EXPECT_TRUE(got.becameRead);
    EXPECT_EQ(got.path, row.address);
    EXPECT_EQ(message.subject(), u"unread one"_s);

    // The record says read: the folder lists it read the next time.
    listFolder();
    EXPECT_NE(list.rowAt(0).info.unseen, u'U');
    // becameRead reports the change from unread to read, so loading an already read row gives
    // false.
    EXPECT_FALSE(loader.load(list.rowAt(0), message).becameRead);

    display::MessageListRow missing = row;
    missing.address = folder + u"gone.msg"_s;
    EXPECT_EQ(loader.load(missing, message).outcome, app::MessageLoader::Outcome::Unreadable);
}

} // namespace
