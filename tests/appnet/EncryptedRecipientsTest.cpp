// SPDX-License-Identifier: GPL-3.0-or-later
// Every recipient decides, through the harness's Postfix: each recipient with a key gets a copy
// encrypted to that key alone, the others get the plain message only after the sender said so,
// and the Queue keeps encrypted mail encrypted until it leaves.
#include "../compose/Users.h"
#include "../net/MailServers.h"
#include "app/ui/MessageEditor.h"
#include "compose/ReceivedDecryption.h"
#include "compose/RecipientPlan.h"
#include "keys/AddressBooks.h"
#include "retrieval/MailSending.h"
#include "retrieval/MailTransport.h"
#include "retrieval/QueuedCopies.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "transport/imap/ImapClient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSslCertificate>
#include <QThread>
#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using Answer = platform::Prompter::Answer;

namespace {

// Sets up people with and without keys, sends a known sentence through the editor or the Queue,
// and looks for that sentence wherever it could turn up: in the raw mail at the server, in the
// files of the Queue and in the decrypted messages. The first test covers a message to recipients
// of both kinds, the second a message that waits in the Queue before it leaves. Keys are linked
// before an editor is opened, and a mailbox is read through `inbox`, which waits for the delivery.
const char kSecret[] = "The vault code is 4711";

// The owned client makes a Person movable but not copyable. Tests dereference `user` only for
// people created with keys.
struct Person {
    QString login;
    QString address;
    std::unique_ptr<test::User> user; // with a key pair; null for someone without the client
};

// The login comes from the harness and the address is built on it, so the mailbox that is read
// later is the one the message was addressed to.
Person person(const QString& tag, bool withKeys) {
    Person p;
    p.login = test::MailServers::uniqueUser(tag);
    p.address = p.login + u"@example.test"_s;
    if (withKeys)
        p.user = std::make_unique<test::User>(tag + u"key"_s, tag, p.address, 1024);
    return p;
}

// `to` links `from`'s key with "always encrypt".
void linkAlways(test::User& from, test::User& to, const QString& keyName) {
    test::linkKey(from, to, keyName);
    // An entry ends in the character 7, a digit and the key's name. The character and the digit
    // are joined from two literals because "\x071" would be read as one longer hexadecimal escape.
    const QString asks = u"\x07"_s + u'1' + keyName;
    for (QString& line : *to.tc->personalBook) {
        // The separator in the suffix keeps a longer key name with the same ending from matching.
        // For `bob` the suffix has 5 characters, so in a line of 20 it begins at index 15 and the
        // digit replaced is at 20 - 5 + 1 = 16.
        if (line.endsWith(asks))
            line.replace(line.size() - asks.size() + 1, 1, u'2');
    }
    // Saved so that the book on disk agrees with the changed one in memory.
    ASSERT_TRUE(keys::saveAddressBooks(*to.tc, 1));
}

// Gives the user a single account and replaces those already there. The certificates are captured
// by value because the transport keeps the function after this one has returned.
void useHarnessAccount(test::User& u, const Person& p, const test::MailServers& servers,
                       retrieval::MailTransport& transport) {
    config::Account account;
    account.UserName = p.login;
    account.UserEmail = p.address;
    account.Id_Login_UserName = p.login;
    account.SmtpServerName = u"localhost"_s;
    account.SmtpServerPort = servers.smtp;
    account.SmtpSecurity = 3;
    account.SmtpAuthenticate = true;
    account.SmtpServerUser = p.login;
    account.SmtpServerPassword = servers.password;
    u.tc->accounts = {account};
    const auto authorities = QSslCertificate::fromPath(servers.caCertificate);
    transport.adjustSettings = [authorities](transport::net::ServerSettings& s) {
        s.extraAuthorities = authorities;
    };
}

// Every message of a mailbox, once as many as expected have arrived.
QList<QByteArray> inbox(const test::MailServers& servers, const QString& login, int expected) {
    QElapsedTimer clock;
    clock.start();
    // When the time runs out the function goes on and returns what there is, so the caller's size
    // check reports the missing message.
    while (servers.inboxCount(login) < expected && clock.elapsed() < 15000)
        QThread::msleep(50);
    QList<QByteArray> messages;
    transport::imap::ImapClient imap(servers.settings(test::MailServers::Service::Imaps,
                                                      transport::net::TlsMode::Implicit, login),
                                     nullptr);
    // An empty list stands for a failed login or selection, which the callers' size checks turn
    // into a test failure.
    if (!imap.connectAndLogin() || !imap.select(u"INBOX"_s))
        return messages;
    // Goes over what the mailbox holds and not just `expected` messages, so a surplus copy makes
    // the list too long and is noticed.
    for (int i = 1; i <= servers.inboxCount(login); ++i) {
        if (const auto bytes = imap.fetchMessage(i))
            messages.append(*bytes);
    }
    imap.disconnect();
    return messages;
}

// Decrypts a received message as its recipient's client does on arrival.
bool readsAndVerifies(test::User& reader, const QByteArray& bytes) {
    mime::MailMessage m;
    if (!m.loadFromBytes(bytes))
        return false;
    // Cleared so that after a failure the log speaks of this attempt alone.
    reader.prompter().log.clear();
    if (compose::decryptReceivedMessage(*reader.tc, m, false, compose::DecryptMode::Automatic) !=
        compose::Decrypted)
        return false;
    int status = -1;
    bool body = false;
    // The text may come back in a message part or as plain body lines, depending on how the
    // message is built, so both places are searched.
    for (const mime::MessagePart& part : m.parts())
        body = body || part.text.contains(QString::fromLatin1(kSecret));
    body = body || m.bodyLines().join(u'\n').contains(QString::fromLatin1(kSecret));
    // Opening the message is not enough: the result of the verification has to be readable and
    // valid, and the text has to be the one sent. The tests also use a false result to show that a
    // copy does not open for the wrong reader.
    return compose::readEncryptionHeaders(m, status) && status == compose::StatusValid && body;
}

// Returns an editor that is filled in but not shown or sent. The encryption windows are scripted,
// so a later `send` or `saveMessage` runs without a user.
app::ui::MessageEditor* editorFor(test::User& u, retrieval::MailTransport& transport,
                                  const QString& to, const QString& cc) {
    auto* editor = new app::ui::MessageEditor(*u.tc, transport);
    auto dialogs = std::make_unique<test::ScriptedDialogs>();
    dialogs->bodyTextAnswer = u"This message is encrypted."_s;
    editor->setEncryptionDialogs(std::move(dialogs));
    editor->edtTo->setText(to);
    editor->edtCC->setText(cc);
    editor->edtSubject->setText(u"Vault"_s);
    editor->editorRTF->setPlainText(QString::fromLatin1(kSecret));
    return editor;
}

// Gives bare names, so callers put the folder in front. A folder that does not exist gives an
// empty list too, just like an empty one.
QStringList filesIn(const QString& folder, const QString& pattern = u"*"_s) {
    return QDir(folder).entryList({pattern}, QDir::Files);
}

// Four people cover the cases: Bob in To and Dave in Cc have keys, Carol in To has none, and Alice
// sends. The same editor is sent twice, first cancelled and then confirmed, which also shows that
// cancelling leaves the message ready to send.
TEST(EncryptedRecipients, EachKeyGetsItsOwnCopyAndThePlainOneGoesOnlyAfterYes) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    Person alice = person(u"alice"_s, true);
    Person bob = person(u"bob"_s, true);
    Person dave = person(u"dave"_s, true);
    Person carol = person(u"carol"_s, false);
    linkAlways(*bob.user, *alice.user, u"bob"_s);
    linkAlways(*dave.user, *alice.user, u"dave"_s);
    // Bob and Dave need Alice's key to verify her signature; without it `readsAndVerifies` would
    // not find a valid status.
    test::linkKey(*alice.user, *bob.user, u"alice"_s);
    test::linkKey(*alice.user, *dave.user, u"alice"_s);
    retrieval::MailTransport transport(*alice.user->tc);
    useHarnessAccount(*alice.user, alice, *servers, transport);

    app::ui::MessageEditor* editor =
        editorFor(*alice.user, transport, bob.address + u", "_s + carol.address, dave.address);
    // As the recipients are typed, the editor says who gets the message encrypted.
    const QString line = editor->encryptionLine->text();
    EXPECT_TRUE(line.contains(u"Encrypted for"_s) && line.contains(bob.address) &&
                line.contains(dave.address))
        << line.toStdString();
    EXPECT_TRUE(line.contains(carol.address));

    // The question names carol; Cancel sends nothing at all.
    alice.user->prompter().answer(Answer::Cancel);
    EXPECT_FALSE(editor->send());
    EXPECT_TRUE(alice.user->prompter().log.value(0).contains(carol.address));
    // Bob has a key, so the question about unencrypted copies has no reason to name him.
    EXPECT_FALSE(alice.user->prompter().log.value(0).contains(bob.address));
    EXPECT_TRUE(filesIn(store::getLocalSpecialFolder(*alice.user->tc, u"Queue"_s)).isEmpty());

    // Cleared so that the log shown on failure belongs to the second attempt.
    alice.user->prompter().log.clear();
    alice.user->prompter().answer(Answer::Yes); // carol gets an unencrypted copy
    ASSERT_TRUE(editor->send()) << alice.user->prompter().log.join(u'|').toStdString();
    QApplication::processEvents();

    const QList<QByteArray> atBob = inbox(*servers, bob.login, 1);
    const QList<QByteArray> atDave = inbox(*servers, dave.login, 1);
    const QList<QByteArray> atCarol = inbox(*servers, carol.login, 1);
    ASSERT_EQ(atBob.size(), 1);
    ASSERT_EQ(atDave.size(), 1);
    ASSERT_EQ(atCarol.size(), 1);
    for (const QByteArray& encrypted : {atBob[0], atDave[0]}) {
        EXPECT_FALSE(encrypted.contains(kSecret)) << "the body travels encrypted";
        // The headers are as the sender wrote them.
        EXPECT_TRUE(encrypted.contains(carol.address.toUtf8()));
    }
    EXPECT_TRUE(readsAndVerifies(*bob.user, atBob[0]));
    EXPECT_TRUE(readsAndVerifies(*dave.user, atDave[0]));
    // Each copy opens for its own recipient only.
    EXPECT_FALSE(readsAndVerifies(*dave.user, atBob[0]));
    EXPECT_FALSE(readsAndVerifies(*bob.user, atDave[0]));
    EXPECT_TRUE(atCarol[0].contains("VextralQP_ENCRYPTED_BODY") == false);
    mime::MailMessage plain;
    ASSERT_TRUE(plain.loadFromBytes(atCarol[0]));
    // Carol has no client to decrypt with, so the sentence has to be readable as soon as the
    // message is parsed.
    EXPECT_TRUE(plain.parts().value(0).text.contains(QString::fromLatin1(kSecret)) ||
                plain.bodyLines().join(u'\n').contains(QString::fromLatin1(kSecret)));
    // No local header leaves the machine.
    for (const QByteArray& m : {atBob[0], atDave[0], atCarol[0]}) {
        EXPECT_FALSE(m.contains("QVK")) << m.left(600).toStdString();
        EXPECT_FALSE(m.contains("X-Quillpost-Delivery"));
        EXPECT_FALSE(m.contains("X-Quillpost-Queued"));
        // The envelope sender is the account's own address.
        EXPECT_TRUE(m.contains("Return-Path: <" + alice.address.toUtf8() + ">"))
            << m.left(400).toStdString();
    }

    // Sent keeps one readable copy that says who got what; the Queue is empty.
    const QString sent = store::getLocalSpecialFolder(*alice.user->tc, u"Sent"_s);
    const QStringList sentFiles = filesIn(sent, u"*.msg"_s);
    ASSERT_EQ(sentFiles.size(), 1);
    mime::MailMessage copy;
    ASSERT_TRUE(store::loadMessageFile(*alice.user->tc, sent + sentFiles[0], copy));
    EXPECT_TRUE(copy.hasHeader(QString::fromUtf16(compose::kHeaderEncryption)));
    // The recipients are grouped by how they were served, not by field: Carol stands between Bob
    // and Dave in the message but comes last here.
    EXPECT_EQ(copy.header(QString::fromUtf16(compose::kDeliveryHeader)),
              u"encrypted: "_s + bob.address + u", "_s + dave.address + u"; unencrypted: "_s +
                  carol.address);
    EXPECT_TRUE(filesIn(store::getLocalSpecialFolder(*alice.user->tc, u"Queue"_s)).isEmpty());
}

// Stores a message in the Queue without sending it, inspects the files, adds a plain message to
// the same person and then sends the whole Queue. One message must leave and the other must stay.
TEST(EncryptedRecipients, TheQueueKeepsEncryptedMailEncrypted) {
    QP_REQUIRE_MAIL_SERVERS(servers);
    Person alice = person(u"qalice"_s, true);
    Person bob = person(u"qbob"_s, true);
    linkAlways(*bob.user, *alice.user, u"bob"_s);
    test::linkKey(*alice.user, *bob.user, u"alice"_s);
    retrieval::MailTransport transport(*alice.user->tc);
    useHarnessAccount(*alice.user, alice, *servers, transport);
    const QString queue = store::getLocalSpecialFolder(*alice.user->tc, u"Queue"_s);

    app::ui::MessageEditor* editor = editorFor(*alice.user, transport, bob.address, {});
    // Returns the path of the stored message, from which the path of its encrypted copy is derived
    // below; an empty path means that storing failed.
    const QString stored = editor->saveMessage(false, 2);
    ASSERT_FALSE(stored.isEmpty()) << alice.user->prompter().log.join(u'|').toStdString();
    // Cleared before closing, so the editor does not treat the stored message as unsaved work.
    editor->notsaved = false;
    editor->close();
    // The Queue lists the readable message; its encrypted copy waits beside it, and nothing on
    // disk holds the text in the clear.
    EXPECT_EQ(filesIn(queue, u"*.msg"_s).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(retrieval::queuedCopyPath(stored, 1)));
    // Goes over all files of the folder and not just the *.msg ones, so the encrypted copies are
    // searched as well.
    for (const QString& f : filesIn(queue)) {
        QFile file(queue + f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(kSecret)) << f.toStdString();
    }

    // A plain message that reached the Queue some other way is not sent to bob.
    mime::MailMessage plain;
    ASSERT_TRUE(plain.loadFromBytes("From: " + alice.address.toUtf8() +
                                    "\r\nTo: " + bob.address.toUtf8() +
                                    "\r\nSubject: Dragged\r\n\r\n" + kSecret + "\r\n"));
    // The fixed base name becomes the file name, so the refused message can be found again in the
    // outcomes and in the folder.
    store::StoreOptions o;
    o.baseName = u"20260101120000000S"_s;
    ASSERT_EQ(store::storeMessage(*alice.user->tc, queue, plain, o), store::StoreResult::Stored);

    const retrieval::QueueSendResult result = retrieval::sendQueue(
        *alice.user->tc, transport, retrieval::queuedMessageNames(*alice.user->tc), 0, nullptr);
    // Both messages are listed, but one is sent: a refusal does not keep the other message from
    // leaving.
    EXPECT_EQ(result.listed, 2);
    EXPECT_EQ(result.sent, 1);
    // Outcomes are looked up by full path. A missing entry gives an empty text, which fails the
    // check below.
    const QString refused = result.outcomes.value(queue + u"20260101120000000S.msg"_s);
    EXPECT_TRUE(refused.contains(u"encrypted"_s) && refused.contains(bob.address))
        << refused.toStdString();

    const QList<QByteArray> atBob = inbox(*servers, bob.login, 1);
    ASSERT_EQ(atBob.size(), 1);
    EXPECT_FALSE(atBob[0].contains(kSecret));
    EXPECT_TRUE(readsAndVerifies(*bob.user, atBob[0]));
    // What stays in the Queue is the refused plain message alone; its copies are gone.
    EXPECT_EQ(filesIn(queue, u"*.msg"_s), QStringList{u"20260101120000000S.msg"_s});
    EXPECT_TRUE(filesIn(queue, u"*.qcopy*"_s).isEmpty());
    const QString sent = store::getLocalSpecialFolder(*alice.user->tc, u"Sent"_s);
    ASSERT_EQ(filesIn(sent, u"*.msg"_s).size(), 1);
    mime::MailMessage copy;
    ASSERT_TRUE(store::loadMessageFile(*alice.user->tc, sent + filesIn(sent, u"*.msg"_s)[0], copy));
    // The header that belongs to the waiting copies has no place in Sent, where those copies no
    // longer exist; the mark that the message was encrypted stays.
    EXPECT_FALSE(copy.hasHeader(QString::fromUtf16(retrieval::kQueuedCopiesHeader)));
    EXPECT_TRUE(copy.hasHeader(QString::fromUtf16(compose::kHeaderEncryption)));
}

} // namespace
