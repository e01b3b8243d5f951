// SPDX-License-Identifier: GPL-3.0-or-later
// "Mark as Spam" and "Mark as Not Spam" on a local folder: the corpora, the lists and where the
// messages go.
#include "app/ui/MainWindow.h"
#include "app/ui/PossibleSpamBar.h"
#include "crypto/EncryptedFiles.h"
#include "display/MessageListModel.h"
#include "mime/MailMessage.h"
#include "spam/BayesFilter.h"
#include "spam/SpamRules.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QPushButton>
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

// Possible spam is marked in the list; the strip under it decides in one click either way, and
// the decision takes the mark away for good.
TEST(SpamTraining, PossibleSpamIsDecidedInOneClick) {
    test::TestContext t;
    t.prompter.answer(u"pw"_s);
    app::ui::MainWindow w(*t);
    ASSERT_TRUE(w.startUp());
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    store3(t, archive);
    const QStringList files = QDir(archive).entryList({u"*.msg"_s}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3);
    t->possibleSpam.add(archive + files[0]);
    t->possibleSpam.add(archive + files[1]);
    w.show();
    ASSERT_TRUE(w.chooseFolder({u"Local Folders"_s, u"Archive"_s}));
    const auto& model = w.listModel();
    const auto rowOf = [&](const QString& name) { return model.rowOfAddress(archive + name); };
    const auto marked = [&](const QString& name) {
        return model.index(rowOf(name), 0)
            .data(display::MessageListModel::PossibleSpamRole)
            .toBool();
    };
    EXPECT_TRUE(marked(files[0]));
    EXPECT_TRUE(marked(files[1]));
    EXPECT_FALSE(marked(files[2]));
    auto* bar = w.findChild<app::ui::PossibleSpamBar*>(u"possibleSpamBar"_s);
    ASSERT_TRUE(bar);
    w.list()->selectRow(rowOf(files[2]));
    EXPECT_FALSE(bar->isVisibleTo(&w));
    w.list()->selectRow(rowOf(files[0]));
    ASSERT_TRUE(bar->isVisibleTo(&w));

    // Not spam: the message stays, unmarked, its sender trusted; the mark is gone on disk too.
    bar->findChild<QPushButton*>(u"possibleSpamNo"_s)->click();
    ASSERT_GE(rowOf(files[0]), 0);
    EXPECT_FALSE(marked(files[0]));
    EXPECT_FALSE(bar->isVisibleTo(&w));
    EXPECT_EQ(t->lists.whiteList.lines.size(), 1);
    store::PossibleSpamMarks onDisk;
    onDisk.load(*t);
    EXPECT_FALSE(onDisk.contains(files[0]));
    EXPECT_TRUE(onDisk.contains(files[1]));

    // Spam: it goes to the Spam folder, unmarked.
    w.list()->selectRow(rowOf(files[1]));
    ASSERT_TRUE(bar->isVisibleTo(&w));
    bar->findChild<QPushButton*>(u"possibleSpamYes"_s)->click();
    EXPECT_LT(rowOf(files[1]), 0);
    EXPECT_TRUE(QFile::exists(store::getLocalSpecialFolder(*t, u"Spam"_s) + files[1]));
    onDisk.load(*t);
    EXPECT_TRUE(onDisk.isEmpty());
    t.prompter.answer(true);
    w.close();
}

} // namespace
