// SPDX-License-Identifier: GPL-3.0-or-later
// The spam checks after a retrieval: spam from a POP3 account lands in the local Spam folder,
// spam from an IMAP account goes there and off the server; the rest stays where it came.
#include "MailServers.h"
#include "RetrievalSupport.h"
#include "retrieval/ImapRequest.h"
#include "retrieval/SpamChecks.h"
#include "spam/BayesFilter.h"
#include "store/StorePaths.h"

#include <QSslCertificate>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

QString email(const QString& user) {
    return user + u"@example.test"_s;
}

QByteArray fromSender(const QString& from, const QString& subject, const QString& body) {
    return (u"From: "_s + from + u"\r\nTo: someone@example.test\r\nSubject: "_s + subject +
            u"\r\nDate: Tue, 01 Dec 2026 10:20:30 +0000\r\nMessage-ID: <"_s + subject +
            u"@example.test>\r\n\r\n"_s + body + u"\r\n"_s)
        .toUtf8();
}

struct SpamFixture : test::RetrievalFixture {
    spam::BayesFilter filter;
    SpamFixture() {
        QStringList good, bad;
        for (int i = 0; i < 10; ++i) {
            good.append(u"meeting agenda tomorrow"_s);
            bad.append(u"cheap pills lottery"_s);
        }
        filter.load(good, bad);
        tc->lists.blackList.lines = {u"@spam.example"_s};
        retrieval::installSpamChecks(*tc, *transport, filter);
    }
};

TEST(SpamCheck, Pop3AndImapArrivals) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    SpamFixture f;
    f.authorities = QSslCertificate::fromPath(servers->caCertificate);
    const QString popUser = test::MailServers::uniqueUser(u"pop"_s);
    const QString imapUser = test::MailServers::uniqueUser(u"imap"_s);
    f.addAccount(email(popUser), popUser, servers->pop3, false, 1);
    f.addAccount(email(imapUser), imapUser, servers->imap, true, 0);
    for (const QString& user : {popUser, imapUser}) {
        servers->deliver(user, fromSender(u"Bob <bob@friends.example>"_s, u"Agenda"_s,
                                          u"The meeting agenda for tomorrow."_s));
        servers->deliver(user, fromSender(u"x@spam.example"_s, u"Hello"_s,
                                          u"A meeting agenda, from a black-listed sender."_s));
        servers->deliver(
            user, fromSender(u"y@else.example"_s, u"Offer"_s, u"cheap pills, cheap lottery"_s));
    }
    int total = 0, spam = 0;
    f.transport->retrieveEmailFromAllAccounts(true, total, spam);

    const QString spamFolder = store::getLocalSpecialFolder(*f.tc, u"Spam"_s);
    EXPECT_EQ(f.filesIn(spamFolder).size(), 4) << "two spam messages from each account";
    const QString popInbox = store::getLocalFoldersRoot(*f.tc) + email(popUser) + u'/';
    EXPECT_EQ(f.filesIn(popInbox).size(), 1);
    // The IMAP account's spam is off the server; the good message stays.
    EXPECT_EQ(servers->inboxCount(imapUser), 1);
}

// An online folder is checked when it is shown: its spam leaves the list, goes into the local
// Spam folder and off the server; with spam checking off nothing is looked at.
TEST(SpamCheck, ShownOnlineFolder) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    SpamFixture f;
    f.authorities = QSslCertificate::fromPath(servers->caCertificate);
    const QString user = test::MailServers::uniqueUser(u"shown"_s);
    f.addAccount(email(user), user, servers->imap, true, 0);
    servers->deliver(user, fromSender(u"Bob <bob@friends.example>"_s, u"Agenda"_s,
                                      u"The meeting agenda for tomorrow."_s));
    servers->deliver(user, fromSender(u"x@spam.example"_s, u"Hello"_s, u"Hello there."_s));
    const QString inbox = email(user) + u"/INBOX"_s;

    f.tc->options.autoCheckIMAP = true; // every showing asks the server
    f.tc->options.CheckSPAM = false;
    ASSERT_EQ(f.transport->showOnlineMessages(inbox, false), 0);
    EXPECT_EQ(f.view.rows.size(), 2u) << "nothing is checked with spam checking off";
    EXPECT_TRUE(f.view.spamNotices.isEmpty());

    f.tc->options.CheckSPAM = true;
    servers->deliver(user,
                     fromSender(u"y@else.example"_s, u"Offer"_s, u"cheap pills, cheap lottery"_s));
    ASSERT_EQ(f.transport->showOnlineMessages(inbox, false), 0);
    ASSERT_EQ(f.view.rows.size(), 1u);
    EXPECT_EQ(f.view.rows[0].info.subject, u"Agenda"_s);
    EXPECT_EQ(f.view.spamNotices, QList<int>{2});
    EXPECT_EQ(f.filesIn(store::getLocalSpecialFolder(*f.tc, u"Spam"_s)).size(), 2);
    EXPECT_EQ(servers->inboxCount(user), 1);

    // Listed again: the spam stays gone and nothing more moves.
    ASSERT_EQ(f.transport->showOnlineMessages(inbox, false), 0);
    EXPECT_EQ(f.view.rows.size(), 1u);
    EXPECT_EQ(f.view.spamNotices, QList<int>{2});
}

} // namespace
