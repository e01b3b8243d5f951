// SPDX-License-Identifier: GPL-3.0-or-later
// The white and black lists and the word lists: the sender commands on stored messages, and the
// list editor offscreen, writing its file on OK and nothing on Cancel.
#include "app/SpamListCommands.h"
#include "app/ui/SpamListDialog.h"
#include "crypto/EncryptedFiles.h"
#include "mime/MailMessage.h"
#include "store/LocalFolders.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using app::SpamList;
using app::ui::SpamListDialog;

// Checks the address and word lists from the entry helpers up to the editor window. The helpers
// turn a From header into an address or domain entry and judge what may be typed in.
// SenderCommands stores messages and hands their paths to addSendersToList, which reads the
// senders back and changes the lists held in the session. ListEditor opens SpamListDialog on such
// a list, clicks its buttons and compares the session list with the encrypted file. Both fixtures
// set the main password before any file is written. Answers must be queued in the prompter before
// the click or call that asks for them.
const QString kWrongAddress = QString::fromUtf16(app::kWrongAddressText);

TEST(SpamListEntries, SenderAddressAndDomainEntry) {
    const struct {
        QString from, address, domain;
    } cases[] = {
        {u"Ann Smith <Ann.Smith@Example.ORG>"_s, u"ann.smith@example.org"_s, u"@example.org"_s},
        {u"  BOB@Mail.Example.com "_s, u"bob@mail.example.com"_s, u"@mail.example.com"_s},
        {u"=?utf-8?B?w4Fuw6E=?= <ana@x.es>"_s, u"ana@x.es"_s, u"@x.es"_s},
        {u"\"Q\" < q@y.org"_s, u"q@y.org"_s, u"@y.org"_s}, // unclosed bracket: to the end
        {u"Undisclosed"_s, u"undisclosed"_s, u""_s},
        {u""_s, u""_s, u""_s},
    };
    for (const auto& c : cases) {
        const QString address = app::senderAddressOf(c.from);
        EXPECT_EQ(address, c.address) << c.from.toStdString();
        // The domain call gets the address just computed, not the expected one, so the two
        // functions are tested as a chain.
        EXPECT_EQ(app::domainEntryOf(address), c.domain) << c.from.toStdString();
    }
}

// An address list takes a full address or a domain beginning with @. The domain needs a dot inside
// it, with no empty part before, between or after the dots; a second @, a space or a display name
// is refused. A word list takes any of these single-line texts, even a lone "@", but no line break
// and no empty entry.
TEST(SpamListEntries, EveryEditIsChecked) {
    const struct {
        SpamList list;
        QString value;
        bool ok;
    } cases[] = {
        {SpamList::White, u"ann@example.org"_s, true},
        {SpamList::Black, u"@example.org"_s, true},
        {SpamList::Black, u"a.b+c@mail.example.co.uk"_s, true},
        {SpamList::White, u"annexample.org"_s, false},
        {SpamList::White, u"ann@example"_s, false},
        {SpamList::White, u"@example"_s, false},
        {SpamList::White, u"@"_s, false},
        {SpamList::White, u"ann@"_s, false},
        {SpamList::Black, u"ann@@example.org"_s, false},
        {SpamList::Black, u"ann smith@example.org"_s, false},
        {SpamList::Black, u"ann@example..org"_s, false},
        {SpamList::Black, u"ann@.example.org"_s, false},
        {SpamList::Black, u"ann@example.org."_s, false},
        {SpamList::Black, u"Ann <ann@example.org>"_s, false},
        {SpamList::SpamWords, u"cheap pills"_s, true},
        {SpamList::NotSpamWords, u"@"_s, true},
        {SpamList::SpamWords, u"two\nlines"_s, false},
        {SpamList::NotSpamWords, u"cr\rline"_s, false},
        {SpamList::SpamWords, u""_s, false},
    };
    for (const auto& c : cases) {
        const QString problem = app::spamListEntryProblem(c.list, c.value);
        EXPECT_EQ(problem.isEmpty(), c.ok) << c.value.toStdString();
        // The exact message is compared for address lists alone; for a refused word it is enough
        // that some problem is returned.
        if (!c.ok && app::isAddressList(c.list)) {
            EXPECT_EQ(problem, kWrongAddress);
        }
    }
}

struct SenderCommands : ::testing::Test {
    test::TestContext t;
    QString folder;

    void SetUp() override {
        t->setMainPassword(u"lists password"_s);
        store::ensureSpecialFolders(*t);
        folder = store::getLocalFoldersRoot(*t) + u"Inbox/"_s;
        QDir().mkpath(folder);
    }
    // Stores a message from the given sender and returns the path it was written to, which is what
    // the sender commands take as a selected message.
    QString storeFrom(const QString& from) {
        mime::MailMessage m;
        m.setSubject(u"from "_s + from);
        m.setFrom(from);
        m.setTo({u"me@example.org"_s});
        m.setBodyLines({u"text"_s});
        QString path;
        store::StoreOptions o;
        // The counter gives m1, m2 and so on, so messages stored in one test get different base
        // names.
        o.baseName = u"m%1"_s.arg(++stored);
        o.storedPath = &path;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(store::storeMessage(*t, folder, m, o), store::StoreResult::Stored);
        return path;
    }
    int stored = 0;
};

TEST_F(SenderCommands, AddressAndDomainMoveBetweenTheLists) {
    const QString ann = storeFrom(u"Ann <Ann@Example.org>"_s);
    // The white list holds Ann in another letter case than her message, so her removal below shows
    // that addresses are matched without regard to case.
    t->lists.whiteList.lines = {u"other@x.org"_s, u"ANN@example.org"_s};

    // The first flag picks the black list (true) or the white list (false), the second the full
    // address (true) or the domain entry (false). The result is the number of entries added.
    EXPECT_EQ(app::addSendersToList(*t, {ann}, true, true), 1);
    EXPECT_EQ(t->lists.blackList.lines, QStringList{u"ann@example.org"_s});
    EXPECT_EQ(t->lists.whiteList.lines, QStringList{u"other@x.org"_s});
    EXPECT_TRUE(t->lists.blackList.changed);
    // The removal marks the white list as changed as well, not just the list that gained the
    // entry.
    EXPECT_TRUE(t->lists.whiteList.changed);

    EXPECT_EQ(app::addSendersToList(*t, {ann}, false, true), 1);
    EXPECT_EQ(t->lists.whiteList.lines, (QStringList{u"other@x.org"_s, u"ann@example.org"_s}));
    EXPECT_TRUE(t->lists.blackList.lines.isEmpty());

    EXPECT_EQ(app::addSendersToList(*t, {ann}, true, false), 1);
    EXPECT_EQ(t->lists.blackList.lines, QStringList{u"@example.org"_s});
    // The domain entry is its own value: the full address stays on the white list.
    EXPECT_EQ(t->lists.whiteList.lines.size(), 2);

    // A single sender is added without a question, and each call leaves one report naming the
    // value in the form it was stored.
    EXPECT_EQ(t.prompter.log, (QStringList{u"information: ann@example.org was added to the "
                                           "black list."_s,
                                           u"information: ann@example.org was added to the "
                                           "white list."_s,
                                           u"information: @example.org was added to the black "
                                           "list."_s}));
}

TEST_F(SenderCommands, ThreeSelectedAreConfirmedWithTheirCount) {
    const QStringList files = {storeFrom(u"a@one.org"_s), storeFrom(u"b@two.org"_s),
                               storeFrom(u"c@three.org"_s)};

    // With three messages selected the command asks first. No must leave the list and its changed
    // flag as they were.
    t.prompter.answer(false);
    EXPECT_EQ(app::addSendersToList(*t, files, true, true), 0);
    EXPECT_TRUE(t->lists.blackList.lines.isEmpty());
    EXPECT_FALSE(t->lists.blackList.changed);

    t.prompter.answer(true);
    EXPECT_EQ(app::addSendersToList(*t, files, false, false), 3);
    EXPECT_EQ(t->lists.whiteList.lines,
              (QStringList{u"@one.org"_s, u"@two.org"_s, u"@three.org"_s}));

    // The refused run leaves just its question in the log. The count in the question is that of
    // the selected messages, the one in the report that of the entries added.
    EXPECT_EQ(t.prompter.log,
              (QStringList{
                  u"yesno: Do you want to add the 3 selected messages senders to the Black List?"_s,
                  u"yesno: Do you want to add the 3 selected messages senders domains to the "
                  "White List?"_s,
                  u"information: 3 email addresses were added to the white list."_s}));
}

TEST_F(SenderCommands, PresentValuesAndMissingFilesAreNotAdded) {
    const QString ann = storeFrom(u"ann@example.org"_s);
    const QString bob = storeFrom(u"bob@example.org"_s);
    const QString gone = storeFrom(u"gone@example.org"_s);
    // The file is removed after it was stored, so the path is well formed but there is nothing
    // left to read a sender from.
    QFile::remove(gone);
    t->lists.blackList.lines = {u"ANN@EXAMPLE.ORG"_s};

    // Two files, one missing: no question, the present one reported.
    EXPECT_EQ(app::addSendersToList(*t, {gone, ann}, true, true), 0);
    // The present entry keeps its own spelling; it is not replaced by the lower-case form from the
    // message.
    EXPECT_EQ(t->lists.blackList.lines, QStringList{u"ANN@EXAMPLE.ORG"_s});
    EXPECT_EQ(t.prompter.log.last(),
              u"information: ann@example.org was already included in the black list."_s);

    // The same sender twice is added once; two added are reported with their count.
    EXPECT_EQ(app::addSendersToList(*t, {bob, bob}, false, true), 1);
    const QString carl = storeFrom(u"carl@example.net"_s);
    // Ann is still on the black list from the start of the test, so adding her here also takes her
    // off it, which the empty black list below confirms.
    EXPECT_EQ(app::addSendersToList(*t, {ann, carl}, false, true), 2);
    EXPECT_EQ(t.prompter.log.last(),
              u"information: 2 email addresses were added to the white list."_s);
    EXPECT_TRUE(t->lists.blackList.lines.isEmpty());
    EXPECT_EQ(t->lists.whiteList.lines,
              (QStringList{u"bob@example.org"_s, u"ann@example.org"_s, u"carl@example.net"_s}));

    // Nothing but missing files: nothing to report.
    const qsizetype logged = t.prompter.log.size();
    EXPECT_EQ(app::addSendersToList(*t, {gone}, true, false), 0);
    EXPECT_EQ(t.prompter.log.size(), logged);
}

// Runs the editor on a fresh session. The configuration folder is made first, since the tests
// write list files before the dialog does.
struct ListEditor : ::testing::Test {
    test::TestContext t;

    void SetUp() override {
        t->setMainPassword(u"lists password"_s);
        QDir().mkpath(t->configPath());
    }
    // The result of the load is not checked here, so a failed read shows up only through the lines
    // the caller compares.
    QStringList fileLines(const QString& name) {
        QStringList lines;
        crypto::loadEncryptedList(*t, lines, t.path(name));
        return lines;
    }
    // Makes exactly these lines the selection. The old selection is cleared first, because
    // setSelected adds to it in this mode. Each text must be in the list as written: without a
    // match value(0) is null and the call on it would crash.
    static void select(SpamListDialog& d, const QStringList& texts) {
        d.ListBox1->clearSelection();
        for (const QString& text : texts)
            d.ListBox1->findItems(text, Qt::MatchExactly).value(0)->setSelected(true);
    }
};

TEST_F(ListEditor, AddEditAndRemoveWithTheirPromptsThenOkWritesTheFile) {
    t->lists.whiteList.lines = {u"zed@x.org"_s, u"Amy@x.org"_s};
    SpamListDialog d(*t, SpamList::White);
    EXPECT_EQ(d.windowTitle(), u"Edit Email White List"_s);
    // The editor shows the lines sorted, not in the order the session holds them.
    EXPECT_EQ(d.lines(), (QStringList{u"Amy@x.org"_s, u"zed@x.org"_s}));
    EXPECT_EQ(d.ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);

    // A bad address is refused and asked again; a duplicate too; Cancel adds nothing.
    t.prompter.answer(u"bob at x.org"_s).answer(u"AMY@X.ORG"_s).answer(u" bob@x.org "_s);
    d.addbtn->click();
    // A null string stands for Cancel in the input box.
    t.prompter.answer(QString());
    d.addbtn->click();
    EXPECT_EQ(d.lines(), (QStringList{u"Amy@x.org"_s, u"bob@x.org"_s, u"zed@x.org"_s}));

    // Edit takes the first selected line, with the same check.
    select(d, {u"zed@x.org"_s, u"bob@x.org"_s});
    t.prompter.answer(u"@example"_s).answer(u"@Example.com"_s);
    d.editbtn->click();
    EXPECT_EQ(d.lines(), (QStringList{u"@Example.com"_s, u"Amy@x.org"_s, u"zed@x.org"_s}));

    select(d, {u"Amy@x.org"_s, u"zed@x.org"_s});
    t.prompter.answer(false);
    d.removebtn->click();
    EXPECT_EQ(d.lines().size(), 3);
    t.prompter.answer(true);
    d.removebtn->click();
    EXPECT_EQ(d.lines(), QStringList{u"@Example.com"_s});

    const QString input = u"input: Add Email / Email"_s;
    const QString wrong = u"warning: "_s + kWrongAddress;
    EXPECT_EQ(t.prompter.log,
              (QStringList{input, wrong, input,
                           u"warning: The email address is already in "
                           "the list."_s,
                           input, input, u"input: Edit Email / Email"_s, wrong,
                           u"input: Edit Email / Email"_s,
                           u"yesno: Do you want to remove the selected lines from the list?"_s,
                           u"yesno: Do you want to remove the selected lines from the list?"_s}));
    // No answer may be left over; one would mean that a button asked fewer questions than
    // expected.
    EXPECT_TRUE(t.prompter.scriptUsedUp());

    t->lists.whiteList.changed = true; // a sender command's change is written with the rest
    d.okbtn->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // OK brings file and session list to the same lines and clears the changed flag, so nothing is
    // left waiting to be written.
    EXPECT_EQ(fileLines(u"b0.ini"_s), QStringList{u"@Example.com"_s});
    EXPECT_EQ(t->lists.whiteList.lines, QStringList{u"@Example.com"_s});
    EXPECT_FALSE(t->lists.whiteList.changed);
}

TEST_F(ListEditor, CancelAndUnchangedOkWriteNothing) {
    // File and session list start out equal, so an OK without edits has nothing to write.
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"viagra"_s}, t.path(u"b11.ini"_s)));
    t->lists.spamWords = {u"viagra"_s};
    // Taken after the setup and before the first dialog, so any file written, changed or removed
    // by either dialog shows up as a difference.
    const auto before = test::snapshotFiles(t->configPath());
    {
        SpamListDialog d(*t, SpamList::SpamWords);
        EXPECT_EQ(d.windowTitle(), u"Edit SPAM Word List"_s);
        t.prompter.answer(u"  lottery win "_s);
        d.addbtn->click();
        EXPECT_EQ(d.lines(), (QStringList{u"lottery win"_s, u"viagra"_s}));
        d.cancelbtn->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    {
        // A second dialog opens on the session list, which must not contain the word added and
        // then cancelled in the first.
        SpamListDialog d(*t, SpamList::SpamWords);
        d.okbtn->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(t.prompter.log, QStringList{u"input: Add SPAM Word / Word"_s});
    EXPECT_EQ(test::snapshotFiles(t->configPath()), before);
    EXPECT_EQ(t->lists.spamWords, QStringList{u"viagra"_s});
}

TEST_F(ListEditor, AnEmptiedListDeletesItsFile) {
    ASSERT_TRUE(crypto::saveEncryptedList(*t, {u"invoice"_s, u"meeting"_s}, t.path(u"b12.ini"_s)));
    t->lists.notSpamWords = {u"meeting"_s, u"invoice"_s};
    SpamListDialog d(*t, SpamList::NotSpamWords);
    EXPECT_EQ(d.windowTitle(), u"Edit Not Spam Word List"_s);
    d.ListBox1->selectAll();
    t.prompter.answer(true);
    d.removebtn->click();
    d.okbtn->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // An empty list is stored as no file at all, not as a file without lines.
    EXPECT_FALSE(QFileInfo::exists(t.path(u"b12.ini"_s)));
    EXPECT_TRUE(t->lists.notSpamWords.isEmpty());
}

TEST_F(ListEditor, AFailedWriteIsToldAndKeepsTheWindowOpen) {
    // A folder where the file belongs cannot be replaced by the file.
    QDir().mkpath(t.path(u"b1.ini"_s));
    SpamListDialog d(*t, SpamList::Black);
    EXPECT_EQ(d.windowTitle(), u"Edit Email Black List"_s);
    // Help stays disabled until a handler is set. The click below then counts as proof that
    // setHelp enabled the button, since click() does nothing on a disabled one.
    EXPECT_FALSE(d.helpbtn->isEnabled());
    int helped = 0;
    d.setHelp([&] { ++helped; });
    d.helpbtn->click();
    EXPECT_EQ(helped, 1);

    t.prompter.answer(u"spam@bad.example"_s);
    d.addbtn->click();
    d.okbtn->click();
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(t.prompter.log.last().startsWith(u"error: "_s));
    // The session list takes the new lines only once the file is written, so after the failure it
    // still matches what was there before.
    EXPECT_TRUE(t->lists.blackList.lines.isEmpty());
}

} // namespace
