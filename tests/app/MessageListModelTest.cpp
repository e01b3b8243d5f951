// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/MessageListModel.h"

#include "display/MessageListSort.h"
#include "store/FolderCache.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using display::MessageListModel;

namespace {

// Sorting and sizes are checked under a decimal-comma locale.
struct GermanLocale {
    // A default-constructed QLocale copies the locale in force at that moment. The member is built
    // before the constructor body runs, so it holds the earlier default, and the destructor hands
    // that back to the tests that follow.
    QLocale saved;
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(saved); }
};

// Builds a record in memory only. Both dates get the same text, and the state mark defaults to 'S'
// (read); callers pass 'U' where the row must count as unread.
store::MessageRecord info(const QString& subject, const QString& from, const QString& date,
                          qint64 size, const QString& to, QChar unseen = u'S') {
    store::MessageRecord i;
    i.subject = subject;
    i.from = from;
    i.date = i.copyDate = date;
    i.size = size;
    i.recipient = to;
    i.unseen = unseen;
    i.result = true;
    return i;
}

// Reads through index() and data() for the model's current rows, so the result reflects the sort
// order and leaves out the rows a filter hides.
QStringList column(const MessageListModel& m, int col, int role = Qt::DisplayRole) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.append(m.index(r, col).data(role).toString());
    return out;
}

// Each test runs on its own context and mail folder. The folder path ends in a slash, so add() and
// the tests append file names to it directly.
struct MessageListFolder : ::testing::Test {
    test::TestContext t;
    QString folder;
    void SetUp() override {
        t->setMainPassword(u"list password"_s);
        store::ensureSpecialFolders(*t);
        folder = store::getLocalFoldersRoot(*t) + u"me@example.org/"_s;
        // QFile creates a missing file but not a missing directory, so without this step every
        // open in add() would fail.
        QDir().mkpath(folder);
    }
    // A message pair written without touching the folder cache, as an older client left it.
    QString add(const QString& name, const store::MessageRecord& i, qint64 bytes = 100) {
        // The file holds exactly `bytes` characters whatever size the record states, which lets a
        // test tell the two sizes apart. It is closed before the record is written, so its full
        // length is on disk by then.
        const QString path = folder + name + u".msg"_s;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        f.close();
        EXPECT_TRUE(store::writeInfo(*t, path, i, 0, 0));
        return path;
    }
    // The number is padded to four digits, so n = 499 gives "m0499". The names stay unique and a
    // test can work out the name of the last one.
    void addRead(int count, QChar unseen) {
        for (int n = 0; n < count; ++n)
            add(u"m%1"_s.arg(n, 4, 10, QChar(u'0')),
                info(u"Subject %1"_s.arg(n), u"a@b.c"_s, u"2024/01/01 00:00"_s, 10, u"me"_s,
                     unseen));
    }
};

} // namespace

// The text is put together in a fixed order: the count, the note on a canceled download, then the
// unread sentence. The unread sentence is left out when nothing is unread, and also for a single
// message even if that one is unread, as the case 1, 1 shows.
TEST(MessageListCount, SentencesForEveryCount) {
    struct Case {
        int n, u;
        bool aborted;
        QString text;
    };
    // The note starts with a space because it follows the full stop of the count sentence
    // directly.
    const QString a =
        u" (Not all messages were downloaded because the user canceled the retrieval)"_s;
    for (const Case& c : {
             Case{0, 0, false, u"This folder has no messages."_s},
             Case{0, 0, true, u"This folder has no messages."_s + a},
             Case{1, 1, false, u"This folder has one message."_s},
             Case{1, 0, true, u"This folder has one message."_s + a},
             Case{2, 0, false, u"This folder has 2 messages."_s},
             Case{7, 1, false, u"This folder has 7 messages. One message is unread."_s},
             Case{1234, 56, false, u"This folder has 1234 messages. 56 messages are unread."_s},
             Case{9, 3, true, u"This folder has 9 messages."_s + a + u" 3 messages are unread."_s},
         })
        EXPECT_EQ(MessageListModel::showMessageCount(c.n, c.u, c.aborted), c.text)
            << c.n << " " << c.u;
}

// The sort direction is the view header's indicator: captions stay plain whatever the sort.
TEST(MessageListCaptions, CaptionsCarryNoSortMark) {
    MessageListModel m;
    const QStringList plain = {u"Subject"_s, u"From"_s, u"Date (yyyy/mm/dd)"_s, u"Size (KB)"_s,
                               u"To"_s};
    // The pairs include column 5, which has no caption of its own, and order 0. Both must be
    // accepted and reported back by the getters just like the ordinary values, while the five
    // captions stay the same.
    for (const auto& [col, order] : {std::pair{2, 2}, {0, 1}, {4, 2}, {5, 1}, {3, 0}}) {
        m.setListCaptions(col, order);
        QStringList got;
        for (int c = 0; c < m.columnCount(); ++c)
            got.append(m.headerData(c, Qt::Horizontal).toString());
        EXPECT_EQ(got, plain) << col << " " << order;
        EXPECT_EQ(m.captionSortCol(), col);
        EXPECT_EQ(m.captionSortOrder(), order);
    }
}

TEST(MessageListSort, EveryKeyInBothOrders) {
    GermanLocale german;
    // Subjects double as row names. "_x" checks that case is ignored by folding to upper case
    // ('_' sorts after the letters); the sizes 9,50 / 10,00 / 100,00 are in text order
    // "10,00" < "100,00" < "9,50" but must sort as numbers.
    const std::vector<display::MessageListRow> rows = {
        {info(u"apple"_s, u"Zed <zed@x.org>"_s, u"2024/01/02 10:00"_s, 10240, u"bob@y.org"_s),
         u"/f/1.msg"_s},
        {info(u"Banana"_s, u"alice <Alice@x.org>"_s, u"2024/01/01 09:00"_s, 9728,
              u"Carl <carl@y.org>"_s),
         u"/f/2.msg"_s},
        {info(u"_x"_s, u"mike@x.org"_s, u"2024/01/03 08:00"_s, 102400, u"Al <al@y.org>"_s),
         u"/f/3.msg"_s},
        {info(u"cherry"_s, u"Bea <bea@x.org>"_s, u"2024/01/01 23:59"_s, 512, u"zoe@y.org"_s),
         u"/f/4.msg"_s},
    };
    // Only the ascending order is written down. The descending one is its exact reverse, which is
    // right only because no two of these rows share a key in any column; rows with equal keys need
    // a test of their own.
    struct Case {
        int sortCol;
        QStringList ascending;
    };
    for (const Case& c : {
             Case{0, {u"apple"_s, u"Banana"_s, u"cherry"_s, u"_x"_s}},
             Case{1, {u"Banana"_s, u"cherry"_s, u"_x"_s, u"apple"_s}},
             Case{2, {u"Banana"_s, u"cherry"_s, u"apple"_s, u"_x"_s}},
             Case{3, {u"cherry"_s, u"Banana"_s, u"apple"_s, u"_x"_s}},
             Case{4, {u"_x"_s, u"apple"_s, u"Banana"_s, u"cherry"_s}},
             Case{5, {u"Banana"_s, u"cherry"_s, u"apple"_s, u"_x"_s}},
         }) {
        // 1 sorts ascending and 2 descending. Each pass starts with a fresh model, so the result
        // cannot depend on the order an earlier sort left behind.
        for (int sortOrder : {1, 2}) {
            MessageListModel m;
            m.setRows(rows);
            m.sortBy(c.sortCol, sortOrder);
            QStringList expected = c.ascending;
            if (sortOrder == 2)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(column(m, MessageListModel::SubjectColumn), expected)
                << "SortCol " << c.sortCol << " SortOrder " << sortOrder;
        }
    }
    MessageListModel m;
    m.setRows(rows);
    // Sizes are shown in units of 1024 bytes with two decimals: 10240 gives 10,00, 9728 gives 9,50
    // and 512 gives 0,50. The rows come out as they were set, since this model has not been sorted
    // yet.
    EXPECT_EQ(column(m, MessageListModel::SizeColumn),
              (QStringList{u"10,00"_s, u"9,50"_s, u"100,00"_s, u"0,50"_s}));
    // Order 0 and column -1 both mean no sorting: the rows keep the order in which setRows
    // received them.
    for (const auto& [sortCol, sortOrder] : {std::pair{2, 0}, std::pair{-1, 2}}) {
        m.sortBy(sortCol, sortOrder);
        EXPECT_EQ(column(m, MessageListModel::SubjectColumn),
                  (QStringList{u"apple"_s, u"Banana"_s, u"_x"_s, u"cherry"_s}));
    }
}

// Rows a and c share a minute, and a stays ahead of c in both directions. Descending is therefore
// not the ascending list turned round: reversing d, a, c, b would give b, c, a, d, but b, a, c, d
// is expected. Sorting ascending and then reversing the rows would break this.
TEST(MessageListSort, EqualKeysStayTogetherInTheirOrder) {
    const QString minute = u"2024/05/06 07:08"_s;
    const std::vector<display::MessageListRow> rows = {
        {info(u"a"_s, {}, minute, 1, {}), u"1"_s},
        {info(u"b"_s, {}, u"2024/05/06 07:09"_s, 1, {}), u"2"_s},
        {info(u"c"_s, {}, minute, 1, {}), u"3"_s},
        {info(u"d"_s, {}, u"2024/05/06 07:07"_s, 1, {}), u"4"_s}};
    for (const auto& [sortOrder, expected] :
         {std::pair{1, QStringList{u"d"_s, u"a"_s, u"c"_s, u"b"_s}},
          std::pair{2, QStringList{u"b"_s, u"a"_s, u"c"_s, u"d"_s}}}) {
        MessageListModel m;
        m.setRows(rows);
        m.sortBy(2, sortOrder);
        EXPECT_EQ(column(m, MessageListModel::SubjectColumn), expected) << sortOrder;
    }
}

// The key is the date followed by both bare addresses in lower case, the smaller first and without
// a separator. A message from Zed to Alice and one from Alice to Zed in the same minute thus get
// the same key and sort next to each other. The last case shows that an address without its
// closing bracket is still found, and that an empty recipient adds nothing.
TEST(MessageListSort, ConversationKeyJoinsTheAddressesSmallerFirst) {
    struct Case {
        QString from, to, key;
    };
    for (const Case& c : {
             Case{u"Zed <Zed@X.org>"_s, u"alice@y.org"_s,
                  u"2024/01/01 00:00alice@y.orgzed@x.org"_s},
             Case{u"ann@x.org"_s, u"Bob <BOB@y.org>"_s, u"2024/01/01 00:00ann@x.orgbob@y.org"_s},
             Case{u"\"Odd\" <odd@x.org"_s, u""_s, u"2024/01/01 00:00odd@x.org"_s},
         })
        EXPECT_EQ(display::conversationKey(info({}, c.from, u"2024/01/01 00:00"_s, 0, c.to)), c.key)
            << c.from.toStdString();
}

// The status role joins the state mark and the row's address into one string, so 'U' and
// "/mail/a.msg" give "U/mail/a.msg". Code that reads the role has to split off the first character
// to get the address.
TEST(MessageListRows, UnreadRowsAreMarkedAndCarryTheirAddress) {
    MessageListModel m;
    m.setRows({{info(u"new"_s, {}, {}, 0, {}, u'U'), u"/mail/a.msg"_s, false},
               {info(u"old"_s, {}, {}, 0, {}, u'S'), u"4711"_s, true}});
    // Both indexes are taken before the row is marked and read again afterwards, which works as
    // long as marking changes a row in place and does not move it.
    const QModelIndex unread = m.index(0, MessageListModel::DateColumn);
    const QModelIndex read = m.index(1, MessageListModel::DateColumn);
    EXPECT_TRUE(unread.data(MessageListModel::UnreadRole).toBool());
    EXPECT_FALSE(read.data(MessageListModel::UnreadRole).toBool());
    EXPECT_EQ(unread.data(MessageListModel::StatusAddressRole).toString(), u"U/mail/a.msg"_s);
    EXPECT_EQ(read.data(MessageListModel::StatusAddressRole).toString(), u"S4711"_s);
    EXPECT_EQ(unread.data(MessageListModel::ImageIndexRole).toInt(), 4);
    EXPECT_EQ(read.data(MessageListModel::ImageIndexRole).toInt(), 5);

    // The return value says whether the row changed, so marking the same row a second time gives
    // false. Only the mark in front of the address turns from U to S.
    EXPECT_TRUE(m.markRowRead(0));
    EXPECT_FALSE(m.markRowRead(0));
    EXPECT_EQ(unread.data(MessageListModel::StatusAddressRole).toString(), u"S/mail/a.msg"_s);
    EXPECT_FALSE(unread.data(MessageListModel::UnreadRole).toBool());
}

// The direction characters U+202E and U+2066 are dropped, while the line break and the tab each
// become one space. With U+202E left in, the text after it would be drawn right to left and
// "gpj.exe" would read as "exe.jpg".
TEST(MessageListRows, SenderTextsShowOnOneLineInTheirOwnOrder) {
    MessageListModel m;
    m.setRows({{info(u"Invoice\u202Egpj.exe\nsecond line"_s, u"Ann\u2066 <a@example.org>"_s, {}, 0,
                     u"b@example.org\t(c)"_s),
                u"/mail/a.msg"_s, false}});
    EXPECT_EQ(column(m, MessageListModel::SubjectColumn),
              QStringList{u"Invoicegpj.exe second line"_s});
    EXPECT_EQ(column(m, MessageListModel::FromColumn), QStringList{u"Ann <a@example.org>"_s});
    EXPECT_EQ(column(m, MessageListModel::ToColumn), QStringList{u"b@example.org (c)"_s});
}

TEST_F(MessageListFolder, FillsFromTheFolderAndCountsUnread) {
    GermanLocale german;
    MessageListModel m;
    // A folder that is not there is an ordinary answer, not a failure: exists is false and the
    // list stays empty.
    const auto missing = m.showOfflineMessages(*t, folder + u"gone"_s);
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(m.rowCount(), 0);

    // The record says size 0 but the message file has 9728 bytes. The Size column is later
    // expected to show 9,50, so the figure has to come from the file and not from the record.
    const QString a =
        add(u"20240101000000111"_s,
            info(u"Hi"_s, u"A <a@x.org>"_s, u"2024/01/01 00:00"_s, 0, u"me"_s, u'U'), 9728);
    add(u"20240102000000111"_s, info(u"Yo"_s, u"B"_s, u"2024/01/02 00:00"_s, 0, u"me"_s, u'S'));
    add(u"20240103000000111"_s, info(u"Ho"_s, u"C"_s, u"2024/01/03 00:00"_s, 0, u"me"_s, u'U'));
    // A cancel request left over from earlier work must not cut the listing short. Filling the
    // list clears the request, and all three messages are still counted.
    t->cancel.request();
    const auto listing = m.showOfflineMessages(*t, folder);
    EXPECT_TRUE(listing.exists);
    EXPECT_EQ(listing.total, 3);
    EXPECT_EQ(listing.unread, 2);
    EXPECT_EQ(m.unreadCount(), 2);
    EXPECT_FALSE(t->cancel.isRequested());
    // add() never touches the cache, so its presence here shows that the listing itself wrote it.
    EXPECT_TRUE(QFileInfo::exists(folder + QString::fromUtf16(store::kFolderCacheFile)));
    // rowOfAddress gives -1 for an address it does not know, so the test stops here before such a
    // row could be used for an index.
    const int row = m.rowOfAddress(a);
    ASSERT_GE(row, 0);
    EXPECT_EQ(m.index(row, MessageListModel::ToColumn)
                  .data(MessageListModel::StatusAddressRole)
                  .toString(),
              u"U"_s + a);
    EXPECT_EQ(m.index(row, MessageListModel::SizeColumn).data().toString(), u"9,50"_s);
    EXPECT_EQ(m.index(row, MessageListModel::FromColumn).data().toString(), u"A <a@x.org>"_s);

    // Only the message file is deleted; its record stays behind. The check must still drop the
    // row, and it returns the addresses it dropped.
    QFile::remove(a);
    EXPECT_EQ(m.checkLVHeaders(*t, a), QStringList{a});
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.rowOfAddress(a), -1);
}

TEST_F(MessageListFolder, MarkAllReadWritesTheCacheFileOnce) {
    addRead(500, u'U');
    MessageListModel m;
    // The first listing writes the cache file itself. It has to finish before the watch is set up,
    // or its write would be counted along with the one from markAllRead.
    ASSERT_EQ(m.showOfflineMessages(*t, folder).unread, 500);

    // Every completed write of the cache file (an atomic rename or a direct write).
    const int watcher = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watcher, 0);
    // The watch is on the folder and not on the cache file, because a rename puts a new file in
    // place of the old one and a watch on the old file would miss it. If a temporary file is
    // written first, closing it is reported under its own name and is not counted.
    ASSERT_GE(
        inotify_add_watch(watcher, folder.toLocal8Bit().constData(), IN_MOVED_TO | IN_CLOSE_WRITE),
        0);
    EXPECT_EQ(m.markAllRead(*t), 500);
    int cacheWrites = 0;
    // The event records are read in place through a cast pointer, so the buffer needs the
    // alignment of the event type.
    alignas(inotify_event) char buffer[64 * 1024];
    // The descriptor does not block, so read() returns -1 once the queue is empty and the loop
    // ends instead of waiting for further events.
    for (ssize_t got; (got = read(watcher, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // An event without a name has len 0, and then there is no name to compare.
            if (e->len &&
                QString::fromLocal8Bit(e->name) == QString::fromUtf16(store::kFolderCacheFile))
                ++cacheWrites;
            // Records vary in length: the name, padding included, follows the fixed header and
            // takes len bytes. Stepping by the header alone would land in the middle of a name.
            p += sizeof(inotify_event) + e->len;
        }
    }
    close(watcher);
    EXPECT_EQ(cacheWrites, 1);
    EXPECT_EQ(m.unreadCount(), 0);

    // A new run reads the cache file and the records: all read.
    t.restart();
    t->setMainPassword(u"list password"_s);
    MessageListModel again;
    EXPECT_EQ(again.showOfflineMessages(*t, folder).unread, 0);
    // addRead(500) numbers the files from 0 to 499, so this is the last one. Reading its record
    // directly shows that the mark reached the record on disk and not just the cache.
    EXPECT_EQ(store::readInfoFromFile(*t, folder + u"m0499.inf"_s).unseen, u'S');
}

// Unlike the text filter, the unread switch changes the total as well: with two read and two
// unread messages the total is 2 while it is on and 4 after it is off. The first case has nothing
// unread and must give an empty list.
TEST_F(MessageListFolder, OnlyUnreadFilterAndBack) {
    struct Case {
        int read, unread;
    };
    for (const Case& c : {Case{3, 0}, Case{2, 2}}) {
        // Both cases use the fixture's one folder. Without emptying it, the three read messages of
        // the first case would be counted in the second.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        addRead(c.read, u'S');
        for (int n = 0; n < c.unread; ++n)
            add(u"u%1"_s.arg(n), info(u"new"_s, {}, {}, 0, {}, u'U'));
        MessageListModel m;
        m.showOfflineMessages(*t, folder);
        const auto on = m.showOnlyUnreadMessages(*t, true);
        EXPECT_TRUE(m.showOnlyUnread());
        EXPECT_EQ(on.total, c.unread);
        EXPECT_EQ(m.rowCount(), c.unread);
        EXPECT_EQ(m.unreadCount(), c.unread);
        const auto off = m.showOnlyUnreadMessages(*t, false);
        EXPECT_FALSE(m.showOnlyUnread());
        EXPECT_EQ(off.total, c.read + c.unread);
        EXPECT_EQ(m.rowCount(), c.read + c.unread);
    }
}

TEST(MessageListFilter, NarrowsWidensAndKeepsTheHiddenRows) {
    MessageListModel m;
    m.setRows({{info(u"Invoice March"_s, u"Alice <alice@a.org>"_s, u"2026/03/01 10:00"_s, 1,
                     u"me"_s, u'U'),
                u"/m/1.msg"_s},
               {info(u"Lunch"_s, u"Bob <bob@b.org>"_s, u"2026/01/01 10:00"_s, 1, u"alice@a.org"_s),
                u"/m/2.msg"_s},
               {info(u"Report"_s, u"Carol <c@c.org>"_s, u"2026/02/01 10:00"_s, 1, u"me"_s, u'U'),
                u"/m/3.msg"_s},
               {info(u"invoice April"_s, u"Dan <d@d.org>"_s, u"2026/04/01 10:00"_s, 1, u"me"_s),
                u"/m/4.msg"_s}});
    m.sortBy(2, 1); // by date, oldest first
    const QStringList all = column(m, MessageListModel::SubjectColumn);
    ASSERT_EQ(all, (QStringList{u"Lunch"_s, u"Report"_s, u"Invoice March"_s, u"invoice April"_s}));

    // The steps run on one model, each filter replacing the one before. Going from "invoice" to
    // "invoice a" narrows the list, and going from "zzz" to blanks brings back all four rows, so
    // hidden rows must be kept along with their place in the sort order.
    const struct {
        QString text;
        QStringList shown;
    } steps[] = {
        {u"ALICE"_s, {u"Lunch"_s, u"Invoice March"_s}}, // sender or recipient, any case
        {u"alice@a"_s, {u"Lunch"_s, u"Invoice March"_s}},
        {u"invoice"_s, {u"Invoice March"_s, u"invoice April"_s}}, // subject
        {u"invoice a"_s, {u"invoice April"_s}},
        {u"zzz"_s, {}},
        {u"  "_s, all}, // blank: every row, in the sorted order
    };
    for (const auto& s : steps) {
        m.setFilter(s.text);
        EXPECT_EQ(column(m, MessageListModel::SubjectColumn), s.shown) << s.text.toStdString();
        EXPECT_EQ(m.totalCount(), 4);
    }

    // Hidden rows still count as unread and go when their message goes.
    m.setFilter(u"lunch"_s);
    EXPECT_EQ(m.rowCount(), 1);
    // The two unread rows, Report and Invoice March, are both hidden by the filter at this point;
    // the one row shown is read.
    EXPECT_EQ(m.unreadCount(), 2);
    // One of these addresses is hidden and the other is the only row shown. Both count as removed,
    // which leaves nothing to show until the filter is cleared.
    EXPECT_EQ(m.removeAddresses({u"/m/3.msg"_s, u"/m/2.msg"_s}), 2);
    EXPECT_EQ(m.rowCount(), 0);
    m.setFilter(QString());
    EXPECT_EQ(column(m, MessageListModel::SubjectColumn),
              (QStringList{u"Invoice March"_s, u"invoice April"_s}));

    // A new fill keeps the filter.
    m.setFilter(u"dan"_s);
    m.setRows({{info(u"x"_s, u"Dan <d@d.org>"_s, {}, 1, u"me"_s), u"/m/5.msg"_s},
               {info(u"y"_s, u"Eve <e@e.org>"_s, {}, 1, u"me"_s), u"/m/6.msg"_s}});
    // Only the sender of x matches "dan". The row y is held back but still counts in the total.
    EXPECT_EQ(column(m, MessageListModel::SubjectColumn), QStringList{u"x"_s});
    EXPECT_EQ(m.totalCount(), 2);
}
