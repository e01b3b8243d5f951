// SPDX-License-Identifier: GPL-3.0-or-later
// The Global Inbox commands, the online folder rename, Empty Trash and the one-account Get
// Messages against the harness's Dovecot.
#include "RetrievalSupport.h"
#include "app/GlobalInboxCommands.h"
#include "crypto/EncryptedFiles.h"
#include "display/GlobalInbox.h"
#include "mime/MailMessage.h"
#include "resources/MessageStrings.h"
#include "store/CurrentFolder.h"
#include "store/MessageStore.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace qp::retrieval;
using namespace Qt::Literals::StringLiterals;
using qp::test::MailServers;
using Service = MailServers::Service;

namespace {

QString email(const QString& user) {
    return user + u"@example.test"_s;
}

// The folder-list file as listing the account's folders would have left it.
bool saveFolderList(test::RetrievalFixture& f, int account, const QStringList& names) {
    const QString file = store::getOnlineFolderListFile(*f.tc, f.tc->accounts[size_t(account)]);
    // Writing a file does not create its directory, and in a new fixture nothing may have made it
    // yet.
    QDir().mkpath(QFileInfo(file).absolutePath());
    return crypto::saveEncryptedList(*f.tc, names, file);
}

// One IMAP and one POP3 account, each with mail already retrieved, and the Global Inbox list.
struct Inbox : test::RetrievalFixture {
    const MailServers* servers;
    // Each fixture gets mailboxes of its own on the shared server, so mail from other tests cannot
    // change the counts.
    QString imapUser = MailServers::uniqueUser(u"_i"_s);
    QString popUser = MailServers::uniqueUser(u"_p"_s);
    int imap = -1, pop = -1;
    // A snapshot of the rows. The commands under test change it directly, while relist() builds it
    // anew from what is stored.
    display::MessageListModel list;

    // Delivers the mail, retrieves it through the normal route and fills the list, so a test
    // starts with messages that have both a server side (for IMAP) and local copies. Subjects run
    // from "Imap 1" and "Pop 1" upwards, and the tests pick messages by them.
    Inbox(const MailServers* s, int imapMessages, int popMessages) : servers(s) {
        imap = addAccount(email(imapUser), imapUser, s->imap, true);
        pop = addAccount(email(popUser), popUser, s->pop3, false);
        for (int i = 1; i <= imapMessages; ++i)
            s->deliver(imapUser,
                       test::sampleMessage(u"Imap "_s + QString::number(i), email(imapUser)));
        for (int i = 1; i <= popMessages; ++i)
            s->deliver(popUser,
                       test::sampleMessage(u"Pop "_s + QString::number(i), email(popUser)));
        int total = 0, spam = 0;
        // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor. Inbox(s, 2, 1) must bring in three messages.
        EXPECT_EQ(transport->retrieveEmailFromAllAccounts(false, total, spam),
                  imapMessages + popMessages);
        relist();
    }
    // Tests look at the list before and after this call: before, to see that a command updated the
    // rows, and after, to see that the stored records agree.
    void relist() { list.setRows(display::globalInboxRows(*tc)); }
    // Rows by subject.
    QList<int> rows(const QStringList& subjects) const {
        // Row numbers come out in ascending order. A subject that is not listed adds nothing and
        // raises no error, so the number a command returns also shows whether all rows were found.
        QList<int> out;
        for (int r = 0; r < list.rowCount(); ++r) {
            if (subjects.contains(list.rowAt(r).info.subject))
                out.append(r);
        }
        return out;
    }
    // Sorted, so that comparisons do not depend on the order of the list.
    QStringList subjects() const {
        QStringList out;
        for (int r = 0; r < list.rowCount(); ++r)
            out.append(list.rowAt(r).info.subject);
        out.sort();
        return out;
    }
    // Opens a second connection, separate from the transport under test, which the caller owns. It
    // takes its log-in from the harness and not from the account, so it still works after a test
    // has put a wrong password into the account.
    std::unique_ptr<transport::imap::ImapClient> server() const {
        auto c = std::make_unique<transport::imap::ImapClient>(
            servers->settings(Service::Imap, transport::net::TlsMode::None, imapUser), nullptr);
        EXPECT_TRUE(c->connectAndLogin());
        return c;
    }
    // Asks the server itself and not the local header cache, so it shows whether a command really
    // reached the mailbox. The result is also empty when the mailbox cannot be selected or read.
    QStringList serverSubjects(const QString& mailbox) const {
        auto c = server();
        QStringList out;
        std::vector<transport::imap::ImapFetch> env;
        if (c->select(mailbox) && c->fetchEnvelopes(env)) {
            for (const auto& e : env)
                out.append(e.envelope->decodedSubject());
        }
        out.sort();
        return out;
    }
    // The path of the header cache for the IMAP account's INBOX, or an empty string when the index
    // has no such entry. The index knows the account by its log-in name, so the comparison is with
    // imapUser and not with the e-mail address.
    QString inboxHeaders() const {
        for (const HeaderIndexEntry& e : transport->headerIndex()) {
            if (e.folder == u"INBOX"_s && e.account == imapUser)
                return e.headersfile;
        }
        return {};
    }
    // The local Trash folder, which both accounts share, and not a trash folder on the server.
    QStringList trashSubjects() {
        QStringList out;
        for (const auto& info :
             store::listFolder(*tc, store::getLocalSpecialFolder(*tc, u"Trash"_s)))
            out.append(info.subject);
        out.sort();
        return out;
    }
};

TEST(GlobalInboxCommands, MarkAllReadMarksRecordsRowsAndTheInboxHeaderCache) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    Inbox t(servers, 2, 1);
    ASSERT_EQ(t.list.rowCount(), 3);
    ASSERT_FALSE(t.inboxHeaders().isEmpty());
    // Offline copies of the IMAP inbox carry the online mark, as in their server folder.
    for (int r = 0; r < 3; ++r) {
        const bool imapRow = t.list.rowAt(r).info.subject.startsWith(u"Imap"_s);
        EXPECT_EQ(t.list.data(t.list.index(r, 0), display::MessageListModel::ImageIndexRole),
                  imapRow ? 5 : 4);
    }

    // All three were unread: two from IMAP and one from POP3.
    EXPECT_EQ(markAllReadGInbox(*t.tc, *t.transport, t.list), 3);
    EXPECT_EQ(t.list.unreadCount(), 0);
    t.relist();
    EXPECT_EQ(t.list.unreadCount(), 0); // the records say so too
    QStringList lines;
    // The header cache is a third place that holds the read state, beside the rows and the
    // records. If it were left behind, the online view of the folder could still show the messages
    // as unread.
    ASSERT_TRUE(crypto::loadEncryptedList(*t.tc, lines, t.inboxHeaders()));
    // The POP3 message has no line here, so three messages give two lines.
    ASSERT_EQ(lines.size(), 2);
    // Fields are separated by the character 0x0F, and the sixth starts with S for a message that
    // has been read. value() gives an empty string for a line that is too short, so such a line
    // fails the check without an index error.
    for (const QString& line : lines)
        EXPECT_EQ(line.split(QChar(0x0F)).value(5).left(1), u"S"_s) << line.toStdString();
    // A second run finds nothing unread, so it counts 0.
    EXPECT_EQ(markAllReadGInbox(*t.tc, *t.transport, t.list), 0);
    EXPECT_TRUE(t.tc.prompter.log.isEmpty());
}

TEST(GlobalInboxCommands, DeleteMovesToTrashOnceAndDeletesFromTheServerInbox) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    Inbox t(servers, 4, 2);
    // "No" changes nothing.
    t.tc.prompter.answer(false);
    // The question comes before any change, so after a "No" all six rows (four IMAP, two POP3) are
    // still there.
    EXPECT_EQ(deleteFromGInbox(*t.tc, *t.transport, t.list, t.rows({u"Imap 1"_s})), 0);
    EXPECT_EQ(t.list.rowCount(), 6);

    // One online row (the single delete) and one POP3 row.
    t.tc.prompter.answer(true);
    // The result counts messages from both accounts: one online, one POP3.
    EXPECT_EQ(deleteFromGInbox(*t.tc, *t.transport, t.list, t.rows({u"Imap 1"_s, u"Pop 1"_s})), 2);
    EXPECT_EQ(t.tc.prompter.log.last(),
              u"yesno: Are you sure you want to delete the selected message/s?"_s);
    EXPECT_EQ(t.subjects(), (QStringList{u"Imap 2"_s, u"Imap 3"_s, u"Imap 4"_s, u"Pop 2"_s}));
    EXPECT_EQ(t.trashSubjects(), (QStringList{u"Imap 1"_s, u"Pop 1"_s}));
    // A deleted IMAP message must also leave the server, or the next sync would bring it back.
    EXPECT_EQ(t.serverSubjects(u"INBOX"_s), (QStringList{u"Imap 2"_s, u"Imap 3"_s, u"Imap 4"_s}));
    EXPECT_TRUE(t.view.statuses.contains(u"Deleting Off-line messages"_s));
    EXPECT_TRUE(t.view.statuses.contains(u"Deleting On-line messages at "_s + email(t.imapUser)));

    // Several online rows: one list delete, and still one Trash copy each.
    t.tc.prompter.answer(true);
    // Two rows of the same account take the route for several messages. Trash grows from two to
    // four, so neither message is copied twice.
    EXPECT_EQ(deleteFromGInbox(*t.tc, *t.transport, t.list, t.rows({u"Imap 2"_s, u"Imap 3"_s})), 2);
    EXPECT_EQ(t.trashSubjects(), (QStringList{u"Imap 1"_s, u"Imap 2"_s, u"Imap 3"_s, u"Pop 1"_s}));
    EXPECT_EQ(t.serverSubjects(u"INBOX"_s), QStringList{u"Imap 4"_s});
    QStringList lines;
    ASSERT_TRUE(crypto::loadEncryptedList(*t.tc, lines, t.inboxHeaders()));
    // Four lines at the start, less the three messages deleted so far.
    EXPECT_EQ(lines.size(), 1);

    // The server refuses the log-in: the copy is in Trash, the message stays on the server,
    // and the user is told.
    t.tc->accounts[size_t(t.imap)].Pop3ServerPassword = u"wrong"_s;
    t.tc.prompter.answer(true);
    // Still 1: the count follows the local move to Trash, which succeeded, and the failure on the
    // server is told through the warning.
    EXPECT_EQ(deleteFromGInbox(*t.tc, *t.transport, t.list, t.rows({u"Imap 4"_s})), 1);
    EXPECT_EQ(t.tc.prompter.log.last(),
              u"warning: It was not possible to delete a message in an online account!"_s);
    EXPECT_EQ(t.serverSubjects(u"INBOX"_s), QStringList{u"Imap 4"_s});
    // Every answer queued above was used, so each delete did ask its question.
    EXPECT_TRUE(t.tc.prompter.scriptUsedUp());
}

TEST(GlobalInboxCommands, DropOnALocalFolderCopiesOrMovesAndMovesLeaveTheServer) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    Inbox t(servers, 3, 2);
    const QString archive = store::getLocalFoldersRoot(*t.tc) + u"Archive/"_s;
    // The target folder has to exist before messages can be dropped on it.
    QDir().mkpath(archive);
    store::CurrentFolder target;
    // Location alone describes a local folder. The tests that drop on a server folder also set
    // Status to ofOnline.
    target.Location = archive;
    // Reads the folder from disk each time it is called, so it can be used after both the copy and
    // the move.
    const auto archived = [&] {
        QStringList out;
        for (const auto& info : store::listFolder(*t.tc, archive))
            out.append(info.subject);
        out.sort();
        return out;
    };

    // Copy mode: the messages arrive, nothing leaves.
    EXPECT_EQ(dragDropFromGInbox(*t.tc, *t.transport, t.list, t.rows({u"Imap 1"_s, u"Pop 1"_s}),
                                 target, false),
              2);
    EXPECT_EQ(archived(), (QStringList{u"Imap 1"_s, u"Pop 1"_s}));
    // All five rows remain after the copy, and the server still has its three messages.
    EXPECT_EQ(t.list.rowCount(), 5);
    EXPECT_EQ(t.serverSubjects(u"INBOX"_s).size(), 3);

    // Move mode: the rows, the offline copies and the server's messages go; nothing in Trash.
    EXPECT_EQ(dragDropFromGInbox(*t.tc, *t.transport, t.list,
                                 t.rows({u"Imap 2"_s, u"Imap 3"_s, u"Pop 2"_s}), target, true),
              3);
    // Two copies from before and three moved messages make five.
    EXPECT_EQ(archived(),
              (QStringList{u"Imap 1"_s, u"Imap 2"_s, u"Imap 3"_s, u"Pop 1"_s, u"Pop 2"_s}));
    EXPECT_EQ(t.subjects(), (QStringList{u"Imap 1"_s, u"Pop 1"_s}));
    EXPECT_EQ(t.serverSubjects(u"INBOX"_s), QStringList{u"Imap 1"_s});
    // The target folder holds the message now, so a Trash copy would be a duplicate. This differs
    // from a delete.
    EXPECT_TRUE(t.trashSubjects().isEmpty());
    t.relist();
    // Built again from the stored records, the list is the same, so the moved messages' own
    // records are gone and not just their rows.
    EXPECT_EQ(t.subjects(), (QStringList{u"Imap 1"_s, u"Pop 1"_s}));
    // A drop on a local folder asks nothing, neither for a copy nor for a move.
    EXPECT_TRUE(t.tc.prompter.log.isEmpty());
}

TEST(GlobalInboxCommands, DropOnAnOnlineFolderUploadsAndInMoveModeDeletesTheSources) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    Inbox t(servers, 2, 1);
    // Made through the separate connection, since the upload needs a mailbox that exists.
    ASSERT_TRUE(t.server()->create(u"Archive"_s));
    store::CurrentFolder target;
    // An online folder is addressed by the account's e-mail address, a slash and the mailbox path.
    target.Location = email(t.imapUser) + u"/Archive"_s;
    target.Status = store::ofOnline;

    t.tc.prompter.answer(false); // uploaded messages stay unread
    // One source lives on the same server as the target and the other came by POP3. Both have to
    // be uploaded, and both count.
    EXPECT_EQ(dragDropFromGInbox(*t.tc, *t.transport, t.list, t.rows({u"Imap 1"_s, u"Pop 1"_s}),
                                 target, true),
              2);
    EXPECT_EQ(t.tc.prompter.log.value(0),
              u"yesno: Do you want to mark all uploaded message/s as already read or seen?"_s);
    EXPECT_TRUE(t.view.statuses.contains(u"Uploading messages"_s));
    EXPECT_EQ(t.serverSubjects(u"Archive"_s), (QStringList{u"Imap 1"_s, u"Pop 1"_s}));
    // Imap 1 now exists in Archive and must have left INBOX, or the move would have been a copy.
    EXPECT_EQ(t.serverSubjects(u"INBOX"_s), QStringList{u"Imap 2"_s});
    EXPECT_EQ(t.subjects(), QStringList{u"Imap 2"_s});
    // Both sources went the way a delete takes them: into the local Trash.
    EXPECT_EQ(t.trashSubjects(), (QStringList{u"Imap 1"_s, u"Pop 1"_s}));

    // A target that cannot be reached: told once, nothing moves.
    t.tc->accounts[size_t(t.imap)].Pop3ServerPassword = u"wrong"_s;
    // With the log-in refused nothing can be uploaded, and a source may leave its place only after
    // its upload, so the result is 0.
    EXPECT_EQ(dragDropFromGInbox(*t.tc, *t.transport, t.list, t.rows({u"Imap 2"_s}), target, true),
              0);
    EXPECT_EQ(
        t.tc.prompter.log.last(),
        u"warning: Vextral Quillpost couldn't read some mailbox(es). Please check your settings. Also verify that your firewall is not blocking the communications and that you are connected to the Internet."_s);
    // The row has to stay, since this is still the place where the message is kept.
    EXPECT_EQ(t.subjects(), QStringList{u"Imap 2"_s});
    EXPECT_TRUE(t.tc.prompter.scriptUsedUp());
}

TEST(GlobalInboxCommands, AMoveStoppedDuringTheUploadKeepsWhatWasNotUploaded) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    // The IMAP account gets no mail of its own here. It just provides the target folder.
    Inbox t(servers, 0, 2);
    ASSERT_TRUE(t.server()->create(u"Archive"_s));
    store::CurrentFolder target;
    target.Location = email(t.imapUser) + u"/Archive"_s;
    target.Status = store::ofOnline;
    // Escape while the first message goes up: the upload stops after it.
    t.view.onStatus = [&](const QString& text) {
        // The view calls this with each status text, so the cancel request falls in the middle of
        // the upload and not before it. The message in progress is still finished, which gives the
        // result 1 below.
        if (text.startsWith(u"Uploading the message 1 of 2"_s))
            t.tc->cancel.request();
    };
    t.tc.prompter.answer(false);
    EXPECT_EQ(dragDropFromGInbox(*t.tc, *t.transport, t.list, t.rows({u"Pop 1"_s, u"Pop 2"_s}),
                                 target, true),
              1);
    // The test does not assume which message goes up first. It asks the server and measures the
    // local state against that answer.
    const QStringList uploaded = t.serverSubjects(u"Archive"_s);
    ASSERT_EQ(uploaded.size(), 1);
    // Only the uploaded one left its place; the other is listed and stored as before.
    EXPECT_EQ(t.trashSubjects(), uploaded);
    ASSERT_EQ(t.list.rowCount(), 1);
    EXPECT_NE(t.list.rowAt(0).info.subject, uploaded.first());
    // The remaining row must still point to a file that exists, since this message was not
    // uploaded and its file is the local copy.
    EXPECT_TRUE(QFile::exists(t.list.rowAt(0).address));
}

TEST(OnlineFolders, RenameMovesTheServerFolderTheHeaderCacheAndTheOfflineCopies) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    test::RetrievalFixture f;
    const QString user = MailServers::uniqueUser();
    const int acc = f.addAccount(email(user), user, servers->imap, true);
    // Prepares the mailbox and checks the outcome on the server, independently of the transport
    // that does the renaming.
    transport::imap::ImapClient c(
        servers->settings(Service::Imap, transport::net::TlsMode::None, user), nullptr);
    ASSERT_TRUE(c.connectAndLogin());
    ASSERT_TRUE(c.create(u"Archive/Zwei"_s));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(
            c.append(u"Archive/Zwei"_s, test::sampleMessage(u"Kept "_s + QString::number(i))));
    f.tc->options.autoCheckIMAP = true;
    const QString oldLocation = email(user) + u"/Archive/Zwei"_s;
    // Listing the folder once creates the header cache and the offline copies that the rename has
    // to carry along.
    ASSERT_EQ(f.transport->showOnlineMessages(oldLocation, false), 0);
    ASSERT_EQ(f.view.rows.size(), 3u);
    const QString temp = store::getTempFolder(*f.tc);
    // The names of offline copies contain a digest of the e-mail address followed by one of the
    // folder's location, both in upper case. A renamed folder has another digest, so copies left
    // under their old names would no longer be found.
    const QString emailKey = store::nameDigest(email(user).toUpper());
    // Counts the files whose names carry the key of a location, so the same check works for the
    // old and the new name.
    const auto copiesOf = [&](const QString& location) {
        const QString key = emailKey + store::nameDigest(location.toUpper());
        int n = 0;
        for (const QString& name : f.filesIn(temp, u"*.*"_s))
            n += name.contains(key) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(copiesOf(oldLocation), 6); // three messages with their records
    // Stands for the header cache the window is showing. It is passed by pointer so that the
    // rename can point it to the new file.
    QString shown = store::getOnlineCacheFile(*f.tc, u"2"_s, email(user), oldLocation);
    // Gives the rename a saved folder list that still contains the old name.
    ASSERT_TRUE(saveFolderList(f, acc, {u"INBOX"_s, u"Archive"_s, u"Archive/Zwei"_s}));

    // The new name replaces the last part of the path and loses its surrounding blanks:
    // "Archive/Zwei" with " Drei " becomes "Archive/Drei".
    const QString newLocation =
        renameOnlineFolder(*f.tc, *f.transport, oldLocation, u" Drei "_s, &shown);
    EXPECT_EQ(newLocation, email(user) + u"/Archive/Drei"_s);
    EXPECT_EQ(copiesOf(oldLocation), 0);
    EXPECT_EQ(copiesOf(newLocation), 6);
    EXPECT_EQ(shown, store::getOnlineCacheFile(*f.tc, u"2"_s, email(user), newLocation));
    EXPECT_TRUE(QFileInfo::exists(shown));
    // The saved list would still name the old folder, so the rename removes the file instead of
    // leaving it out of date.
    EXPECT_FALSE(
        QFileInfo::exists(store::getOnlineFolderListFile(*f.tc, f.tc->accounts[size_t(acc)])));
    ASSERT_TRUE(c.select(u"Archive/Drei"_s));
    EXPECT_EQ(c.messageCount(), 3);
    // The old name must be gone from the server, which shows a rename and not a copy.
    EXPECT_FALSE(c.select(u"Archive/Zwei"_s));

    // Listing the renamed folder fetches nothing again: the copies and the header cache moved.
    f.view.statuses.clear();
    EXPECT_EQ(f.transport->showOnlineMessages(newLocation, true), 0);
    EXPECT_EQ(f.view.rows.size(), 3u);
    // A fetch would announce itself with this status text, so its absence shows that the moved
    // copies were used.
    EXPECT_FALSE(f.view.statuses.join(u'|').contains(u"Retrieving message"_s));

    // A refused rename is reported and changes nothing locally.
    EXPECT_TRUE(
        renameOnlineFolder(*f.tc, *f.transport, email(user) + u"/Missing"_s, u"Other"_s).isEmpty());
    EXPECT_TRUE(f.tc.prompter.log.last().startsWith(
        u"warning: Vextral Quillpost couldn't read some mailbox(es)."_s));
    // Still three messages with their records, so the failed rename left the offline copies of the
    // other folder alone.
    EXPECT_EQ(copiesOf(newLocation), 6);
}

TEST(OnlineFolders, EmptyTrashDeletesEveryMessageWhateverTheListGiven) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    struct Case {
        const char* name;
        int messages;
        QStringList tr; // the rows the window would pass
    };
    // The outcome must not depend on the rows passed: with three messages and a list that names
    // just "2", all three have to go, and an empty list must not be taken as nothing to do.
    const std::vector<Case> cases{
        {"all rows", 3, {u"1"_s, u"2"_s, u"3"_s}},
        {"a stale list", 3, {u"2"_s}},
        {"no rows", 2, {}},
        {"an empty trash", 0, {}},
    };
    for (const Case& c : cases) {
        test::RetrievalFixture f;
        const QString user = MailServers::uniqueUser();
        const int acc = f.addAccount(email(user), user, servers->imap, true);
        transport::imap::ImapClient check(
            servers->settings(Service::Imap, transport::net::TlsMode::None, user), nullptr);
        ASSERT_TRUE(check.connectAndLogin());
        ASSERT_TRUE(check.create(u"Trash"_s));
        for (int i = 1; i <= c.messages; ++i)
            ASSERT_TRUE(
                check.append(u"Trash"_s, test::sampleMessage(u"Bin "_s + QString::number(i))));
        // The account's trash folder is looked up with the help of this saved list, so it must be
        // there before the next check.
        ASSERT_TRUE(saveFolderList(f, acc, {u"INBOX"_s, u"Trash"_s}));
        ASSERT_EQ(store::getOnlineTrashFolder(*f.tc, f.tc->accounts[size_t(acc)]), u"Trash"_s);
        f.tc->options.autoCheckIMAP = true;
        const QString location = email(user) + u"/Trash"_s;
        // Fills the header cache first, so that there is something for emptyTrash to clean up. For
        // the empty folder it has nothing to list.
        f.transport->showOnlineMessages(location, false);
        EXPECT_EQ(f.transport->emptyTrash({acc, u"Trash"_s, location}, c.tr, false),
                  ImapStatus::Done)
            << c.name;
        // Selecting the folder after the deletion makes the server report the current number of
        // messages.
        ASSERT_TRUE(check.select(u"Trash"_s));
        EXPECT_EQ(check.messageCount(), 0) << c.name;
        // No local Trash copies of a trash folder; the header cache holds no line.
        EXPECT_TRUE(f.filesIn(store::getLocalSpecialFolder(*f.tc, u"Trash"_s)).isEmpty()) << c.name;
        for (const HeaderIndexEntry& e : f.transport->headerIndex()) {
            if (e.folder == u"Trash"_s) {
                // An emptied folder keeps no header cache file at all, not even one without lines.
                EXPECT_FALSE(QFileInfo::exists(e.headersfile)) << c.name;
            }
        }
        EXPECT_TRUE(f.tc->errorLog.isEmpty()) << c.name;
    }
}

TEST(GetMessagesForOneAccount, PopupGet2ClickRetrievesListsAndReports) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    struct Case {
        const char* name;
        bool imap;
        int messages;
        bool reachable;
        int spam; // what the spam pass finds
        int result;
        QString status;
    };
    // The text for "nothing new" has a place for the e-mail address, filled in below. The
    // unreachable case has an empty text because no final status is checked for it.
    const std::vector<Case> cases{
        {"IMAP, two new", true, 2, true, 0, 2, u"2 messages were retrieved."_s},
        {"IMAP, one new", true, 1, true, 0, 1, u"One message was retrieved."_s},
        {"IMAP, nothing new", true, 0, true, 0, 0, u"There are no new messages in %1 INBOX"_s},
        {"POP3, three", false, 3, true, 0, 3, u"3 messages were retrieved."_s},
        {"POP3, one of them spam", false, 2, true, 1, 2, u"2 messages were retrieved."_s},
        {"IMAP, unreachable", true, 1, false, 0, -1, QString()},
    };
    for (const Case& c : cases) {
        test::RetrievalFixture f;
        const QString user = MailServers::uniqueUser();
        // An unreachable account is played by a wrong password: the server answers but refuses the
        // log-in.
        const int acc = f.addAccount(email(user), user, c.imap ? servers->imap : servers->pop3,
                                     c.imap, 0, c.reachable ? u"secret"_s : u"wrong"_s);
        for (int i = 1; i <= c.messages; ++i)
            servers->deliver(user,
                             test::sampleMessage(u"One "_s + QString::number(i), email(user)));
        QStringList passed;
        // Both hooks are replaced, so the spam step runs without a real filter and finds exactly
        // the number the case asks for.
        f.transport->steps.spamFilterLoaded = [] { return true; };
        f.transport->steps.spamPass = [&](const QStringList& files, ImapRequest& request) {
            passed = files;
            // An IMAP request carries the account's index so that the spam step can act on the
            // server. For POP3 it is -1, as the messages are just local.
            EXPECT_EQ(request.n, c.imap ? acc : -1);
            EXPECT_EQ(request.actualfolder, email(user) + u"/INBOX"_s);
            return c.spam;
        };
        // Left from an earlier run. It must be gone afterwards in every case, even when nothing
        // arrives or the log-in fails.
        f.tc->newMailFolders = {u"left over"_s};
        // Spam stays in the count: two messages with one of them spam still give 2, in the result
        // as in the status text.
        EXPECT_EQ(f.transport->getMessagesForAccount(acc), c.result) << c.name;
        if (!c.status.isEmpty()) {
            EXPECT_EQ(f.view.statuses.last(), c.status.arg(email(user))) << c.name;
        }
        // The failure value must not find its way into a text as if it were a number of messages.
        EXPECT_FALSE(f.view.statuses.join(u'|').contains(u"-1"_s)) << c.name;
        // New mail is listed under the INBOX path for an IMAP account, but under the plain address
        // for POP3.
        const QString entry = c.imap ? email(user) + u"/INBOX"_s : email(user);
        // Folders are marked as new only if something came. Spam joins the account's folder as a
        // second entry when the pass found some, so the POP3 case with one spam message expects
        // two entries.
        const QStringList expectedNew =
            c.result > 0 ? (c.spam > 0 ? QStringList{entry, u"Spam"_s} : QStringList{entry})
                         : QStringList{};
        EXPECT_EQ(f.tc->newMailFolders, expectedNew) << c.name;
        EXPECT_EQ(f.view.listedFolders, c.result > 0 ? QStringList{entry} : QStringList{})
            << c.name;
        // The spam step gets one file for each message retrieved. When nothing came, passed stays
        // empty.
        EXPECT_EQ(passed.size(), c.result > 0 ? c.result : 0) << c.name;
        EXPECT_EQ(f.view.spamNotices, c.spam > 0 ? QList<int>{c.spam} : QList<int>{}) << c.name;
        if (c.reachable) {
            EXPECT_TRUE(f.tc.prompter.log.isEmpty()) << c.name;
            EXPECT_TRUE(f.tc->errorLog.isEmpty()) << c.name;
        } else {
            // No retry for one account: one entry in the error log, one warning.
            EXPECT_EQ(f.tc->errorLog.size(), 1) << c.name;
            EXPECT_EQ(
                f.tc.prompter.log,
                QStringList{u"warning: "_s +
                            resources::formatMessage(resources::MsgCannotConnectTo, {email(user)})})
                << c.name;
        }
        // Both flags must be false once the call returns, also after the refused log-in, so that a
        // failure does not affect the next retrieval.
        EXPECT_FALSE(f.transport->collecting) << c.name;
        EXPECT_FALSE(f.tc->options.autoCheckIMAP) << c.name;
    }
}

} // namespace
