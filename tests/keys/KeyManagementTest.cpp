// SPDX-License-Identifier: GPL-3.0-or-later
// The key windows' commands and the address-book lookups that key exchange relies on.
#include "keys/KeyManagement.h"
#include "crypto/EncryptedFiles.h"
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
#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using namespace Qt::Literals::StringLiterals;
using namespace qp;
using namespace qp::crypto;
using namespace qp::keys;
namespace resources = qp::resources;
using qp::test::TestContext;

// The pair is generated on the first call and then shared by the whole test program, so every key
// file written from it has the same fingerprint. A test that needs a different key has to call
// generateKeyPair itself.
const KeyPair& samplePair() {
    static const KeyPair pair = *generateKeyPair(512, {});
    return pair;
}

// A fresh installation per object: the main password is set first and the address books are loaded
// after it. Tests that call restart() repeat both steps in the same order.
struct Keys : TestContext {
    Keys() {
        ctx->setMainPassword(u"main password"_s);
        loadAddressBooks(*ctx, 0);
    }
    // ASSERT_TRUE leaves only this helper when it fails. The test body goes on with the failure
    // recorded, so later errors in the same test may just follow from this one.
    void own(const QString& name) { ASSERT_TRUE(saveKeys(*ctx, name, samplePair())); }
    // Stores just the public half of samplePair() under the contact's name. No address-book line
    // is made, so a test that needs an owner for the key writes or links one itself.
    void contact(const QString& name) {
        ASSERT_TRUE(
            writeKeyFile(*ctx, contactKeyPath(*ctx, name), encodePublicKeyBlock(samplePair())));
    }
};

// Starts with three pairs so that one deletion leaves two and the next leaves one, which are the
// two outcomes to tell apart for the active key.
TEST(KeyManagement, DeletingTheActivePairLeavesNoneUnlessOneRemains) {
    Keys k;
    for (const QString& name : {u"one"_s, u"two"_s, u"three"_s})
        k.own(name);
    k->options.ActiveKey = u"two"_s;
    addValidated(*k, u"two.pubrsa"_s);
    // Answers are queued before the call that asks for them, and the prompter hands them out in
    // that order.
    k.prompter.answer(true);
    ASSERT_TRUE(deleteOwnKeyPair(*k, u"two"_s));
    EXPECT_EQ(k.prompter.log.last(),
              u"yesno: "_s + resources::loadMessage(resources::MsgConfirmDeleteKeyPair));
    // "one" and "three" both remain, so no successor is picked and the active name is emptied.
    EXPECT_TRUE(k->options.ActiveKey.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(privateKeyPath(*k, u"two"_s)));
    EXPECT_FALSE(QFileInfo::exists(publicKeyPath(*k, u"two"_s)));
    EXPECT_FALSE(isValidated(*k, u"two.pubrsa"_s));
    EXPECT_EQ(ownKeyNames(*k), (QStringList{u"one"_s, u"three"_s}));
    // This deletion leaves "three" alone, and it becomes the active pair although ActiveKey was
    // empty just before.
    k.prompter.answer(true);
    ASSERT_TRUE(deleteOwnKeyPair(*k, u"one"_s));
    EXPECT_EQ(k->options.ActiveKey, u"three"_s);
    // Saying no must leave the files in place, even for the last pair.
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
    // One call uses up both answers: an invalid name brings the input prompt back, while a name in
    // use ends the call. "BETA" collides with "Beta", so names are compared without regard to
    // case.
    k.prompter.answer(u"bad/name"_s).answer(u"BETA"_s);
    EXPECT_FALSE(renameOwnKeyPair(*k, u"Alpha"_s).has_value());
    EXPECT_EQ(k.prompter.log, (QStringList{u"input: Enter a Unique File Name / Key Name"_s,
                                           u"warning: The File Name is invalid"_s,
                                           u"input: Enter a Unique File Name / Key Name"_s,
                                           u"warning: The File Name is already in use."_s}));
    // The refused attempt has left "Alpha" untouched, so the same pair can be renamed now.
    k.prompter.answer(u"Gamma"_s);
    EXPECT_EQ(renameOwnKeyPair(*k, u"Alpha"_s), u"Gamma"_s);
    EXPECT_EQ(ownKeyNames(*k), (QStringList{u"Beta"_s, u"Gamma"_s}));
    EXPECT_EQ(k->options.ActiveKey, u"Gamma"_s);
    // The mark was set as "Alpha.pubrsa" and must have moved along with the files. The odd
    // spelling shows that the lookup ignores case.
    EXPECT_TRUE(isValidated(*k, u"gamma.PUBRSA"_s));
}

// Covers the three ways to a name: typing one when there are no pairs, saying yes once a pair
// exists, and saying no and asking for a new one.
TEST(KeyManagement, GenerationNameAndTheAddRequest) {
    Keys k;
    k.prompter.answer(u"first"_s);
    EXPECT_EQ(chooseGenerationName(*k, {}), u"first"_s);
    k.own(u"first"_s);
    // With a pair present the first prompt takes a yes or no. Yes returns the existing name
    // without any name being typed.
    k.prompter.answer(true);
    EXPECT_EQ(chooseGenerationName(*k, {}), u"first"_s);
    k.prompter.log.clear();
    k.prompter.answer(false).answer(u"FIRST"_s);
    // Plays the part of the key window's add request. The names are read when the callback runs,
    // not when it is made, so they include "first".
    const auto viaWindow = [&] { return askNewKeyPairName(*k, ownKeyNames(*k)); };
    // The no leads to the callback, and there "FIRST" is refused because it differs from "first"
    // in case alone. An empty result means that no generation may start.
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

    // Bob's installation has another main password and already holds a validated contact named
    // like the exported file, so the import has to ask what to do about the clash.
    Keys bob;
    bob->setMainPassword(u"another password"_s);
    bob.contact(u"alice-exported"_s);
    addValidated(*bob, u"alice-exported.puorsa"_s);
    // Same name: No renames, then the new name is free.
    bob.prompter.answer(QStringList{exported})
        .answer(qp::platform::Prompter::Answer::No)
        .answer(u"alice"_s);
    // The contact name is taken from the file name without its extension. After No the typed name
    // replaces it, and the existing contact stays as it was.
    EXPECT_EQ(importContactKey(*bob), u"alice"_s);
    // The two files belong to installations with different passwords, so the comparison is made on
    // fingerprints and not on file contents.
    EXPECT_EQ(keyFileFingerprint(*bob, contactKeyPath(*bob, u"alice"_s)),
              keyFileFingerprint(*alice, publicKeyPath(*alice, u"alice"_s)));
    // Yes overwrites and the old validation no longer holds.
    bob.prompter.answer(QStringList{exported}).answer(qp::platform::Prompter::Answer::Yes);
    // The file written over held the same key, yet the validation is dropped all the same.
    EXPECT_EQ(importContactKey(*bob), u"alice-exported"_s);
    EXPECT_FALSE(isValidated(*bob, u"alice-exported.puorsa"_s));

    // Nothing is ever written to this path, so the refusal rests on the extension alone.
    const QString wrong = bob.dir.filePath(u"key.txt"_s);
    bob.prompter.log.clear();
    bob.prompter.answer(QStringList{wrong});
    EXPECT_FALSE(importContactKey(*bob).has_value());
    EXPECT_EQ(bob.prompter.log.last(),
              u"warning: The selected file has not the proper file extension (.puorsa)"_s);
}

// Fingerprints as people type them after hearing them read out.
TEST(KeyManagement, ValidationIgnoresCaseSpacesAndDashes) {
    Keys k;
    k.contact(u"carol"_s);
    const QString fingerprint = keyFileFingerprint(*k, contactKeyPath(*k, u"carol"_s));
    // 32 digits in eight groups of four, with seven dashes between them: 32 + 7 = 39.
    ASSERT_EQ(fingerprint.size(), 39);
    QString noDashes = fingerprint;
    noDashes.remove(u'-');
    QString spaced = fingerprint;
    spaced.replace(u'-', u' ');
    QString mixed;
    for (qsizetype i = 0; i < noDashes.size(); ++i) {
        // Odd positions go to lower case. After each group of four except the last comes a
        // separator: " - " after positions 3, 11, 19 and 27, two spaces after 7, 15 and 23.
        mixed += i % 2 ? noDashes[i].toLower() : noDashes[i];
        if (i % 4 == 3 && i + 1 < noDashes.size())
            mixed += i % 8 == 3 ? u" - "_s : u"  "_s;
    }
    const QStringList accepted = {
        fingerprint,      fingerprint.toLower(),          noDashes, noDashes.toLower(), spaced,
        spaced.toLower(), u"  "_s + fingerprint + u" "_s, mixed};
    QStringList warnings;
    // Each warning page adds two entries, its caption and its text, which the count after the
    // refused values relies on.
    const auto show = [&](const QString& caption, const QString& html) {
        warnings << caption << html;
    };
    for (const QString& typed : accepted) {
        SCOPED_TRACE(typed.toStdString());
        // Without this, the mark from the round before would bring up the question whether to
        // validate again, which would take the typed text as its answer, and the check below would
        // prove nothing.
        removeValidated(*k, u"carol.puorsa"_s);
        k.prompter.answer(typed);
        EXPECT_TRUE(validateContactKey(*k, u"carol"_s, show));
        EXPECT_TRUE(isValidated(*k, u"carol.puorsa"_s));
    }
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(contactKeyInfo(*k, u"carol"_s).startsWith(u"Key Size: 512 bits - Validated\n"_s));

    // Anything but the same 32 digits fails: one digit changed, missing or added, other
    // separators that are not ignored, nothing at all.
    QString changed = noDashes;
    // Swaps in 1 when the digit is already 0, so that the text differs whatever the generated key
    // is.
    changed[5] = changed[5] == u'0' ? u'1' : u'0';
    // The empty text and the row of dashes both come down to nothing once separators are dropped,
    // and nothing must not count as a match. Colons are not dropped, so the same digits with
    // colons fail.
    const QStringList refused = {changed,
                                 noDashes.chopped(1),
                                 noDashes + u"0"_s,
                                 QString(fingerprint).replace(u'-', u':'),
                                 u""_s,
                                 u"----"_s};
    for (const QString& typed : refused) {
        SCOPED_TRACE(typed.toStdString());
        removeValidated(*k, u"carol.puorsa"_s);
        k.prompter.answer(typed);
        EXPECT_FALSE(validateContactKey(*k, u"carol"_s, show));
        EXPECT_FALSE(isValidated(*k, u"carol.puorsa"_s));
    }
    // Six refused values give twelve entries, so each one showed exactly one page.
    EXPECT_EQ(warnings.size(), 2 * refused.size());
    // An unreadable key has no fingerprint and matches nothing, not even an empty answer.
    EXPECT_FALSE(fingerprintMatches(QString(), QString()));

    // A key that is already validated brings up a question first. As the last logged prompt is
    // that question, a no ends the call before a fingerprint is asked for.
    addValidated(*k, u"carol.puorsa"_s);
    k.prompter.log.clear();
    k.prompter.answer(false);
    EXPECT_FALSE(validateContactKey(*k, u"carol"_s, show));
    EXPECT_EQ(
        k.prompter.log.last(),
        u"yesno: The selected Public Key was already validated!\nDo you want to validate it again?"_s);
}

// Letters and digits only, upper case: what the fingerprint looks like however it is written.
QString squeezed(const QString& text) {
    QString out;
    for (QChar c : text) {
        // Dashes, spaces and markup signs fall away, while the letters of tags stay: "89ab-CD"
        // becomes "89ABCD".
        if (c.isLetterOrNumber())
            out += c.toUpper();
    }
    return out;
}

TEST(KeyManagement, MismatchPageShowsWhatWasTypedAndNeverTheFingerprint) {
    Keys k;
    k.contact(u"carol"_s);
    // Dave needs a key of his own, because contact() would give him the same fingerprint as Carol
    // and the comparison of the pages would show nothing.
    ASSERT_TRUE(writeKeyFile(*k, contactKeyPath(*k, u"dave"_s),
                             encodePublicKeyBlock(*generateKeyPair(512, {}))));
    const QString fingerprint = squeezed(keyFileFingerprint(*k, contactKeyPath(*k, u"carol"_s)));
    ASSERT_EQ(fingerprint.size(), 32);
    QStringList pages;
    const auto show = [&](const QString& caption, const QString& html) {
        EXPECT_EQ(caption, u"Warning!"_s);
        pages << html;
    };
    // Shaped like a fingerprint, with mixed case that must be shown as typed and a tag at the end
    // that must come out escaped.
    const QString typed = u"0123-4567-89ab-CDEF-0123-4567-89AB-<b>x"_s;
    for (const QString& key : {u"carol"_s, u"dave"_s}) {
        k.prompter.answer(typed);
        EXPECT_FALSE(validateContactKey(*k, key, show));
    }
    ASSERT_EQ(pages.size(), 2);
    const QString& page = pages[0];
    // Which key it was does not show: the page depends on the typed text alone.
    EXPECT_EQ(pages[1], page);
    EXPECT_TRUE(
        page.contains(u"The Public Key fingerprint doesn't match the one that you entered."_s));
    EXPECT_TRUE(
        page.contains(u"Entered value: <b>0123-4567-89ab-CDEF-0123-4567-89AB-&lt;b&gt;x</b>"_s))
        << page.toStdString();
    EXPECT_TRUE(page.contains(u"telephone"_s) && page.contains(u"in person"_s));
    EXPECT_FALSE(page.contains(u"Correct value"_s));
    EXPECT_FALSE(page.contains(u"color"_s));
    // Not even a piece of the fingerprint, in any spelling.
    const QString text = squeezed(page);
    // Slides a window of eight characters over the 32, from position 0 to 24, so a leak of two
    // neighbouring groups would be noticed even if the page wrote them with other separators or in
    // lower case.
    for (qsizetype i = 0; i + 8 <= fingerprint.size(); ++i)
        EXPECT_FALSE(text.contains(fingerprint.mid(i, 8))) << fingerprint.mid(i, 8).toStdString();
}

TEST(KeyManagement, ReplacedKeysAreMarkedUntilConfirmedValidatedOrDeleted) {
    Keys k;
    *k->personalBook = QStringList{u"Smith, Bob\x0F"
                                   u"bob@b.example\t\x07"
                                   u"1bob"_s};
    // The restart below reads the book back from disk, and the question text needs the owner's
    // name from it.
    ASSERT_TRUE(saveAddressBooks(*k, 1));
    k.contact(u"bob"_s);
    k.contact(u"other"_s);
    // A fixed instant. It is shown as a local date, so the expected text further down is worked
    // out in the same way and the test holds in any time zone.
    const QDateTime when(QDate(2024, 3, 9), QTime(12, 0), QTimeZone::utc());
    markReplacement(*k, u"bob.puorsa"_s, when);
    EXPECT_TRUE(isReplacementUnconfirmed(*k, u"BOB.puorsa"_s));
    EXPECT_FALSE(isReplacementUnconfirmed(*k, u"other.puorsa"_s));

    // Kept across runs, in a file that only the main password opens.
    const QString file = k->configPath() + QString::fromUtf16(kReplacedKeysFile);
    const QByteArray raw = *qp::platform::readWholeFile(file);
    EXPECT_FALSE(raw.contains("bob"));
    // The name is also searched for as UTF-16 with the low byte first. The length 6 is needed
    // because a plain literal would end at its first NUL.
    EXPECT_FALSE(raw.contains(QByteArray("b\0o\0b\0", 6)));
    EXPECT_FALSE(loadWrittenList(file, u"another password"_s).has_value());
    // Drops what is in memory, so the mark found afterwards must come from the file.
    k.restart();
    k->setMainPassword(u"main password"_s);
    loadAddressBooks(*k, 0);
    EXPECT_TRUE(isReplacementUnconfirmed(*k, u"bob.puorsa"_s));

    const QString date = QLocale().toString(when.toLocalTime().date(), QLocale::LongFormat);
    const QString question = replacedKeyQuestion(*k, u"bob.puorsa"_s);
    EXPECT_TRUE(question.contains(u"Smith, Bob <bob@b.example>"_s)) << question.toStdString();
    EXPECT_TRUE(question.contains(u"(named bob)"_s));
    EXPECT_TRUE(question.contains(u" on "_s + date + u','));
    EXPECT_TRUE(question.contains(u"not been validated"_s));
    EXPECT_TRUE(
        question.endsWith(u"Do you want to encrypt this message with the new key anyway?"_s));
    EXPECT_TRUE(contactKeyInfo(*k, u"bob"_s)
                    .endsWith(u"\nThis key replaced another one on "_s + date + u'.'));

    confirmReplacement(*k, u"bob.puorsa"_s);
    EXPECT_FALSE(isReplacementUnconfirmed(*k, u"bob.puorsa"_s));
    EXPECT_FALSE(QFileInfo::exists(file)); // nothing left to keep

    // Validating the key drops the mark; so does deleting it.
    markReplacement(*k, u"bob.puorsa"_s, when);
    // Two marks at once, so that each of the next two steps can be seen to clear its own and leave
    // the other.
    markReplacement(*k, u"other.puorsa"_s, when);
    k.prompter.answer(keyFileFingerprint(*k, contactKeyPath(*k, u"bob"_s)).toLower());
    // No page callback is needed, as the right fingerprint shows no warning.
    ASSERT_TRUE(validateContactKey(*k, u"bob"_s, {}));
    EXPECT_FALSE(isReplacementUnconfirmed(*k, u"bob.puorsa"_s));
    EXPECT_TRUE(isReplacementUnconfirmed(*k, u"other.puorsa"_s));
    k.prompter.answer(true);
    ASSERT_TRUE(deleteContactKey(*k, u"other"_s));
    EXPECT_FALSE(isReplacementUnconfirmed(*k, u"other.puorsa"_s));
    // An answer left over would mean that an expected prompt never came.
    EXPECT_TRUE(k.prompter.scriptUsedUp());
}

TEST(KeyManagement, ImportingAnotherKeyOverAContactKeyMarksItReplaced) {
    Keys k;
    k.contact(u"friend"_s);
    // The file's base name equals the contact's name, which is what brings up the overwrite
    // question answered with Yes.
    const QString exported = k.dir.filePath(u"friend.puorsa"_s);
    // The same key again is no replacement.
    ASSERT_TRUE(qp::platform::writeFileAtomically(exported, encodePublicKeyBlock(samplePair())));
    k.prompter.answer(QStringList{exported}).answer(qp::platform::Prompter::Answer::Yes);
    ASSERT_EQ(importContactKey(*k), u"friend"_s);
    EXPECT_FALSE(isReplacementUnconfirmed(*k, u"friend.puorsa"_s));
    ASSERT_TRUE(qp::platform::writeFileAtomically(exported,
                                                  encodePublicKeyBlock(*generateKeyPair(512, {}))));
    // Validated beforehand, so the check after the import shows that the mark for the old key does
    // not pass to the new one.
    addValidated(*k, u"friend.puorsa"_s);
    k.prompter.answer(QStringList{exported}).answer(qp::platform::Prompter::Answer::Yes);
    ASSERT_EQ(importContactKey(*k), u"friend"_s);
    EXPECT_FALSE(isValidated(*k, u"friend.puorsa"_s));
    EXPECT_TRUE(isReplacementUnconfirmed(*k, u"friend.puorsa"_s));
}

TEST(ContactLookups, LinkingAndFindingKeys) {
    Keys k;
    *k->personalBook = QStringList{u"Bob\x0F"
                                   u"bob@b.example\tOrg\x07"
                                   u"0"_s};
    k.contact(u"bobkey"_s);
    // The address is matched without regard to case. The line keeps its name, spelling and
    // organisation; just the last field changes, from "0" to "1" followed by the key name.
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
    // The linked name comes from the book alone. contactKeyFileOf also wants the key file, which
    // "evil" does not have.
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
    // Bob and Mallory are both back although the test itself saved nothing, so linking has to
    // write the book.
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
    // The address is stored in lower case, the name as it came.
    EXPECT_TRUE(collectAddress(*k, u"New Person <NEW@N.example>"_s));
    EXPECT_EQ(k->collectedBook->value(0), u"New Person\x0Fnew@n.example\t\x07"_s);
    // An address already in either book, or an empty one, is not collected, and false says so.
    EXPECT_FALSE(collectAddress(*k, u"known@k.example"_s));
    EXPECT_FALSE(collectAddress(*k, u"new@n.example"_s));
    EXPECT_FALSE(collectAddress(*k, u""_s));
    collectRecipient(*k, u"Other <other@o.example>"_s);
    EXPECT_EQ(k->collectedBook->size(), 2);
    collectRecipient(*k, u"OTHER@o.example"_s);
    EXPECT_EQ(k->collectedBook->size(), 2);
    const ContactLine found = findContactLine(*k, u"other@o.example"_s);
    // Book 2 is the collected one and book 1 the personal one.
    EXPECT_EQ(found.book, 2);
    EXPECT_EQ(findContactLine(*k, u"known@k.example"_s).book, 1);
}

} // namespace
