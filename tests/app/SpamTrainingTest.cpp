// SPDX-License-Identifier: GPL-3.0-or-later
// "Mark as Spam" and "Mark as Not Spam" on a local folder: the corpora, the lists and where the
// messages go.
#include "app/ui/MainWindow.h"
#include "crypto/EncryptedFiles.h"
#include "mime/MailMessage.h"
#include "spam/BayesFilter.h"
#include "spam/SpamRules.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QTableView>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

void store3(test::TestContext& t, const QString& folder) {
    for (int i = 0; i < 3; ++i) {
        mime::MailMessage m;
        ASSERT_TRUE(m.loadFromBytes(
            ("From: Sender " + QByteArray::number(i) + " <s" + QByteArray::number(i) +
             "@else.org>\r\nTo: me@example.org\r\nSubject: Offer " + QByteArray::number(i) +
             "\r\nDate: Tue, 01 Dec 2026 10:20:3" + QByteArray::number(i) +
             " +0000\r\n\r\ncheap pills number " + QByteArray::number(i) + "\r\n")));
        ASSERT_EQ(store::storeMessage(*t, folder, m), store::StoreResult::Stored);
    }
}

TEST(SpamTraining, MarkAsSpamAndAsNotSpam) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    store3(t, archive);
    t->lists.whiteList.lines = {u"s0@else.org"_s, u"s1@else.org"_s, u"s2@else.org"_s};
    w.show();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    ASSERT_EQ(w.listModel().rowCount(), 3);

    // Not spam, one message: the good corpus learns it, the sender goes on the white list and
    // off the black list, the message stays.
    w.list()->selectRow(2);
    const QString sender = spam::senderAddress(w.listModel().rowAt(2).info.from);
    ASSERT_TRUE(sender.endsWith(u"@else.org"_s)) << sender.toStdString();
    t->lists.blackList.lines = {sender};
    t->lists.whiteList.lines.removeAll(sender);
    w.markSelectedMessages(false);
    EXPECT_TRUE(t->lists.whiteList.lines.contains(sender));
    EXPECT_TRUE(t->lists.blackList.lines.isEmpty());
    EXPECT_EQ(w.listModel().rowCount(), 3);
    QStringList corpus;
    ASSERT_TRUE(crypto::loadEncryptedList(
        *t, corpus, t->configPath() + QString::fromUtf16(spam::kGoodCorpusFile)));
    EXPECT_EQ(corpus.size(), 1);

    // Three messages as spam: asked with the count; No changes nothing.
    w.list()->selectAll();
    t.prompter.answer(false);
    w.markSelectedMessages(true);
    EXPECT_TRUE(t.prompter.log.last().contains(u"mark as Spam the 3 selected messages"_s));
    EXPECT_EQ(w.listModel().rowCount(), 3);
    t.prompter.answer(true);
    w.markSelectedMessages(true);
    EXPECT_EQ(w.listModel().rowCount(), 0);
    EXPECT_EQ(QDir(store::getLocalSpecialFolder(*t, u"Spam"_s))
                  .entryList({u"*.msg"_s}, QDir::Files)
                  .size(),
              3);
    ASSERT_TRUE(crypto::loadEncryptedList(
        *t, corpus, t->configPath() + QString::fromUtf16(spam::kBadCorpusFile)));
    EXPECT_EQ(corpus.size(), 3);
    // Off the white list, not onto the black list.
    EXPECT_TRUE(t->lists.whiteList.lines.isEmpty())
        << t->lists.whiteList.lines.join(u',').toStdString();
    EXPECT_TRUE(t->lists.blackList.lines.isEmpty());
    // Both corpora now exist: the filter is loaded and knows the words.
    EXPECT_TRUE(t->spamFilter.isLoaded());
    t.prompter.answer(true);
    w.close();
}

} // namespace
