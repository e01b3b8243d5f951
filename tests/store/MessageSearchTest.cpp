// SPDX-License-Identifier: GPL-3.0-or-later
// The offline search: finding a text (whole words, case, tags), the row tests with their
// short-circuits, the body text, and whole searches over a store with caches, journals,
// subfolders, the Trash and damaged files.
#include "store/MessageSearch.h"

#include "crypto/EncryptedFiles.h"
#include "mime/MailMessage.h"
#include "store/FolderCache.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/SavedSearches.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::store;
using namespace Qt::Literals::StringLiterals;

namespace {

// Runs searchText on one needle and text at a time and compares the answer. A whole-word match
// needs a separator or the end of the text on both sides: a space and a full stop count, a tab and
// a line break do not. After a rejected match the rest is treated as a new text: in "abab " the
// first "ab" is followed by "a" and fails, but the second starts that new text, has a space after
// it, and is found.
TEST(MessageSearch, FindingAText) {
    const struct {
        const char* what;
        QString needle, text;
        bool caseSensitive, wholeWords, html, found;
    } cases[] = {
        {"inside a word", u"cat"_s, u"cats"_s, false, false, false, true},
        {"whole word: plural", u"cat"_s, u"cats"_s, false, true, false, false},
        {"whole word: suffix", u"cat"_s, u"concat"_s, false, true, false, false},
        {"whole word: before a line break", u"cat"_s, u"a cat\r\nb"_s, false, true, false, false},
        {"whole word: before a full stop", u"cat"_s, u"a cat."_s, false, true, false, true},
        {"whole word: alone", u"cat"_s, u"cat"_s, false, true, false, true},
        {"whole word: a tab is no separator", u"cat"_s, u"\tcat "_s, false, true, false, false},
        {"resumes as if the text began after", u"ab"_s, u"abab "_s, false, true, false, true},
        {"A-Z folded", u"HeLLo"_s, u"say hello"_s, false, false, false, true},
        {"case-sensitive", u"HeLLo"_s, u"say hello"_s, true, false, false, false},
        {"only A-Z folded", u"\u00c9t\u00e9"_s, u"\u00e9t\u00e9"_s, false, false, false, false},
        {"inside a tag's attribute", u"secret"_s, u"<a href=\"secret.html\">link</a>"_s, false,
         false, true, false},
        {"visible text of HTML", u"secret"_s, u"<a href=\"secret.html\">secret</a>"_s, false, false,
         true, true},
        {"tags only matter in HTML", u"secret"_s, u"<a href=\"secret.html\">x</a>"_s, false, false,
         false, true},
        {"no occurrence", u"dog"_s, u"cat"_s, false, false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchText(c.needle, c.text, c.caseSensitive, c.wholeWords, c.html), c.found)
            << c.what;
}

// Builds a row for a field that is searched by text. Condition 0 means "contains" and 1 "doesn't
// contain", as the cases below use them.
SearchCriterion textRow(SearchField field, const QString& text, int condition = 0) {
    SearchCriterion r;
    r.field = field;
    r.text = text;
    r.condition = condition;
    return r;
}

// Puts one row at a time to matchesCriteria with default options. The meaning of a condition
// number depends on the field: for Date 0 is "is", 1 "before" and 2 "after"; for Size 0 is "less
// than" and 1 "more than"; for Attachments 0 is "has some" and 1 "has none".
TEST(MessageSearch, RowTests) {
    SearchCandidate c;
    c.subject = u"Quarterly report"_s;
    c.from = u"Alice <alice@example.org>"_s;
    // The evening hour matters: a date row carries only a day, so 18:30 on 10 May must still equal
    // 10 May and must not count as after it.
    c.date = QDateTime(QDate(2026, 5, 10), QTime(18, 30));
    // Divided as a floating-point number, 5000 bytes give about 4.88 KB, just under the 5 KB limit
    // of the size rows. The fraction has to survive for the comparison to be exact near the limit.
    c.sizeKb = 5000 / 1024.0;
    c.attachments = 0;
    const QDate day(2026, 5, 10);
    SearchCriterion date;
    date.field = SearchField::Date;
    date.date = day;
    SearchCriterion size;
    size.field = SearchField::Size;
    size.sizeKb = 5;
    SearchCriterion attachments;
    attachments.field = SearchField::Attachments;
    const struct {
        const char* what;
        SearchCriterion row;
        bool passes;
    } cases[] = {
        {"contains", textRow(SearchField::Subject, u"report"_s), true},
        {"doesn't contain", textRow(SearchField::Subject, u"report"_s, 1), false},
        {"from", textRow(SearchField::From, u"alice@"_s), true},
        {"date is: same day, later hour", date, true},
        {"date is after: same day",
         [&] {
             // Each lambda changes its own copy of the base row, so the base rows stay at
             // condition 0 for the cases that use them directly.
             auto r = date;
             r.condition = 2;
             return r;
         }(),
         false},
        {"date is before the next day",
         [&] {
             auto r = date;
             r.condition = 1;
             // With 11 May in the row, the message of 10 May at 18:30 lies before it although less
             // than a day separates it from the start of the 11th.
             r.date = day.addDays(1);
             return r;
         }(),
         true},
        {"less than 5 KB: 5000 bytes", size, true},
        {"more than 5 KB: 5000 bytes",
         [&] {
             auto r = size;
             r.condition = 1;
             return r;
         }(),
         false},
        {"has attachments", attachments, false},
        {"no attachments",
         [&] {
             auto r = attachments;
             r.condition = 1;
             return r;
         }(),
         true},
    };
    for (const auto& t : cases) {
        // Every case gets a fresh candidate, so nothing that one call might leave in it can affect
        // the next row.
        SearchCandidate copy = c;
        EXPECT_EQ(matchesCriteria({t.row}, {}, copy), t.passes) << t.what;
    }
    // 5120 / 1024 is exactly 5.0, which pins the comparison as a strict "less than".
    SearchCandidate bigger = c;
    bigger.sizeKb = 5120 / 1024.0;
    EXPECT_FALSE(matchesCriteria({size}, {}, bigger)) << "5120 bytes is not less than 5 KB";
}

// Checks that rows are evaluated in order and that evaluation ends once the result is settled: at
// the first match when any row is enough, at the first failure when all must match. The order of
// rows therefore decides whether the costly body is read at all.
TEST(MessageSearch, MatchAllAndAnyStopEarly) {
    int bodyReads = 0;
    SearchCandidate c;
    c.subject = u"hello"_s;
    // The body is supplied through a callback rather than as a value, so the counter shows exactly
    // when the matcher asks for it.
    c.body = [&]() -> std::optional<QString> {
        ++bodyReads;
        return u"the body"_s;
    };
    const std::vector<SearchCriterion> passFirst = {textRow(SearchField::Subject, u"hello"_s),
                                                    textRow(SearchField::Body, u"nothing"_s)};
    const std::vector<SearchCriterion> failFirst = {textRow(SearchField::Subject, u"bye"_s),
                                                    textRow(SearchField::Body, u"body"_s)};
    // Default options require all rows to match, which is what the calls with {} rely on.
    SearchOptions any;
    any.matchAll = false;
    EXPECT_TRUE(matchesCriteria(passFirst, any, c));
    EXPECT_FALSE(matchesCriteria(failFirst, {}, c));
    EXPECT_EQ(bodyReads, 0) << "the body row was never reached";
    // With the modes swapped the first row no longer settles the answer, so the body row decides:
    // "nothing" is not in "the body", while "body" is.
    EXPECT_FALSE(matchesCriteria(passFirst, {}, c));
    EXPECT_TRUE(matchesCriteria(failFirst, any, c));
    const std::vector<SearchCriterion> twoBodyRows = {textRow(SearchField::Body, u"the"_s),
                                                      textRow(SearchField::Body, u"body"_s)};
    // The two calls above have read the body, so the count starts again. Expecting exactly one
    // read also shows that the text is shared between the rows of one call but not carried over
    // from an earlier call.
    bodyReads = 0;
    EXPECT_TRUE(matchesCriteria(twoBodyRows, {}, c));
    EXPECT_EQ(bodyReads, 1) << "one read per message";
}

// A search needs at least one row, and each row needs its value: text of blanks only and a size
// that was not set are refused. An attachments row has no value to fill in, so it is complete as
// it stands.
TEST(MessageSearch, IncompleteRowsAreRefused) {
    SearchCriterion size;
    size.field = SearchField::Size;
    SearchCriterion attachments;
    attachments.field = SearchField::Attachments;
    EXPECT_FALSE(criteriaComplete({textRow(SearchField::Subject, u"  "_s)}));
    EXPECT_FALSE(criteriaComplete({size}));
    EXPECT_FALSE(criteriaComplete({}));
    EXPECT_TRUE(criteriaComplete({attachments, textRow(SearchField::Body, u"x"_s)}));
}

// Uses EXPECT rather than ASSERT because a googletest ASSERT cannot return from a function with a
// result. After a failed parse the test goes on with whatever the message then holds.
mime::MailMessage parsed(const QByteArray& bytes) {
    mime::MailMessage m;
    EXPECT_TRUE(m.loadFromBytes(bytes));
    return m;
}

// Checks the text that a body row is compared with. Transfer encoding and charset are resolved,
// and an HTML part takes the place of plain text collected before it. Tags stay in the result,
// since leaving them out of a match is the job of searchText's html flag. The text of an
// attachment is left out.
TEST(MessageSearch, BodyTextIsDecoded) {
    const struct {
        const char* what;
        QByteArray message;
        QString text;
    } cases[] = {
        {"no parts", "Subject: s\r\n\r\nline one\r\nline two\r\n", u"line one\r\nline two"_s},
        {"quoted-printable in Latin-1",
         "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\nna=EFve caf=E9\r\n",
         u"na\u00efve caf\u00e9"_s},
        {"HTML replaces plain, plain after it is skipped",
         "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nfirst plain\r\n"
         "--b\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "PGI+aHRtbDwvYj4=\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nsecond plain\r\n"
         "--b\r\nContent-Type: application/octet-stream; name=a.txt\r\n"
         "Content-Disposition: attachment; filename=a.txt\r\n\r\nattached text\r\n--b--\r\n",
         u"<b>html</b>"_s},
    };
    // Trimmed, so these cases say nothing about line breaks at the ends of the body text.
    for (const auto& c : cases)
        EXPECT_EQ(searchableBodyText(parsed(c.message)).trimmed(), c.text) << c.what;
}

// Gives each test its own store with an account folder, a subfolder of the Archive and the Trash.
// The searches get everything they need through a SearchRequest, not through the context.
struct SearchStore : ::testing::Test {
    test::TestContext t;
    QString inbox, archive, trash;
    void SetUp() override {
        // Must come before anything is stored: messages are written under this password, and
        // request() hands the same one to the search.
        t->setMainPassword(u"search password"_s);
        ensureSpecialFolders(*t);
        inbox = getLocalFoldersRoot(*t) + u"me@example.org/"_s;
        // Folder paths end in a slash, because file names are appended to them directly.
        archive = getLocalSpecialFolder(*t, u"Archive"_s) + u"Projects/"_s;
        trash = getLocalSpecialFolder(*t, u"Trash"_s);
        QDir().mkpath(inbox);
        QDir().mkpath(archive);
    }
    // Stores a one-line message and returns the path of its .msg file; the record lies beside it
    // with the ending .inf. The fixed default date lets a test find all such messages by a single
    // day.
    QString store(const QString& folder, const QString& subject, const QString& body,
                  const QDateTime& date = QDateTime(QDate(2026, 4, 1), QTime(9, 0))) {
        mime::MailMessage m;
        m.setFrom(u"Alice <alice@example.org>"_s);
        m.setTo({u"me@example.org"_s});
        m.setSubject(subject);
        m.setDate(date);
        m.setBodyLines({body});
        QString path;
        StoreOptions o;
        o.storedPath = &path;
        EXPECT_EQ(storeMessage(*t, folder, m, o), StoreResult::Stored);
        return path;
    }
    // Starts at the root of the local folders with default options. Subfolders are included unless
    // a test turns them off.
    SearchRequest request(std::vector<SearchCriterion> rows) {
        SearchRequest r;
        r.root = getLocalFoldersRoot(*t);
        r.rows = std::move(rows);
        r.mainPassword = t->mainPassword();
        return r;
    }
    // Runs a search to its end and returns the subjects of the hits as the callback received them.
    // The counts are copied out only when the caller passes an outcome.
    static QStringList subjectsOf(const SearchRequest& r, SearchOutcome* outcome = nullptr) {
        QStringList subjects;
        std::atomic<bool> cancel = false;
        const SearchOutcome o =
            runSearch(r, cancel, [&](const SearchHit& h) { subjects.append(h.subject); }, {});
        if (outcome)
            *outcome = o;
        // Sorted so that the expectations don't depend on the order in which folders and messages
        // are visited. Expected lists must therefore be written in sorted order.
        subjects.sort();
        return subjects;
    }
};

TEST_F(SearchStore, SubfoldersTrashCachesAndJournals) {
    store(inbox, u"Invoice March"_s, u"Please pay"_s);
    store(archive, u"Invoice April"_s, u"Paid, thanks"_s);
    store(trash, u"Invoice old"_s, u"gone"_s);
    store(inbox, u"Lunch"_s, u"pizza?"_s);
    // The archive's cache file, then a change that only its journal knows of.
    const QString changed = store(archive, u"Invoice May"_s, u"new"_s);
    // From here on the cache file holds the subject "Invoice May".
    t->folderCache.rebuild(*t, archive);
    const QString record = QString(changed).replace(u".msg"_s, u".inf"_s);
    // The journal entry carries just the record's file name, not the new subject. A search that
    // trusts the cache file alone would still report May; it has to follow the journal to the
    // record to see June.
    ASSERT_TRUE(FolderCache::noteChange(archive, QFileInfo(record).fileName()));
    QStringList lines;
    ASSERT_TRUE(crypto::loadEncryptedList(*t, lines, record));
    // The first line of a record is the subject.
    lines[0] = u"Invoice June"_s;
    ASSERT_TRUE(crypto::saveEncryptedList(*t, lines, record));

    SearchRequest r = request({textRow(SearchField::Subject, u"invoice"_s)});
    EXPECT_EQ(subjectsOf(r), (QStringList{u"Invoice April"_s, u"Invoice June"_s, u"Invoice March"_s,
                                          u"Invoice old"_s}));
    // Takes out the one hit in the Trash, leaving three of four.
    r.excludedFolder = trash;
    EXPECT_EQ(subjectsOf(r).size(), 3);
    r.subfolders = false; // the root holds no messages itself
    EXPECT_TRUE(subjectsOf(r).isEmpty());
    // Subfolders are still off, so this shows that the messages lying directly in the root folder
    // are searched.
    r.root = archive;
    r.excludedFolder.clear();
    EXPECT_EQ(subjectsOf(r), (QStringList{u"Invoice April"_s, u"Invoice June"_s}));
    r.root = trash;
    r.subfolders = true;
    r.excludedFolder = trash; // searching the Trash itself with it excluded finds nothing
    EXPECT_TRUE(subjectsOf(r).isEmpty());

    // Dates are the messages' own (as listed), not the day they were stored.
    SearchCriterion day;
    // The condition stays at 0, "is". All five messages were stored with the default date, so all
    // five must be found.
    day.field = SearchField::Date;
    day.date = QDate(2026, 4, 1);
    EXPECT_EQ(subjectsOf(request({day})).size(), 5);

    // Only one body holds "paid", written there as "Paid", so the match also depends on case
    // folding.
    SearchRequest body = request({textRow(SearchField::Body, u"paid"_s)});
    EXPECT_EQ(subjectsOf(body), QStringList{u"Invoice April"_s});
    // "Please pay" ends with the word, so the end of the body has to count as the end of a word.
    body.options.wholeWords = true;
    body.rows[0].text = u"pay"_s;
    EXPECT_EQ(subjectsOf(body), QStringList{u"Invoice March"_s});
}

// All three bodies contain the searched text, so a message can be missing from the hits only
// because one of its files could not be read. One message has a damaged record, another a damaged
// message file.
TEST_F(SearchStore, DamagedFilesAreCountedAndSkipped) {
    store(inbox, u"Good one"_s, u"fine"_s);
    const QString broken = store(inbox, u"Broken record"_s, u"fine"_s);
    const QString brokenBody = store(inbox, u"Broken body"_s, u"fine"_s);
    QFile::remove(QString(broken).replace(u".msg"_s, u".inf"_s));
    QFile record(QString(broken).replace(u".msg"_s, u".inf"_s));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("not an encrypted record");
    record.close();
    QFile message(brokenBody);
    ASSERT_TRUE(message.open(QIODevice::WriteOnly | QIODevice::Truncate));
    message.write("\x01\x02");
    message.close();
    // Without the folder's cache file every record is read from its own file.
    t->folderCache.clear();
    // The cache in memory and the one on disk must both go. Otherwise the row of the damaged
    // record could come from the cache and the record would never be opened.
    QFile::remove(inbox + QString::fromUtf16(kFolderCacheFile));

    SearchOutcome outcome;
    EXPECT_EQ(subjectsOf(request({textRow(SearchField::Body, u"fine"_s)}), &outcome),
              QStringList{u"Good one"_s});
    // Damaged messages count as examined too. The two unreadable ones come from different steps,
    // reading the record and reading the body, and neither ends the search early.
    EXPECT_EQ(outcome.examined, 3);
    EXPECT_EQ(outcome.unreadable, 2);
    EXPECT_FALSE(outcome.cancelled);
}

TEST_F(SearchStore, BodiesAreSearchedDecoded) {
    // Stores a message from raw bytes, which gives each case control over its headers and
    // encoding. A failing ASSERT leaves only this lambda, so the test itself continues.
    const auto storeRaw = [&](const QByteArray& bytes) {
        mime::MailMessage m;
        ASSERT_TRUE(m.loadFromBytes(bytes));
        ASSERT_EQ(storeMessage(*t, inbox, m), StoreResult::Stored);
    };
    // Ends without a blank line, so that each message can add its own subject and content headers
    // before the body begins.
    const QByteArray head = "From: a@b.c\r\nTo: me@example.org\r\nMIME-Version: 1.0\r\n";
    storeRaw(head + "Subject: base64\r\nContent-Type: text/plain\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\nVGhlIHNlY3JldCB3b3Jk\r\n");
    // The equals sign at the end of the line is a soft break: the two halves join to "secret" only
    // after decoding.
    storeRaw(head + "Subject: qp\r\nContent-Type: text/plain\r\n"
                    "Content-Transfer-Encoding: quoted-printable\r\n\r\nthe sec=\r\nret\r\n");
    // The word stands in two headers but not in the body, so a body search that scanned the whole
    // message would wrongly report it.
    storeRaw(head +
             "Subject: secret in the subject only\r\nX-Note: secret\r\n\r\nnothing here\r\n");
    storeRaw(head + "Subject: in a part\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                    "--b\r\nContent-Type: text/plain\r\n\r\nour secret\r\n--b--\r\n");
    storeRaw(head + "Subject: plain\r\n\r\nA SECRET, loud\r\n");
    storeRaw(head + "Subject: tag\r\nContent-Type: text/html\r\n\r\n"
                    "<html><body><a href=\"secret.html\">link</a></body></html>\r\n");
    // Quoted-printable whose text shows only once decoded (hex in either case), and one
    // without the text that holds an escape.
    const QByteArray qp = "Content-Type: text/plain\r\nContent-Transfer-Encoding: "
                          "quoted-printable\r\n\r\n";
    // =73 and =65 stand for "s" and "e", which completes "secret".
    storeRaw(head + "Subject: qp hex\r\n" + qp + "the =73=65cret\r\n");
    // =53 and =45 stand for "S" and "E", so the decoded word is "SEcret" and separates the
    // case-sensitive searches below.
    storeRaw(head + "Subject: qp upper\r\n" + qp + "the =53=45cret=0A\r\n");
    // =3D is a valid escape for the equals sign; =ZZ is not hexadecimal and must not vanish so
    // that "sec" and "ret" join.
    storeRaw(head + "Subject: qp none\r\n" + qp + "nothing =3D here, sec=ZZret\r\n");
    SearchRequest r = request({textRow(SearchField::Body, u"secret"_s)});
    EXPECT_EQ(subjectsOf(r), (QStringList{u"base64"_s, u"in a part"_s, u"plain"_s, u"qp"_s,
                                          u"qp hex"_s, u"qp upper"_s}));
    // Drops "plain", which has "SECRET", and "qp upper", which has "SEcret".
    r.options.caseSensitive = true;
    EXPECT_EQ(subjectsOf(r), (QStringList{u"base64"_s, u"in a part"_s, u"qp"_s, u"qp hex"_s}));
    r.rows[0].text = u"SEcret"_s;
    EXPECT_EQ(subjectsOf(r), QStringList{u"qp upper"_s});
    r.rows[0].text = u"secret"_s;
    // Case sensitivity is still on, so this must return exactly the other five of the nine
    // messages, including the two that differ only in case.
    r.rows[0].condition = 1; // doesn't contain
    EXPECT_EQ(subjectsOf(r), (QStringList{u"plain"_s, u"qp none"_s, u"qp upper"_s,
                                          u"secret in the subject only"_s, u"tag"_s}));
}

// All twenty messages match, so the search can end at three hits only by noticing the flag.
TEST_F(SearchStore, CancelStopsTheSearch) {
    for (int i = 0; i < 20; ++i)
        store(inbox, u"Message %1"_s.arg(i), u"text"_s);
    std::atomic<bool> cancel = false;
    int hits = 0;
    const SearchOutcome o =
        runSearch(request({textRow(SearchField::Subject, u"message"_s)}), cancel,
                  [&](const SearchHit&) {
                      // Set from within the callback, the flag has to be checked before another
                      // hit is reported; the exact count of three below depends on it.
                      if (++hits == 3)
                          cancel = true;
                  },
                  {});
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(o.hits, 3);
}

} // namespace

namespace {

// A typed name is trimmed, any folder part is cut off with either kind of slash, and the last
// extension gives way to .search: "a.b.c" becomes "a.b.search". Names with nothing left after the
// cut, with forbidden or control characters, or of excessive length are refused.
TEST(SavedSearches, NamesBecomeFileNames) {
    const struct {
        QString typed;
        QString file; // empty: refused
    } cases[] = {
        {u"  invoices  "_s, u"invoices.search"_s},
        {u"work.old"_s, u"work.search"_s},
        {u"C:\\x\\y.txt"_s, u"y.search"_s},
        {u"../../etc/passwd"_s, u"passwd.search"_s},
        {u"a.b.c"_s, u"a.b.search"_s},
        {u""_s, {}},
        {u"folder/"_s, {}},
        {u"what?"_s, {}},
        {u"tab\there"_s, {}},
        {QString(300, u'n'), {}},
    };
    for (const auto& c : cases) {
        const auto file = savedSearchFileName(c.typed);
        // A refusal becomes an empty string here, which matches the empty entries of the table.
        EXPECT_EQ(file.value_or(QString()), c.file) << c.typed.toStdString();
    }
    QString reason;
    EXPECT_FALSE(savedSearchFileName(u"a|b"_s, &reason));
    EXPECT_TRUE(reason.contains(u"cannot contain"_s));
}

// Writes a list of message paths and reads it back. The file stores relative paths, while callers
// pass and receive full ones.
TEST_F(SearchStore, SavedSearchRoundTrip) {
    const QString a = store(inbox, u"One"_s, u"x"_s);
    const QString b = store(archive, u"Two"_s, u"y"_s);
    const QString file = getLocalFoldersRoot(*t) + u"Searches/s.search"_s;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The newer message goes first, so the comparison after reading also proves that the order is
    // kept.
    ASSERT_TRUE(writeSavedSearch(*t, file, {b, a}));
    QStringList lines;
    ASSERT_TRUE(crypto::loadEncryptedList(*t, lines, file));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QDir(t->configPath()).dirName() + u'/'))
        << "paths are kept relative, beginning with the data folder's name";
    EXPECT_EQ(readSavedSearch(*t, file), (QStringList{b, a}));

    // A line leading out of the data folder is not listed; an unreadable file lists nothing.
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {lines[0], u"../../outside.msg"_s}, file));
    EXPECT_EQ(readSavedSearch(*t, file), QStringList{b});
    QFile garbage(file);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("x");
    garbage.close();
    // The result itself is false here: a damaged or absent file gives no list at all, which a
    // caller can tell apart from a list without entries.
    EXPECT_FALSE(readSavedSearch(*t, file));
    EXPECT_FALSE(readSavedSearch(*t, getLocalFoldersRoot(*t) + u"Searches/none.search"_s));
}

} // namespace
