// SPDX-License-Identifier: GPL-3.0-or-later
// Writing in the editor and sending through the harness's Postfix: an encrypted message from
// one user reaches the other, who reads and verifies it; the sender's Sent copy is readable.
#include "../compose/Users.h"
#include "../net/MailServers.h"
#include "app/ui/MessageEditor.h"
#include "compose/ReceivedDecryption.h"
#include "retrieval/MailTransport.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;

namespace {

// Sends one message with formatted text and a binary attachment from Ann's editor to Bob, then
// follows it to both ends. The two users have separate contexts and exchange keys first; the
// editor encrypts and hands the message to the transport, whose settings are adjusted to trust the
// run's authority. The test then reads Ann's Sent folder from disk, waits for the delivery,
// fetches Bob's copy over IMAP and decrypts it in Bob's context. The waiting has to come before
// the fetch, since the server delivers after the sending is done.
QByteArray sample(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    // The multiplication alone would repeat every 256 bytes; the shifted term moves the pattern on
    // by one every 128. Byte 1 is 31, byte 128 is 129 and byte 256 is 2 where byte 0 was 0. The
    // whole repeats after 32768 bytes, so blocks lost or swapped within that span show up in the
    // comparison.
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 31 + (i >> 7)) & 0xFF);
    return b;
}

// Polls every 50 ms for up to 15 seconds. The mailbox is counted once more at the end, so a
// message that arrives just as the time runs out still counts.
bool waitForInbox(const test::MailServers& servers, const QString& user, int count) {
    QElapsedTimer clock;
    clock.start();
    while (servers.inboxCount(user) < count && clock.elapsed() < 15000)
        QThread::msleep(50);
    return servers.inboxCount(user) >= count;
}

// Names, subject and body hold letters outside ASCII, so the test also covers their encoding on
// the way through encryption, transport and decryption.
TEST(EditorSending, EncryptedMessageReachesTheOtherUserWhoReadsAndVerifiesIt) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    const QString userA = test::MailServers::uniqueUser(u"a"_s);
    const QString userB = test::MailServers::uniqueUser(u"b"_s);
    test::User a(u"annkey"_s, u"Ann"_s, userA + u"@example.test"_s, 1024);
    test::User b(u"bobkey"_s, u"Bob"_s, userB + u"@example.test"_s, 1024);
    // The second user receives the first one's key. Bob needs Ann's to verify her signature, and
    // the next line gives Ann the key of Bob that she encrypts to.
    test::linkKey(a, b, u"ann"_s);
    test::linkKey(b, a, u"bob"_s);
    config::Account account;
    account.UserName = u"Ann"_s;
    account.UserEmail = userA + u"@example.test"_s;
    account.Id_Login_UserName = userA;
    account.SmtpServerName = u"localhost"_s;
    account.SmtpServerPort = servers->smtp;
    // The port is the plain one, where Postfix takes a login only after STARTTLS, so this value
    // has to bring the connection to TLS before the password is sent.
    account.SmtpSecurity = 3;
    account.SmtpAuthenticate = true;
    account.SmtpServerUser = userA;
    account.SmtpServerPassword = servers->password;
    a.tc->accounts = {account};
    retrieval::MailTransport transport(*a.tc);
    const auto authorities = QSslCertificate::fromPath(servers->caCertificate);
    transport.adjustSettings = [&](transport::net::ServerSettings& s) {
        s.extraAuthorities = authorities;
    };

    auto* editor = new app::ui::MessageEditor(*a.tc, transport);
    // Scripted answers take the place of the encryption windows, so `send` does not wait for a
    // user. The editor owns them once they are moved in.
    auto dialogs = std::make_unique<test::ScriptedDialogs>();
    dialogs->bodyTextAnswer = u"This message is encrypted."_s;
    editor->setEncryptionDialogs(std::move(dialogs));
    editor->edtTo->setText(b.entry);
    editor->edtSubject->setText(u"Plans for Zürich"_s);
    editor->editorRTF->setHtml(u"<p>The <b>plans</b>, Bjørn.</p>"_s);
    QTemporaryDir dir;
    const QByteArray data = sample(300 * 1024);
    QFile attachment(dir.filePath(u"plans.bin"_s));
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.write(data);
    // Closed before it is attached, so that all 307200 bytes are on disk when the editor reads the
    // file.
    attachment.close();
    editor->attachFiles({attachment.fileName()});
    editor->show();
    a.prompter().answer(true); // encrypt for this contact
    ASSERT_TRUE(editor->send()) << a.prompter().log.join(u'|').toStdString();
    QApplication::processEvents();

    // The sender's copy: readable, marked as sent encrypted; nothing left in the Queue.
    const QString sent = store::getLocalSpecialFolder(*a.tc, u"Sent"_s);
    const QStringList sentFiles = QDir(sent).entryList({u"*.msg"_s}, QDir::Files);
    // One file and no more: a second copy in Sent would be as wrong as none.
    ASSERT_EQ(sentFiles.size(), 1);
    mime::MailMessage copy;
    ASSERT_TRUE(store::loadMessageFile(*a.tc, sent + sentFiles[0], copy));
    EXPECT_TRUE(copy.hasHeader(QString::fromUtf16(compose::kHeaderEncryption)));
    EXPECT_EQ(copy.subject(), u"Plans for Zürich"_s);
    EXPECT_TRUE(QDir(store::getLocalSpecialFolder(*a.tc, u"Queue"_s))
                    .entryList({u"*.msg"_s}, QDir::Files)
                    .isEmpty());

    // The other user's client fetches it over IMAP and opens it.
    ASSERT_TRUE(waitForInbox(*servers, userB, 1));
    transport::imap::ImapClient imap(servers->settings(test::MailServers::Service::Imaps,
                                                       transport::net::TlsMode::Implicit, userB),
                                     nullptr);
    ASSERT_TRUE(imap.connectAndLogin()) << imap.errorText().toStdString();
    ASSERT_TRUE(imap.select(u"INBOX"_s));
    // IMAP counts messages from 1, and the user was made for this test, so the first message is
    // the one just sent.
    const auto bytes = imap.fetchMessage(1);
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(bytes->contains("plans</b>")) << "the body travels encrypted";
    mime::MailMessage received;
    ASSERT_TRUE(received.loadFromBytes(*bytes));
    // Decryption changes `received` in place; the headers, subject, parts and attachment below are
    // read from the decrypted message.
    ASSERT_EQ(
        compose::decryptReceivedMessage(*b.tc, received, false, compose::DecryptMode::Automatic),
        compose::Decrypted)
        << b.prompter().log.join(u'|').toStdString();
    int status = -1;
    EXPECT_TRUE(compose::readEncryptionHeaders(received, status));
    EXPECT_EQ(status, compose::StatusValid);
    EXPECT_EQ(received.subject(), u"Plans for Zürich"_s);
    const auto parts = received.attachments();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].fileName, u"plans.bin"_s);
    // Compared byte for byte, which shows that the binary data came through encoding, encryption
    // and transport unchanged.
    EXPECT_EQ(parts[0].data, data);
    // The text may sit in whichever part of the message holds it, so the parts are searched
    // instead of relying on their order.
    bool bodySeen = false;
    for (const mime::MessagePart& p : received.parts())
        bodySeen = bodySeen || p.text.contains(u"Bjørn"_s);
    EXPECT_TRUE(bodySeen);
    imap.disconnect();
}

} // namespace
