// SPDX-License-Identifier: GPL-3.0-or-later
// Forwarding rules during Get Messages: messages arriving over POP3 and IMAP are forwarded
// through the harness's Postfix and received by the destination; forwards never loop, a
// message downloaded twice goes once, mail that arrived encrypted is not forwarded in the
// clear, and a forward that fails leaves the retrieval alone.
#include "retrieval/ForwardingRules.h"
#include "RetrievalSupport.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaKeyGenerator.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "mime/MailMessage.h"
#include "store/LocalFolders.h"
#include "store/StorePaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::retrieval;
using namespace Qt::Literals::StringLiterals;
using qp::test::MailServers;

namespace {

QString email(const QString& user) {
    return user + u"@example.test"_s;
}

QByteArray message(const QString& subject, const QString& from, const QString& to,
                   const QString& messageId, const QByteArray& extraHeaders = {}) {
    return (u"From: "_s + from + u"\r\nTo: "_s + to + u"\r\nSubject: "_s + subject +
            u"\r\nDate: Tue, 10 Dec 2024 10:20:30 +0000\r\nMessage-ID: <"_s + messageId +
            u">\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"_s +
            QString::fromLatin1(extraHeaders) + u"\r\nThe body of "_s + subject + u"\r\n"_s)
        .toUtf8();
}

// The messages in a user's maildir once there are `count` of them (or after the time-out).
QList<mime::MailMessage> received(const MailServers* servers, const QString& user, int count) {
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && servers->inboxCount(user) < count)
        QThread::msleep(50);
    QList<mime::MailMessage> out;
    for (const QString& sub : {u"/new"_s, u"/cur"_s}) {
        const QDir dir(servers->mailDir + u'/' + user + sub);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            mime::MailMessage m;
            if (f.open(QIODevice::ReadOnly) && m.loadFromBytes(f.readAll()))
                out.append(m);
        }
    }
    return out;
}

struct ForwardFixture : test::RetrievalFixture {
    const MailServers* servers;
    QString user; // the receiving account's mailbox
    int account = -1;

    explicit ForwardFixture(const MailServers* s, bool imap, int smtpPort = 0) : servers(s) {
        authorities = QSslCertificate::fromPath(servers->caCertificate);
        store::ensureSpecialFolders(*tc);
        user = MailServers::uniqueUser(u"r"_s);
        account = addAccount(email(user), user, imap ? servers->imap : servers->pop3, imap);
        config::Account& a = tc->accounts[size_t(account)];
        a.UserName = u"Rita Receiver"_s;
        a.SmtpServerName = u"localhost"_s;
        a.SmtpServerPort = smtpPort ? smtpPort : servers->smtp;
        a.SmtpServerUser = user;
        a.SmtpServerPassword = u"secret"_s;
        a.SmtpSecurity = 3; // STARTTLS required, as the harness's Postfix has it
        a.SmtpAuthenticate = true;
        a.helo = u"client.test"_s;
        installForwardingRules(*tc, *transport);
    }
    int getMessages() {
        int total = 0, spam = 0;
        return transport->retrieveEmailFromAllAccounts(false, total, spam);
    }
    QString pop3Inbox() { return store::getLocalFoldersRoot(*tc) + email(user) + u'/'; }
    qsizetype sentCount() { return filesIn(store::getLocalSpecialFolder(*tc, u"Sent"_s)).size(); }
};

TEST(ForwardingRules, APop3ArrivalIsForwardedThroughPostfixAndReceived) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    ForwardFixture f(servers, false);
    const QString dest = MailServers::uniqueUser(u"d"_s);
    f.tc->lists.forwardRules = {u"@example.org###*###Dee <"_s + email(dest) + u'>'};
    servers->deliver(f.user, message(u"Quarterly figures"_s, u"Ann <Ann@Example.org>"_s,
                                     email(f.user), u"pop1@example.org"_s));

    EXPECT_EQ(f.getMessages(), 1);
    EXPECT_TRUE(f.tc->errorLog.isEmpty()) << f.tc->errorLog.join(u'\n').toStdString();
    // The message itself is stored as always.
    EXPECT_EQ(f.filesIn(f.pop3Inbox()).size(), 1);
    EXPECT_EQ(f.sentCount(), 1);

    const auto got = received(servers, dest, 1);
    ASSERT_EQ(got.size(), 1);
    const mime::MailMessage& fwd = got[0];
    EXPECT_EQ(fwd.subject(), u"Fwd: Quarterly figures"_s);
    EXPECT_EQ(fwd.fromAddress(), email(f.user));
    EXPECT_EQ(fwd.toAddresses(), QStringList{email(dest)});
    EXPECT_EQ(fwd.header(u"X-Quillpost-Forwarded"_s), u"1"_s);
    EXPECT_TRUE(fwd.bodyLines().join(u'\n').contains(u"The body of Quarterly figures"_s) ||
                fwd.saveToBytes().contains("Quarterly figures"));
}

TEST(ForwardingRules, AnImapArrivalGoesToEveryMatchingRuleAndNoOther) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    ForwardFixture f(servers, true);
    const QString one = MailServers::uniqueUser(u"d1"_s), two = MailServers::uniqueUser(u"d2"_s),
                  none = MailServers::uniqueUser(u"d3"_s);
    f.tc->lists.forwardRules = {
        u"ann@example.org###*###"_s + email(one),
        u"@elsewhere.org###*###"_s + email(none),      // another sender's domain
        u"*###nobody@example.test###"_s + email(none), // another recipient
        u"*###Rita <"_s + email(f.user) + u">###"_s + email(two),
    };
    servers->deliver(f.user, message(u"Plans"_s, u"Ann <ann@example.org>"_s,
                                     u"Rita <"_s + email(f.user) + u'>', u"imap1@example.org"_s));

    EXPECT_EQ(f.getMessages(), 1);
    EXPECT_TRUE(f.tc->errorLog.isEmpty()) << f.tc->errorLog.join(u'\n').toStdString();
    EXPECT_EQ(f.sentCount(), 2); // filed in Sent as each was accepted: exactly two went
    EXPECT_EQ(received(servers, one, 1).size(), 1);
    const auto toTwo = received(servers, two, 1);
    ASSERT_EQ(toTwo.size(), 1);
    EXPECT_EQ(toTwo[0].subject(), u"Fwd: Plans"_s);
    EXPECT_EQ(servers->inboxCount(none), 0);
    // The offline copy of the IMAP message is there as without rules.
    EXPECT_EQ(f.filesIn(store::getTempFolder(*f.tc)).size(), 1);
}

TEST(ForwardingRules, ForwardsNeverLoopAndAMessageDownloadedTwiceGoesOnce) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    ForwardFixture f(servers, false);
    const QString dest = MailServers::uniqueUser(u"d"_s);
    f.tc->lists.forwardRules = {u"*###*###"_s + email(dest)};
    const QByteArray original =
        message(u"Once"_s, u"ann@example.org"_s, email(f.user), u"twice@example.org"_s);
    servers->deliver(f.user, original);
    ASSERT_EQ(f.getMessages(), 1);
    ASSERT_EQ(f.sentCount(), 1);
    const auto got = received(servers, dest, 1);
    ASSERT_EQ(got.size(), 1);

    // The same message again (the server handed it out again), and the forward itself coming
    // back, as a destination forwarding to us would send it: neither is forwarded.
    servers->deliver(f.user, original);
    servers->deliver(f.user, got[0].saveToBytes());
    f.getMessages(); // the copy already stored is not stored twice, but the rules see it
    EXPECT_EQ(servers->inboxCount(f.user), 0);
    EXPECT_EQ(f.sentCount(), 1);

    // The record outlives the run: a new forwarder (the next start) still knows the message.
    installForwardingRules(*f.tc, *f.transport);
    servers->deliver(f.user, original);
    f.getMessages();
    EXPECT_EQ(servers->inboxCount(f.user), 0);
    EXPECT_EQ(f.sentCount(), 1);
    EXPECT_TRUE(f.tc->errorLog.isEmpty()) << f.tc->errorLog.join(u'\n').toStdString();
    EXPECT_EQ(servers->inboxCount(dest), 1);
}

TEST(ForwardingRules, MailThatArrivedEncryptedIsNotForwardedInTheClear) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    ForwardFixture f(servers, false);
    const QString dest = MailServers::uniqueUser(u"d"_s);
    f.tc->lists.forwardRules = {u"*###*###"_s + email(dest)};
    // Decrypted by the arrival step (it carries the local header), and one that could not be.
    servers->deliver(f.user, message(u"Decrypted"_s, u"ann@example.org"_s, email(f.user),
                                     u"enc1@example.org"_s, "QVKEncryption: 1.05\r\n"));
    const QByteArray stillEncrypted =
        "From: ann@example.org\r\nTo: " + email(f.user).toUtf8() +
        "\r\nSubject: Sealed\r\nMessage-ID: <enc2@example.org>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
        "Encrypted message.\r\n--b\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=VextralQP_ENCRYPTED_BODY\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\njuNPcwAAAAA=\r\n--b--\r\n";
    servers->deliver(f.user, stillEncrypted);

    EXPECT_EQ(f.getMessages(), 2);
    EXPECT_EQ(f.sentCount(), 0);
    ASSERT_EQ(f.tc->errorLog.size(), 2) << f.tc->errorLog.join(u'\n').toStdString();
    const QString log = f.tc->errorLog.join(u'\n');
    for (const QString& line : f.tc->errorLog)
        EXPECT_TRUE(line.startsWith(u"FORWARDING RULE FAILURE: "_s + email(f.user)))
            << line.toStdString();
    EXPECT_TRUE(log.contains(u"arrived encrypted"_s));
    EXPECT_TRUE(log.contains(u"could not be decrypted"_s));
    EXPECT_EQ(servers->inboxCount(dest), 0);
}

TEST(ForwardingRules, MailThatArrivedEncryptedGoesEncryptedToAContactWithAKey) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    ForwardFixture f(servers, false);
    const QString dest = MailServers::uniqueUser(u"d"_s);
    // The user's own key pair signs; the destination's public key is a contact key linked to
    // its address.
    keys::loadAddressBooks(*f.tc, 0);
    const auto own = crypto::generateKeyPair(1024, {});
    const auto theirs = crypto::generateKeyPair(512, {});
    ASSERT_TRUE(own && theirs);
    ASSERT_TRUE(crypto::saveKeys(*f.tc, u"mine"_s, *own));
    f.tc->options.ActiveKey = u"mine"_s;
    ASSERT_TRUE(crypto::saveKeys(*f.tc, u"dees-pair"_s, *theirs));
    const auto block = crypto::readKeyFile(*f.tc, crypto::publicKeyPath(*f.tc, u"dees-pair"_s));
    ASSERT_TRUE(block);
    ASSERT_TRUE(crypto::writeKeyFile(*f.tc, crypto::contactKeyPath(*f.tc, u"dee"_s), *block));
    ASSERT_TRUE(keys::linkKeyToAddress(*f.tc, u"dee"_s, u"Dee <"_s + email(dest) + u'>'));
    f.tc->lists.forwardRules = {u"*###*###"_s + email(dest)};
    servers->deliver(f.user, message(u"Decrypted"_s, u"ann@example.org"_s, email(f.user),
                                     u"enc3@example.org"_s, "QVKEncryption: 1.05\r\n"));

    EXPECT_EQ(f.getMessages(), 1);
    EXPECT_TRUE(f.tc->errorLog.isEmpty()) << f.tc->errorLog.join(u'\n').toStdString();
    const auto got = received(servers, dest, 1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].attachmentNames().contains(u"VextralQP_ENCRYPTED_BODY"_s));
    EXPECT_FALSE(got[0].saveToBytes().contains("The body of Decrypted"));
    EXPECT_EQ(got[0].header(u"X-Quillpost-Forwarded"_s), u"1"_s);
}

TEST(ForwardingRules, AFailedForwardIsLoggedOnceAndTheRetrievalGoesOn) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    int refused = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        refused = probe.serverPort(); // closed again: connections to it are refused
    }
    ForwardFixture f(servers, false, refused);
    f.tc->lists.forwardRules = {u"*###*###someone@example.org"_s};
    servers->deliver(
        f.user, message(u"First"_s, u"ann@example.org"_s, email(f.user), u"fail1@example.org"_s));
    servers->deliver(f.user, message(u"Second"_s, u"bob@example.org"_s, email(f.user),
                                     u"fail2@example.org"_s, "X-Quillpost-Forwarded: 1\r\n"));

    EXPECT_EQ(f.getMessages(), 2);
    EXPECT_EQ(f.filesIn(f.pop3Inbox()).size(), 2);
    EXPECT_EQ(servers->inboxCount(f.user), 0); // both taken off the server
    EXPECT_EQ(f.sentCount(), 0);
    ASSERT_EQ(f.tc->errorLog.size(), 1) << f.tc->errorLog.join(u'\n').toStdString();
    EXPECT_TRUE(f.tc->errorLog[0].startsWith(u"SMTP CONNECTION FAILURE: "_s + email(f.user)));
}

} // namespace
