// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/MessageStore.h"

#include "crypto/EncryptedFiles.h"
#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "store/FolderCache.h"
#include "store/LocalFolders.h"
#include "store/MessageNames.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using mime::MailMessage;
using store::StoreResult;

namespace {

// Builds a message with fixed content and a fixed date, so that tests can compare record lines
// literally. An empty recipient leaves the To field unset.
MailMessage simpleMessage(const QString& subject, const QString& to = u"Bob <bob@example.org>"_s) {
    MailMessage m;
    m.setFrom(u"Alice <alice@example.org>"_s);
    if (!to.isEmpty())
        m.setTo({to});
    m.setCc({u"carol@example.org"_s, u"Dan <dan@example.org>"_s});
    m.setSubject(subject);
    m.setDate(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    m.setBodyLines({u"Hello"_s});
    return m;
}

// Gives each test a fresh context with a password, the special folders and one account folder.
// Messages are stored through store(), and recordLines() shows what was written beside them.
struct StoreFixture : ::testing::Test {
    test::TestContext t;
    QString inbox;
    void SetUp() override {
        t->setMainPassword(u"store password"_s);
        store::ensureSpecialFolders(*t);
        inbox = store::getLocalFoldersRoot(*t) + u"me@example.org/"_s;
        QDir().mkpath(inbox);
    }
    // Takes the message by value, so the caller's copy stays available for comparison. The path of
    // the stored file is returned, and any storedPath the caller had set in the options is
    // replaced.
    QString store(MailMessage m, store::StoreOptions o = {}) {
        QString path;
        o.storedPath = &path;
        EXPECT_EQ(store::storeMessage(*t, inbox, m, o), StoreResult::Stored);
        return path;
    }
    // Reads the record belonging to a .msg path. The replacement works on a copy, because
    // QString::replace changes the string it is called on.
    QStringList recordLines(const QString& messagePath) {
        QStringList lines;
        EXPECT_TRUE(crypto::loadEncryptedList(*t, lines,
                                              QString(messagePath).replace(u".msg"_s, u".inf"_s)));
        return lines;
    }
};

} // namespace

// A name counts as formed from a date when it begins with 14 digits that make a valid date and
// time and enough characters follow: 17 digits in total are refused, 18 accepted. Month 13 and
// hour 25 fail the date check, and a closing "S" is allowed.
TEST(MessageNames, BaseNamesAndTheDateFormedTest) {
    const QString name = store::makeMessageBaseName(QDateTime(QDate(2026, 12, 13), QTime(9, 8, 7)));
    // The 14 digits of date and time are followed by five more characters.
    EXPECT_EQ(name.size(), 19);
    EXPECT_TRUE(name.startsWith(u"20261213090807"_s));
    struct Case {
        QString name;
        bool dateFormed;
    };
    for (const Case& c :
         {Case{name, true}, Case{u"202612130908071234"_s, true},
          Case{u"20261213090807123"_s, false}, Case{u"20261313090807123456"_s, false},
          Case{u"20261213250807123456"_s, false}, Case{u"2026121309080712345S"_s, true},
          Case{u"17K123Q456"_s, false}})
        EXPECT_EQ(store::isDateFormedName(c.name), c.dateFormed) << c.name.toStdString();
}

// Pins the record's layout, one field per line in a fixed order, which other tests here and the
// reading code address by index. A change of order would misread existing records.
TEST_F(StoreFixture, StoredMessageAndRecordMatchTheMessage) {
    const MailMessage m = simpleMessage(u"Grüße"_s);
    const QString path = store(m);
    ASSERT_TRUE(store::isDateFormedName(QFileInfo(path).completeBaseName()));

    MailMessage back;
    ASSERT_TRUE(store::loadMessageFile(*t, path, back));
    EXPECT_EQ(back.saveToBytes(), m.saveToBytes());
    // The body text must not appear in the file as it lies on disk.
    EXPECT_EQ(platform::readWholeFile(path)->indexOf("Hello"), -1);

    const QStringList lines = recordLines(path);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], u"Grüße"_s);
    EXPECT_EQ(lines[1], u"Alice <alice@example.org>"_s);
    // The recipient is reduced to the bare address, while the sender line above keeps the display
    // name.
    EXPECT_EQ(lines[2], u"bob@example.org"_s);
    EXPECT_TRUE(lines[3].contains(u"carol@example.org"_s));
    EXPECT_EQ(lines[4], u"0"_s);
    EXPECT_EQ(lines[5], u"U"_s);
    // Record dates stop at the minute; the 7 seconds of the message's date are dropped.
    EXPECT_EQ(lines[6], u"2026/03/04 05:06"_s);
    EXPECT_EQ(lines[7], u"u"_s);
    // The last line is the copy date. It depends on the time of the run, so only its validity is
    // checked.
    EXPECT_TRUE(store::parseRecordDate(lines[8]).isValid());

    const auto rows = store::listFolder(*t, inbox);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].subject, u"Grüße"_s);
    // The listed size is that of the file on disk, not of the message text.
    EXPECT_EQ(rows[0].size, QFileInfo(path).size());
    EXPECT_TRUE(QFile::exists(inbox + u"QVKCACHE.DB"_s));
}

// Storing under a name already in use has two outcomes: the same content is reported as a
// duplicate and adds nothing, while different content is stored under a longer name that begins
// with the requested one.
TEST_F(StoreFixture, DuplicatesAreRecognisedByContentAndNamesNeverCollide) {
    const MailMessage m = simpleMessage(u"once"_s);
    store::StoreOptions o;
    o.baseName = u"20260304050607123450"_s;
    const QString first = store(m, o);
    // The message is const, and storeMessage is given a copy it may change.
    MailMessage again = m;
    EXPECT_EQ(store::storeMessage(*t, inbox, again, o), StoreResult::Duplicate);
    const QString second = store(simpleMessage(u"other text, same second"_s), o);
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(second).completeBaseName().startsWith(o.baseName));
    EXPECT_EQ(store::listFolder(*t, inbox).size(), 2u);

    // Two names made in the same second differ: other tick digits, or one second later.
    const QString a = store::newMessageBaseName(inbox);
    // The returned name includes the folder. Creating an empty file under it takes the name, so
    // the next call has to find another.
    QFile(a + u".msg"_s).open(QIODevice::WriteOnly);
    const QString b = store::newMessageBaseName(inbox);
    EXPECT_NE(a, b);
    // Only the file name holds the date, so the folder is cut off before comparing the seconds.
    const qint64 apart = store::dateOfDateFormedName(QFileInfo(a).fileName())
                             .secsTo(store::dateOfDateFormedName(QFileInfo(b).fileName()));
    EXPECT_TRUE(apart == 0 || apart == 1) << apart;
}

// Records may have fewer lines than the full nine. Missing fields get defaults, and a missing date
// is taken from the file name if that was formed from one.
TEST_F(StoreFixture, RecordsWithMissingLinesAndDatesFromNames) {
    const QString dated = inbox + u"20250102030405123450.inf"_s;
    const QString plain = inbox + u"imported-old.inf"_s;
    ASSERT_TRUE(
        crypto::saveEncryptedList(*t, {u"subj"_s, u"from"_s, u"to"_s, u"cc"_s, u"x"_s}, dated));
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"subj"_s, u"from"_s}, plain));
    const auto d = store::readInfo(*t, dated);
    EXPECT_TRUE(d.result);
    // The fifth line is "x", which is no number, so the attachment count falls back to 0.
    EXPECT_EQ(d.atacount, 0);
    // From the name 20250102030405123450 come the date and the time to the minute. With no copy
    // date in the record, that field takes the same value.
    EXPECT_EQ(d.date, u"2025/01/02 03:04"_s);
    EXPECT_EQ(d.copyDate, d.date);
    const auto p = store::readInfo(*t, plain);
    // "imported-old" holds no date, so the field stays empty rather than being invented.
    EXPECT_TRUE(p.date.isEmpty());
    EXPECT_EQ(p.from, u"from"_s);
    EXPECT_FALSE(store::readInfo(*t, inbox + u"missing.inf"_s).result);
}

// Changing the read state has to reach three places: the record, the cache in memory and the cache
// file.
TEST_F(StoreFixture, MarkSeenAndCopyDateUpdateRecordAndCache) {
    const QString path = store(simpleMessage(u"mark me"_s));
    // Loads the folder into the cache first, so that markSeen has a cached row to update.
    t->folderCache.prepareFolder(*t, inbox);
    ASSERT_TRUE(store::markSeen(*t, path, 0, 1));
    EXPECT_EQ(recordLines(path)[5], u"S"_s);
    EXPECT_EQ(store::readInfo(*t, path).unseen, u'S');
    // Returns false when the message already has the requested state, so callers can tell whether
    // anything changed.
    EXPECT_FALSE(store::markSeen(*t, path, 0, 1)) << "already read";

    // The cache file itself was written: a new run lists the change.
    t.restart();
    t->setMainPassword(u"store password"_s);
    EXPECT_EQ(store::listFolder(*t, inbox).at(0).unseen, u'S');
}

// Deleting first moves a message to the Trash and, when it is deleted there, removes it for good.
// The message and its record must travel together, and neither step may touch another message
// whose name begins the same way.
TEST_F(StoreFixture, DeleteGoesToTrashOrAwayAndKeepsTrashNamesApart) {
    const QString trash = store::getLocalSpecialFolder(*t, u"Trash"_s);
    const QString path = store(simpleMessage(u"to trash"_s));
    const QString base = QFileInfo(path).completeBaseName();
    // Trash already holds a different message of that name.
    store::StoreOptions older;
    older.baseName = base;
    MailMessage olderMessage = simpleMessage(u"older"_s);
    ASSERT_EQ(store::storeMessage(*t, trash, olderMessage, older), StoreResult::Stored);
    // Kept as raw bytes, so that even a rewrite of the older file with the same content would be
    // likely to show.
    const QByteArray olderBytes = *platform::readWholeFile(trash + base + u".msg"_s);
    t->folderCache.prepareFolder(*t, inbox);
    EXPECT_EQ(store::deleteMessage(*t, path, false, 0, true, 1), 2);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(inbox + base + u".inf"_s));
    EXPECT_TRUE(store::listFolder(*t, inbox).empty());
    EXPECT_EQ(*platform::readWholeFile(trash + base + u".msg"_s), olderBytes);
    // The pattern asks for at least one more character after the base name. It therefore matches
    // the renamed newcomer and leaves out the older message's own record.
    const auto inTrash = QDir(trash).entryList({base + u"?*.inf"_s}, QDir::Files);
    ASSERT_EQ(inTrash.size(), 1);
    const auto info = store::readInfo(*t, trash + inTrash[0]);
    EXPECT_EQ(info.subject, u"to trash"_s);
    // Moving sets the copy date to today, although the message itself is dated March 2026. The
    // cleanup of the Trash counts its days from this date.
    EXPECT_EQ(store::parseRecordDate(info.copyDate).date(), QDate::currentDate());

    EXPECT_EQ(store::deleteMessage(*t, trash + inTrash[0], true, 0, true, 1), 2);
    // Only the older message's two files remain, so the record was removed along with the message.
    EXPECT_EQ(QDir(trash).entryList({base + u"*"_s}, QDir::Files),
              (QStringList{base + u".inf"_s, base + u".msg"_s}));
    // The files are gone by now, so there is nothing to delete and the result is 0.
    EXPECT_EQ(store::deleteMessage(*t, trash + inTrash[0], true, 0, true, 1), 0);
}

// The cache only repeats what the records hold, so a damaged one is replaced from them without
// losing rows.
TEST_F(StoreFixture, CacheIsRebuiltWhenDamagedAndNeverServesAnotherFolder) {
    const QString path = store(simpleMessage(u"cached"_s));
    const QString cache = inbox + u"QVKCACHE.DB"_s;
    ASSERT_TRUE(platform::writeFileAtomically(cache, "damaged")); // decrypts to garbage
    // Without this the listing could be answered from memory and the damaged file would not be
    // read.
    t->folderCache.clear();
    auto rows = store::listFolder(*t, inbox);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].subject, u"cached"_s);

    // A message file without a record that cannot be read is not listed after a rebuild: it
    // leaves the folder, with a note.
    ASSERT_TRUE(platform::writeFileAtomically(inbox + u"20260101010101999990.msg"_s, "orphan"));
    QFile::remove(cache);
    t->folderCache.clear();
    EXPECT_EQ(store::listFolder(*t, inbox).size(), 1u);
    EXPECT_FALSE(QFile::exists(inbox + u"20260101010101999990.msg"_s));
    // The single entry belongs to the orphan, so the rebuild after the damaged cache above left no
    // note.
    EXPECT_EQ(t->errorLog.size(), 1);

    // A copy with the same name elsewhere: the other folder's cache must not answer for it.
    const QString archive = store::getLocalSpecialFolder(*t, u"Archive"_s);
    QFile::copy(path, archive + QFileInfo(path).fileName());
    store::MessageRecord other = store::readInfo(*t, path);
    other.subject = u"archived copy"_s;
    ASSERT_TRUE(store::writeInfo(*t, archive + QFileInfo(path).completeBaseName() + u".inf"_s,
                                 other, 0, 0));
    // Makes the inbox the folder listed last. Both folders hold a file of the same name, so a
    // lookup by name alone would answer "cached" instead of the archived subject.
    store::listFolder(*t, inbox);
    EXPECT_EQ(store::readInfo(*t, archive + QFileInfo(path).fileName()).subject,
              u"archived copy"_s);
}

// A record has one field per line, so a line break written raw within the subject would push every
// later field down. The state and date being read back correctly proves that they kept their
// positions.
TEST_F(StoreFixture, FieldsWithLineBreaksStayOnTheirLine) {
    MailMessage m = simpleMessage(u"line\r\nbreak\x07 and bell"_s);
    const QString path = store(m);
    EXPECT_EQ(recordLines(path).size(), 9);
    const auto rows = store::listFolder(*t, inbox);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].unseen, u'U');
    EXPECT_EQ(rows[0].date, u"2026/03/04 05:06"_s);
}

// Old spam and trash count from the day a message entered the folder (its record's copy date),
// never from the date it carries: spam often carries an old date, and arrives today.
TEST_F(StoreFixture, OldSpamAndTrashCountFromArrivalInTheirFolder) {
    const QString spam = store::getLocalSpecialFolder(*t, u"Spam"_s);
    const QString trash = store::getLocalSpecialFolder(*t, u"Trash"_s);
    // Taken once and also passed to the cleanup, so that ages are exact and do not drift while the
    // test runs.
    const QDateTime now = QDateTime::currentDateTime();
    const auto daysAgo = [&](int days) { return store::recordDate(now.addDays(-days)); };
    // The spam limit is inclusive: a copy date 20 days back is removed, one of 19 days is kept.
    t->options.DelSpamAfter = 20;
    t->options.deleteTrashAfter = 10;
    // Own writes a separate copy date, Missing cuts that line off, and SameAsDate repeats the
    // message's date. In the last two cases the record doesn't tell the arrival, and the time of
    // the files decides.
    enum Copy { Own, Missing, SameAsDate };
    struct Case {
        const char* what;
        bool inSpam;
        int messageDaysAgo; // the message's own date, also the date of its file name
        Copy copy;
        int copyDaysAgo;
        // Counts only when the record gives no arrival of its own: files 100 days old don't remove
        // a message whose copy date is yesterday.
        int filesDaysAgo; // when the message and record files were last written
        bool removed;
    };
    const Case cases[] = {
        {"spam: old arrival, old date", true, 30, Own, 21, 21, true},
        {"spam: fresh arrival, old date", true, 400, Own, 1, 1, false},
        {"spam: fresh arrival, old date, old files", true, 400, Own, 1, 100, false},
        {"spam: old arrival, new date", true, 0, Own, 20, 20, true},
        {"spam: fresh arrival, new date", true, 0, Own, 19, 19, false},
        {"spam: no copy date, old date, fresh files", true, 400, Missing, 0, 0, false},
        {"spam: no copy date, old date, old files", true, 400, Missing, 0, 25, true},
        {"spam: copy date repeats the old date, fresh files", true, 400, SameAsDate, 0, 2, false},
        {"trash: old arrival, new date", false, 0, Own, 11, 11, true},
        {"trash: fresh arrival, old date", false, 400, Own, 9, 9, false},
        {"trash: no copy date, old date, fresh files", false, 400, Missing, 0, 3, false},
        {"trash: no copy date, old date, old files", false, 400, Missing, 0, 12, true},
    };
    std::vector<QString> paths;
    for (const Case& c : cases) {
        MailMessage m = simpleMessage(QString::fromLatin1(c.what));
        m.setDate(now.addDays(-c.messageDaysAgo));
        store::StoreOptions o;
        // Several cases share a date and may ask for the same name, so the path is taken from
        // storedPath and not built from this one.
        o.baseName = store::makeMessageBaseName(now.addDays(-c.messageDaysAgo));
        QString path;
        o.storedPath = &path;
        ASSERT_EQ(store::storeMessage(*t, c.inSpam ? spam : trash, m, o), StoreResult::Stored);
        const QString record = QString(path).replace(u".msg"_s, u".inf"_s);
        QStringList lines = recordLines(path);
        ASSERT_EQ(lines.size(), 9);
        ASSERT_EQ(lines[6], daysAgo(c.messageDaysAgo));
        if (c.copy == Missing)
            lines = lines.mid(0, 8);
        else
            lines[8] = c.copy == Own ? daysAgo(c.copyDaysAgo) : lines[6];
        ASSERT_TRUE(crypto::saveEncryptedList(*t, lines, record));
        // Has to follow the saving of the record, because writing a file sets its modification
        // time to the present. ReadWrite opens the file without emptying it.
        for (const QString& file : {path, record}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                f.setFileTime(now.addDays(-c.filesDaysAgo), QFileDevice::FileModificationTime));
        }
        paths.push_back(path);
    }
    // A spam message whose record is gone counts from its file's time.
    const QString lone = spam + store::makeMessageBaseName(now.addDays(-300)) + u".msg"_s;
    ASSERT_TRUE(platform::writeFileAtomically(lone, "x"));

    int spamRemoved = 0, trashRemoved = 0;
    // Derives the expected counts from the table, three for spam and two for trash, so that new
    // cases need no change here.
    for (const Case& c : cases)
        (c.inSpam ? spamRemoved : trashRemoved) += c.removed;
    const store::OldMessagesRemoved removed = store::removeOldSpamAndTrash(*t, now);
    EXPECT_EQ(removed.spam, spamRemoved);
    EXPECT_EQ(removed.trash, trashRemoved);
    // paths was filled in the order of cases, so one index serves both. A message and its record
    // must go or stay together.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString record = QString(paths[i]).replace(u".msg"_s, u".inf"_s);
        EXPECT_EQ(QFile::exists(paths[i]), !cases[i].removed) << cases[i].what;
        EXPECT_EQ(QFile::exists(record), !cases[i].removed) << cases[i].what;
    }
    // Has to be checked before the spam folder is listed, since a listing can move an unreadable
    // message without a record out of the folder.
    EXPECT_TRUE(QFile::exists(lone));
    // The folder list follows: no row for a removed message.
    const auto spamCases =
        std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.inSpam; });
    // Eight spam cases less three removed leave five rows. The lone file is not among them, as it
    // has no record and cannot be read.
    EXPECT_EQ(qsizetype(store::listFolder(*t, spam).size()), spamCases - spamRemoved);
}
