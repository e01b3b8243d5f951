// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/SettingsLists.h"

#include "crypto/EncryptedFiles.h"
#include "platform/FileIo.h"
#include "support/TestContext.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

TEST(SettingsLists, OnlyChangedListsAreWrittenAndSingleMessagePermissionsExpire) {
    test::TestContext t;
    // Has to come first: without a main password saveEncryptedList writes nothing and returns
    // false.
    t->setMainPassword(u"pw"_s);
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"old@white.org"_s}, t.path(u"b0.ini"_s)));
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"old@black.org"_s}, t.path(u"b1.ini"_s)));
    config::loadSharedLists(*t);
    EXPECT_EQ(t->lists.whiteList.lines, QStringList{u"old@white.org"_s});
    EXPECT_TRUE(t->lists.spamWords.isEmpty()); // missing file: empty list

    // The raw bytes from before the unmarked change. Comparing them afterwards shows that b1.ini
    // was left alone.
    const QByteArray blackBefore = *platform::readWholeFile(t.path(u"b1.ini"_s));
    // add() marks the list as changed, which is what saveChangedLists goes by. Appending to lines
    // directly, as in the next statement, sets no mark.
    t->lists.whiteList.add(u"@friends.org"_s);
    t->lists.blackList.lines.append(u"unmarked change"_s); // no mark: not written
    // An entry ending in .msg is good for this run only and is left out on saving, while the
    // address added next is kept.
    t->lists.imageAllowList.add(u"abcdef.msg"_s);
    t->lists.imageAllowList.add(u"news@shop.org"_s);
    // Two lists are written here and 0 is still expected, so the result is not the number of lists
    // written.
    EXPECT_EQ(config::saveChangedLists(*t), 0);

    QStringList white, black, images;
    ASSERT_TRUE(crypto::loadEncryptedList(*t, white, t.path(u"b0.ini"_s)));
    EXPECT_EQ(white, (QStringList{u"old@white.org"_s, u"@friends.org"_s}));
    EXPECT_EQ(*platform::readWholeFile(t.path(u"b1.ini"_s)), blackBefore);
    ASSERT_TRUE(crypto::loadEncryptedList(*t, images, t.path(u"b2.ini"_s)));
    EXPECT_EQ(images, QStringList{u"news@shop.org"_s});

    // A list emptied during the run removes its file.
    t->lists.imageAllowList.removeAll(u"news@shop.org"_s);
    // The extension counts in capitals too. With this entry dropped nothing is left to store, so
    // b2.ini is removed.
    t->lists.imageAllowList.add(u"only-this-run.MSG"_s);
    EXPECT_EQ(config::saveChangedLists(*t), 0);
    EXPECT_FALSE(QFile::exists(t.path(u"b2.ini"_s)));
}

TEST(SettingsLists, TreeExpansionRoundTrip) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    // Nothing has been saved yet: a missing b5.ini gives an empty vector, not an error.
    EXPECT_TRUE(config::loadTreeViewStatus(*t).empty());
    const std::vector<bool> state = {true, false, false, true, true};
    ASSERT_TRUE(config::saveTreeViewStatus(*t, state));
    QStringList lines;
    ASSERT_TRUE(crypto::loadEncryptedList(*t, lines, t.path(u"b5.ini"_s)));
    // One line for each node in the order of the vector, "1" for true and "0" for false.
    EXPECT_EQ(lines, (QStringList{u"1"_s, u"0"_s, u"0"_s, u"1"_s, u"1"_s}));
    EXPECT_EQ(config::loadTreeViewStatus(*t), state);
}
