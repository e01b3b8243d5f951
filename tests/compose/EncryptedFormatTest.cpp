// SPDX-License-Identifier: GPL-3.0-or-later
// The encrypted format's rules one at a time: the blob layout, the markers, the dialogs of a
// send, the encryption decision, local headers, a failed rebuild and the bulk command.
#include "Users.h"
#include "compose/BulkDecryption.h"
#include "compose/MessageBuilders.h"
#include "compose/PublicKeyExchange.h"
#include "compose/ReceivedDecryption.h"
#include "compose/RecipientPlan.h"
#include "crypto/RsaEnvelope.h"
#include "keys/ActiveKeys.h"
#include "keys/KeyManagement.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"
#include "support/RsaOracle.h"

#include <QDir>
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
using qp::test::User;

// Two users who can write to each other. The first argument of linkKey is the key's owner, the
// second the user who receives it and the third the name it is filed under, so Bob holds Alice's
// key as "alice" and a message from Bob is built with that name.
struct Pair {
    User alice{u"alice"_s, u"Alice"_s, u"alice@a.example"_s, 512};
    User bob{u"bob"_s, u"Bob"_s, u"bob@b.example"_s, 512};
    Pair() {
        qp::test::linkKey(alice, bob, u"alice"_s);
        qp::test::linkKey(bob, alice, u"bob"_s);
    }
};

// One pair serves the tests of the whole process, built on first use. Options, scripted dialog
// answers and the prompter's log therefore carry over from test to test: a test that changes an
// option has to put it back, and one that checks a log has to clear it first.
Pair& pair() {
    static Pair p;
    return p;
}

// The sender's entry is both the chosen account and the sole one on offer. The body is fixed, so
// tests can compare the decrypted text with "Body text" plus whatever markers they expect.
EditorFields letterFrom(const User& from, const User& to, const QString& subject) {
    EditorFields f;
    f.accountEntry = from.entry;
    f.accountEntries = {from.entry};
    f.to = to.entry;
    f.subject = subject;
    f.usePlainText = true;
    f.plainText = u"Body text"_s;
    return f;
}

// Builds the encrypted message and passes it through bytes once, so that tests look at what a
// recipient would parse and not at the builder's in-memory object. The check is an EXPECT because
// ASSERT macros need a function returning void; after a failure the caller still gets a message,
// possibly an incomplete one.
MailMessage build(User& from, const EditorFields& fields, const QString& keyName) {
    MailMessage out;
    EXPECT_TRUE(loadEncMessageFields(*from.tc, from.dialogs, fields,
                                     contactKeyPath(*from.tc, keyName), out));
    MailMessage wire;
    wire.loadFromBytes(out.saveToBytes());
    return wire;
}

// The blob travels as an ordinary attachment and is recognised by its file name alone. A message
// without it gives an empty array, so callers that read the length fields at offsets 4 and 8 need
// a message that really was encrypted.
QByteArray blobOf(const MailMessage& m) {
    for (const MessagePart& part : m.parts()) {
        if (part.fileName == u"VextralQP_ENCRYPTED_BODY"_s)
            return part.data;
    }
    return {};
}

// The body text Alice reads from a message Bob built, straight from the envelope.
QString bodyTextAt(User& reader, const MailMessage& m) {
    // The little-endian length at offset 4 covers the envelope, which starts right after the
    // 12-byte header. What follows it is signatures, which this helper leaves unread: it decrypts
    // without verifying anything.
    const QByteArray blob = blobOf(m);
    const quint32 l1 = qFromLittleEndian<quint32>(blob.constData() + 4);
    // The reader's own private key file has to load, since the result is used unchecked. An
    // envelope that does not open for this key gives a null string.
    const auto keys = loadPrivateKeyFile(*reader.tc, privateKeyPath(*reader.tc, reader.name));
    const auto opened = RsaEnvelope::open(keys->encryption, blob.mid(12, l1));
    return opened ? decodeEnvelopeText(opened->data, opened->unicode) : QString();
}

// The body of a message with or without parts.
QString bodyOf(const MailMessage& m) {
    // Text sits in the first part of a multipart message but in the body lines of a simple one.
    // Trimming drops the line end that storing and parsing may leave, so comparisons need no
    // trailing newline.
    return (m.parts().isEmpty() ? m.bodyLines().join(u'\n') : m.parts()[0].text).trimmed();
}

// Returns the first header whose name matches exactly, letter case included, or a null string when
// there is none.
QString headerValue(const MailMessage& m, const QString& name) {
    for (const auto& [n, v] : m.rawHeaders()) {
        if (n == name)
            return v.trimmed();
    }
    return {};
}

TEST(EncryptedFormat, OneSignaturePerAttachmentInAttachmentOrder) {
    Pair& p = pair();
    // A letter without attachments gives the base layout: header, envelope and one signature
    // block. Its l2 is kept as the size of a signature for the longer blob below.
    EditorFields none = letterFrom(p.bob, p.alice, u"none"_s);
    const QByteArray bare = blobOf(build(p.bob, none, u"alice"_s));
    const quint32 l1 = qFromLittleEndian<quint32>(bare.constData() + 4);
    const quint32 l2 = qFromLittleEndian<quint32>(bare.constData() + 8);
    EXPECT_EQ(bare.size(), 12 + l1 + l2);

    // The files differ in size and content (100 bytes of 'a', 150 of 'b', 200 of 'c'), so a
    // signature stored in the wrong slot cannot verify by chance.
    EditorFields three = letterFrom(p.bob, p.alice, u"three"_s);
    for (int i = 0; i < 3; ++i)
        three.attachments.append(
            {u"file%1.dat"_s.arg(i), QByteArray(100 + i * 50, char('a' + i)), {}});
    const MailMessage wire = build(p.bob, three, u"alice"_s);
    const QByteArray blob = blobOf(wire);
    const quint32 m1 = qFromLittleEndian<quint32>(blob.constData() + 4);
    // Four blocks: the one that is there even without attachments, plus one for each of the three
    // files. This is an ASSERT because the offsets computed below rely on it.
    ASSERT_EQ(blob.size(), 12 + m1 + 4 * l2);
    const QList<MessagePart> attachments = wire.attachments();
    // Three files and the blob itself, which also counts as an attachment.
    ASSERT_EQ(attachments.size(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(attachments[i].fileName, u"file%1.dat"_s.arg(i));
        // Slot 0 belongs to the block found in the bare message, so attachment i has slot i + 1.
        // For i = 2 the signature starts at 12 + m1 + 3 * l2, the last block of the blob.
        const QByteArray signature = blob.mid(12 + m1 + (i + 1) * l2, l2);
        // The signature is checked against the attachment bytes as they travel in the message,
        // with Bob's public key, by an oracle separate from the code under test.
        EXPECT_TRUE(rsaOracle({{u"op"_s, u"pss_verify"_s},
                               {u"public"_s, hex(p.bob.publicBlock())},
                               {u"document"_s, hex(attachments[i].data)},
                               {u"signature"_s, hex(signature)}})[u"valid"_s]
                        .toBool())
            << i;
    }
    // The visible body is the notice, ISO-8859-1 in base64.
    const MessagePart notice = wire.parts().value(0);
    EXPECT_EQ(notice.kind, MessagePart::Kind::Text);
    EXPECT_EQ(notice.transferEncoding, u"base64"_s);
    EXPECT_EQ(notice.charset.toUpper(), u"ISO-8859-1"_s);
    EXPECT_EQ(notice.text.trimmed(), defaultUnencryptedBodyText());
    EXPECT_EQ(wire.contentType(), u"multipart/mixed"_s);
}

TEST(EncryptedFormat, MarkersCarryTheRealSubjectAndSender) {
    Pair& p = pair();
    // The real subject is "Plans" in each case. Despite its name, expectedStart is compared with
    // the whole decrypted text.
    struct Case {
        bool hideSubject;
        bool hideSender;
        QString fakeSubject;
        QString expectedStart;
    };
    // The subject marker comes before the sender marker and the body follows last. With both
    // hidden, the text is the real subject, its marker, the real sender, its marker, then "Body
    // text"; switching one option off removes just that value and its marker.
    const Case cases[] = {
        {true, true, u"Latest News"_s,
         u"Plans###SubSub&&&Bob <bob@b.example>###SenSen&&&Body text"_s},
        {true, false, u"Latest News"_s, u"Plans###SubSub&&&Body text"_s},
        {false, true, u"Latest News"_s, u"Bob <bob@b.example>###SenSen&&&Body text"_s},
        {true, false, u"PLANS"_s, u"Body text"_s}, // equal apart from letter case: no marker
        {false, false, u"Latest News"_s, u"Body text"_s},
    };
    for (const Case& c : cases) {
        auto& o = p.bob.tc->options;
        o.hideSubject = c.hideSubject;
        o.hideSender = c.hideSender;
        o.fakeSubject = c.fakeSubject;
        // The fake sender is set in every case, also where hideSender is off, which shows that a
        // preset alone adds no marker.
        o.fakeSender = u"Someone <someone@example.com>"_s;
        const MailMessage wire = build(p.bob, letterFrom(p.bob, p.alice, u"Plans"_s), u"alice"_s);
        EXPECT_EQ(bodyTextAt(p.alice, wire), c.expectedStart) << c.expectedStart.toStdString();
    }
    // The options belong to the shared Bob; left on, they would add markers to the letters of
    // later tests.
    p.bob.tc->options.hideSubject = p.bob.tc->options.hideSender = false;
}

TEST(EncryptedFormat, OnlyASubjectMarkerMakesReplyToTheSender) {
    Pair& p = pair();
    p.bob.tc->options.hideSubject = true;
    p.bob.tc->options.fakeSubject = u"Latest News"_s;
    MailMessage wire = build(p.bob, letterFrom(p.bob, p.alice, u"Plans"_s), u"alice"_s);
    p.bob.tc->options.hideSubject = false;
    // Set after the build, so it is the address the message arrives with. Decryption must still
    // succeed and then overwrite it with Bob's entry, because the text carries a subject marker.
    wire.setReplyTo(u"elsewhere@c.example"_s);
    MailMessage received;
    received.loadFromBytes(wire.saveToBytes());
    ASSERT_EQ(decryptReceivedMessage(*p.alice.tc, received, false, DecryptMode::Automatic),
              Decrypted);
    EXPECT_EQ(received.subject(), u"Plans"_s);
    EXPECT_EQ(received.replyTo(), p.bob.entry);
    EXPECT_EQ(bodyOf(received), u"Body text"_s);
}

TEST(EncryptedFormat, FakesDialogWhenAPresetIsEmpty) {
    Pair& p = pair();
    auto& o = p.bob.tc->options;
    // One empty preset is enough to bring up the dialog, even though the sender preset is filled.
    o.hideSubject = true;
    o.fakeSubject.clear();
    o.hideSender = true;
    o.fakeSender = u"Preset <preset@example.com>"_s;
    p.bob.dialogs.calls.clear();
    // An answer without a value makes the scripted dialog behave as cancelled, and the build must
    // then return false.
    p.bob.dialogs.fakesAnswer.reset();
    MailMessage out;
    p.bob.prompter().log.clear();
    EXPECT_FALSE(loadEncMessageFields(*p.bob.tc, p.bob.dialogs,
                                      letterFrom(p.bob, p.alice, u"Plans"_s),
                                      contactKeyPath(*p.bob.tc, u"alice"_s), out));
    // With no subject preset, the real subject "Plans" appears twice, while the sender preset
    // reaches the dialog unchanged next to the real sender.
    EXPECT_EQ(p.bob.dialogs.calls,
              QStringList{u"fakes: Plans|Plans|Preset <preset@example.com>|Bob <bob@b.example>"_s});
    EXPECT_TRUE(p.bob.prompter().log.isEmpty()); // a cancelled dialog shows nothing

    p.bob.dialogs.fakesAnswer = EncryptionDialogs::Fakes{u"Weather"_s, u"X <x@example.com>"_s};
    const MailMessage wire = build(p.bob, letterFrom(p.bob, p.alice, u"Plans"_s), u"alice"_s);
    // The dialog's answers go into the visible headers; the real values move into the encrypted
    // text behind their markers.
    EXPECT_EQ(wire.subject(), u"Weather"_s);
    EXPECT_EQ(wire.from(), u"X <x@example.com>"_s);
    EXPECT_EQ(bodyTextAt(p.alice, wire),
              u"Plans###SubSub&&&Bob <bob@b.example>###SenSen&&&Body text"_s);
    // Hiding is switched off and the subject preset refilled, because an empty one would bring the
    // dialog up in any later test that hides the subject.
    o.hideSubject = o.hideSender = false;
    o.fakeSubject = u"Latest News"_s;
}

TEST(EncryptedFormat, UnencryptedTextDialogOnlyWhenAsked) {
    Pair& p = pair();
    p.bob.tc->options.askForRSAText = true;
    p.bob.dialogs.calls.clear();
    // Cancelled first: the build fails after offering the default notice text for editing.
    p.bob.dialogs.bodyTextAnswer.reset();
    MailMessage out;
    EXPECT_FALSE(loadEncMessageFields(*p.bob.tc, p.bob.dialogs, letterFrom(p.bob, p.alice, u"x"_s),
                                      contactKeyPath(*p.bob.tc, u"alice"_s), out));
    EXPECT_EQ(p.bob.dialogs.calls,
              QStringList{u"body text: sending "_s + defaultUnencryptedBodyText()});

    p.bob.dialogs.bodyTextAnswer = u"Use the client to read this."_s;
    p.bob.dialogs.alwaysAskAnswer = false;
    const MailMessage wire = build(p.bob, letterFrom(p.bob, p.alice, u"x"_s), u"alice"_s);
    EXPECT_EQ(wire.parts().value(0).text.trimmed(), u"Use the client to read this."_s);
    // The dialog's "always ask" answer is written back to the option. That is why the next build,
    // whose message is thrown away, must make no dialog call at all.
    EXPECT_FALSE(p.bob.tc->options.askForRSAText);
    p.bob.dialogs.calls.clear();
    build(p.bob, letterFrom(p.bob, p.alice, u"x"_s), u"alice"_s);
    EXPECT_TRUE(p.bob.dialogs.calls.isEmpty());
}

TEST(EncryptionDecision, EveryRecipientDecidesAndNobodyGetsPlainUnasked) {
    // A user of its own, so that the address book, key files and validations set here do not reach
    // the shared pair.
    User u(u"carol"_s, u"Carol"_s, u"carol@c.example"_s, 512);
    // Both contacts get the same key block. The cases compare addresses and key file paths, never
    // the key's content, so two different keys would prove nothing more.
    ASSERT_TRUE(writeKeyFile(*u.tc, contactKeyPath(*u.tc, u"dave"_s), u.publicBlock()));
    // In the book below, the digit before the key name is the contact's rule: 0 never encrypts, 1
    // asks, 2 always encrypts. Some literals are split after an escape because a hex escape takes
    // in every hex digit that follows: "\x07" joined directly to "0dave" would swallow the 0, d
    // and a.
    ASSERT_TRUE(writeKeyFile(*u.tc, contactKeyPath(*u.tc, u"erin"_s), u.publicBlock()));
    *u.tc->personalBook = QStringList{
        u"Never\x0Fnever@x.example\t\x07"
        u"0dave"_s,
        u"Always, Dave\x0F"
        u"dave@x.example,d2@x.example\tOrg\x07"
        u"2dave"_s,
        u"Missing\x0Fmissing@x.example\t\x07"
        u"2nokey"_s,
        u"Asks\x0F"
        u"erin@x.example\t\x07"
        u"1erin"_s,
    };
    using Answer = qp::platform::Prompter::Answer;
    // The answers are queued in the order the questions are expected: a bool for questions with
    // two choices, an Answer for those with three. The three address lists are compared only when
    // proceed is true.
    struct Case {
        QString to;
        QString cc;
        QList<qp::test::ScriptedPrompter::ScriptedAnswer> answers;
        bool proceed;
        QStringList encrypted;
        QStringList plain;
        QStringList leftOut;
        QStringList log; // the questions, each by its start
    };
    const QString missing =
        resources::formatMessage(resources::MsgCannotEncryptMissingKey, {u"missing@x.example"_s});
    // This note takes no answer and is expected once per message, even when two unvalidated keys
    // are used, as in the case with erin and d2.
    const QString notValidated =
        u"information: "_s + resources::loadMessage(resources::MsgKeyNotValidatedYet);
    const QString askOne = u"yesno: "_s + resources::loadMessage(resources::MsgAskEncryptMessage);
    const QString noKey = u"yesnocancel: never@x.example has no key"_s;
    const Case cases[] = {
        {u"stranger@x.example"_s, {}, {}, true, {}, {u"stranger@x.example"_s}, {}, {}},
        {u"Never <NEVER@x.example>"_s, {}, {}, true, {}, {u"NEVER@x.example"_s}, {}, {}},
        {u"d2@x.example"_s, {}, {}, true, {u"d2@x.example"_s}, {}, {}, {notValidated}},
        // Part of an address finds no contact.
        {u"ave@x.example"_s, {}, {}, true, {}, {u"ave@x.example"_s}, {}, {}},
        // Several recipients: each looks up its own contact; the plain one is named first.
        {u"dave@x.example, never@x.example"_s,
         {},
         {Answer::Yes},
         true,
         {u"dave@x.example"_s},
         {u"never@x.example"_s},
         {},
         {noKey, notValidated}},
        {u"dave@x.example"_s,
         u"Never <never@x.example>"_s,
         {Answer::No},
         true,
         {u"dave@x.example"_s},
         {},
         {u"never@x.example"_s},
         {noKey, notValidated}},
        {u"never@x.example"_s, u"dave@x.example"_s, {Answer::Cancel}, false, {}, {}, {}, {noKey}},
        // The same address twice receives one copy.
        {u"dave@x.example, DAVE@x.example"_s,
         u"dave@x.example"_s,
         {},
         true,
         {u"dave@x.example"_s},
         {},
         {},
         {notValidated}},
        {u"M <missing@x.example>"_s, {}, {false}, false, {}, {}, {}, {u"yescancel: "_s + missing}},
        {u"M <missing@x.example>"_s,
         {},
         {true},
         true,
         {},
         {u"missing@x.example"_s},
         {},
         {u"yescancel: "_s + missing}},
        // Beside an encrypted copy, a contact without its key is one of those asked about.
        {u"d2@x.example, missing@x.example"_s,
         {},
         {Answer::No},
         true,
         {u"d2@x.example"_s},
         {},
         {u"missing@x.example"_s},
         {u"yesnocancel: missing@x.example has no key"_s, notValidated}},
        {u"erin@x.example"_s,
         {},
         {true},
         true,
         {u"erin@x.example"_s},
         {},
         {},
         {askOne, notValidated}},
        {u"erin@x.example"_s, {}, {false}, true, {}, {u"erin@x.example"_s}, {}, {askOne}},
        {u"erin@x.example, d2@x.example"_s,
         {},
         {true},
         true,
         {u"erin@x.example"_s, u"d2@x.example"_s},
         {},
         {},
         {u"yesno: Do you want to encrypt this message for erin@x.example?"_s, notValidated}},
    };
    for (const Case& c : cases) {
        const std::string name = (c.to + u" / "_s + c.cc).toStdString();
        u.prompter().log.clear();
        for (const auto& a : c.answers)
            u.prompter().answer(a);
        const EncryptionPlan plan = planEncryption(*u.tc, recipientStatuses(*u.tc, c.to, c.cc));
        EXPECT_EQ(plan.proceed, c.proceed) << name;
        // An answer left in the queue means an expected question was not asked; it would also be
        // taken by the next case.
        EXPECT_TRUE(u.prompter().scriptUsedUp()) << name;
        // The sizes have to match before the loop below indexes both lists.
        ASSERT_EQ(u.prompter().log.size(), c.log.size()) << name;
        // Only the start is compared, since some expected entries give just the opening words of a
        // longer question.
        for (qsizetype i = 0; i < c.log.size(); ++i)
            EXPECT_TRUE(u.prompter().log[i].startsWith(c.log[i]))
                << name << ": " << u.prompter().log[i].toStdString();
        if (!c.proceed)
            continue;
        QStringList encrypted;
        for (const EncryptionPlan::Copy& copy : plan.encrypted) {
            encrypted.append(copy.address);
            EXPECT_TRUE(copy.keyFile == contactKeyPath(*u.tc, u"dave"_s) ||
                        copy.keyFile == contactKeyPath(*u.tc, u"erin"_s))
                << name;
        }
        EXPECT_EQ(encrypted, c.encrypted) << name;
        EXPECT_EQ(plan.plain, c.plain) << name;
        EXPECT_EQ(plan.leftOut, c.leftOut) << name;
    }

    // A message that arrived encrypted goes on in plain only after a question that says so.
    u.prompter().log.clear();
    // The same stranger went in plain without a question in the first case; here the extra
    // argument alone causes the question, and refusing it stops the send.
    u.prompter().answer(false);
    EXPECT_FALSE(
        planEncryption(*u.tc, recipientStatuses(*u.tc, u"stranger@x.example"_s), true).proceed);
    EXPECT_TRUE(u.prompter().log.value(0).contains(u"arrived encrypted"_s));

    // A validated key is used without a word; the Sent copy's record names who got what.
    addValidated(*u.tc, u"dave.puorsa"_s);
    u.prompter().log.clear();
    u.prompter().answer(Answer::Yes);
    const EncryptionPlan plan =
        planEncryption(*u.tc, recipientStatuses(*u.tc, u"Dave <dave@x.example>, a@y.example"_s));
    EXPECT_EQ(u.prompter().log.size(), 1);
    EXPECT_EQ(plan.deliveryRecord(), u"encrypted: dave@x.example; unencrypted: a@y.example"_s);

    // The first message to a key that replaced another one asks first; Cancel sends nothing,
    // Yes is remembered.
    qp::keys::markReplacement(*u.tc, u"dave.puorsa"_s);
    // The question is fetched before the loop, while the replacement mark is certainly still set.
    const QString replaced =
        u"yescancel: "_s + qp::keys::replacedKeyQuestion(*u.tc, u"dave.puorsa"_s);
    // Cancel goes first on purpose: it must leave the mark in place, or the second round would ask
    // nothing and its answer would stay in the queue. After Yes, the plan below goes through with
    // an empty log.
    for (const bool agree : {false, true}) {
        u.prompter().log.clear();
        u.prompter().answer(agree);
        EXPECT_EQ(planEncryption(*u.tc, recipientStatuses(*u.tc, u"dave@x.example"_s)).proceed,
                  agree);
        EXPECT_EQ(u.prompter().log, QStringList{replaced});
    }
    u.prompter().log.clear();
    EXPECT_TRUE(planEncryption(*u.tc, recipientStatuses(*u.tc, u"dave@x.example"_s)).proceed);
    EXPECT_TRUE(u.prompter().log.isEmpty());
}

TEST(LocalHeaders, ForgedHeadersNeverSurvive) {
    Pair& p = pair();
    MailMessage plain;
    plain.loadFromBytes("From: a@x\r\nQVKEncryption: 1.05\r\nQVKInvalidSignature: 1.05\r\n"
                        "Subject: hi\r\n\r\nbody\r\n");
    removeLocalHeaders(plain);
    // Starts at -1 so that the 0 expected below proves the reader really wrote a value.
    int status = -1;
    EXPECT_FALSE(readEncryptionHeaders(plain, status));
    EXPECT_EQ(status, 0);

    // An encrypted message that fails its check keeps only the status the check found.
    MailMessage wire = build(p.bob, letterFrom(p.bob, p.alice, u"x"_s), u"alice"_s);
    // This header claims a successful decryption. It has to be gone after the check, even though
    // the check itself fails.
    wire.setHeader(u"QVKEncryption"_s, u"1.05"_s);
    // The sender's key is looked up by the From address, and Alice has none for Mallory, hence the
    // missing-key status.
    wire.setFrom(u"Mallory <mallory@m.example>"_s);
    MailMessage received;
    received.loadFromBytes(wire.saveToBytes());
    EXPECT_EQ(decryptReceivedMessage(*p.alice.tc, received, false, DecryptMode::Automatic),
              NotDecrypted);
    EXPECT_FALSE(readEncryptionHeaders(received, status));
    EXPECT_EQ(status, StatusMissingPublicKey);
    EXPECT_EQ(readVerificationStatus(received), StatusMissingPublicKey);
}

TEST(LocalHeaders, ReadersTakeTheLastAndTheFirstStatusHeader) {
    MailMessage m;
    m.loadFromBytes("From: a@x\r\nQVKMissingPublicKey: 1.05\r\nqvkencryption: 1.05\r\n"
                    "QVKMalformedMessage: 1.05\r\n\r\nbody\r\n");
    // Two status headers, the missing key first and the malformed message last:
    // readEncryptionHeaders reports the last, readVerificationStatus the first. Anyone merging the
    // two readers has to keep this difference.
    int status = 0;
    EXPECT_FALSE(readEncryptionHeaders(m, status)); // names compare exactly
    EXPECT_EQ(status, StatusMalformed);
    EXPECT_EQ(readVerificationStatus(m), StatusMissingPublicKey);
}

TEST(Decryption, AFailedRebuildHandsBackTheReceivedLayout) {
    Pair& p = pair();
    EditorFields f = letterFrom(p.bob, p.alice, u"x"_s);
    f.attachments = {{u"a.bin"_s, QByteArray(300, 'q'), {}}};
    const MailMessage wire = build(p.bob, f, u"alice"_s);
    // Damage the attachment's password block: the check (skipping verification) passes, the
    // rebuild cannot decrypt the attachment.
    MailMessage damaged;
    damaged.loadFromBytes(wire.saveToBytes());
    const auto parts = damaged.parts();
    // Part 0 is the notice, part 1 the encrypted attachment and part 2 the blob.
    QByteArray envelope = parts[1].data;
    envelope[10] = char(envelope[10] ^ 0x55);
    const QByteArray blob = parts[2].data;
    // The higher index goes first; removing part 1 before it would move the blob down to index 1.
    // Both are then added again in their old order, with the blob last.
    damaged.removePart(2);
    damaged.removePart(1);
    damaged.addMemoryAttachment(u"a.bin"_s, envelope);
    damaged.addMemoryAttachment(u"VextralQP_ENCRYPTED_BODY"_s, blob);
    MailMessage received;
    received.loadFromBytes(damaged.saveToBytes());
    // Skipping verification matters here: the signature covers the attachment's bytes as sent, so
    // a verifying run would stop at the changed byte and never reach the rebuild.
    EXPECT_EQ(decryptReceivedMessage(*p.alice.tc, received, true, DecryptMode::Encrypted),
              NotDecrypted);
    // No status header may remain, and both attachments must come back byte for byte as received,
    // the damaged envelope included, so that nothing is lost by the attempt.
    EXPECT_EQ(readVerificationStatus(received), 0);
    ASSERT_EQ(received.attachments().size(), 2);
    EXPECT_EQ(received.attachments()[0].data, envelope);
    EXPECT_EQ(received.attachments()[1].data, blob);
}

TEST(BulkDecryption, DecryptsAfterTheQuestionAndReplacesTheStoredFile) {
    Pair& p = pair();
    const QString folder = p.alice.tc->configPath() + u"Mail/Local Folders/Inbox"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    // An encrypted message from a sender Alice has no key for, and a plain one.
    MailMessage encrypted = build(p.bob, letterFrom(p.bob, p.alice, u"secret"_s), u"alice"_s);
    // Changing the sender after the build leaves the envelope readable for Alice but makes
    // verification fail for lack of a key, which brings up the second question.
    encrypted.setFrom(u"Stranger <stranger@s.example>"_s);
    QString encryptedPath;
    qp::store::StoreOptions options;
    options.storedPath = &encryptedPath;
    ASSERT_EQ(qp::store::storeMessage(*p.alice.tc, folder, encrypted, options),
              qp::store::StoreResult::Stored);
    MailMessage plain;
    plain.loadFromBytes(
        "From: a@x\r\nSubject: plain\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nhi\r\n");
    QString plainPath;
    // The output pointer is moved to another string, otherwise the second store would overwrite
    // the path of the encrypted message.
    options.storedPath = &plainPath;
    ASSERT_EQ(qp::store::storeMessage(*p.alice.tc, folder, plain, options),
              qp::store::StoreResult::Stored);

    auto& log = p.alice.prompter().log;
    log.clear();
    // The first answer confirms the command, the second agrees to decrypt without the sender's
    // key.
    p.alice.prompter().answer(true).answer(true);
    QStringList status;
    const BulkDecryptionResult result = decryptSelected(
        *p.alice.tc, {plainPath, encryptedPath}, [&](const QString& text) { status.append(text); });
    // The plain message is passed over: it counts in "1 of 2" but not in the result, and it leaves
    // no entry in the log.
    EXPECT_EQ(result.decrypted, 1);
    // Two progress entries show two runs: a verifying one that ends in the question, then one
    // without verification once the user agrees.
    EXPECT_EQ(log,
              (QStringList{u"yesno: Are you sure you want to decrypt the selected message/s?"_s,
                           u"progress: Verifying and Decrypting Message"_s,
                           u"yesno: "_s + resources::loadMessage(resources::MsgMissingPublicKey) +
                               u"\nDo you still want to decrypt this message?"_s,
                           u"progress: Decrypting Message"_s}));
    EXPECT_EQ(status.last(), u"One message was decrypted."_s);
    EXPECT_EQ(status.first(), u"Processing message 1 of 2 (Press Escape to cancel)"_s);
    MailMessage stored;
    // Loaded from the same path as before: the decrypted message takes the place of the encrypted
    // file, and its stored info no longer says encrypted. It still counts as unseen, since
    // decrypting is not reading.
    ASSERT_TRUE(qp::store::loadMessageFile(*p.alice.tc, encryptedPath, stored));
    EXPECT_EQ(headerValue(stored, u"QVKEncryption"_s), u"1.05"_s);
    EXPECT_EQ(bodyOf(stored), u"Body text"_s);
    const auto info = qp::store::readInfo(*p.alice.tc, encryptedPath);
    EXPECT_FALSE(info.encrypted);
    EXPECT_EQ(info.unseen, u'U');

    // Nothing left to decrypt: the warning.
    log.clear();
    p.alice.prompter().answer(true);
    // The command also works without a status callback. The confirmation comes before the messages
    // are looked at, so it needs an answer even here.
    decryptSelected(*p.alice.tc, {plainPath}, {});
    EXPECT_EQ(log.last(), u"warning: None of the selected messages are encrypted."_s);
}

TEST(KeyExchange, KeyInsideAnEncryptedMessageIsDecryptedBeforeItIsStored) {
    Pair& p = pair();
    User carol(u"carol"_s, u"Carol"_s, u"carol@c.example"_s, 512);
    // Linked in one direction only: Carol can encrypt to Alice, while Alice has no key to verify
    // Carol with.
    qp::test::linkKey(p.alice, carol, u"alice"_s);
    EditorFields f = letterFrom(carol, p.alice, u"my key"_s);
    ASSERT_TRUE(attachPublicKey(*carol.tc, carol.dialogs, f.attachments, {}));
    const MailMessage wire = build(carol, f, u"alice"_s);
    // Alice has no key for Carol: the message stays encrypted, its key attachment an envelope.
    MailMessage received;
    received.loadFromBytes(wire.saveToBytes());
    ASSERT_EQ(decryptReceivedMessage(*p.alice.tc, received, false, DecryptMode::Automatic),
              NotDecrypted);
    // The key part has to be found while its content is still encrypted.
    const int part = publicKeyPartIndex(received);
    ASSERT_GE(part, 0);

    auto& log = p.alice.prompter().log;
    const QString active = p.alice.tc->options.ActiveKey;
    // Without an active key there is no private key to open the attachment with, so the import
    // must fail even after the user agreed. The name is saved above and put back because Alice is
    // shared.
    p.alice.tc->options.ActiveKey.clear();
    log.clear();
    p.alice.prompter().answer(true);
    EXPECT_FALSE(importPublicKey(*p.alice.tc, received, part, true, p.alice.dialogs));
    EXPECT_EQ(log.last(),
              u"warning: Decryption failed! Your RSA Private Key failed to be found!"_s);
    p.alice.tc->options.ActiveKey = active;

    // Yes to decrypting, then the name to file the key under.
    p.alice.prompter().answer(true).answer(u"carol"_s);
    ASSERT_TRUE(importPublicKey(*p.alice.tc, received, part, true, p.alice.dialogs));
    // Equality with Carol's own block proves that the decrypted key was stored and not the
    // envelope; the link then ties her address to that name.
    EXPECT_EQ(*readKeyFile(*p.alice.tc, contactKeyPath(*p.alice.tc, u"carol"_s)),
              carol.publicBlock());
    EXPECT_EQ(linkedKeyName(*p.alice.tc, carol.entry), u"carol"_s);

    // Again from a linked sender while another key is on file: the question names the key,
    // which is replaced without a name and loses its validation.
    ASSERT_TRUE(
        writeKeyFile(*p.alice.tc, contactKeyPath(*p.alice.tc, u"carol"_s), p.alice.publicBlock()));
    // The validation vouched for the key on file, so it must not pass to the one that replaces it.
    addValidated(*p.alice.tc, u"carol.puorsa"_s);
    log.clear();
    // Replacement is agreed to in the key dialog, not through the prompter. No prompter answer is
    // queued this time, because a linked sender's key already has its name.
    p.alice.dialogs.replaceKeyAnswer = true;
    ASSERT_TRUE(importPublicKey(*p.alice.tc, received, part, true, p.alice.dialogs));
    p.alice.dialogs.replaceKeyAnswer = false;
    EXPECT_TRUE(p.alice.dialogs.calls.last().contains(
        resources::formatMessage(resources::MsgThereAlreadyPublicRsa, {u"carol"_s, carol.entry})));
    EXPECT_FALSE(isValidated(*p.alice.tc, u"carol.puorsa"_s));
    EXPECT_TRUE(p.alice.prompter().scriptUsedUp());
}

} // namespace
