// SPDX-License-Identifier: GPL-3.0-or-later
// Old spam and trash at start: removed by the day they entered their folder, and counted in the
// main window's status bar, since they go without a question.
#include "app/Session.h"
#include "app/ui/MainWindow.h"
#include "config/AccountsFile.h"
#include "crypto/EncryptedFiles.h"
#include "mime/MailMessage.h"
#include "store/LocalFolders.h"
#include "store/MessageNames.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QApplication>
#include <QDir>
#include <QStatusBar>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

// A message carrying `dated` as its date that entered `folder` on `arrived`.
void putMessage(test::TestContext& t, const QString& folder, const QDateTime& dated,
                const QDateTime& arrived) {
    mime::MailMessage m;
    m.setFrom(u"Offers <offers@example.net>"_s);
    m.setTo({u"me@example.org"_s});
    m.setSubject(u"You have won"_s);
    m.setDate(dated);
    m.setBodyLines({u"Claim it now"_s});
    store::StoreOptions o;
    o.baseName = store::makeMessageBaseName(dated);
    QString path;
    o.storedPath = &path;
    ASSERT_EQ(store::storeMessage(*t, folder, m, o), store::StoreResult::Stored);
    auto info = store::readInfoFromFile(*t, path);
    info.copyDate = store::recordDate(arrived);
    ASSERT_TRUE(store::writeInfo(*t, path, info, 0, 1));
}

int messagesIn(const QString& folder) {
    return int(QDir(folder).entryList({u"*.msg"_s}, QDir::Files).size());
}

TEST(OldSpamAtStart, CountsFromArrivalAndTheStatusBarSaysHowManyWent) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    ASSERT_TRUE(config::saveAccounts(*t));
    store::ensureSpecialFolders(*t);
    const QString spam = store::getLocalSpecialFolder(*t, u"Spam"_s);
    const QString trash = store::getLocalSpecialFolder(*t, u"Trash"_s);
    const QDateTime now = QDateTime::currentDateTime();
    // Fresh spam with old dates: what the filter moved there yesterday.
    for (int i = 0; i < 3; ++i)
        putMessage(t, spam, now.addDays(-400 - i), now.addDays(-1));
    // Spam and trash that have been there longer than the default 20 days.
    for (int i = 0; i < 2; ++i)
        putMessage(t, spam, now.addDays(-2 - i), now.addDays(-25));
    putMessage(t, trash, now.addDays(-1), now.addDays(-30));

    t.restart();
    t.prompter.answer(u"pw"_s);
    {
        app::ui::MainWindow window(*t);
        ASSERT_TRUE(window.startUp());
        EXPECT_EQ(messagesIn(spam), 3);
        EXPECT_EQ(messagesIn(trash), 0);
        // Over the panels, which change with every folder listed: still there once the
        // window is on screen with its first folder listed.
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(window.statusBar()->currentMessage(),
                  u"Old messages removed at start: 2 from Spam, 1 from Trash."_s);
        t.prompter.answer(true);
        window.close();
    }

    // Nothing old is left: the next start removes nothing and says nothing about it.
    t.restart();
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow again(*t);
    ASSERT_TRUE(again.startUp());
    EXPECT_EQ(messagesIn(spam), 3);
    EXPECT_TRUE(again.statusBar()->currentMessage().isEmpty());
    t.prompter.answer(true);
    again.close();
}

TEST(OldSpamAtStart, RemovalTextNamesOnlyTheFoldersThatLostMessages) {
    const struct {
        int spam;
        int trash;
        const char16_t* text;
    } cases[] = {
        {0, 0, u""},
        {1, 0, u"Old messages removed at start: 1 from Spam."},
        {0, 7, u"Old messages removed at start: 7 from Trash."},
        {420, 3, u"Old messages removed at start: 420 from Spam, 3 from Trash."},
    };
    for (const auto& c : cases) {
        store::OldMessagesRemoved removed;
        removed.spam = c.spam;
        removed.trash = c.trash;
        EXPECT_EQ(app::oldMessagesRemovedText(removed), QString::fromUtf16(c.text))
            << c.spam << " " << c.trash;
    }
}

} // namespace
