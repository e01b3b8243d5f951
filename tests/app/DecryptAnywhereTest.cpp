// SPDX-License-Identifier: GPL-3.0-or-later
// Messages that arrived encrypted before their sender's key was linked can be decrypted where
// they are listed: in an IMAP folder (its offline copies) and in the Global Inbox.
#include "app/ui/MainWindow.h"
#include "compose/BulkDecryption.h"
#include "compose/MessageBuilders.h"
#include "compose/ReceivedDecryption.h"
#include "compose/Users.h"
#include "config/AccountsFile.h"
#include "config/OptionsFile.h"
#include "crypto/EncryptedFiles.h"
#include "display/ui/MessagePane.h"
#include "resources/HelpPages.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::ui::MainWindow;

namespace {

// Opens the Messages menu's state as the user would find it and returns the command.
QAction* decryptCommand(MainWindow& w) {
    for (QMenu* menu : w.menuBar()->findChildren<QMenu*>()) {
        if (menu->title() == u"&Messages"_s)
            Q_EMIT menu->aboutToShow();
    }
    return w.findChild<QAction*>(u"aursa"_s);
}

// The texts that name the command name it as the menu does.
void expectTextsNameTheMenuEntry(const QString& menuText) {
    const QString name = resources::loadMessage(resources::MsgDecryptRsaEncriptedMessage);
    EXPECT_TRUE(menuText.startsWith(name)) << menuText.toStdString();
    EXPECT_TRUE(resources::loadMessage(resources::MsgUseDecryptCommand)
                    .contains(u"'Messages -> "_s + name + u"' menu"_s));
    EXPECT_TRUE(resources::loadMessage(resources::MsgDecryptRsaEncriptedMessage245)
                    .startsWith(name + u" ("_s));
    for (const QString& page : {u"encryption"_s, u"overview"_s}) {
        const QString text = resources::helpPageHtml(page + u".html"_s).simplified();
        EXPECT_TRUE(text.contains(name)) << page.toStdString();
        EXPECT_FALSE(text.contains(u"Unencrypt RSA"_s)) << page.toStdString();
    }
}

} // namespace

TEST(DecryptAnywhere, OfflineCopiesInTheImapFolderAndTheGlobalInbox) {
    test::User ann(u"ann"_s, u"Ann"_s, u"ann@example.test"_s, 512);
    test::User bob(u"bob"_s, u"Bob"_s, u"bob@b.example"_s, 512);
    test::linkKey(ann, bob, u"ann"_s);
    auto& ctx = *ann.tc;

    // An IMAP account whose server cannot be reached: its folders list their offline copies.
    config::Account imap;
    imap.UserEmail = u"ann@example.test"_s;
    imap.Id_Login_UserName = u"ann"_s;
    imap.Pop3ServerIMAP = true;
    imap.Pop3ServerName = u"127.0.0.1"_s;
    imap.Pop3ServerPort = 1;
    ctx.accounts = {imap};
    ASSERT_TRUE(config::saveAccounts(ctx));
    const QString listFile = store::getOnlineFolderListFile(ctx, imap);
    QDir().mkpath(QFileInfo(listFile).absolutePath());
    ASSERT_TRUE(crypto::saveEncryptedList(ctx, {u"INBOX"_s}, listFile));

    // Two messages from Bob that arrived before Ann had his key.
    compose::EditorFields f;
    f.accountEntry = bob.entry;
    f.accountEntries = {bob.entry};
    f.to = ann.entry;
    f.usePlainText = true;
    f.plainText = u"Body text"_s;
    const QString temp = store::getTempFolder(ctx);
    QDir().mkpath(temp);
    QStringList copies;
    for (const QString& uid : {u"7"_s, u"8"_s}) {
        f.subject = u"Plans "_s + uid;
        mime::MailMessage out;
        ASSERT_TRUE(compose::loadEncMessageFields(*bob.tc, bob.dialogs, f,
                                                  crypto::contactKeyPath(*bob.tc, u"ann"_s), out));
        mime::MailMessage arrived;
        ASSERT_TRUE(arrived.loadFromBytes(out.saveToBytes()));
        ASSERT_EQ(
            compose::decryptReceivedMessage(ctx, arrived, false, compose::DecryptMode::Automatic),
            compose::NotDecrypted);
        const QString copy =
            store::getOnlineCacheFile(ctx, uid, imap.UserEmail, imap.UserEmail + u"/INBOX"_s);
        store::StoreOptions o;
        o.baseName = QFileInfo(copy).completeBaseName();
        o.read = true;
        o.skipDuplicateCheck = true;
        ASSERT_EQ(store::storeMessage(ctx, temp, arrived, o), store::StoreResult::Stored);
        copies.append(copy);
    }
    test::linkKey(bob, ann, u"bob"_s);
    ASSERT_TRUE(config::saveOptions(ctx)); // the active key pair

    ann.tc.restart();
    ann.tc->options.autoCheckIMAP = false;
    ann.prompter().answer(u"ann-main-password"_s);
    MainWindow w(*ann.tc);
    ASSERT_TRUE(w.startUp());
    w.show(); // the Global Inbox
    ASSERT_EQ(w.listModel().rowCount(), 2);

    // The Global Inbox lists the copies by their files, the IMAP folder by their UIDs.
    const auto decryptRow = [&](const QString& copy, const QString& listed) {
        const int row = w.listModel().rowOfAddress(listed);
        ASSERT_GE(row, 0) << listed.toStdString();
        w.list()->clearSelection();
        w.list()->selectRow(row);
        QAction* command = decryptCommand(w);
        ASSERT_TRUE(command);
        EXPECT_TRUE(command->isEnabled());
        EXPECT_EQ(command->text(),
                  resources::loadMessage(resources::MsgDecryptRsaEncriptedMessage245));
        expectTextsNameTheMenuEntry(command->text());
        ann.prompter().log.clear();
        ann.prompter().answer(true);
        command->trigger();
        EXPECT_TRUE(ann.prompter().log.value(0).endsWith(
            QString::fromUtf16(compose::kOnlyOfflineCopiesNote)))
            << ann.prompter().log.join(u'|').toStdString();
        mime::MailMessage stored;
        ASSERT_TRUE(store::loadMessageFile(*ann.tc, copy, stored));
        int status = -1;
        EXPECT_TRUE(compose::readEncryptionHeaders(stored, status));
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(compose::hasEncryptedBody(stored));
        EXPECT_FALSE(store::readOfflineInfo(*ann.tc, copy).encrypted);
    };

    // The Global Inbox: the row shows the decrypted message at once, signed by Bob.
    decryptRow(copies[0], copies[0]);
    EXPECT_EQ(w.pane()->signaturePanel()->text(),
              u"Signed by Bob <bob@b.example> \u2014 key not validated yet"_s);

    // The INBOX of the account, listed from its offline copies.
    ASSERT_TRUE(w.chooseFolder({u"ann@example.test"_s, u"INBOX"_s}));
    ASSERT_EQ(w.listModel().rowCount(), 2);
    decryptRow(copies[1], u"8"_s);

    // A local folder without a selection: the plain caption, disabled.
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Sent"_s}));
    QAction* command = decryptCommand(w);
    EXPECT_FALSE(command->isEnabled());
    EXPECT_EQ(command->text(), resources::loadMessage(resources::MsgDecryptRsaEncriptedMessage));
    ann.prompter().answer(true);
    w.close();
}
