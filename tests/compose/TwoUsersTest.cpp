// SPDX-License-Identifier: GPL-3.0-or-later
// Two users with two data folders exchange keys by mail, then encrypted mail both ways.
// The wire bytes are also opened by the independent oracle (tests/tools/rsa_oracle.py).
#include "Users.h"
#include "compose/MessageBuilders.h"
#include "compose/PublicKeyExchange.h"
#include "compose/ReceivedDecryption.h"
#include "compose/RecipientPlan.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaEnvelope.h"
#include "crypto/RsaKeyGenerator.h"
#include "keys/ActiveKeys.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "resources/MessageStrings.h"
#include "support/RsaOracle.h"
#include "support/TestContext.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace qp::compose;
using namespace qp::crypto;
namespace resources = qp::resources;
using qp::mime::MessagePart;
using qp::test::hex;
using qp::test::rsaOracle;
using qp::test::unhex;
using qp::test::User;

// Builds a repeatable test pattern: the same length and salt give the same bytes, so a check can
// recompute the expected attachment instead of storing it. The shift adds one more every 512
// bytes, so the pattern does not simply repeat every 256. With salt 1, byte 0 is 1, byte 1 is 30,
// byte 9 is 262 & 0xFF = 6, and byte 512 is 2 rather than 1 again.
QByteArray sample(qsizetype n, int salt) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 29 + salt + (i >> 9)) & 0xFF);
    return b;
}

// Mails the sender's public key; the receiver imports it under `keyName`.
void exchangeKey(User& from, User& to, const QString& keyName) {
    // The helper returns void because the ASSERT macros need that. A failed ASSERT leaves this
    // helper, not the test that called it.
    EditorFields fields;
    fields.accountEntry = from.entry;
    fields.to = to.entry;
    fields.subject = u"My key"_s;
    fields.usePlainText = true;
    fields.plainText = u"Here is my public key."_s;
    // Attaching works on the list inside the editor fields, so the same list is handed in twice
    // below and must still hold one entry before the message is built from it.
    ASSERT_TRUE(attachPublicKey(*from.tc, from.dialogs, fields.attachments, {}));
    EXPECT_EQ(from.dialogs.calls.last(), u"notice: Attach your RSA Public Key"_s);
    // A second attach is refused and the message keeps one key.
    EXPECT_FALSE(attachPublicKey(*from.tc, from.dialogs, fields.attachments, {}));
    EXPECT_EQ(from.prompter().log.last(),
              u"information: Your RSA Public Key is already attached to this message!"_s);
    ASSERT_EQ(fields.attachments.size(), 1);
    MailMessage sent;
    ASSERT_TRUE(loadMessageFields(*from.tc, fields, sent));

    MailMessage received;
    // The receiver parses the saved bytes rather than sharing the sender's object, so whatever the
    // import needs has to survive being written out as mail.
    ASSERT_TRUE(received.loadFromBytes(sent.saveToBytes()));
    // A mail that carries a key is still an ordinary one: the decryption step must report it as
    // not encrypted and leave the key attachment for the import below.
    EXPECT_EQ(decryptReceivedMessage(*to.tc, received, false, DecryptMode::Automatic),
              NotEncrypted);
    // The whole log is compared further down, so entries from earlier steps have to go first.
    to.prompter().log.clear();
    // Answers are queued in the order the dialogs ask: first the yes to adding the key, then the
    // name typed into the input box.
    to.prompter().answer(true).answer(keyName);
    ASSERT_TRUE(offerPublicKeyImport(*to.tc, received, false, to.dialogs));
    EXPECT_EQ(to.prompter().log,
              (QStringList{u"yescancel: Do you want to add to your Address Book the Public RSA Key "
                           u"attached to this message?"_s,
                           u"input: Add New RSA Public Key / Key Name"_s,
                           u"information: "_s +
                               resources::loadMessage(resources::MsgRsaPublicKeyAdded)}));
    // The link is looked up by the sender's full entry, name and address together, which is the
    // same string that sendEncrypted later puts in the To field.
    EXPECT_EQ(linkedKeyName(*to.tc, from.entry), keyName);
    // The same key under each user's own main password: equal fingerprints.
    EXPECT_EQ(keyFileFingerprint(*to.tc, contactKeyPath(*to.tc, keyName)),
              keyFileFingerprint(*from.tc, publicKeyPath(*from.tc, from.name)));
    // Import alone does not validate a key. sendEncrypted relies on this state, as it expects the
    // notice about a key that is not validated yet.
    EXPECT_FALSE(isValidated(*to.tc, keyName + u".puorsa"_s));
    // Linked with option 1 ("ask"), so the encryption decision asks.
    QString linkedKey;
    EXPECT_EQ(contactOptionOf(*to.tc, from.entry, linkedKey), 1);
    // Already linked: nothing is offered again.
    EXPECT_FALSE(offerPublicKeyImport(*to.tc, received, false, to.dialogs));
}

// Pairs the wire bytes with the fields as they were after the sender and recipient had been filled
// in, because the sent copy is built later from those same fields.
struct Sent {
    QByteArray bytes;
    EditorFields fields;
};

// Runs the sending path from recipient lookup through the encryption plan to the built message. It
// needs a prior exchangeKey that stored the recipient's key under to.name in the sender's folder,
// since the plan must choose exactly that key file. The fields come in by value, so the caller's
// letter stays as it was. EXPECT is used throughout because a function that returns a value cannot
// use ASSERT.
Sent sendEncrypted(User& from, User& to, EditorFields fields) {
    fields.accountEntry = from.entry;
    fields.accountEntries = {from.entry};
    fields.to = to.entry;
    // The check on the second log entry below counts from here, so older entries must be gone.
    from.prompter().log.clear();
    from.prompter().answer(true); // "Do you want to encrypt this message?"
    const EncryptionPlan plan = planEncryption(*from.tc, recipientStatuses(*from.tc, to.entry));
    EXPECT_TRUE(plan.proceed);
    EXPECT_EQ(plan.encrypted.value(0).keyFile, contactKeyPath(*from.tc, to.name));
    // Entry 0 is the question about encrypting, entry 1 the notice that follows the yes. value()
    // gives an empty string when the entry is missing, so the check fails without an out-of-range
    // access.
    EXPECT_EQ(from.prompter().log.value(1),
              u"information: "_s + resources::loadMessage(resources::MsgKeyNotValidatedYet));
    MailMessage out;
    EXPECT_TRUE(
        loadEncMessageFields(*from.tc, from.dialogs, fields, plan.encrypted.value(0).keyFile, out));
    // A leftover answer would mean that the encryption question was not asked.
    EXPECT_TRUE(from.prompter().scriptUsedUp());
    return {out.saveToBytes(), fields};
}

// Finds the encrypted body by its attachment name, and returns empty bytes when no part has that
// name.
QByteArray blobOf(const MailMessage& message) {
    for (const MessagePart& part : message.parts()) {
        if (part.fileName == u"VextralQP_ENCRYPTED_BODY"_s)
            return part.data;
    }
    return {};
}

// Describes the start of the blob: 4 magic bytes, two little-endian 32-bit lengths, l1 bytes of
// body envelope, then l2 bytes of body signature. More signatures of l2 bytes each follow, one per
// attachment, and are not kept here.
struct BlobLayout {
    quint32 l1 = 0;
    quint32 l2 = 0;
    QByteArray envelope;
    QByteArray signature;
};

// Splits a blob at the offsets its own lengths give. With l2 = 64 the envelope starts at 12, the
// body signature at 12 + l1, and the first attachment signature at 12 + l1 + 64.
BlobLayout layoutOf(const QByteArray& blob) {
    BlobLayout b;
    EXPECT_EQ(blob.left(4).toHex(), "8ee34f73");
    b.l1 = qFromLittleEndian<quint32>(blob.constData() + 4);
    b.l2 = qFromLittleEndian<quint32>(blob.constData() + 8);
    b.envelope = blob.mid(12, b.l1);
    b.signature = blob.mid(12 + b.l1, b.l2);
    return b;
}

// The message with its attachments replaced (same order, same names).
QByteArray
withAttachments(const QByteArray& bytes,
                const std::function<void(QList<std::pair<QString, QByteArray>>&)>& change) {
    MailMessage m;
    m.loadFromBytes(bytes);
    QList<std::pair<QString, QByteArray>> attachments;
    const auto parts = m.parts();
    // Walking backwards keeps the remaining indexes right, because removing part i moves the parts
    // after it down by one. Prepending then restores the original order in the list.
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        if (parts[i].kind == MessagePart::Kind::Attachment) {
            attachments.prepend({parts[i].fileName, parts[i].data});
            m.removePart(int(i));
        }
    }
    // For Bob's message the callback sees report.bin at 0, notes.txt at 1 and the encrypted body
    // at 2. It may change, drop or add entries before they are attached again.
    change(attachments);
    for (const auto& [name, data] : attachments)
        m.addMemoryAttachment(name, data);
    return m.saveToBytes();
}

// Returns the first header whose name matches exactly, including case, without surrounding blanks.
// A missing header gives an empty string, so a comparison with "1.05" also proves that the header
// is there.
QString header(const MailMessage& m, const QString& name) {
    for (const auto& [n, v] : m.rawHeaders()) {
        if (n == name)
            return v.trimmed();
    }
    return {};
}

// The body text without the line break that ends the last line.
QString textOf(const MailMessage& m) {
    // The body is taken to be the first part; a message without parts gives empty text. At most
    // one line break is removed, so blank lines that belong to the text still count in a
    // comparison.
    QString text = m.parts().value(0).text;
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// Lists names in part order. On the wire the encrypted body counts as an attachment too, so its
// presence or absence here shows whether a message is still encrypted.
QStringList attachmentNames(const MailMessage& m) {
    QStringList names;
    for (const MessagePart& part : m.parts()) {
        if (part.kind == MessagePart::Kind::Attachment)
            names.append(part.fileName);
    }
    return names;
}

// Both exchanges come first, since each direction encrypts with the recipient's key and verifies
// with the sender's. The different key sizes make the two directions take different paths: 1024
// bits for mail to Alice, 512 for mail to Bob. Bob's first message is kept and reused for the
// failure cases at the end.
TEST(TwoUsers, ExchangeKeysThenEncryptedMailBothWays) {
    User alice(u"alice"_s, u"Alice"_s, u"alice@a.example"_s, 1024);
    User bob(u"bob"_s, u"Bob"_s, u"bob@b.example"_s, 512);
    exchangeKey(alice, bob, u"alice"_s);
    exchangeKey(bob, alice, u"bob"_s);

    // Bob to Alice: fake subject and sender, a Latin-1 body, two attachments.
    bob.tc->options.hideSubject = true;
    bob.tc->options.fakeSubject = u"Latest News"_s;
    bob.tc->options.hideSender = true;
    bob.tc->options.fakeSender = u"Anonymous Sender <anonymous@example.com>"_s;
    EditorFields letter;
    letter.subject = u"Über-secret plans"_s;
    letter.usePlainText = true;
    // Every character here fits in Latin-1, which steers the body to the one-byte form; the emoji
    // in the reply forces the other form.
    letter.plainText = u"Grüße, Alice!\r\nLatin-1 only: café ñ ÿ"_s;
    letter.attachments = {{u"report.bin"_s, sample(5000, 1), {}},
                          {u"notes.txt"_s, "some notes", {}}};
    const Sent fromBob = sendEncrypted(bob, alice, letter);

    MailMessage wire;
    ASSERT_TRUE(wire.loadFromBytes(fromBob.bytes));
    // Outside the envelope only the fake subject and sender may appear; the real ones travel
    // inside the encrypted body.
    EXPECT_EQ(wire.subject(), u"Latest News"_s);
    EXPECT_EQ(wire.from(), u"Anonymous Sender <anonymous@example.com>"_s);
    EXPECT_EQ(attachmentNames(wire),
              (QStringList{u"report.bin"_s, u"notes.txt"_s, u"VextralQP_ENCRYPTED_BODY"_s}));
    const BlobLayout layout = layoutOf(blobOf(wire));
    // An RSA signature is as long as the modulus, so 512 bits make 64 bytes.
    EXPECT_EQ(layout.l2, 64u); // Bob signs with his 512-bit key
    // Three signatures: one for the body and one for each of the two attachments.
    EXPECT_EQ(blobOf(wire).size(), 12 + layout.l1 + 3 * layout.l2);
    // The oracle opens the body envelope with Alice's private key and checks Bob's signature.
    const QJsonObject body = rsaOracle({{u"op"_s, u"envelope_open"_s},
                                        {u"private"_s, hex(alice.privateBlock())},
                                        {u"data"_s, hex(layout.envelope)},
                                        {u"tag"_s, hex(RsaEnvelope::unicodeTag())}});
    EXPECT_FALSE(body[u"unicode"_s].toBool());
    // The hidden subject and sender are put in front of the body, each closed by its own marker,
    // and the whole is one byte per character. The line break is still CR LF at this point.
    EXPECT_EQ(unhex(body[u"data"_s]),
              (u"Über-secret plans###SubSub&&&Bob <bob@b.example>###SenSen&&&"_s + letter.plainText)
                  .toLatin1());
    // The signature covers the encrypted envelope, not the plain text, so it can be checked
    // without the private key.
    EXPECT_TRUE(rsaOracle({{u"op"_s, u"pss_verify"_s},
                           {u"public"_s, hex(bob.publicBlock())},
                           {u"document"_s, hex(layout.envelope)},
                           {u"signature"_s, hex(layout.signature)}})[u"valid"_s]
                    .toBool());

    MailMessage atAlice;
    ASSERT_TRUE(atAlice.loadFromBytes(fromBob.bytes));
    ASSERT_EQ(decryptReceivedMessage(*alice.tc, atAlice, false, DecryptMode::Automatic), Decrypted);
    EXPECT_EQ(atAlice.subject(), u"Über-secret plans"_s);
    EXPECT_EQ(atAlice.from(), u"Bob <bob@b.example>"_s);
    EXPECT_EQ(atAlice.replyTo(), u"Bob <bob@b.example>"_s);
    EXPECT_EQ(header(atAlice, u"QVKEncryption"_s), u"1.05"_s);
    // Successful decryption removes the encrypted body part and puts the decrypted attachments
    // back under their old names.
    EXPECT_EQ(attachmentNames(atAlice), (QStringList{u"report.bin"_s, u"notes.txt"_s}));
    EXPECT_EQ(atAlice.attachments().value(0).data, sample(5000, 1));
    EXPECT_EQ(atAlice.attachments().value(1).data, QByteArray("some notes"));
    // The CR LF typed by Bob comes back as a single LF when the parsed text is read.
    EXPECT_EQ(textOf(atAlice), u"Grüße, Alice!\nLatin-1 only: café ñ ÿ"_s);
    EXPECT_EQ(atAlice.parts().value(0).transferEncoding, u"quoted-printable"_s);
    EXPECT_EQ(atAlice.parts().value(0).charset.toUpper(), u"ISO-8859-1"_s);

    // Alice to Bob: an HTML body with an emoji, one attachment, no fakes. Bob's 512-bit key
    // takes the transport key in two OAEP blocks.
    EditorFields reply;
    reply.subject = u"Re: plans"_s;
    reply.html = u"<html><body><p>Hi Bob \U0001F600 ✓</p></body></html>"_s;
    reply.plainText = u"Hi Bob"_s;
    reply.attachments = {{u"photo.jpg"_s, sample(777, 2), {}}};
    const Sent fromAlice = sendEncrypted(alice, bob, reply);
    MailMessage wire2;
    ASSERT_TRUE(wire2.loadFromBytes(fromAlice.bytes));
    const BlobLayout layout2 = layoutOf(blobOf(wire2));
    // One attachment this time, so two signatures: body and photo.
    EXPECT_EQ(blobOf(wire2).size(), 12 + layout2.l1 + 2 * layout2.l2);
    EXPECT_TRUE(layout2.envelope.endsWith(RsaEnvelope::unicodeTag()));
    const QJsonObject body2 = rsaOracle({{u"op"_s, u"envelope_open"_s},
                                         {u"private"_s, hex(bob.privateBlock())},
                                         {u"data"_s, hex(layout2.envelope)},
                                         {u"tag"_s, hex(RsaEnvelope::unicodeTag())}});
    EXPECT_EQ(body2[u"blocks"_s].toInt(), 2);
    EXPECT_TRUE(body2[u"unicode"_s].toBool());
    // The decrypted body is UTF-16, hence half as many code units as bytes. With no subject or
    // sender hidden it holds just the HTML, without the markers seen in Bob's message.
    const QByteArray utf16 = unhex(body2[u"data"_s]);
    EXPECT_EQ(
        QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2),
        reply.html);

    MailMessage atBob;
    ASSERT_TRUE(atBob.loadFromBytes(fromAlice.bytes));
    ASSERT_EQ(decryptReceivedMessage(*bob.tc, atBob, false, DecryptMode::Automatic), Decrypted);
    EXPECT_EQ(atBob.subject(), u"Re: plans"_s);
    EXPECT_EQ(atBob.parts().value(0).contentType, u"text/html"_s);
    EXPECT_EQ(atBob.parts().value(0).transferEncoding, u"base64"_s);
    EXPECT_EQ(atBob.parts().value(0).charset.toUpper(), u"UTF-8"_s);
    EXPECT_EQ(textOf(atBob), reply.html);
    EXPECT_EQ(atBob.attachments().value(0).data, sample(777, 2));

    // The sender's own copy is plain and marked.
    MailMessage sentCopy;
    ASSERT_TRUE(buildSentCopy(*alice.tc, fromAlice.fields, sentCopy));
    MailMessage sentStored;
    sentStored.loadFromBytes(sentCopy.saveToBytes());
    EXPECT_EQ(header(sentStored, u"QVKEncryption"_s), u"1.05"_s);
    EXPECT_EQ(attachmentNames(sentStored), QStringList{u"photo.jpg"_s});
    // The copy carries the encryption header but no encrypted body, so the header alone must not
    // send it down the decryption path.
    EXPECT_EQ(decryptReceivedMessage(*alice.tc, sentStored, false, DecryptMode::Automatic),
              NotEncrypted);
    int status = -1;
    EXPECT_TRUE(readEncryptionHeaders(sentStored, status));

    // Tampering, an unknown sender and a wrong magic, on Bob's message to Alice.
    const qsizetype envelopeDataByte = 12 + layout.l1 - 5;
    // Each row names the failure header expected from the normal run and says whether the forced
    // run still gets the text out.
    struct Case {
        const char* what;
        QByteArray bytes;
        const char16_t* header;
        bool forcedDecryptWorks;
    };
    // Changes one bit in a copy, so the length stays the same and the value is sure to differ. On
    // the first magic byte it turns 0x8e into 0xae.
    const auto flip = [](QByteArray data, qsizetype at) {
        data[at] = char(data[at] ^ 0x20);
        return data;
    };
    const Case cases[] = {
        {"body envelope byte",
         withAttachments(fromBob.bytes,
                         [&](auto& a) { a[2].second = flip(a[2].second, envelopeDataByte); }),
         u"QVKInvalidSignature", true},
        {"attachment envelope byte",
         withAttachments(fromBob.bytes, [&](auto& a) { a[0].second = flip(a[0].second, 3000); }),
         u"QVKInvalidSignature", true},
        {"attachment signature byte",
         withAttachments(
             fromBob.bytes,
             [&](auto& a) { a[2].second = flip(a[2].second, a[2].second.size() - 10); }),
         u"QVKInvalidSignature", true},
        {"attachment dropped", withAttachments(fromBob.bytes, [&](auto& a) { a.removeAt(1); }),
         u"QVKInvalidSignature", true},
        {"wrong magic",
         withAttachments(fromBob.bytes, [&](auto& a) { a[2].second = flip(a[2].second, 0); }),
         u"QVKMalformedMessage", false},
    };
    for (const Case& c : cases) {
        // Each case parses its own message, because decryption changes the object it is given.
        MailMessage m;
        ASSERT_TRUE(m.loadFromBytes(c.bytes));
        EXPECT_EQ(decryptReceivedMessage(*alice.tc, m, false, DecryptMode::Automatic), NotDecrypted)
            << c.what;
        EXPECT_EQ(header(m, QString::fromUtf16(c.header)), u"1.05"_s) << c.what;
        // A failed attempt must leave the encrypted body in place; the forced run below works on
        // this same object and needs it.
        EXPECT_TRUE(hasEncryptedBody(m)) << c.what;
        // The string view makes this a comparison of characters; two plain pointers would compare
        // addresses. A malformed blob reads as status 3, a bad signature as 1.
        EXPECT_EQ(readVerificationStatus(m),
                  c.header == std::u16string_view(u"QVKMalformedMessage") ? 3 : 1);
        // The bulk command's forced run decrypts without verifying, except a malformed blob.
        EXPECT_EQ(decryptReceivedMessage(*alice.tc, m, true, DecryptMode::Encrypted),
                  c.forcedDecryptWorks ? Decrypted : NotDecrypted)
            << c.what;
    }

    // A sender Alice has no key for.
    alice.tc->personalBook->clear();
    // Emptying the book has to wait until here, as the cases above need Bob's key to be found
    // before a signature can be judged invalid.
    MailMessage unknown;
    ASSERT_TRUE(unknown.loadFromBytes(fromBob.bytes));
    EXPECT_EQ(decryptReceivedMessage(*alice.tc, unknown, false, DecryptMode::Automatic),
              NotDecrypted);
    EXPECT_EQ(header(unknown, u"QVKMissingPublicKey"_s), u"1.05"_s);
    // The real subject and sender were read, but nothing vouches for them: the envelope's stay.
    EXPECT_EQ(unknown.subject(), u"Latest News"_s);
    EXPECT_EQ(unknown.from(), u"Anonymous Sender <anonymous@example.com>"_s);
    // The encrypted body is still attached, so the message has not lost its content.
    EXPECT_EQ(attachmentNames(unknown).last(), u"VextralQP_ENCRYPTED_BODY"_s);
}

} // namespace
