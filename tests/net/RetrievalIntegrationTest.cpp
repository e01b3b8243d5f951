// SPDX-License-Identifier: GPL-3.0-or-later
// Get Messages, the IMAP operations and the POP3 retrieval against the harness's
// Dovecot.
#include "RetrievalSupport.h"
#include "crypto/EncryptedFiles.h"
#include "mime/MailMessage.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"
#include "transport/pop3/Pop3Client.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace qp::retrieval;
using namespace Qt::Literals::StringLiterals;
using qp::test::MailServers;
using Service = MailServers::Service;

namespace {

// Drives the transport against a real mail server and checks the results from three sides: the
// values returned, the files and rows left locally, and the state of the mailbox on the server.
// Each test creates a new user, adds an account for it and delivers sample messages before the
// first retrieval. The steps inside a test depend on each other, because later counts include what
// earlier steps moved, deleted or stored. Where the transport's own word is not enough, a separate
// IMAP client or the harness's inbox count gives the server's view.
QString email(const QString& user) {
    return user + u"@example.test"_s;
}

TEST(RetrievalIntegration, ImapInboxSyncThroughTheHeaderCache) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    test::RetrievalFixture f;
    // The harness signs its certificates with its own authority, which has to be known before the
    // first connection.
    f.authorities = QSslCertificate::fromPath(servers->caCertificate);
    const QString user = MailServers::uniqueUser();
    const int acc = f.addAccount(email(user), user, servers->imap, true, 3);
    for (int i = 1; i <= 3; ++i)
        servers->deliver(user, test::sampleMessage(u"Sync "_s + QString::number(i), email(user)));
    int total = 0, spam = 0;

    EXPECT_EQ(f.transport->retrieveEmailFromAllAccounts(false, total, spam), 3);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(f.view.statuses.last(), u"3 messages were retrieved."_s);
    EXPECT_EQ(f.tc->newMailFolders, QStringList{email(user) + u"/INBOX"_s});
    const QString temp = store::getTempFolder(*f.tc);
    EXPECT_EQ(f.filesIn(temp).size(), 3);
    // The default pattern leaves this file out of the count above: three message files and one
    // .hds file share the folder.
    EXPECT_EQ(f.filesIn(temp, u"*.hds"_s).size(), 1);
    // The offline copy is the server's message, its record unread as on the server.
    const QString copy =
        store::getOnlineCacheFile(*f.tc, u"1"_s, email(user), email(user) + u"/INBOX"_s);
    mime::MailMessage m;
    ASSERT_TRUE(store::loadMessageFile(*f.tc, copy, m));
    EXPECT_EQ(m.subject(), u"Sync 1"_s);
    EXPECT_EQ(store::readOfflineInfo(*f.tc, copy).unseen, u'U');

    // Nothing new: nothing fetched, nothing stored.
    f.view.statuses.clear();
    EXPECT_EQ(f.transport->retrieveEmailFromAllAccounts(false, total, spam), 0);
    EXPECT_EQ(f.view.statuses.last(), u"There are no new messages in any account."_s);
    EXPECT_FALSE(f.view.statuses.join(u'|').contains(u"Retrieving message"_s));

    // One more on the server: only that one is fetched.
    servers->deliver(user, test::sampleMessage(u"Sync 4"_s, email(user)));
    // The result counts only what is new, 1, while the folder now holds four copies.
    EXPECT_EQ(f.transport->retrieveEmailFromAllAccounts(false, total, spam), 1);
    EXPECT_EQ(f.view.statuses.last(), u"One message was retrieved."_s);
    EXPECT_EQ(f.filesIn(temp).size(), 4);

    // Listing the folder (not a retrieval) with the count unchanged reads the header cache.
    f.view.rows.clear();
    f.tc->options.autoCheckIMAP = true;
    // The result 0 stands for success here, not for the number of rows. The fourth row has index 3
    // and UID 4 as its address.
    EXPECT_EQ(f.transport->showOnlineMessages(email(user) + u"/INBOX"_s, false), 0);
    ASSERT_EQ(f.view.rows.size(), 4u);
    EXPECT_EQ(f.view.rows[3].info.subject, u"Sync 4"_s);
    EXPECT_TRUE(f.view.rows[3].online);
    EXPECT_EQ(f.view.rows[3].address, u"4"_s);
    EXPECT_TRUE(f.tc->errorLog.isEmpty());
    (void)acc;
}

TEST(RetrievalIntegration, NewMessagesComeInGroupsAndAnEmptiedCopyIsFetchedAgain) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    test::RetrievalFixture f;
    const QString user = MailServers::uniqueUser();
    f.addAccount(email(user), user, servers->imap, true);
    const int count = 150; // more than one group of new messages
    for (int i = 1; i <= count; ++i)
        servers->deliver(user, test::sampleMessage(u"Group "_s + QString::number(i), email(user)));
    const QString location = email(user) + u"/INBOX"_s;
    f.tc->options.autoCheckIMAP = true;
    ASSERT_EQ(f.transport->showOnlineMessages(location, false), 0);
    const QString temp = store::getTempFolder(*f.tc);
    ASSERT_EQ(f.filesIn(temp).size(), qsizetype(count));
    const auto copy = [&](int uid) {
        return store::getOnlineCacheFile(*f.tc, QString::number(uid), email(user), location);
    };
    // The server numbers deliveries in its own order: each copy must hold its UID's message.
    QHash<qint64, QString> subjectOf;
    transport::imap::ImapClient check(
        servers->settings(Service::Imap, transport::net::TlsMode::None, user), nullptr);
    std::vector<transport::imap::ImapFetch> envelopes;
    // The calls run left to right and stop at the first failure; each needs the one before it to
    // have succeeded.
    ASSERT_TRUE(check.connectAndLogin() && check.select(u"INBOX"_s) &&
                check.fetchEnvelopes(envelopes));
    for (const auto& e : envelopes)
        subjectOf.insert(e.uid, e.envelope->decodedSubject());
    // A repeated UID would replace its entry and make the map smaller than 150.
    ASSERT_EQ(subjectOf.size(), count);
    mime::MailMessage m;
    for (int uid : {1, 64, 65, 150}) {
        ASSERT_TRUE(store::loadMessageFile(*f.tc, copy(uid), m)) << uid;
        EXPECT_EQ(m.subject(), subjectOf.value(uid));
    }

    // Copies gone here and there, one left empty as a crash before the flush may leave it:
    // exactly those are fetched again, each into its own file.
    const QList<int> missing{2, 70, 71, 149};
    for (int uid : missing)
        QFile::remove(copy(uid));
    // Truncating leaves a file of zero bytes that still exists, so a test for existence alone
    // would take it for a good copy.
    QFile emptied(copy(100));
    ASSERT_TRUE(emptied.open(QIODevice::WriteOnly | QIODevice::Truncate));
    emptied.close();
    f.view.statuses.clear();
    ASSERT_EQ(f.transport->showOnlineMessages(location, true), 0); // "Download Messages"
    // One status line is counted for each message fetched. Four removed copies and the emptied one
    // make 5; fetching the whole folder again would give 150.
    int fetched = 0;
    for (const QString& s : f.view.statuses)
        fetched += s.startsWith(u"Retrieving message "_s) ? 1 : 0;
    EXPECT_EQ(fetched, 5);
    for (int uid : {2, 70, 71, 100, 149}) {
        ASSERT_TRUE(store::loadMessageFile(*f.tc, copy(uid), m)) << uid;
        EXPECT_EQ(m.subject(), subjectOf.value(uid));
    }
    // Still 150 files: the fetched messages filled the gaps and replaced the empty file without
    // adding others.
    EXPECT_EQ(f.filesIn(temp).size(), qsizetype(count));
    ASSERT_EQ(f.view.rows.size(), size_t(count));
    EXPECT_TRUE(f.tc->errorLog.isEmpty());
}

// One mailbox goes through the whole sequence. Of UIDs 1 to 4, 3 is moved to the archive folder
// and 4 is deleted; later 1 goes to the local Trash and is uploaded from there into the archive
// folder.
TEST(RetrievalIntegration, ImapOperationsOnFoldersAndMessages) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    test::RetrievalFixture f;
    const QString user = MailServers::uniqueUser();
    const int acc = f.addAccount(email(user), user, servers->imaps, true, 2);
    f.authorities = QSslCertificate::fromPath(servers->caCertificate);
    for (int i = 1; i <= 4; ++i)
        servers->deliver(user, test::sampleMessage(u"Op "_s + QString::number(i), email(user)));
    mime::MailMessage msg;
    const ImapTarget inbox{acc, u"INBOX"_s, email(user) + u"/INBOX"_s};
    const auto in = [&](const QString& folder) {
        return ImapTarget{acc, folder, email(user) + u'/' + folder};
    };
    const auto done = ImapStatus::Done;

    EXPECT_EQ(f.transport->testAccount(acc, false), done);
    EXPECT_EQ(f.transport->createFolder(acc, u"Archive/Zwei"_s, false), done);
    EXPECT_EQ(f.transport->createFolder(acc, u"Trash"_s, false), done);
    const QString listFile = store::getOnlineFolderListFile(*f.tc, f.tc->accounts[size_t(acc)]);
    // At least INBOX, Trash and Archive/Zwei; the parent Archive may be listed too, so the count
    // is a lower bound. The call also writes the list file, which is read back below.
    EXPECT_GE(f.transport->listFolders(acc, listFile, false).names.size(), 3);
    QStringList listed;
    ASSERT_TRUE(crypto::loadEncryptedList(*f.tc, listed, listFile));
    EXPECT_TRUE(listed.contains(u"Archive/Zwei"_s));
    EXPECT_EQ(store::getOnlineTrashFolder(*f.tc, f.tc->accounts[size_t(acc)]), u"Trash"_s);

    // Synchronise (options 0 lists rows), then read, mark, move and delete.
    f.tc->options.autoCheckIMAP = true;
    EXPECT_EQ(f.transport->synchroniseFolder(inbox, SyncMode::Show, false).listed, 4);
    ASSERT_EQ(f.view.rows.size(), 4u);
    EXPECT_EQ(f.transport->fetchMessage(inbox, u"2"_s, msg), done);
    EXPECT_EQ(msg.subject(), u"Op 2"_s);
    // A UID that the server does not have gives Gone, apart from NotDone, which an empty UID list
    // gets below.
    EXPECT_EQ(f.transport->fetchMessage(inbox, u"99"_s, msg), ImapStatus::Gone);
    EXPECT_EQ(f.transport->markSeen(inbox, {u"1"_s}, false), done);
    EXPECT_EQ(f.transport->markSeen(inbox, {}, false), ImapStatus::NotDone);
    // A cached message file stands for its UID.
    const QString copyOf3 =
        store::getOnlineCacheFile(*f.tc, u"3"_s, email(user), email(user) + u"/INBOX"_s);
    ASSERT_TRUE(QFileInfo::exists(copyOf3));
    EXPECT_EQ(f.transport->moveMessages(inbox, {copyOf3}, u"Archive/Zwei"_s, false), done);
    EXPECT_EQ(f.transport->deleteMessage(inbox, u"4"_s, false), done);
    EXPECT_EQ(f.transport->compactFolder(inbox, false), done);

    // This client uses the plain IMAP service while the account under test uses the imaps port. It
    // connects after the operations, so its counts show their final effect.
    transport::imap::ImapClient check(
        servers->settings(Service::Imap, transport::net::TlsMode::None, user), nullptr);
    ASSERT_TRUE(check.connectAndLogin());
    ASSERT_TRUE(check.select(u"INBOX"_s));
    EXPECT_EQ(check.messageCount(), 2); // 1 and 2 left
    EXPECT_EQ(check.fetchSeenByUid(1), true);
    ASSERT_TRUE(check.select(u"Archive/Zwei"_s));
    EXPECT_EQ(check.messageCount(), 1);

    // Delete with a local Trash copy (the cached copy moves there), then rename and upload.
    const QString trash = store::getLocalSpecialFolder(*f.tc, u"Trash"_s);
    EXPECT_EQ(f.transport->deleteMessages(inbox, {u"1"_s}, true, false), done);
    // The single file is message 1; the earlier delete of message 4 left no copy here.
    EXPECT_EQ(f.filesIn(trash).size(), 1);
    EXPECT_EQ(f.transport->renameFolder(in(u"Archive/Zwei"_s), u"Archive/Drei"_s, false), done);
    // The answer has to be queued before the upload, which asks the question while it runs.
    f.tc.prompter.answer(true); // mark uploaded messages read
    EXPECT_EQ(f.transport->uploadMessages(in(u"Archive/Drei"_s), {trash + f.filesIn(trash).first()},
                                          false),
              done);
    ASSERT_TRUE(check.select(u"Archive/Drei"_s));
    // The moved message 3 and the uploaded copy of message 1.
    EXPECT_EQ(check.messageCount(), 2);
    std::vector<transport::imap::ImapFetch> env;
    ASSERT_TRUE(check.fetchEnvelopes(env));
    // An appended message gets the highest UID, so the upload is the second entry. It is read
    // because the question was answered with yes.
    EXPECT_TRUE(env[1].seen());
    EXPECT_EQ(env[1].envelope->decodedSubject(), u"Op 1"_s);

    // Deleting a folder takes its messages (no copies in Trash with options 3) and the folder.
    EXPECT_EQ(f.transport->deleteFolder(in(u"Archive/Drei"_s), {}, false, false), done);
    EXPECT_FALSE(check.list()->contains(u"Archive/Drei"_s));
    EXPECT_TRUE(f.tc->errorLog.isEmpty());
    // A leftover answer would mean that the upload never asked.
    EXPECT_TRUE(f.tc.prompter.scriptUsedUp());
}

TEST(RetrievalIntegration, Pop3DownloadDeletesAfterQuitAndEscStopsAtNextMessage) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    test::RetrievalFixture f;
    const QString user = MailServers::uniqueUser();
    const int acc = f.addAccount(email(user), user, servers->pop3, false, 1);
    f.authorities = QSslCertificate::fromPath(servers->caCertificate);
    for (int i = 1; i <= 5; ++i)
        servers->deliver(user, test::sampleMessage(u"Pop "_s + QString::number(i), email(user)));
    // Esc during message 2: messages 1 and 2 are stored and deleted, 3 to 5 stay.
    f.view.onMessage = [&](int n) {
        if (n == 2)
            f.tc->cancel.request();
    };
    EXPECT_EQ(f.transport->retrievePOP3Email(acc), 2);
    const QString inbox = store::getLocalFoldersRoot(*f.tc) + email(user) + u'/';
    EXPECT_EQ(f.filesIn(inbox).size(), 2);
    EXPECT_EQ(servers->inboxCount(user), 3);

    // The callback would otherwise cancel the next run too, at its own second message.
    f.view.onMessage = nullptr;
    int total = 0, spam = 0;
    EXPECT_EQ(f.transport->retrieveEmailFromAllAccounts(true, total, spam), 3);
    EXPECT_EQ(f.filesIn(inbox).size(), 5);
    EXPECT_EQ(servers->inboxCount(user), 0);
    // Two messages from the cancelled run and three from this one.
    const auto rows = f.transport->loadNotifyInbox();
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_EQ(f.tc->newMailFolders, QStringList{email(user)});

    // An empty mail drop.
    f.view.statuses.clear();
    // An empty mail drop gives 0, which keeps it apart from the -1 of a failure.
    EXPECT_EQ(f.transport->retrievePOP3Email(acc), 0);
    EXPECT_TRUE(f.view.statuses.contains(u"There are no new messages in "_s + email(user)));
}

TEST(RetrievalIntegration, WrongPasswordIsReportedOnceAfterTheRetry) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    test::RetrievalFixture f;
    const QString user = MailServers::uniqueUser();
    f.addAccount(email(user), user, servers->imap, true, 0, u"pa55-bad"_s);
    const QString popUser = MailServers::uniqueUser();
    // Added second, so this account has index 1 in the checks below and its error line comes after
    // the IMAP one.
    f.addAccount(email(popUser), popUser, servers->pop3, false, 0, u"pa55-bad-2"_s);
    int total = 0, spam = 0;
    EXPECT_EQ(f.transport->retrieveEmailFromAllAccounts(false, total, spam), -1);
    ASSERT_EQ(f.tc->errorLog.size(), 2);
    EXPECT_TRUE(f.tc->errorLog[0].startsWith(u"IMAP CONNECTION FAILURE: "_s + email(user) + u' '));
    EXPECT_TRUE(
        f.tc->errorLog[1].startsWith(u"POP3 CONNECTION FAILURE: "_s + email(popUser) + u' '));
    // Both wrong passwords begin with pa55, so one search covers both log lines.
    EXPECT_FALSE(f.tc->errorLog.join(QString()).contains(u"pa55"_s));
    // The account counts two failures, the first try and the retry, while the error log holds only
    // one line for it.
    EXPECT_EQ(f.tc->accounts[0].nError, 2);
    // Two accounts failed, yet the user sees a single warning.
    ASSERT_EQ(f.tc.prompter.log.size(), 1);
    EXPECT_EQ(f.tc.prompter.log[0],
              u"warning: "_s + resources::loadMessage(resources::MsgCannotConnectAnyMailbox));

    // The POP3 test mode and the account test of the setup dialog.
    EXPECT_EQ(f.transport->retrievePOP3Email(1, true), -1);
    // Changing the stored password is enough; the next call logs in with it.
    f.tc->accounts[1].Pop3ServerPassword = servers->password;
    EXPECT_EQ(f.transport->retrievePOP3Email(1, true), 1);
    // The check ends its session; a retrieval right after it gets the mail.
    EXPECT_FALSE(f.transport->pop3Connected());
    // Delivered after the check, so the mailbox was empty when the check returned 1: that 1 means
    // success and not a message count.
    servers->deliver(popUser, test::sampleMessage(u"After the check"_s, email(popUser)));
    EXPECT_EQ(f.transport->retrievePOP3Email(1), 1);
    // The emptied inbox shows that the mail was really taken, since the result 1 alone looks like
    // that of the check.
    EXPECT_EQ(servers->inboxCount(popUser), 0);
}

} // namespace
