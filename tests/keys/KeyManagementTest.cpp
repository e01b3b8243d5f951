// SPDX-License-Identifier: GPL-3.0-or-later
// The key windows' commands and the address-book lookups that key exchange relies on.
#include "keys/KeyManagement.h"
#include "crypto/KeyFiles.h"
#include "crypto/RsaKeyGenerator.h"
#include "keys/ActiveKeys.h"
#include "keys/AddressBooks.h"
#include "keys/ContactLookups.h"
#include "platform/FileIo.h"
#include "resources/MessageStrings.h"
#include "support/RsaOracle.h"
#include "support/TestContext.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace qp;
using namespace qp::crypto;
using namespace qp::keys;
namespace resources = qp::resources;
using qp::test::TestContext;

const KeyPair& samplePair() {
    static const KeyPair pair = *generateKeyPair(512, {});
    return pair;
}

struct Keys : TestContext {
    Keys() {
        ctx->setMainPassword(u"main password"_s);
        loadAddressBooks(*ctx, 0);
    }
    void own(const QString& name) { ASSERT_TRUE(saveKeys(*ctx, name, samplePair())); }
    void contact(const QString& name) {
        ASSERT_TRUE(
            writeKeyFile(*ctx, contactKeyPath(*ctx, name), encodePublicKeyBlock(samplePair())));
    }
};

TEST(KeyManagement, DeletingTheActivePairLeavesNoneUnlessOneRemains) {
    Keys k;
    for (const QString& name : {u"one"_s, u"two"_s, u"three"_s})
        k.own(name);
    k->options.ActiveKey = u"two"_s;
    addValidated(*k, u"two.pubrsa"_s);
    k.prompter.answer(true);
    ASSERT_TRUE(deleteOwnKeyPair(*k, u"two"_s));
    EXPECT_EQ(k.prompter.log.last(),
              u"yesno: "_s + resources::loadMessage(resources::MsgConfirmDeleteKeyPair));
    EXPECT_TRUE(k->options.ActiveKey.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(privateKeyPath(*k, u"two"_s)));
    EXPECT_FALSE(QFileInfo::exists(publicKeyPath(*k, u"two"_s)));
    EXPECT_FALSE(isValidated(*k, u"two.pubrsa"_s));
    EXPECT_EQ(ownKeyNames(*k), (QStringList{u"one"_s, u"three"_s}));
    k.prompter.answer(true);
    ASSERT_TRUE(deleteOwnKeyPair(*k, u"one"_s));
    EXPECT_EQ(k->options.ActiveKey, u"three"_s);
    k.prompter.answer(false);
    EXPECT_FALSE(deleteOwnKeyPair(*k, u"three"_s));
    EXPECT_TRUE(QFileInfo::exists(privateKeyPath(*k, u"three"_s)));
}

TEST(KeyManagement, RenamingRefusesNamesInUseAndInvalidNames) {
    Keys k;
    k.own(u"Alpha"_s);
    k.own(u"Beta"_s);
    k->options.ActiveKey = u"Alpha"_s;
    addValidated(*k, u"Alpha.pubrsa"_s);
    k.prompter.answer(u"bad/name"_s).answer(u"BETA"_s);
    EXPECT_FALSE(renameOwnKeyPair(*k, u"Alpha"_s).has_value());
    EXPECT_EQ(k.prompter.log, (QStringList{u"input: Enter a Unique File Name / Key Name"_s,
                                           u"warning: The File Name is invalid"_s,
                                           u"input: Enter a Unique File Name / Key Name"_s,
                                           u"warning: The File Name is already in use."_s}));
    k.prompter.answer(u"Gamma"_s);
    EXPECT_EQ(renameOwnKeyPair(*k, u"Alpha"_s), u"Gamma"_s);
    EXPECT_EQ(ownKeyNames(*k), (QStringList{u"Beta"_s, u"Gamma"_s}));
    EXPECT_EQ(k->options.ActiveKey, u"Gamma"_s);
    EXPECT_TRUE(isValidated(*k, u"gamma.PUBRSA"_s));
}

TEST(KeyManagement, GenerationNameAndTheAddRequest) {
    Keys k;
    k.prompter.answer(u"first"_s);
    EXPECT_EQ(chooseGenerationName(*k, {}), u"first"_s);
    k.own(u"first"_s);
    k.prompter.answer(true);
    EXPECT_EQ(chooseGenerationName(*k, {}), u"first"_s);
    k.prompter.log.clear();
    k.prompter.answer(false).answer(u"FIRST"_s);
    const auto viaWindow = [&] { return askNewKeyPairName(*k, ownKeyNames(*k)); };
    EXPECT_FALSE(chooseGenerationName(*k, viaWindow).has_value());
    EXPECT_EQ(k.prompter.log.last(),
              u"warning: The File Name is already in use. Delete the existing key before creating "
              u"a new one with the same name!"_s);
}

TEST(KeyManagement, ExportedKeysImportIntoAnotherInstallation) {
    Keys alice;
    alice.own(u"alice"_s);
    const QString exported = alice.dir.filePath(u"alice-exported.puorsa"_s);
    alice.prompter.answer(exported);
    ASSERT_TRUE(exportPublicKey(*alice, u"alice"_s));
    // The exchange file is the block as it travels in mail.
    EXPECT_EQ(*qp::platform::readWholeFile(exported), encodePublicKeyBlock(samplePair()));

    Keys bob;
    bob->setMainPassword(u"another password"_s);
    bob.contact(u"alice-exported"_s);
    addValidated(*bob, u"alice-exported.puorsa"_s);
    // Same name: No renames, then the new name is free.
    bob.prompter.answer(QStringList{exported})
        .answer(qp::platform::Prompter::Answer::No)
        .answer(u"alice"_s);
    EXPECT_EQ(importContactKey(*bob), u"alice"_s);
    EXPECT_EQ(keyFileFingerprint(*bob, contactKeyPath(*bob, u"alice"_s)),
              keyFileFingerprint(*alice, publicKeyPath(*alice, u"alice"_s)));
    // Yes overwrites and the old validation no longer holds.
    bob.prompter.answer(QStringList{exported}).answer(qp::platform::Prompter::Answer::Yes);
    EXPECT_EQ(importContactKey(*bob), u"alice-exported"_s);
    EXPECT_FALSE(isValidated(*bob, u"alice-exported.puorsa"_s));

    const QString wrong = bob.dir.filePath(u"key.txt"_s);
    bob.prompter.log.clear();
    bob.prompter.answer(QStringList{wrong});
    EXPECT_FALSE(importContactKey(*bob).has_value());
    EXPECT_EQ(bob.prompter.log.last(),
              u"warning: The selected file has not the proper file extension (.puorsa)"_s);
}

TEST(KeyManagement, ValidationComparesTheFingerprintExactly) {
    Keys k;
    k.contact(u"carol"_s);
    const QString fingerprint = keyFileFingerprint(*k, contactKeyPath(*k, u"carol"_s));
    QStringList warnings;
    const auto show = [&](const QString& caption, const QString& html) {
        warnings << caption << html;
    };
    k.prompter.answer(fingerprint.toLower());
    EXPECT_FALSE(validateContactKey(*k, u"carol"_s, show));
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_EQ(warnings[0], u"Warning!"_s);
    EXPECT_FALSE(isValidated(*k, u"carol.puorsa"_s));
    k.prompter.answer(u"  "_s + fingerprint + u" "_s);
    EXPECT_TRUE(validateContactKey(*k, u"carol"_s, show));
    EXPECT_TRUE(isValidated(*k, u"carol.puorsa"_s));
    EXPECT_TRUE(contactKeyInfo(*k, u"carol"_s).startsWith(u"Key Size: 512 bits - Validated\n"_s));
    k.prompter.log.clear();
    k.prompter.answer(false);
    EXPECT_FALSE(validateContactKey(*k, u"carol"_s, show));
    EXPECT_EQ(
        k.prompter.log.last(),
        u"yesno: The selected Public Key was already validated!\nDo you want to validate it again?"_s);
}

TEST(KeyManagement, MismatchPageMarksEachDifferingCharacter) {
    const QString html = keys::fingerprintMismatchHtml(u"AB12-CD"_s, u"AB13-Cd<x"_s);
    EXPECT_TRUE(html.contains(u"<b>AB12-CD</b>"_s));
    const QString red = u"<font color=\"red\">"_s;
    EXPECT_TRUE(html.contains(u"<b>AB1"_s + red + u"3</font>-C"_s + red + u"d</font>"_s + red +
                              u"&lt;</font>"_s + red + u"x</font></b>"_s))
        << html.toStdString();
    // A "-" is never red, even where the fingerprint has another character.
    EXPECT_FALSE(keys::fingerprintMismatchHtml(u"ABCD"_s, u"A-CD"_s).contains(red));
}

TEST(ContactLookups, LinkingAndFindingKeys) {
    Keys k;
    *k->personalBook = QStringList{u"Bob\x0F"
                                   u"bob@b.example\tOrg\x07"
                                   u"0"_s};
    k.contact(u"bobkey"_s);
    ASSERT_TRUE(linkKeyToAddress(*k, u"bobkey"_s, u"Bob <BOB@b.example>"_s));
    EXPECT_EQ(k->personalBook->value(0), u"Bob\x0F"
                                         u"bob@b.example\tOrg\x07"
                                         u"1bobkey"_s);
    // An address that is only part of Bob's is another person: a new contact, not Bob's key.
    ASSERT_TRUE(linkKeyToAddress(*k, u"evil"_s, u"\"Mallory\" <ob@b.example>"_s));
    EXPECT_EQ(k->personalBook->value(1), u"Mallory\x0F"
                                         u"ob@b.example\t\x07"
                                         u"1evil"_s);
    EXPECT_EQ(linkedKeyName(*k, u"bob@b.example"_s), u"bobkey"_s);
    EXPECT_EQ(linkedKeyName(*k, u"ob@b.example"_s), u"evil"_s);
    EXPECT_EQ(contactKeyFileOf(*k, u"Bob <bob@b.example>"_s), contactKeyPath(*k, u"bobkey"_s));
    EXPECT_EQ(contactKeyFileOf(*k, u"ob@b.example"_s), QString()); // no such file
    EXPECT_EQ(keyOwnerOf(*k, u"bobkey"_s), u"Bob <bob@b.example>"_s);
    EXPECT_EQ(keyOwnerOf(*k, u"nobody"_s),
              u"This Public Key is not linked to any email address."_s);
    // Saved with the personal book.
    k.restart();
    k->setMainPassword(u"main password"_s);
    loadAddressBooks(*k, 0);
    EXPECT_EQ(k->personalBook->size(), 2);
    // A key name that would leave the data folder is never used as a path.
    *k->personalBook = QStringList{u"X\x0Fx@x.example\t\x07"
                                   u"2../x"_s};
    EXPECT_EQ(contactKeyFileOf(*k, u"x@x.example"_s), QString());
}

TEST(ContactLookups, CollectingAddresses) {
    Keys k;
    *k->personalBook = QStringList{u"Known\x0F"
                                   u"known@k.example\t\x07"
                                   u"0"_s};
    EXPECT_TRUE(collectAddress(*k, u"New Person <NEW@N.example>"_s));
    EXPECT_EQ(k->collectedBook->value(0), u"New Person\x0Fnew@n.example\t\x07"_s);
    EXPECT_FALSE(collectAddress(*k, u"known@k.example"_s));
    EXPECT_FALSE(collectAddress(*k, u"new@n.example"_s));
    EXPECT_FALSE(collectAddress(*k, u""_s));
    collectRecipient(*k, u"Other <other@o.example>"_s);
    EXPECT_EQ(k->collectedBook->size(), 2);
    collectRecipient(*k, u"OTHER@o.example"_s);
    EXPECT_EQ(k->collectedBook->size(), 2);
    const ContactLine found = findContactLine(*k, u"other@o.example"_s);
    EXPECT_EQ(found.book, 2);
    EXPECT_EQ(findContactLine(*k, u"known@k.example"_s).book, 1);
}

} // namespace
