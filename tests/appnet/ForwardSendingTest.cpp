// SPDX-License-Identifier: GPL-3.0-or-later
// The quick forward through the harness's Postfix: the destination receives the message with
// its attachments byte for byte, and the sender's Sent folder has the forward.
#include "../net/MailServers.h"
#include "app/ui/ReplyCommands.h"
#include "display/MessageBody.h"
#include "display/ui/MessagePane.h"
#include "retrieval/MailTransport.h"
#include "store/StorePaths.h"
#include "support/TestContext.h"
#include "transport/imap/ImapClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QThread>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

// Takes one message from end to end: it is built in memory, shown in a pane, forwarded over SMTP
// and read back over IMAP as the destination user. The pane links the steps, since
// forwardShownMessage is given the pane and not the source message. The test context holds the
// account and the local store, and is declared first so that it outlives the transport and the
// pane made on it.
TEST(ForwardSending, QuickForwardArrivesWithItsAttachments) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString sender = test::MailServers::uniqueUser(u"a"_s);
    const QString destination = test::MailServers::uniqueUser(u"d"_s);
    test::TestContext t;
    t->setMainPassword(u"pw"_s);
    config::Account account;
    account.UserName = u"Ann"_s;
    account.UserEmail = sender + u"@example.test"_s;
    account.Id_Login_UserName = sender;
    account.SmtpServerName = u"localhost"_s;
    account.SmtpServerPort = servers->smtp;
    account.SmtpSecurity = 3;
    account.SmtpAuthenticate = true;
    account.SmtpServerUser = sender;
    account.SmtpServerPassword = servers->password;
    t->accounts = {account};
    retrieval::MailTransport transport(*t);
    const auto authorities = QSslCertificate::fromPath(servers->caCertificate);
    // Adds the harness's certificate authority to the settings the transport hands in. The lambda
    // refers to the local list, so sending has to happen while this scope lives.
    transport.adjustSettings = [&](transport::net::ServerSettings& s) {
        s.extraAuthorities = authorities;
    };

    QByteArray data(70000, Qt::Uninitialized);
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats: 7, 138, 13
    // and so on. Zero bytes, line ends and high bytes are all in the attachment, so a transfer
    // that altered them would fail the comparison below.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + 7) & 0xFF);
    mime::MailMessage source;
    ASSERT_TRUE(source.loadFromBytes(
        "From: Bob <bob@x.org>\r\nTo: " + account.UserEmail.toUtf8() +
        "\r\nSubject: Report\r\nDate: Tue, 01 Dec 2026 10:20:30 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nThe report is attached.\r\n--m\r\n"
        "Content-Type: application/octet-stream; name=r.bin\r\n"
        "Content-Disposition: attachment; filename=r.bin\r\nContent-Transfer-Encoding: base64"
        "\r\n\r\n" +
        data.toBase64() + "\r\n--m--\r\n"));
    display::ui::MessagePane pane(*t, false);
    pane.showMessage(source, display::fillBodyLists(source, 1), {}, {}, u"Not Encrypted"_s);
    ASSERT_TRUE(app::ui::forwardShownMessage(*t, transport, pane, true, nullptr,
                                             destination + u"@example.test"_s, 0))
        << t.prompter.log.join(u'|').toStdString();
    EXPECT_EQ(QDir(store::getLocalSpecialFolder(*t, u"Sent"_s))
                  .entryList({u"*.msg"_s}, QDir::Files)
                  .size(),
              1);

    QElapsedTimer clock;
    clock.start();
    // Delivery can finish after the send has returned, so the inbox is polled every 50 ms for up
    // to 15 seconds. Running out of time only ends the loop; the fetch below then fails the test.
    while (servers->inboxCount(destination) < 1 && clock.elapsed() < 15000)
        QThread::msleep(50);
    transport::imap::ImapClient imap(servers->settings(test::MailServers::Service::Imaps,
                                                       transport::net::TlsMode::Implicit,
                                                       destination),
                                     nullptr);
    ASSERT_TRUE(imap.connectAndLogin());
    ASSERT_TRUE(imap.select(u"INBOX"_s));
    // The destination user is new, so the forward is message 1 of its INBOX.
    const auto bytes = imap.fetchMessage(1);
    ASSERT_TRUE(bytes);
    mime::MailMessage received;
    ASSERT_TRUE(received.loadFromBytes(*bytes));
    EXPECT_EQ(received.subject(), u"Fwd: Report"_s);
    ASSERT_EQ(received.attachments().size(), 1);
    EXPECT_EQ(received.attachments()[0].fileName, u"r.bin"_s);
    EXPECT_EQ(received.attachments()[0].data, data);
    bool block = false;
    // The quoted block may be in the plain text or another part, so one match in any of them is
    // enough.
    for (const auto& p : received.parts())
        block = block || p.text.contains(u"Forwarded Message"_s);
    EXPECT_TRUE(block);
    imap.disconnect();
}

} // namespace
