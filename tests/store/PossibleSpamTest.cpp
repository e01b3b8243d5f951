// SPDX-License-Identifier: GPL-3.0-or-later
// The marks of possible spam: kept by file name, encrypted on disk, written whole.
#include "store/PossibleSpam.h"
#include "support/TestContext.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(PossibleSpam, MarksFollowTheFileNameAndAreKeptEncrypted) {
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    store::PossibleSpamMarks marks;
    marks.add(u"/data/Local/Inbox/20261214101010123.msg"_s);
    marks.add(u"4711ABCDEF.msg"_s);
    // The same message after a move to another folder.
    EXPECT_TRUE(marks.contains(u"/data/Local/Archive/20261214101010123.msg"_s));
    EXPECT_FALSE(marks.contains(u"/data/Local/Inbox/20261214101010124.msg"_s));
    ASSERT_TRUE(marks.save(*t));
    QFile file(t->configPath() + QString::fromUtf16(store::kPossibleSpamFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("20261214101010123"));
    EXPECT_FALSE(
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
            .contains(u"20261214101010123"_s));

    store::PossibleSpamMarks reread;
    reread.load(*t);
    EXPECT_EQ(reread.size(), 2);
    EXPECT_TRUE(reread.remove(u"/elsewhere/4711ABCDEF.msg"_s));
    EXPECT_FALSE(reread.remove(u"4711ABCDEF.msg"_s));
    // The last mark gone, so is the file.
    EXPECT_TRUE(reread.remove(u"20261214101010123.msg"_s));
    ASSERT_TRUE(reread.save(*t));
    EXPECT_FALSE(file.exists());
    // Another password cannot read them: no marks rather than garbage.
    marks.save(*t);
    t->setMainPassword(u"other"_s);
    reread.load(*t);
    EXPECT_TRUE(reread.isEmpty());
}

} // namespace
