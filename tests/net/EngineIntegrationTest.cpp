// SPDX-License-Identifier: GPL-3.0-or-later
// The three engines against the real servers of the harness (Dovecot, Postfix).
#include "MailServers.h"
#include "mime/MailMessage.h"
#include "support/TestContext.h"
#include "transport/imap/ImapClient.h"
#include "transport/net/CertificateTrust.h"
#include "transport/pop3/Pop3Client.h"
#include "transport/smtp/SmtpClient.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::transport;
using namespace Qt::Literals::StringLiterals;
using net::TlsMode;
using qp::test::MailServers;
using Service = MailServers::Service;

namespace {

// Runs the IMAP, POP3 and SMTP clients against live servers and checks what ends up in the
// mailboxes as well as what the clients report. The harness supplies connection settings for a
// service, TLS mode and user, and the tests use newly generated user names, so message counts can
// be stated exactly. Mail gets in by direct delivery, IMAP append or a real SMTP send, and is then
// read back through a client. The last test adds a certificate store and scripted answers to its
// questions.
struct ModeCase {
    Service imap, pop3, smtp;
    TlsMode tls;
    // True when the session is under TLS by the time login has finished, whichever way TLS was
    // started.
    bool encrypted;
};

// Explicit and RequiredStartTls begin in plain text and so use the plain services; Implicit needs
// Imaps and Pop3s, where TLS comes before the first protocol line.
const ModeCase kModes[] = {
    {Service::Imap, Service::Pop3, Service::Smtp, TlsMode::None, false},
    {Service::Imap, Service::Pop3, Service::Smtp, TlsMode::Explicit, true},
    {Service::Imap, Service::Pop3, Service::Smtp, TlsMode::RequiredStartTls, true},
    {Service::Imaps, Service::Pop3s, Service::Smtp, TlsMode::Implicit, true},
};

TEST(EngineIntegration, EveryTlsModeLogsInToImapAndPop3) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    for (const auto& m : kModes) {
        const QString user = MailServers::uniqueUser();
        imap::ImapClient imapClient(servers->settings(m.imap, m.tls, user), nullptr);
        EXPECT_TRUE(imapClient.connectAndLogin())
            << int(m.tls) << imapClient.errorText().toStdString();
        // A server stops offering STARTTLS once TLS is active. After an upgrade this holds only if
        // the client has dropped the capabilities it read in plain text, so a stale list fails
        // here.
        EXPECT_EQ(imapClient.capabilities().contains("STARTTLS"), !m.encrypted) << int(m.tls);
        EXPECT_TRUE(imapClient.select(u"INBOX"_s));
        imapClient.disconnect();

        pop3::Pop3Client popClient(servers->settings(m.pop3, m.tls, user), nullptr);
        EXPECT_TRUE(popClient.connectAndLogin())
            << int(m.tls) << popClient.errorText().toStdString();
        EXPECT_TRUE(popClient.stat().has_value());
        EXPECT_TRUE(popClient.quit());
    }
}

TEST(EngineIntegration, WrongPasswordsAreRefused) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = MailServers::uniqueUser();
    // Starts from working settings and changes just the password, so a refusal can't come from a
    // wrong host, port or user.
    auto bad = [&](Service s, TlsMode tls) {
        auto settings = servers->settings(s, tls, user);
        settings.password = u"not the password"_s;
        return settings;
    };
    imap::ImapClient imapClient(bad(Service::Imap, TlsMode::Explicit), nullptr);
    EXPECT_FALSE(imapClient.connectAndLogin());
    EXPECT_FALSE(imapClient.isConnected());
    // Error texts may be shown or logged, so the password must not appear in them.
    EXPECT_FALSE(imapClient.errorText().contains(u"not the password"_s));

    pop3::Pop3Client popClient(bad(Service::Pop3s, TlsMode::Implicit), nullptr);
    EXPECT_FALSE(popClient.connectAndLogin());

    smtp::SmtpClient smtpClient(bad(Service::Smtp, TlsMode::RequiredStartTls), nullptr,
                                u"client.test"_s, true);
    EXPECT_FALSE(smtpClient.connect());
    // 535 is the SMTP reply for failed authentication. Finding it here shows that the connection
    // got past STARTTLS to the login, and that the server's reply is kept at the front of the
    // error text.
    EXPECT_TRUE(smtpClient.errorText().startsWith(u"535"_s))
        << smtpClient.errorText().toStdString();
}

TEST(EngineIntegration, ImapFoldersMessagesAndFlags) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = MailServers::uniqueUser();
    // Delivered one after another before login, so Message 1 to Message 3 become envelopes 0 to 2
    // below.
    for (int i = 1; i <= 3; ++i)
        servers->deliver(user, test::sampleMessage(u"Message "_s + QString::number(i)));
    imap::ImapClient c(servers->settings(Service::Imap, TlsMode::RequiredStartTls, user), nullptr);
    ASSERT_TRUE(c.connectAndLogin()) << c.errorText().toStdString();

    // Folders, with names that need modified UTF-7.
    const QString drafts = u"Entwürfe"_s, renamed = u"日本語 & more"_s;
    // The ü, the Japanese characters and the ampersand all need encoding on the wire, since & is
    // the shift character of modified UTF-7. The listing must give back the decoded names.
    ASSERT_TRUE(c.create(drafts));
    auto names = c.list();
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->contains(u"INBOX"_s));
    EXPECT_TRUE(names->contains(drafts));
    ASSERT_TRUE(c.rename(drafts, renamed));
    names = c.list();
    EXPECT_TRUE(names->contains(renamed));
    EXPECT_FALSE(names->contains(drafts));
    EXPECT_FALSE(c.create(renamed)); // exists already: a refusal, not a lost connection
    EXPECT_FALSE(c.connectionLost());

    // Envelopes, sizes and flags of the INBOX.
    ASSERT_TRUE(c.select(u"INBOX"_s));
    EXPECT_EQ(c.messageCount(), 3);
    std::vector<imap::ImapFetch> envelopes;
    ASSERT_TRUE(c.fetchEnvelopes(envelopes));
    ASSERT_EQ(envelopes.size(), 3u);
    EXPECT_EQ(envelopes[0].envelope->decodedSubject(), u"Message 1"_s);
    EXPECT_EQ(envelopes[2].envelope->decodedSubject(), u"Message 3"_s);
    EXPECT_EQ(envelopes[0].envelope->fromText(), u"Sender <sender@example.test>"_s);
    EXPECT_FALSE(envelopes[0].seen());
    EXPECT_GT(envelopes[0].size, 100);
    EXPECT_EQ(c.fetchSize(1), envelopes[0].size);
    // UIDs are kept because message numbers shift after an expunge: once message 1 is gone,
    // message 2 becomes number 1 but keeps its UID.
    const qint64 uid1 = envelopes[0].uid, uid2 = envelopes[1].uid, uid3 = envelopes[2].uid;

    // Neither a header fetch nor a whole fetch marks the message read (BODY.PEEK).
    auto header = c.fetchHeader(uid2);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->contains("Subject: Message 2"));
    // Asked again after the header fetch and, below, after the whole fetch, so a failure shows
    // which of the two set the flag.
    EXPECT_EQ(c.fetchSeenByUid(uid2), false);
    auto whole = c.fetchMessage(uid2);
    ASSERT_TRUE(whole);
    mime::MailMessage message;
    ASSERT_TRUE(message.loadFromBytes(*whole));
    EXPECT_EQ(message.subject(), u"Message 2"_s);
    EXPECT_EQ(c.fetchSeen(2), false);
    // An unknown UID is an ordinary empty result; the session must stay usable for the steps that
    // follow.
    EXPECT_FALSE(c.fetchMessage(999999).has_value()); // gone: no message, connection intact
    EXPECT_FALSE(c.connectionLost());

    // Mark read, copy, delete and expunge.
    ASSERT_TRUE(c.storeSeen({uid1}));
    EXPECT_EQ(c.fetchSeenByUid(uid1), true);
    // The copy has to come before the delete, as uid1 is about to leave the INBOX. INBOX then goes
    // from 3 to 2 messages, and the new folder from 0 to 2.
    ASSERT_TRUE(c.copy({uid1, uid3}, renamed));
    // Deleting in IMAP only marks the message; the expunge on the next line removes it.
    ASSERT_TRUE(c.deleteUids({uid1}));
    ASSERT_TRUE(c.expunge());
    ASSERT_TRUE(c.select(u"INBOX"_s));
    EXPECT_EQ(c.messageCount(), 2);
    ASSERT_TRUE(c.select(renamed));
    EXPECT_EQ(c.messageCount(), 2);

    // Append keeps the bytes as they are.
    const QByteArray appended = test::sampleMessage(u"Appended ünïcode"_s);
    ASSERT_TRUE(c.append(renamed, appended));
    ASSERT_TRUE(c.select(renamed));
    ASSERT_EQ(c.messageCount(), 3);
    // The vector still holds the three INBOX envelopes, so the fetch must replace its contents.
    // Index 2 is then the appended message, which follows the two copies.
    ASSERT_TRUE(c.fetchEnvelopes(envelopes));
    // Compares whole messages byte for byte, so a changed line ending or a re-encoded ü would
    // fail.
    EXPECT_EQ(c.fetchMessage(envelopes[2].uid), appended);
    EXPECT_FALSE(envelopes[2].seen());

    // The folder is still selected, so it is closed before being removed.
    ASSERT_TRUE(c.closeMailbox());
    ASSERT_TRUE(c.remove(renamed));
    EXPECT_FALSE(c.list()->contains(renamed));
    c.disconnect();
    EXPECT_FALSE(c.isConnected());
}

TEST(EngineIntegration, Pop3DeletesOnlyAfterQuit) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString user = MailServers::uniqueUser();
    // The body lines start with dots because POP3 doubles a leading dot on the wire: ".leading
    // dot" travels as "..leading dot", and the client must take exactly one dot off again.
    for (int i = 1; i <= 3; ++i)
        servers->deliver(user,
                         test::sampleMessage(u"Pop "_s + QString::number(i), u"x@example.test"_s,
                                             u".leading dot\r\n..two dots"_s));
    // Three sessions share these settings. The first two clients sit in their own blocks, so they
    // are gone before the next login; a POP3 server may lock the mailbox for one session.
    const auto settings = servers->settings(Service::Pop3, TlsMode::Explicit, user);
    {
        pop3::Pop3Client c(settings, nullptr);
        ASSERT_TRUE(c.connectAndLogin()) << c.errorText().toStdString();
        auto st = c.stat();
        ASSERT_TRUE(st);
        EXPECT_EQ(st->first, 3);
        auto m = c.retrieve(1);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->contains("Subject: Pop 1"));
        EXPECT_TRUE(m->contains("\r\n.leading dot\r\n..two dots\r\n")); // byte-stuffing undone
        EXPECT_TRUE(c.dele(1));
        EXPECT_TRUE(c.dele(2));
        EXPECT_TRUE(c.rset()); // the marks are gone
        EXPECT_TRUE(c.dele(3));
        c.close(); // no QUIT: nothing is deleted
    }
    {
        pop3::Pop3Client c(settings, nullptr);
        ASSERT_TRUE(c.connectAndLogin());
        // Still 3: the marks on 1 and 2 were reset, and the mark on 3 was lost when the session
        // ended without QUIT.
        EXPECT_EQ(c.stat()->first, 3);
        EXPECT_FALSE(c.retrieve(9).has_value());
        EXPECT_FALSE(c.connectionLost());
        EXPECT_TRUE(c.dele(2));
        EXPECT_TRUE(c.quit());
    }
    pop3::Pop3Client c(settings, nullptr);
    ASSERT_TRUE(c.connectAndLogin());
    // The second session marked message 2 and ended with QUIT, which carries out the deletion: 3 -
    // 1 = 2.
    EXPECT_EQ(c.stat()->first, 2);
    c.quit();
}

TEST(EngineIntegration, SmtpSendsThroughPostfixToTheMailbox) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString sender = MailServers::uniqueUser(u"s"_s);
    // A separate mailbox for To, Cc and Bcc shows that the envelope reached every kind of
    // recipient, the blind one included.
    const QString to = MailServers::uniqueUser(u"t"_s), cc = MailServers::uniqueUser(u"c"_s),
                  bcc = MailServers::uniqueUser(u"b"_s);
    const auto address = [&](const QString& u) { return u + u'@' + servers->domain; };
    mime::MailMessage m;
    m.setFrom(u"Sender <"_s + address(sender) + u'>');
    m.setTo({address(to)});
    m.setCc({address(cc)});
    m.setBcc({address(bcc)});
    m.setSubject(u"Über SMTP"_s);
    // A line holding a single dot ends the SMTP data, so without dot-stuffing the message would be
    // cut off at its first body line.
    m.setBodyLines({u"."_s, u".. dots at the start"_s, u"end"_s});

    smtp::SmtpClient c(servers->settings(Service::Smtp, TlsMode::RequiredStartTls, sender), nullptr,
                       u"client.test"_s, true);
    qint64 lastProgress = 0, total = 0;
    c.onProgress = [&](qint64 written, qint64 all) {
        lastProgress = written;
        total = all;
    };
    ASSERT_TRUE(c.connect()) << c.errorText().toStdString();
    ASSERT_TRUE(c.sendMessage(m)) << c.errorText().toStdString();
    EXPECT_GT(total, 0);
    // The last progress report must reach the full size, so a display based on it ends at 100
    // percent.
    EXPECT_EQ(lastProgress, total);
    // A refusal keeps the server's words and leaves the session usable.
    EXPECT_FALSE(c.send(u"not an address"_s, {address(to)}, "Subject: x\r\n\r\nx\r\n"));
    EXPECT_TRUE(c.errorText().startsWith(u"501"_s)) << c.errorText().toStdString();
    EXPECT_TRUE(c.isConnected());
    c.quit();

    // Postfix delivers in the background: wait (bounded) until all three mailboxes have it.
    QDeadlineTimer deadline(30000);
    // Polls about every 50 ms and leaves early once the three mailboxes have mail. When the
    // deadline passes, the count check below fails and names the user.
    while (!deadline.hasExpired() && (servers->inboxCount(to) < 1 || servers->inboxCount(cc) < 1 ||
                                      servers->inboxCount(bcc) < 1))
        QThread::msleep(50);
    for (const QString& u : {to, cc, bcc}) {
        imap::ImapClient r(servers->settings(Service::Imap, TlsMode::None, u), nullptr);
        ASSERT_TRUE(r.connectAndLogin());
        ASSERT_TRUE(r.select(u"INBOX"_s));
        ASSERT_EQ(r.messageCount(), 1) << u.toStdString();
        std::vector<imap::ImapFetch> env;
        ASSERT_TRUE(r.fetchEnvelopes(env));
        auto bytes = r.fetchMessage(env[0].uid);
        ASSERT_TRUE(bytes);
        mime::MailMessage got;
        got.loadFromBytes(*bytes);
        EXPECT_EQ(got.subject(), u"Über SMTP"_s);
        // Compares just the first three lines, so trailing lines after the body don't matter.
        EXPECT_EQ(got.bodyLines().mid(0, 3),
                  (QStringList{u"."_s, u".. dots at the start"_s, u"end"_s}));
        EXPECT_FALSE(got.hasHeader(u"Bcc"_s)); // the blind copy stays blind
    }
}

TEST(EngineIntegration, SmtpPlainConnectionOffersNoAuth) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    // Postfix allows AUTH only after STARTTLS: without TLS the login must fail, not leak.
    smtp::SmtpClient c(servers->settings(Service::Smtp, TlsMode::None, MailServers::uniqueUser()),
                       nullptr, {}, true);
    // connect() includes the login, so it fails here although the server itself can be reached.
    EXPECT_FALSE(c.connect());
}

TEST(EngineIntegration, UntrustedCertificateAsksOnceAndIsRemembered) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    test::TestContext tc;
    // The list of accepted certificates is stored encrypted, so the main password is set before it
    // is used, and again after the restart.
    tc->setMainPassword(u"main password"_s);
    net::CertificateTrust trust(*tc);
    const QString user = MailServers::uniqueUser();
    // The final false asks for settings under which the server's certificate isn't trusted
    // beforehand, so the decision falls to the CertificateTrust passed to the client.
    const auto untrusted = servers->settings(Service::Imaps, TlsMode::Implicit, user, false);

    // No: no connection, nothing remembered.
    tc.prompter.answer(false);
    imap::ImapClient refused(untrusted, &trust);
    EXPECT_FALSE(refused.connectAndLogin());
    ASSERT_EQ(tc.prompter.log.size(), 1);
    // The question has to name host, port and fingerprint, which is what the user needs to judge
    // the certificate.
    EXPECT_TRUE(tc.prompter.log[0].contains(u"localhost:"_s + QString::number(servers->imaps)));
    EXPECT_TRUE(tc.prompter.log[0].contains(u"SHA-256"_s));
    EXPECT_FALSE(QFileInfo::exists(trust.filePath()));

    // Yes: connected, and remembered in the encrypted list.
    tc.prompter.answer(true);
    imap::ImapClient accepted(untrusted, &trust);
    EXPECT_TRUE(accepted.connectAndLogin()) << accepted.errorText().toStdString();
    EXPECT_EQ(tc.prompter.log.size(), 2);
    ASSERT_TRUE(QFileInfo::exists(trust.filePath()));

    // A new run: the same certificate is let through without a question, for this account only.
    tc.restart();
    tc->setMainPassword(u"main password"_s);
    // A new object on the restarted context, so the earlier yes can only come from what was
    // stored.
    net::CertificateTrust again(*tc);
    imap::ImapClient later(untrusted, &again);
    EXPECT_TRUE(later.connectAndLogin());
    // The count stays at 2, so this login succeeded without a question.
    EXPECT_EQ(tc.prompter.log.size(), 2);
    // Same server and certificate, with just the account changed. A third question must appear,
    // and answering no must refuse the connection despite the stored yes.
    auto otherAccount = untrusted;
    otherAccount.account = u"someone.else@example.test"_s;
    tc.prompter.answer(false);
    imap::ImapClient other(otherAccount, &again);
    EXPECT_FALSE(other.connectAndLogin());
    EXPECT_EQ(tc.prompter.log.size(), 3);
    // Three answers were scripted and three questions logged, so none may be left over.
    EXPECT_TRUE(tc.prompter.scriptUsedUp());
}

} // namespace
