// SPDX-License-Identifier: GPL-3.0-or-later
// Who a received encrypted message is from: the real sender and subject carried inside the
// body count only when the signatures verify with the key linked to the sender they name.
// Anyone holding Alice's public key can write to her and claim any name.
#include "Users.h"
#include "compose/BulkDecryption.h"
#include "compose/MessageBuilders.h"
#include "compose/ReceivedDecryption.h"
#include "keys/ActiveKeys.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace qp::compose;
using qp::test::User;

// Alice receives. Bob and Carol are her contacts, each with a linked key (Carol's validated);
// Mallory has Alice's public key but is nobody in Alice's address book.
struct People {
    User alice{u"alice"_s, u"Alice"_s, u"alice@a.example"_s, 512};
    User bob{u"bob"_s, u"Bob"_s, u"bob@b.example"_s, 512};
    User carol{u"carol"_s, u"Carol"_s, u"carol@c.example"_s, 512};
    User mallory{u"mallory"_s, u"Mallory"_s, u"mallory@m.example"_s, 512};
    People() {
        for (User* writer : {&bob, &carol, &mallory})
            qp::test::linkKey(alice, *writer, u"alice"_s);
        qp::test::linkKey(bob, alice, u"bob"_s);
        qp::test::linkKey(carol, alice, u"carol"_s);
        qp::keys::addValidated(*alice.tc, u"carol.puorsa"_s);
    }
};

People& people() {
    static People p;
    return p;
}

// A message `writer` signs, whose body names `realSender` (the account entry) and, with
// `realSubject` set, the real subject; the envelope shows `envelopeFrom` and "Latest News".
QByteArray letter(User& writer, const QString& realSender, const QString& envelopeFrom,
                  bool realSubject) {
    auto& o = writer.tc->options;
    o.hideSender = envelopeFrom != realSender;
    o.fakeSender = envelopeFrom;
    o.hideSubject = realSubject;
    o.fakeSubject = u"Latest News"_s;
    EditorFields f;
    f.accountEntry = realSender;
    f.accountEntries = {realSender};
    f.to = people().alice.entry;
    f.subject = realSubject ? u"Real plans"_s : u"Latest News"_s;
    f.usePlainText = true;
    f.plainText = u"Body text"_s;
    f.attachments = {{u"a.bin"_s, QByteArray(200, 'x'), {}}};
    MailMessage out;
    EXPECT_TRUE(loadEncMessageFields(*writer.tc, writer.dialogs, f,
                                     qp::crypto::contactKeyPath(*writer.tc, u"alice"_s), out));
    return out.saveToBytes();
}

QStringList localHeaders(const MailMessage& m) {
    QStringList names;
    for (const auto& [name, value] : m.rawHeaders()) {
        if (name.startsWith(u"QVK"_s)) {
            EXPECT_EQ(value.trimmed(), u"1.05"_s) << name.toStdString();
            names.append(name);
        }
    }
    return names;
}

QString bodyOf(const MailMessage& m) {
    return (m.parts().isEmpty() ? m.bodyLines().join(u'\n') : m.parts()[0].text).trimmed();
}

const QString kNotVerified = QString::fromUtf16(kSignatureNotVerified);

TEST(SenderVerification, OnlyAVerifiedSignatureChangesWhoAMessageIsFrom) {
    People& p = people();
    const QString bob = p.bob.entry;
    const QString carol = p.carol.entry;
    const QString anonymous = u"Anonymous <anonymous@example.com>"_s;
    struct Case {
        const char* what;
        User* writer;
        QString realSender; // in the body when it differs from the envelope
        QString envelope;
        bool realSubject;
        // After the automatic check:
        int result;
        QString from;
        QString subject;
        QStringList headers;
        QString line;
        // After the forced run (when the check failed): the status header it keeps.
        QString forcedStatus;
    };
    const Case cases[] = {
        {"markers, signed with the key linked to the named sender",
         &p.bob,
         bob,
         anonymous,
         true,
         Decrypted,
         bob,
         u"Real plans"_s,
         {u"QVKEncryption"_s},
         u"Signed by Bob <bob@b.example> \u2014 key not validated yet"_s,
         {}},
        {"no markers, signed by a validated contact",
         &p.carol,
         carol,
         carol,
         false,
         Decrypted,
         carol,
         u"Latest News"_s,
         {u"QVKEncryption"_s},
         u"Signed by Carol <carol@c.example> \u2014 key validated"_s,
         {}},
        {"only a subject marker, signed by the envelope's sender",
         &p.bob,
         bob,
         bob,
         true,
         Decrypted,
         bob,
         u"Real plans"_s,
         {u"QVKEncryption"_s},
         u"Signed by Bob <bob@b.example> \u2014 key not validated yet"_s,
         {}},
        // Carol's signature is good for mail from Carol, her envelope's address, not for mail
        // from Bob.
        {"markers naming Bob, signed with another contact's key",
         &p.carol,
         bob,
         carol,
         true,
         NotDecrypted,
         carol,
         u"Latest News"_s,
         {u"QVKInvalidSignature"_s},
         kNotVerified,
         u"QVKInvalidSignature"_s},
        {"markers naming Bob, signed by a stranger",
         &p.mallory,
         bob,
         anonymous,
         true,
         NotDecrypted,
         anonymous,
         u"Latest News"_s,
         {u"QVKInvalidSignature"_s},
         kNotVerified,
         u"QVKInvalidSignature"_s},
        {"markers naming a sender without a key",
         &p.mallory,
         u"Dave <dave@d.example>"_s,
         anonymous,
         true,
         NotDecrypted,
         anonymous,
         u"Latest News"_s,
         {u"QVKMissingPublicKey"_s},
         kNotVerified,
         u"QVKMissingPublicKey"_s},
        {"no markers, the envelope names Bob, signed by a stranger",
         &p.mallory,
         bob,
         bob,
         false,
         NotDecrypted,
         bob,
         u"Latest News"_s,
         {u"QVKInvalidSignature"_s},
         kNotVerified,
         u"QVKInvalidSignature"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray wire = letter(*c.writer, c.realSender, c.envelope, c.realSubject);
        MailMessage m;
        ASSERT_TRUE(m.loadFromBytes(wire));
        EXPECT_EQ(decryptReceivedMessage(*p.alice.tc, m, false, DecryptMode::Automatic), c.result);
        // What the store keeps is what the list shows.
        MailMessage stored;
        ASSERT_TRUE(stored.loadFromBytes(m.saveToBytes()));
        const qp::store::MessageRecord listed = qp::store::buildInfo(stored);
        EXPECT_EQ(listed.from, c.from);
        EXPECT_EQ(listed.subject, c.subject);
        EXPECT_EQ(stored.replyTo().isEmpty() ? stored.from() : stored.replyTo(), c.from);
        EXPECT_EQ(localHeaders(stored), c.headers);
        EXPECT_EQ(signatureLine(*p.alice.tc, stored), c.line);
        if (c.result == Decrypted) {
            EXPECT_EQ(bodyOf(stored), u"Body text"_s);
            continue;
        }
        // Forced: decrypted without the check; the envelope's sender and subject stay, the
        // markers leave the body and the message keeps saying it was not verified.
        EXPECT_EQ(decryptReceivedMessage(*p.alice.tc, stored, true, DecryptMode::Encrypted),
                  Decrypted);
        MailMessage forced;
        ASSERT_TRUE(forced.loadFromBytes(stored.saveToBytes()));
        EXPECT_EQ(qp::store::buildInfo(forced).from, c.from);
        EXPECT_EQ(qp::store::buildInfo(forced).subject, c.subject);
        EXPECT_EQ(localHeaders(forced), (QStringList{u"QVKEncryption"_s, c.forcedStatus}));
        EXPECT_EQ(readVerificationStatus(forced), c.forcedStatus == u"QVKMissingPublicKey"_s
                                                      ? StatusMissingPublicKey
                                                      : StatusInvalidSignature);
        EXPECT_EQ(signatureLine(*p.alice.tc, forced), kNotVerified);
        EXPECT_EQ(bodyOf(forced), u"Body text"_s);
        EXPECT_EQ(forced.attachments().value(0).data, QByteArray(200, 'x'));
    }
}

TEST(SenderVerification, MailThatWasNeverSignedHasNoSignatureLine) {
    People& p = people();
    MailMessage plain;
    plain.loadFromBytes("From: Bob <bob@b.example>\r\nSubject: hi\r\n\r\nbody\r\n");
    EXPECT_EQ(signatureLine(*p.alice.tc, plain), QString());
    // The local copy of a message Alice sent: decrypted-looking, but her own address has no
    // contact key, so nobody is named as its signer.
    MailMessage sentCopy;
    sentCopy.loadFromBytes("From: Alice <alice@a.example>\r\nQVKEncryption: 1.05\r\n"
                           "Subject: hi\r\n\r\nbody\r\n");
    EXPECT_EQ(signatureLine(*p.alice.tc, sentCopy), QString());
}

// The bulk command on offline copies of an IMAP account's messages (an online folder's rows or
// the Global Inbox's): the copy and its record change, the read mark stays, and the question
// says that the server's copy stays as it is.
TEST(SenderVerification, BulkDecryptionRewritesOfflineCopiesOnly) {
    People& p = people();
    auto& ctx = *p.alice.tc;
    const QString temp = qp::store::getTempFolder(ctx);
    ASSERT_TRUE(QDir().mkpath(temp));
    // A message from Bob that arrived before his key was linked: Alice unlinks him for the
    // arrival and links him again afterwards.
    const QByteArray wire =
        letter(p.bob, p.bob.entry, u"Anonymous <anonymous@example.com>"_s, true);
    const QStringList book = *ctx.personalBook;
    ctx.personalBook->clear();
    MailMessage arrived;
    ASSERT_TRUE(arrived.loadFromBytes(wire));
    ASSERT_EQ(decryptReceivedMessage(ctx, arrived, false, DecryptMode::Automatic), NotDecrypted);
    *ctx.personalBook = book;

    const QString copy = qp::store::getOnlineCacheFile(ctx, u"41"_s, u"alice@a.example"_s,
                                                       u"alice@a.example/INBOX"_s);
    qp::store::StoreOptions o;
    o.baseName = QFileInfo(copy).completeBaseName();
    o.read = true;
    o.skipDuplicateCheck = true;
    ASSERT_EQ(qp::store::storeMessage(ctx, temp, arrived, o), qp::store::StoreResult::Stored);
    ASSERT_TRUE(qp::store::readOfflineInfo(ctx, copy).encrypted);

    auto& log = p.alice.prompter().log;
    log.clear();
    p.alice.prompter().answer(true);
    const BulkDecryptionResult result =
        decryptSelected(ctx, QList<SelectedMessage>{{copy, true}}, {});
    EXPECT_EQ(result.decrypted, 1);
    EXPECT_EQ(log.value(0),
              u"yesno: "_s + qp::resources::loadMessage(qp::resources::MsgSureWantDecryptSelected) +
                  QString::fromUtf16(kOnlyOfflineCopiesNote));
    MailMessage stored;
    ASSERT_TRUE(qp::store::loadMessageFile(ctx, copy, stored));
    EXPECT_EQ(localHeaders(stored), QStringList{u"QVKEncryption"_s});
    EXPECT_EQ(stored.from(), p.bob.entry);
    const qp::store::MessageRecord info = qp::store::readOfflineInfo(ctx, copy);
    EXPECT_FALSE(info.encrypted);
    EXPECT_EQ(info.subject, u"Real plans"_s);
    EXPECT_EQ(info.unseen, u'S');
}

} // namespace
