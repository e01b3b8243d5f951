// SPDX-License-Identifier: GPL-3.0-or-later
// A key attachment in mail whose From claims a contact who already has a key: the stored key is
// kept unless the user, shown both fingerprints, chooses otherwise.
#include "Users.h"
#include "compose/MessageBuilders.h"
#include "compose/PublicKeyExchange.h"
#include "keys/ActiveKeys.h"
#include "keys/KeyManagement.h"
#include "platform/FileIo.h"
#include "resources/MessageStrings.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace qp::compose;
using namespace qp::crypto;
using namespace qp::keys;
namespace resources = qp::resources;
using qp::test::User;

// The message `sender` writes with their own public key attached and `claimedFrom` as From.
MailMessage keyMessage(User& sender, const QString& claimedFrom, const QString& to) {
    EditorFields f;
    f.accountEntry = claimedFrom;
    f.to = to;
    f.subject = u"My new key"_s;
    f.usePlainText = true;
    f.plainText = u"I have a new key, please use this one."_s;
    EXPECT_TRUE(attachPublicKey(*sender.tc, sender.dialogs, f.attachments, {}));
    MailMessage sent;
    EXPECT_TRUE(loadMessageFields(*sender.tc, f, sent));
    MailMessage received;
    EXPECT_TRUE(received.loadFromBytes(sent.saveToBytes()));
    return received;
}

// Alice holds Bob's key, validated; Mallory has a key of her own.
struct KeyReplacement : ::testing::Test {
    User alice{u"alice"_s, u"Alice"_s, u"alice@a.example"_s, 512};
    User bob{u"bob"_s, u"Bob Stone"_s, u"bob@b.example"_s, 512};
    User mallory{u"mallory"_s, u"Mallory"_s, u"mallory@m.example"_s, 512};
    QString bobKeyPath;
    QByteArray bobKeyFile;

    void SetUp() override {
        qp::test::linkKey(bob, alice, u"bob"_s);
        addValidated(*alice.tc, u"bob.puorsa"_s);
        bobKeyPath = contactKeyPath(*alice.tc, u"bob"_s);
        bobKeyFile = *qp::platform::readWholeFile(bobKeyPath);
        alice.prompter().log.clear();
    }
    // Bob's key as Alice had it: the same file, still validated, no replacement pending.
    void expectBobsKeyKept() {
        EXPECT_EQ(*qp::platform::readWholeFile(bobKeyPath), bobKeyFile);
        EXPECT_EQ(alice.tc->lists.validatedKeys.lines, QStringList{u"bob.puorsa"_s});
        EXPECT_FALSE(isReplacementUnconfirmed(*alice.tc, u"bob.puorsa"_s));
        EXPECT_EQ(linkedKeyName(*alice.tc, bob.entry), u"bob"_s);
    }
    // The question shows the contact and both fingerprints.
    void expectQuestionShowsBothKeys(const QString& asked, const QString& firstLine,
                                     const QString& contact) {
        EXPECT_TRUE(asked.startsWith(u"key replacement: A new Public Key for your contact\n"_s +
                                     firstLine + u"\n\n"_s))
            << asked.toStdString();
        EXPECT_TRUE(asked.contains(u"Contact: "_s + contact + u'\n'));
        EXPECT_TRUE(asked.contains(u"Current key (Validated):\n"_s +
                                   keyFingerprint(bob.publicBlock()) + u'\n'));
        EXPECT_TRUE(asked.contains(u"New key in this message:\n"_s +
                                   keyFingerprint(mallory.publicBlock())));
        EXPECT_TRUE(asked.contains(u"telephone or in person"_s));
    }
};

TEST_F(KeyReplacement, AForgedKeyIsShownAndTheDefaultAnswerKeepsTheValidatedKey) {
    const MailMessage forged = keyMessage(mallory, bob.entry, alice.entry);
    // After display nothing is offered: the sender already has a key.
    EXPECT_FALSE(offerPublicKeyImport(*alice.tc, forged, false, alice.dialogs));
    EXPECT_TRUE(alice.dialogs.calls.isEmpty());

    // The attachment chosen by hand: one question, answered with its default.
    const int part = publicKeyPartIndex(forged);
    ASSERT_GE(part, 0);
    EXPECT_FALSE(importPublicKey(*alice.tc, forged, part, false, alice.dialogs));
    ASSERT_EQ(alice.dialogs.calls.size(), 1);
    expectQuestionShowsBothKeys(
        alice.dialogs.calls[0],
        resources::formatMessage(resources::MsgThereAlreadyPublicRsa, {u"bob"_s, bob.entry}),
        u"Bob Stone <bob@b.example>"_s);
    EXPECT_TRUE(alice.prompter().log.isEmpty());
    expectBobsKeyKept();
}

TEST_F(KeyReplacement, TheOtherAnswerReplacesUnvalidatesAndMarksTheKeyUntilConfirmed) {
    const MailMessage forged = keyMessage(mallory, bob.entry, alice.entry);
    alice.dialogs.replaceKeyAnswer = true;
    ASSERT_TRUE(
        importPublicKey(*alice.tc, forged, publicKeyPartIndex(forged), false, alice.dialogs));
    EXPECT_EQ(alice.dialogs.calls.size(), 1);
    EXPECT_EQ(
        alice.prompter().log,
        QStringList{u"information: "_s + resources::loadMessage(resources::MsgRsaPublicKeyAdded)});
    EXPECT_EQ(*readKeyFile(*alice.tc, bobKeyPath), mallory.publicBlock());
    EXPECT_FALSE(isValidated(*alice.tc, u"bob.puorsa"_s));
    EXPECT_TRUE(isReplacementUnconfirmed(*alice.tc, u"bob.puorsa"_s));
    EXPECT_TRUE(replacedKeyQuestion(*alice.tc, u"bob.puorsa"_s)
                    .contains(u"The Public Key of Bob Stone <bob@b.example> (named bob)"_s));

    // The next run still asks before the first message to that key.
    alice.tc.restart();
    alice.tc->setMainPassword(u"alice-main-password"_s);
    loadAddressBooks(*alice.tc, 0);
    EXPECT_TRUE(isReplacementUnconfirmed(*alice.tc, u"bob.puorsa"_s));
    confirmReplacement(*alice.tc, u"bob.puorsa"_s);
    EXPECT_FALSE(isReplacementUnconfirmed(*alice.tc, u"bob.puorsa"_s));
}

TEST_F(KeyReplacement, TheSameKeySentAgainChangesNothing) {
    const MailMessage again = keyMessage(bob, bob.entry, alice.entry);
    EXPECT_FALSE(
        importPublicKey(*alice.tc, again, publicKeyPartIndex(again), false, alice.dialogs));
    EXPECT_TRUE(alice.dialogs.calls.isEmpty());
    ASSERT_EQ(alice.prompter().log.size(), 1);
    EXPECT_TRUE(alice.prompter().log[0].startsWith(u"information: "_s));
    expectBobsKeyKept();
}

// A stranger's key stored under the name of Bob's key would be Bob's key from then on.
TEST_F(KeyReplacement, AKeyNamedLikeAContactsKeyIsAReplacementToo) {
    const MailMessage stranger = keyMessage(mallory, mallory.entry, alice.entry);
    const int part = publicKeyPartIndex(stranger);
    alice.prompter().answer(true).answer(u"bob"_s).answer(QString());
    EXPECT_FALSE(importPublicKey(*alice.tc, stranger, part, false, alice.dialogs));
    ASSERT_EQ(alice.dialogs.calls.size(), 1);
    expectQuestionShowsBothKeys(
        alice.dialogs.calls[0],
        resources::formatMessage(resources::MsgDoWantReplacePublic, {u"bob"_s}),
        u"Bob Stone <bob@b.example>"_s);
    // Keeping Bob's key asks for another name; cancelling that stores nothing.
    EXPECT_EQ(alice.prompter().log.value(1), u"input: Add New RSA Public Key / Key Name"_s);
    EXPECT_EQ(alice.prompter().log.value(2), u"input: Add New RSA Public Key / Key Name"_s);
    EXPECT_TRUE(alice.prompter().scriptUsedUp());
    expectBobsKeyKept();
    EXPECT_TRUE(linkedKeyName(*alice.tc, mallory.entry).isEmpty());

    alice.dialogs.replaceKeyAnswer = true;
    alice.prompter().answer(true).answer(u"bob"_s);
    ASSERT_TRUE(importPublicKey(*alice.tc, stranger, part, false, alice.dialogs));
    EXPECT_EQ(*readKeyFile(*alice.tc, bobKeyPath), mallory.publicBlock());
    EXPECT_FALSE(isValidated(*alice.tc, u"bob.puorsa"_s));
    EXPECT_TRUE(isReplacementUnconfirmed(*alice.tc, u"bob.puorsa"_s));
}

} // namespace
